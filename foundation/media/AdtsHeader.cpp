/*
 * Decodes the first seven bytes of an ADTS frame into an AdtsHeader and rebuilds the two-byte
 * decoder configuration from those fields.
 */
#include "foundation/media/AdtsHeader.h"

namespace android {

namespace {

// Indexed by the 4-bit samplingIndex; the values 13 to 15 have no entry and make parsing fail.
const int32_t kSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};

}  // namespace

// Profile 1, samplingIndex 4 (44100 Hz) and 2 channels give object type 2 and the bytes 0x12 0x10.
void AdtsHeader::audioSpecificConfig(uint8_t out[2]) const {
    unsigned objectType = profile + 1;
    out[0] = static_cast<uint8_t>((objectType << 3) | (samplingIndex >> 1));
    out[1] = static_cast<uint8_t>(((samplingIndex & 1) << 7) | (channelConfig << 3));
}

bool parseAdtsHeader(const uint8_t* data, size_t size, AdtsHeader* header) {
    if (size < kAdtsMinHeaderSize) return false;
    // 12-bit sync word, then ID (any), layer (must be 0), protection_absent.
    if (data[0] != 0xff || (data[1] & 0xf6) != 0xf0) return false;
    bool protectionAbsent = data[1] & 1;
    header->profile = data[2] >> 6;
    header->samplingIndex = (data[2] >> 2) & 0x0f;
    if (header->samplingIndex >= sizeof(kSampleRates) / sizeof(kSampleRates[0])) return false;
    header->sampleRate = kSampleRates[header->samplingIndex];
    header->channelConfig = ((data[2] & 1) << 2) | (data[3] >> 6);
    header->frameLength = (size_t(data[3] & 0x03) << 11) | (size_t(data[4]) << 3) | (data[5] >> 5);
    header->rawDataBlocks = (data[6] & 0x03) + 1;
    header->headerSize = protectionAbsent ? 7 : 9;
    // Callers subtract headerSize from frameLength and step forward by frameLength, so a smaller
    // value would underflow or stall them. On failure *header may already be partly overwritten.
    return header->frameLength >= header->headerSize;
}

}  // namespace android
