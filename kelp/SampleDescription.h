#pragma once
// The sample description ('stsd'): the codec of a track and its
// configuration converted for the decoders (start-code parameter sets for
// AVC and HEVC, the AudioSpecificConfig for AAC), plus the Common
// Encryption defaults ('tenc') and original format ('frma') of protected
// entries. Only the first sample entry is interpreted.
#include <cstdint>
#include <vector>

#include "kelp/AudioCodecBoxes.h"
#include "kelp/BoxHeader.h"
#include "kelp/MovieBoxes.h"

namespace kelp {

// Common Encryption defaults of a track ('tenc', or the PIFF track
// encryption box): default protection information (3 bytes, used as the
// algorithm ID: reserved, the pattern byte of version 1, isProtected),
// default per-sample IV size, default key ID, and the constant IV that
// stands for every sample's IV when the per-sample size is 0.
struct TENC {
    uint8_t defaultProtectionInfo[3] = {0};
    uint8_t defaultIVSize = 0;
    uint8_t defaultKID[16] = {0};
    uint8_t version = 0;
    uint8_t constantIVSize = 0;
    uint8_t constantIV[16] = {0};

    bool isProtected() const { return defaultProtectionInfo[2] != 0; }
    uint8_t cryptByteBlock() const { return version ? defaultProtectionInfo[1] >> 4 : 0; }
    uint8_t skipByteBlock() const { return version ? defaultProtectionInfo[1] & 15 : 0; }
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
    // Codec data found elsewhere (parameter sets carried in the samples).
    void setCodecData(std::vector<uint8_t> data) { iCodecData = std::move(data); }
    uint8_t objectTypeIndication() const { return iObjectTypeIndication; }
    // What the audio configuration box ('dac3', 'dec3', 'dOps', 'dfLa')
    // says; all 0 for other entries.
    const AudioConfigFacts& audioConfig() const { return iAudioConfig; }
    const TENC& tenc() const { return iTenc; }
    TENC* tencPtr() { return &iTenc; }
    // A protected entry ('encv'/'enca' with a 'sinf'): its samples carry
    // encryption whether or not the movie box has a 'pssh'.
    bool isProtectedEntry() const { return iProtectedEntry; }
    bool hasTenc() const { return iHasTenc; }
    // The 'schm' scheme type ('cenc', 'cbcs', 'piff', ...), 0 without one.
    uint32_t schemeType() const { return iSchemeType; }

private:
    // Where the children of a sample entry that matter sit, found by type in
    // any order (reader positions of their payloads).
    struct EntryChildren;
    int readVideo(Reader& reader, BoxPayload& payload);
    int readAudio(Reader& reader, BoxPayload& payload);
    // Finds the entry's children by type; an entry of `protectedType` with
    // a 'sinf' is read as protected.
    int collectChildren(Reader& reader, BoxPayload& entry, uint32_t protectedType, EntryChildren* found);
    int readProtection(Reader& reader, uint64_t size);
    int readTenc(BoxPayload& payload);
    int readAvcConfig(BoxPayload& payload, uint64_t size);
    int readHevcConfig(BoxPayload& payload, uint64_t size, bool compact);
    int readEsds(BoxPayload& payload, uint64_t size);
    int readRaw(BoxPayload& payload, uint64_t size);
    // The configuration box of an AV1, VP9, AC-3, E-AC-3, Opus or FLAC
    // entry (AudioCodecBoxes.h, VideoCodecBoxes.h).
    int readCodecBox(BoxPayload& payload, uint64_t size, uint32_t type);

    MediaType iMediaType;
    uint32_t iFormat = 0;
    uint32_t iEntryCount = 0;
    VideoSampleEntry iVideo;
    AudioSampleEntry iAudio;
    std::vector<uint8_t> iCodecData;
    uint32_t iNalLengthSize = 0;
    uint8_t iObjectTypeIndication = 0;
    AudioConfigFacts iAudioConfig;
    TENC iTenc;
    bool iHasTenc = false;
    bool iProtectedEntry = false;
    uint32_t iSchemeType = 0;
};

// Reads a child header inside `payload`: the header and the child's payload
// must both fit in what is left. The header bytes are taken off `payload`.
[[nodiscard]] bool readChildHeader(Reader& reader, BoxPayload& payload, BoxHeader* header);

}  // namespace kelp
