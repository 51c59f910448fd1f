#pragma once
// The track tree of a movie box: 'trak' -> 'tkhd', 'mdia' -> 'mdhd',
// 'hdlr', 'minf' -> media header box, 'stbl' -> 'stts', 'ctts', 'stsd'.
// Every read walks its children (unknown ones skipped) and returns 0 or -1;
// records read before a failure stay filled.
#include <cstdint>
#include <memory>

#include "kelp/MovieBoxes.h"
#include "kelp/SampleDescription.h"
#include "kelp/TextSampleEntries.h"
#include "kelp/SampleGroups.h"

namespace kelp {

// 'stbl'. The sample description is read once the media type is known
// (readDescription), since 'minf' does not fix whether its media header box
// comes before or after the sample table.
class SampleTable {
public:
    int read(Reader& reader, unsigned long payloadSize);
    // Reads (again) the first 'stsd' met by read() as a description of
    // `type`; the reader must still hold the bytes read() saw. 0 without an
    // 'stsd'.
    int readDescription(Reader& reader, MediaType type);
    // Reads the first 'stsd' met by read() as the description of a text
    // track (TextSampleEntries.h); 0 without an 'stsd'.
    int readTextDescription(Reader& reader);
    // The text sample entry, or null when the track is no text track.
    const TextSampleEntry* textEntry() const { return iText.get(); }
    // 'vmhd' -> video, 'smhd' -> audio; other kinds leave the type alone.
    void setMediaType(uint32_t mediaHeaderKind);
    MediaType mediaType() const { return iMediaType; }
    // Copies the whole sample description; -1 when there is none.
    int getSampleDescription(SampleDescriptionBox* out) const;
    const SampleDescriptionBox* sampleDescription() const { return iStsd.get(); }
    SampleDescriptionBox* sampleDescription() { return iStsd.get(); }
    const TimeToSampleBox* timeToSample() const { return iStts.get(); }
    const TimeToSampleBox* compositionOffsets() const { return iCtts.get(); }
    // The 'seig' sample group descriptions of the track ('sgpd'), which
    // fragments' 'sbgp' boxes may name.
    const std::vector<SeigEntry>& seigEntries() const { return iSeig; }

private:
    MediaType iMediaType = MT_UNKNOWN;
    long iStsdPos = -1;  // payload position of the first 'stsd'
    uint64_t iStsdSize = 0;
    std::unique_ptr<TimeToSampleBox> iStts;
    std::unique_ptr<TimeToSampleBox> iCtts;
    std::unique_ptr<SampleDescriptionBox> iStsd;
    std::unique_ptr<TextSampleEntry> iText;
    std::vector<SeigEntry> iSeig;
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

    // The sample description is read as `handlerType` when that is audio
    // or video, else by the media header box, wherever it stands.
    int read(Reader& reader, unsigned long payloadSize, MediaType handlerType = MT_UNKNOWN);
    // The description of a text track.
    int readText(Reader& reader, unsigned long payloadSize);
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
    // A timed text track ('text', 'subt' handler) and its sample entry
    // (null when the track is none or has no 'stsd').
    bool isText() const { return iMedia.handler.isText(); }
    const TextSampleEntry* textEntry() const;

    // The edit list ('edts'/'elst'), or null without one.
    const EditListBox* editList() const { return iEditList.get(); }

    // The Common Encryption defaults of the track's sample description (not
    // owned; points into this track), set once the movie box is parsed.
    TENC* tenc() const { return iTenc; }
    void setTenc(TENC* tenc) { iTenc = tenc; }

private:
    TrackHeader iHeader;
    Media iMedia;
    std::unique_ptr<EditListBox> iEditList;
    TENC* iTenc = nullptr;
};

}  // namespace kelp
