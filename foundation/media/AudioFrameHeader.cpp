/*
 * Turns the first eight bytes of an audio frame into its length, sample count, rate and channel
 * count, so a caller can cut a stream into frames. parseAudioFrameHeader checks the size, picks a
 * parser by codec and, for the AC-3 family, by bsid. The parsers reject values that would index
 * past their tables and fill a local header, which is copied out only on success, so the caller's
 * header is unchanged on failure.
 */
#include "foundation/media/AudioFrameHeader.h"

namespace android {

namespace {

// Indexed by frmsizecod / 2: two neighbouring codes share a bit rate and differ only in the frame
// length at 44.1 kHz.
const uint16_t kAc3Kbps[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
const int32_t kAc3Rates[3] = {48000, 44100, 32000};
const int32_t kAc3ReducedRates[3] = {24000, 22050, 16000};
// Full-range channels by acmod, for AC-3 and E-AC-3; the LFE channel is added separately.
const uint8_t kAc3Channels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

bool parseAc3(const uint8_t* d, AudioFrameHeader* h) {
    const unsigned fscod = d[4] >> 6;
    const unsigned frmsizecod = d[4] & 0x3f;
    const unsigned bsid = d[5] >> 3;
    // These limits keep the lookups in kAc3Rates and kAc3Kbps in range: the highest code, 37,
    // reads entry 18.
    if (fscod == 3 || frmsizecod >= 38 || bsid > 10) return false;
    const uint32_t kbps = kAc3Kbps[frmsizecod >> 1];
    uint32_t words = 0;
    switch (fscod) {
        case 0: words = 2 * kbps; break;
        // 1536 samples at 44.1 kHz do not fill a whole number of 16-bit words, so the odd code
        // adds one. At 32 kbps the division gives 69: code 0 means 69 words (138 bytes), code 1
        // means 70 (140 bytes).
        case 1: words = kbps * 1000 * 1536 / (44100 * 16) + (frmsizecod & 1); break;
        default: words = 3 * kbps; break;
    }
    // acmod, then the mix levels its layout has, then lfeon.
    const unsigned acmod = d[6] >> 5;
    // Counts from the top bit of d[6]. With acmod 7 both mix levels are present, so the flag is at
    // 3 + 2 + 2 = 7, the lowest bit of d[6]; with acmod 1 it is at 3.
    unsigned bit = 3;
    if ((acmod & 1) && acmod != 1) bit += 2;
    if (acmod & 4) bit += 2;
    if (acmod == 2) bit += 2;
    const uint16_t rest = static_cast<uint16_t>((d[6] << 8) | d[7]);
    const bool lfe = (rest >> (15 - bit)) & 1;
    h->frameLength = 2 * words;
    h->samples = 1536;
    h->sampleRate = kAc3Rates[fscod];
    h->channels = kAc3Channels[acmod] + (lfe ? 1 : 0);
    h->startsUnit = true;
    return true;
}

bool parseEac3(const uint8_t* d, AudioFrameHeader* h) {
    const unsigned strmtyp = d[2] >> 6;
    const unsigned substreamid = (d[2] >> 3) & 7;
    const unsigned frmsiz = ((d[2] & 7u) << 8) | d[3];
    const unsigned fscod = d[4] >> 6;
    const unsigned bsid = d[5] >> 3;
    if (strmtyp == 3 || bsid <= 10 || bsid > 16) return false;
    static const uint8_t kBlocks[4] = {1, 2, 3, 6};
    unsigned blocks = 6;
    // With fscod 3 the next two bits select a halved rate instead of a block count, and the frame
    // has six blocks.
    if (fscod == 3) {
        const unsigned fscod2 = (d[4] >> 4) & 3;
        if (fscod2 == 3) return false;
        h->sampleRate = kAc3ReducedRates[fscod2];
    } else {
        blocks = kBlocks[(d[4] >> 4) & 3];
        h->sampleRate = kAc3Rates[fscod];
    }
    const unsigned acmod = (d[4] >> 1) & 7;
    const bool lfe = d[4] & 1;
    // frmsiz is the length in 16-bit words minus one, so the largest, 2047, gives 4096 bytes.
    h->frameLength = (frmsiz + 1) * 2;
    h->samples = 256 * blocks;
    h->channels = kAc3Channels[acmod] + (lfe ? 1 : 0);
    h->startsUnit = strmtyp != 1 && substreamid == 0;
    h->enhanced = true;
    return true;
}

bool parseMpeg(const uint8_t* d, AudioFrameHeader* h) {
    if (d[0] != 0xff || (d[1] & 0xe0) != 0xe0) return false;
    const unsigned version = (d[1] >> 3) & 3;  // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    const unsigned layerBits = (d[1] >> 1) & 3;
    const unsigned bitrateIndex = d[2] >> 4;
    const unsigned rateIndex = (d[2] >> 2) & 3;
    const unsigned padding = (d[2] >> 1) & 1;
    // Bit rate index 0 is free format, whose length cannot be computed from the header. Index 15
    // and rate index 3 would read past the tables.
    if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
    const unsigned layer = 4 - layerBits;
    static const uint16_t kKbps[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2/2.5 layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2/2.5 layers II, III
    };
    static const int32_t kRates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const uint32_t bitrate = 1000u * kKbps[mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4)][bitrateIndex];
    const int32_t rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const uint32_t r = static_cast<uint32_t>(rate);
    if (layer == 1) {
        h->frameLength = (12 * bitrate / r + padding) * 4;
        h->samples = 384;
    } else {
        const uint32_t perFrame = (layer == 3 && !mpeg1) ? 72 : 144;
        // Layer III at 128 kbps and 44.1 kHz gives 417 bytes, or 418 with padding.
        h->frameLength = perFrame * bitrate / r + padding;
        h->samples = (layer == 3 && !mpeg1) ? 576 : 1152;
    }
    h->sampleRate = rate;
    h->channels = (d[3] >> 6) == 3 ? 1 : 2;
    h->layer = layer;
    h->startsUnit = true;
    return h->frameLength >= 4;
}

}  // namespace

bool parseAudioFrameHeader(AudioFrameCodec codec, const uint8_t* data, size_t size, AudioFrameHeader* header) {
    if (size < kAudioFrameHeaderSize) return false;
    AudioFrameHeader h;
    bool ok = false;
    if (codec == AudioFrameCodec::MPEG) {
        ok = parseMpeg(data, &h);
    } else if (data[0] == 0x0b && data[1] == 0x77) {
        // One sync word for both: bsid tells AC-3 (up to 10) from E-AC-3.
        ok = (data[5] >> 3) <= 10 ? parseAc3(data, &h) : parseEac3(data, &h);
    }
    // An E-AC-3 frmsiz of 0 to 2 would claim 2 to 6 bytes, less than the header just read.
    if (!ok || h.frameLength < kAudioFrameHeaderSize) return false;
    *header = h;
    return true;
}

}  // namespace android
