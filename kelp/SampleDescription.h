#pragma once
// The sample description ('stsd'): the codec of a track and its
// configuration converted for the decoders (start-code parameter sets for
// AVC and HEVC, the AudioSpecificConfig for AAC), plus the Common
// Encryption defaults ('tenc') and original format ('frma') of protected
// entries. Only the first sample entry is interpreted.
#include <cstdint>
#include <vector>

#include "kelp/BoxHeader.h"
#include "kelp/MovieBoxes.h"

namespace kelp {

// Common Encryption defaults of a track: default protection information
// (3 bytes, used as the algorithm ID), default IV size, default key ID.
struct TENC {
    uint8_t defaultProtectionInfo[3] = {0};
    uint8_t defaultIVSize = 0;
    uint8_t defaultKID[16] = {0};
};

// Fields shared by both sample entries, in this order.
struct SampleEntryBase {
    uint32_t entryType = 0;
    uint32_t dataReferenceIndex = 0;
};

struct VideoSampleEntry : SampleEntryBase {
    uint16_t width = 0;
    uint16_t height = 0;
    float horizontalResolution = 0;
    float verticalResolution = 0;
};

struct AudioSampleEntry : SampleEntryBase {
    uint16_t channelCount = 0;
    uint16_t sampleSize = 0;
    float sampleRate = 0;
};

class SampleDescriptionBox {
public:
    explicit SampleDescriptionBox(MediaType type = MT_UNKNOWN) : iMediaType(type) {}

    // 0, or -1 for a short read, a box that overruns the 'stsd', a missing
    // 'esds' or a malformed configuration record.
    int read(Reader& reader, unsigned long payloadSize);

    int getVideoSampleEntry(VideoSampleEntry* entry) const;
    int getAudioSampleEntry(AudioSampleEntry* entry) const;
    // Copies the codec data; `out` holds at least getCodecDataSize() bytes.
    int getCodecSpecificData(unsigned char* out) const;

    MediaType mediaType() const { return iMediaType; }
    uint32_t format() const { return iFormat; }
    uint32_t entryCount() const { return iEntryCount; }
    const uint8_t* codecData() const { return iCodecData.empty() ? nullptr : iCodecData.data(); }
    uint32_t getCodecDataSize() const { return static_cast<uint32_t>(iCodecData.size()); }
    uint32_t nalLengthSize() const { return iNalLengthSize; }
    uint8_t objectTypeIndication() const { return iObjectTypeIndication; }
    const TENC& tenc() const { return iTenc; }
    TENC* tencPtr() { return &iTenc; }

private:
    int readVideo(Reader& reader, BoxPayload& payload);
    int readAudio(Reader& reader, BoxPayload& payload);
    int readAvcConfig(BoxPayload& payload, uint64_t size);
    int readHevcConfig(BoxPayload& payload, uint64_t size, bool compact);
    int readHevcAt(Reader& reader, long position, uint64_t size);
    int readEsds(Reader& reader, BoxPayload& payload);
    int readRawChild(Reader& reader, BoxPayload& payload);
    // Walks the boxes of a protected entry up to the end of the 'stsd',
    // starting with `first` when its header was already read.
    int protectionWalk(Reader& reader, BoxPayload& payload, bool video, const BoxHeader* first);
    int protectionBox(BoxPayload& payload, const BoxHeader& box, bool video);

    MediaType iMediaType;
    uint32_t iFormat = 0;
    uint32_t iEntryCount = 0;
    VideoSampleEntry iVideo;
    AudioSampleEntry iAudio;
    std::vector<uint8_t> iCodecData;
    uint32_t iNalLengthSize = 0;
    uint8_t iObjectTypeIndication = 0;
    TENC iTenc;
};

// Reads a child header inside `payload`: the header and the child's payload
// must both fit in what is left. The header bytes are taken off `payload`.
[[nodiscard]] bool readChildHeader(Reader& reader, BoxPayload& payload, BoxHeader* header);

}  // namespace kelp
