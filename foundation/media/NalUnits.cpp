#include "foundation/media/NalUnits.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace android {

bool startsWithStartCode(const uint8_t* data, size_t size) {
    if (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) return true;
    return size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
}

size_t findStartCode(const uint8_t* data, size_t size, size_t from) {
    if (from > size || size - from < 3) return size;
    size_t pos = from;
#if defined(__SSE2__)
    // Sixteen positions at a time: bit k of `pairs` says that bytes k and
    // k + 1 are both zero. Outside start codes such pairs are rare (only
    // emulation prevention makes them), whatever the slice data holds.
    const __m128i zero = _mm_setzero_si128();
    while (size - pos >= 17) {
        __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + 1));
        unsigned pairs = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(here, zero), _mm_cmpeq_epi8(next, zero))));
        while (pairs != 0) {
            size_t at = pos + static_cast<size_t>(__builtin_ctz(pairs));
            if (size - at >= 3 && data[at + 2] == 1) return at;
            pairs &= pairs - 1;
        }
        pos += 16;
    }
#endif
    // `pos + 2` is where the 01 of a start code could be. A byte above 1
    // can be none of the three bytes of a start code, so the next candidate
    // is three bytes on.
    for (size_t end = pos + 2; end < size;) {
        uint8_t byte = data[end];
        if (byte > 1) {
            end += 3;
        } else if (byte == 1) {
            if (data[end - 1] == 0 && data[end - 2] == 0) return end - 2;
            end += 3;
        } else {
            ++end;
        }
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
