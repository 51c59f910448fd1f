#include "kelp/AudioCodecBoxes.h"

#include "kelp/ByteOrder.h"

namespace kelp {

namespace {

// Most-significant-bit-first reader over a bounded byte range; a read past
// the end yields 0 and marks the reader failed.
class Bits {
public:
    Bits(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    uint32_t get(unsigned n) {
        uint32_t value = 0;
        for (unsigned i = 0; i < n; ++i) {
            if (mPos / 8 >= mSize) {
                mFailed = true;
                return 0;
            }
            value = (value << 1) | ((mData[mPos / 8] >> (7 - mPos % 8)) & 1);
            ++mPos;
        }
        return value;
    }
    void skip(unsigned n) { get(n); }
    bool ok() const { return !mFailed; }
    size_t bitsLeft() const { return mSize * 8 - mPos; }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
    bool mFailed = false;
};

void putLE16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

void putLE32(std::vector<uint8_t>* out, uint32_t v) {
    putLE16(out, v & 0xffff);
    putLE16(out, v >> 16);
}

// Channels the 9 chan_loc bits of a dependent substream add (first bit:
// Lc/Rc pair, then Lrs/Rrs, Cs, Ts, Lsd/Rsd, Lw/Rw, Lvh/Rvh, Cvh, LFE2).
uint32_t chanLocChannels(uint32_t chanLoc) {
    static const uint8_t kWidth[9] = {2, 2, 1, 1, 2, 2, 2, 1, 1};
    uint32_t channels = 0;
    for (int bit = 0; bit < 9; ++bit) {
        if (chanLoc & (1u << (8 - bit))) channels += kWidth[bit];
    }
    return channels;
}

}  // namespace

uint32_t ac3Channels(uint32_t acmod, bool lfe) {
    static const uint8_t kFull[8] = {2, 1, 2, 3, 3, 4, 4, 5};
    return (acmod < 8 ? kFull[acmod] : 0) + (lfe ? 1 : 0);
}

uint32_t ac3SampleRate(uint32_t fscod) {
    static const uint32_t kRates[3] = {48000, 44100, 32000};
    return fscod < 3 ? kRates[fscod] : 0;
}

bool readDac3(const uint8_t* payload, size_t size, AudioConfigFacts* out, std::vector<uint8_t>* csd) {
    Bits bits(payload, size);
    const uint32_t fscod = bits.get(2);
    const uint32_t bsid = bits.get(5);
    bits.skip(3);  // bsmod
    const uint32_t acmod = bits.get(3);
    const bool lfe = bits.get(1) != 0;
    if (!bits.ok() || fscod == 3 || bsid > 10) return false;
    *out = AudioConfigFacts();
    out->channels = ac3Channels(acmod, lfe);
    out->sampleRate = ac3SampleRate(fscod);
    csd->assign(payload, payload + size);
    return true;
}

bool readDec3(const uint8_t* payload, size_t size, AudioConfigFacts* out, std::vector<uint8_t>* csd) {
    Bits bits(payload, size);
    bits.skip(13);  // data_rate
    const uint32_t independent = bits.get(3) + 1;
    *out = AudioConfigFacts();
    for (uint32_t i = 0; i < independent; ++i) {
        const uint32_t fscod = bits.get(2);
        bits.skip(5 + 1 + 1 + 3);  // bsid, reserved, asvc, bsmod
        const uint32_t acmod = bits.get(3);
        const bool lfe = bits.get(1) != 0;
        bits.skip(3);  // reserved
        const uint32_t dependent = bits.get(4);
        const uint32_t chanLoc = dependent > 0 ? bits.get(9) : (bits.skip(1), 0u);
        if (!bits.ok()) return false;
        // The first independent substream is the programme a decoder
        // plays; further ones are alternatives.
        if (i == 0) {
            out->channels = ac3Channels(acmod, lfe) + chanLocChannels(chanLoc);
            out->sampleRate = ac3SampleRate(fscod);  // 0 for the reduced rates: the entry says
        }
    }
    // The extension after the substreams is optional.
    if (bits.bitsLeft() >= 16) {
        bits.skip(7);
        out->joc = bits.get(1) != 0;
        const uint32_t complexity = bits.get(8);
        if (out->joc) out->jocComplexity = complexity;
    }
    csd->assign(payload, payload + size);
    return true;
}

bool readDops(const uint8_t* payload, size_t size, AudioConfigFacts* out, std::vector<uint8_t>* csd) {
    // Version, OutputChannelCount, PreSkip, InputSampleRate, OutputGain,
    // ChannelMappingFamily, all big-endian.
    if (size < 11 || payload[0] != 0) return false;
    const uint32_t channels = payload[1];
    const uint32_t preSkip = U16_AT(payload + 2);
    const uint32_t inputRate = U32_AT(payload + 4);
    const uint16_t gain = U16_AT(payload + 8);
    const uint8_t family = payload[10];
    if (channels == 0) return false;
    // Family 0 is mono or stereo without a table; any other family lists
    // the stream counts and one mapping byte per channel.
    const size_t table = family == 0 ? 0 : 2 + size_t(channels);
    if (family == 0 && channels > 2) return false;
    if (size - 11 < table) return false;
    *out = AudioConfigFacts();
    out->channels = channels;
    out->sampleRate = 48000;  // Opus always decodes at 48 kHz
    out->preSkip = preSkip;
    csd->assign({'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1});  // magic, then header version 1
    csd->push_back(static_cast<uint8_t>(channels));
    putLE16(csd, preSkip);
    putLE32(csd, inputRate);
    putLE16(csd, gain);
    csd->push_back(family);
    csd->insert(csd->end(), payload + 11, payload + 11 + table);
    return true;
}

bool readDfla(const uint8_t* payload, size_t size, AudioConfigFacts* out, std::vector<uint8_t>* csd) {
    if (size < 4 || payload[0] != 0) return false;  // version 0
    std::vector<uint8_t> blocks = {'f', 'L', 'a', 'C'};
    size_t pos = 4;
    bool haveInfo = false;
    size_t lastHeader = 0;
    *out = AudioConfigFacts();
    while (pos < size) {
        if (size - pos < 4) return false;
        const uint8_t head = payload[pos];
        const uint32_t type = head & 0x7f;
        const size_t length = (size_t(payload[pos + 1]) << 16) | (size_t(payload[pos + 2]) << 8) | payload[pos + 3];
        if (size - pos - 4 < length) return false;
        const uint8_t* body = payload + pos + 4;
        if (!haveInfo) {
            // STREAMINFO comes first: sizes, then 20 bits of rate, 3 of
            // channels - 1, 5 of bits per sample - 1.
            if (type != 0 || length < 34) return false;
            Bits bits(body + 10, 8);
            out->sampleRate = bits.get(20);
            out->channels = bits.get(3) + 1;
            out->bitsPerSample = bits.get(5) + 1;
            if (out->sampleRate == 0) return false;
            haveInfo = true;
        }
        lastHeader = blocks.size();
        blocks.push_back(static_cast<uint8_t>(type));  // the last flag is set below
        blocks.insert(blocks.end(), payload + pos + 1, payload + pos + 4 + length);
        pos += 4 + length;
        if (head & 0x80) break;
    }
    if (!haveInfo) return false;
    blocks[lastHeader] |= 0x80;
    *csd = std::move(blocks);
    return true;
}

}  // namespace kelp
