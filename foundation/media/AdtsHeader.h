#pragma once
// The header of an ADTS frame (AAC audio data transport stream).
#include <cstddef>
#include <cstdint>

namespace android {

struct AdtsHeader {
    unsigned profile = 0;            // audio object type - 1
    unsigned samplingIndex = 0;      // index into the sampling frequency table
    unsigned channelConfig = 0;
    size_t headerSize = 0;           // 7, or 9 with the CRC
    size_t frameLength = 0;          // the whole frame, header included
    unsigned rawDataBlocks = 0;      // number_of_raw_data_blocks_in_frame + 1
    int32_t sampleRate = 0;

    // The 2-byte AudioSpecificConfig equivalent to this header.
    void audioSpecificConfig(uint8_t out[2]) const;
    // 1024 samples per raw data block.
    uint32_t samples() const { return rawDataBlocks * 1024; }
};

constexpr size_t kAdtsMinHeaderSize = 7;

// True when `data` starts with a valid ADTS header (sync word, layer 0, a
// known sampling frequency, a frame length that covers the header). Needs
// at least kAdtsMinHeaderSize bytes.
bool parseAdtsHeader(const uint8_t* data, size_t size, AdtsHeader* header);

}  // namespace android
