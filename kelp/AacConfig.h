#pragma once
// The AudioSpecificConfig of AAC (ISO/IEC 14496-3 1.6.2.1): what it says
// about the audio object type, sample rate and channels, including SBR and
// parametric stereo signalled explicitly (object types 5 and 29) or by the
// backward-compatible sync extensions after the GASpecificConfig.
#include <cstddef>
#include <cstdint>

namespace kelp {

struct AacConfig {
    uint8_t objectType = 0;       // the configuration's first object type (5 or 29 with explicit SBR/PS)
    uint32_t sampleRate = 0;      // the core sample rate
    uint32_t outputSampleRate = 0;  // with SBR, the extension rate; else the core rate
    uint8_t channels = 0;         // output channels (2 with PS); 0 when a program config element decides
    bool sbr = false;
    bool ps = false;
};

// False when the bytes are too few or a field is out of range.
bool parseAudioSpecificConfig(const uint8_t* data, size_t size, AacConfig* out);

}  // namespace kelp
