#include "kelp/AacConfig.h"

namespace kelp {

namespace {

const uint32_t kSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                   22050, 16000, 12000, 11025, 8000,  7350};

// Channels of each channelConfiguration (0: a program config element says).
const uint8_t kChannels[16] = {0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8, 0};

class Bits {
public:
    Bits(const uint8_t* data, size_t size) : iData(data), iBits(size * 8) {}
    size_t left() const { return iBits - iPos; }
    // False when fewer than `n` bits remain.
    bool get(unsigned n, uint32_t* value) {
        if (n > left()) return false;
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i, ++iPos) v = (v << 1) | ((iData[iPos / 8] >> (7 - iPos % 8)) & 1);
        *value = v;
        return true;
    }

private:
    const uint8_t* iData;
    size_t iBits;
    size_t iPos = 0;
};

bool objectType(Bits& bits, uint32_t* type) {
    if (!bits.get(5, type)) return false;
    if (*type != 31) return true;
    uint32_t escaped = 0;
    if (!bits.get(6, &escaped)) return false;
    *type = 32 + escaped;
    return true;
}

bool sampleRate(Bits& bits, uint32_t* rate) {
    uint32_t index = 0;
    if (!bits.get(4, &index)) return false;
    if (index == 15) return bits.get(24, rate) && *rate > 0;
    if (index >= 13) return false;
    *rate = kSampleRates[index];
    return true;
}

// GASpecificConfig for a non-zero channel configuration (a program config
// element is not followed here), then the sync extensions that signal SBR
// and PS to decoders that know them.
void syncExtensions(Bits& bits, uint32_t type, AacConfig* out) {
    uint32_t v = 0;
    const bool ga = type == 1 || type == 2 || type == 3 || type == 4 || type == 6 || type == 7;
    if (!ga || out->channels == 0) return;
    uint32_t frameLength = 0, dependsOnCore = 0, extension = 0;
    if (!bits.get(1, &frameLength) || !bits.get(1, &dependsOnCore)) return;
    if (dependsOnCore && !bits.get(14, &v)) return;
    if (!bits.get(1, &extension)) return;
    if (type == 6 || type == 7) {
        if (!bits.get(3, &v)) return;  // layerNr
    }
    if (extension) return;  // an extension flag 1 belongs to ER types, not here
    if (bits.left() < 16 || !bits.get(11, &v) || v != 0x2b7) return;
    uint32_t extType = 0;
    if (!objectType(bits, &extType) || extType != 5) return;
    uint32_t present = 0;
    if (!bits.get(1, &present) || !present) return;
    out->sbr = true;
    uint32_t rate = 0;
    if (!sampleRate(bits, &rate)) return;
    out->outputSampleRate = rate;
    if (bits.left() >= 12 && bits.get(11, &v) && v == 0x548 && bits.get(1, &present) && present) {
        out->ps = true;
    }
}

}  // namespace

bool parseAudioSpecificConfig(const uint8_t* data, size_t size, AacConfig* out) {
    if (data == nullptr || size < 2 || out == nullptr) return false;
    Bits bits(data, size);
    uint32_t type = 0, rate = 0, channelConfig = 0;
    if (!objectType(bits, &type) || !sampleRate(bits, &rate) || !bits.get(4, &channelConfig)) return false;
    *out = AacConfig();
    out->objectType = static_cast<uint8_t>(type);
    out->sampleRate = rate;
    out->outputSampleRate = rate;
    out->channels = kChannels[channelConfig];
    if (type == 5 || type == 29) {
        // Explicit signalling: the extension rate, then the core's type.
        out->sbr = true;
        out->ps = type == 29;
        uint32_t extensionRate = 0;
        if (!sampleRate(bits, &extensionRate) || !objectType(bits, &type)) return false;
        out->outputSampleRate = extensionRate;
    } else {
        syncExtensions(bits, type, out);
    }
    // Parametric stereo turns a mono core into stereo output.
    if (out->ps && out->channels == 1) out->channels = 2;
    return true;
}

}  // namespace kelp
