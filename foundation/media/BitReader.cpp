/*
 * Walks a byte range with a single bit position, on which the exp-Golomb readers build through
 * getBits.
 */
#include "foundation/media/BitReader.h"

namespace android {

bool BitReader::getBits(unsigned count, uint32_t* value) {
    if (count > 32 || count > bitsLeft()) {
        // Jumping to the end makes later reads of one or more bits fail too.
        mBitPos = mSize * 8;
        return false;
    }
    uint32_t result = 0;
    for (unsigned i = 0; i < count; ++i) {
        uint8_t byte = mData[mBitPos >> 3];
        result = (result << 1) | ((byte >> (7 - (mBitPos & 7))) & 1);
        ++mBitPos;
    }
    *value = result;
    return true;
}

bool BitReader::skipBits(size_t count) {
    if (count > bitsLeft()) {
        mBitPos = mSize * 8;
        return false;
    }
    mBitPos += count;
    return true;
}

bool BitReader::getUE(uint32_t* value) {
    unsigned zeros = 0;
    uint32_t bit = 0;
    while (true) {
        if (!getBits(1, &bit)) return false;
        if (bit) break;
        // At most 31 zeros keeps the suffix within getBits' limit and the largest code at 2^32 -
        // 2.
        if (++zeros > 31) return false;
    }
    uint32_t suffix = 0;
    if (!getBits(zeros, &suffix)) return false;
    // The bits 00101 have two zeros and the suffix 01, giving 3 + 1 = 4.
    uint64_t result = (uint64_t(1) << zeros) - 1 + suffix;
    if (result > 0xfffffffeu) return false;
    *value = static_cast<uint32_t>(result);
    return true;
}

bool BitReader::getSE(int32_t* value) {
    uint32_t code;
    if (!getUE(&code)) return false;
    // 0, 1, -1, 2, -2, ...
    int64_t magnitude = (int64_t(code) + 1) / 2;
    *value = static_cast<int32_t>((code & 1) ? magnitude : -magnitude);
    return true;
}

}  // namespace android
