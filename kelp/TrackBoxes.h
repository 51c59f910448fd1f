#pragma once
// The track tree of a movie box: 'trak' -> 'tkhd', 'mdia' -> 'mdhd',
// 'hdlr', 'minf' -> media header box, 'stbl' -> 'stts', 'ctts', 'stsd'.
// Every read walks its children (unknown ones skipped) and returns 0 or -1;
// records read before a failure stay filled.
#include <cstdint>
#include <memory>

#include "kelp/MovieBoxes.h"
#include "kelp/SampleDescription.h"

namespace kelp {

class SampleTable {
public:
    int read(Reader& reader, unsigned long payloadSize);
    // 'vmhd' -> video, 'smhd' -> audio; other kinds leave the type alone.
    void setMediaType(uint32_t mediaHeaderKind);
    MediaType mediaType() const { return iMediaType; }
    // Copies the whole sample description; -1 when there is none.
    int getSampleDescription(SampleDescriptionBox* out) const;
    const SampleDescriptionBox* sampleDescription() const { return iStsd.get(); }
    SampleDescriptionBox* sampleDescription() { return iStsd.get(); }
    const TimeToSampleBox* timeToSample() const { return iStts.get(); }
    const TimeToSampleBox* compositionOffsets() const { return iCtts.get(); }

private:
    MediaType iMediaType = MT_UNKNOWN;
    std::unique_ptr<TimeToSampleBox> iStts;
    std::unique_ptr<TimeToSampleBox> iCtts;
    std::unique_ptr<SampleDescriptionBox> iStsd;
};

struct MediaInformation {
    uint32_t headerKind = 0;  // FOURCC of the 'vmhd', 'smhd', 'hmhd' or 'nmhd' met
    // 'vmhd'
    uint16_t versionHigh = 0, versionLow = 0, graphicsMode = 0, opColor = 0;
    // 'smhd'
    float balance = 0;
    // 'hmhd'
    uint16_t maxPDUsize = 0, avgPDUsize = 0;
    uint32_t maxBitrate = 0, avgBitrate = 0;
    std::unique_ptr<SampleTable> sampleTable;

    int read(Reader& reader, unsigned long payloadSize);
};

struct Media {
    MediaHandler handler;
    MediaHeader header;
    std::unique_ptr<MediaInformation> information;
    MediaType mediaType = MT_UNKNOWN;

    int read(Reader& reader, unsigned long payloadSize);
};

class Track {
public:
    int read(Reader& reader, unsigned long payloadSize);

    const TrackHeader& header() const { return iHeader; }
    const Media& media() const { return iMedia; }
    MediaType mediaType() const { return iMedia.mediaType; }
    uint32_t trackID() const { return iHeader.trackID; }
    uint32_t timescale() const { return iMedia.header.timescale; }
    // The sample description, or null when the track has none.
    SampleDescriptionBox* sampleDescription() const;

    // The Common Encryption defaults of the track's sample description (not
    // owned; points into this track), set once the movie box is parsed.
    TENC* tenc() const { return iTenc; }
    void setTenc(TENC* tenc) { iTenc = tenc; }

private:
    TrackHeader iHeader;
    Media iMedia;
    TENC* iTenc = nullptr;
};

}  // namespace kelp
