#pragma once
// Frame headers of the audio codecs carried in transport streams as
// self-delimiting frames: AC-3 (ETSI TS 102 366 clause 4), E-AC-3 (Annex
// E) and MPEG-1/2 audio layers I-III (ISO/IEC 11172-3, 13818-3).
#include <cstddef>
#include <cstdint>

namespace android {

enum class AudioFrameCodec { AC3, EAC3, MPEG };

struct AudioFrameHeader {
    size_t frameLength = 0;   // the whole frame, header included
    uint32_t samples = 0;     // per channel
    int32_t sampleRate = 0;
    int32_t channels = 0;
    // E-AC-3: whether the frame begins an access unit (an independent
    // substream 0); its dependent substreams and further independent ones
    // belong to the unit before. Always true for AC-3 and MPEG audio.
    bool startsUnit = true;
    unsigned layer = 0;       // MPEG audio: 1, 2 or 3
    bool enhanced = false;    // an E-AC-3 frame (bsid 11-16), not AC-3
};

// Bytes a header needs to be read.
constexpr size_t kAudioFrameHeaderSize = 8;

// True when `data` (at least kAudioFrameHeaderSize bytes, or fewer to
// fail) begins with a valid frame header of `codec`.
bool parseAudioFrameHeader(AudioFrameCodec codec, const uint8_t* data, size_t size, AudioFrameHeader* header);

}  // namespace android
