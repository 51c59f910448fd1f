#pragma once
// What the pipeline's tracks need to know about a stream, read from the box
// parser's description of the initialization segment (DASH) or of a PIFF
// fragment's sample encryption. Plain values, copied out of the parser, so
// that a later movie box cannot change them under the track and two
// descriptions can be compared to see whether a new initialization segment
// changed anything.
#include <cstdint>
#include <vector>

#include "foundation/RefBase.h"
#include "foundation/media/MetaData.h"
#include "kelp/AudioCodecBoxes.h"

namespace kelp {
class MoofParser;
class TrackFragment;
}  // namespace kelp

namespace android {

struct ProtectionFacts {
    bool encrypted = false;
    uint32_t scheme = 0;           // four-character code: 'cenc', 'cbcs', ..., 'piff'
    int32_t mode = 0;              // kCryptoModeAesCtr or kCryptoModeAesCbc
    bool hasDefaultKID = false;
    uint8_t defaultKID[16] = {0};
    uint8_t ivSize = 0;            // bytes of each sample's IV; 0: constantIV
    std::vector<uint8_t> constantIV;
    uint8_t cryptByteBlock = 0;    // the 'cbcs'/'cens' pattern, 0 without one
    uint8_t skipByteBlock = 0;
    std::vector<uint8_t> pssh;     // the init segment's 'pssh' boxes, whole

    bool operator==(const ProtectionFacts& other) const;
    bool operator!=(const ProtectionFacts& other) const { return !(*this == other); }
};

// One track of an initialization segment.
struct DashTrackFacts {
    bool present = false;
    int32_t trackID = -1;
    uint32_t timescale = 0;        // 'mdhd' ticks per second; 0 when damaged
    int64_t editMediaTime = 0;     // ticks the single-entry edit list skips
    uint32_t fourCC = 0;           // codec of the sample entry (the original format when protected)
    std::vector<uint8_t> codecData;  // start-code parameter sets, AudioSpecificConfig, ...
    // Video.
    uint32_t width = 0, height = 0;  // pixels, from the sample entry
    uint32_t displayWidth = 0, displayHeight = 0;  // from the track header; 0 when it has none
    uint32_t nalLengthSize = 0;
    // Audio.
    uint32_t sampleRate = 0;       // Hz, as the AAC configuration gives it
    uint32_t channelCount = 0;
    int32_t aacProfile = 0;        // audio object type: 2 LC, 5 HE (SBR), 29 HE v2 (PS); 0 unknown
    uint32_t objectTypeIndication = 0;  // 'mp4a': of its elementary stream descriptor
    kelp::AudioConfigFacts audioConfig;  // AC-3, E-AC-3, Opus, FLAC configuration facts
    ProtectionFacts protection;

    bool operator==(const DashTrackFacts& other) const;
    bool operator!=(const DashTrackFacts& other) const { return !(*this == other); }
};

// The box parser's current video (or audio) track; `present` false when it
// has none. Reads parser state: call where the parser is not being fed.
DashTrackFacts readDashTrackFacts(const kelp::MoofParser& parser, bool video);

// The protection of a PIFF track fragment (sample encryption box), or a
// clear description when it has none.
ProtectionFacts readPiffProtection(const kelp::TrackFragment* traf);

// Adds the kKeyCrypto* and kKeyPssh entries of an encrypted stream.
void addProtection(MetaData* meta, const ProtectionFacts& protection);

}  // namespace android
