#pragma once
// Reads bits most significant first from a borrowed byte range, with the
// exp-Golomb codes of the H.264 and HEVC parameter sets. Every read past
// the end fails (returns false) and leaves the reader failed; nothing is
// read out of bounds.
#include <cstddef>
#include <cstdint>

namespace android {

class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

    // Reads `count` bits (at most 32) into *value.
    [[nodiscard]] bool getBits(unsigned count, uint32_t* value);
    [[nodiscard]] bool skipBits(size_t count);
    // Unsigned exp-Golomb code; values above 2^32 - 2 fail.
    [[nodiscard]] bool getUE(uint32_t* value);
    // Signed exp-Golomb code.
    [[nodiscard]] bool getSE(int32_t* value);

    size_t bitsLeft() const { return mSize * 8 - mBitPos; }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mBitPos = 0;
};

}  // namespace android
