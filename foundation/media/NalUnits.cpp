#include "foundation/media/NalUnits.h"

#include <cstring>

namespace android {

bool startsWithStartCode(const uint8_t* data, size_t size) {
    if (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) return true;
    return size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
}

size_t findStartCode(const uint8_t* data, size_t size, size_t from) {
    // memchr finds the candidate 01 bytes quickly; the two zeros before it
    // are checked afterwards.
    if (from > size || size - from < 3) return size;
    size_t pos = from + 2;
    while (pos < size) {
        const void* hit = memchr(data + pos, 1, size - pos);
        if (hit == nullptr) return size;
        pos = static_cast<const uint8_t*>(hit) - data;
        if (data[pos - 1] == 0 && data[pos - 2] == 0) return pos - 2;
        ++pos;
    }
    return size;
}

bool NalUnitScanner::next(const uint8_t** nal, size_t* nalSize) {
    size_t start = findStartCode(mData, mSize, mPos);
    if (start >= mSize) {
        mPos = mSize;
        return false;
    }
    size_t begin = start + 3;
    size_t end = findStartCode(mData, mSize, begin);
    mPos = end;
    // Zeros before the next start code belong to it (a 4-byte start code)
    // or are trailing zero bytes, not to this NAL unit.
    while (end > begin && mData[end - 1] == 0) --end;
    *nal = mData + begin;
    *nalSize = end - begin;
    return true;
}

std::vector<uint8_t> nalToRbsp(const uint8_t* nal, size_t size) {
    std::vector<uint8_t> rbsp;
    rbsp.reserve(size);
    unsigned zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        rbsp.push_back(nal[i]);
    }
    return rbsp;
}

}  // namespace android
