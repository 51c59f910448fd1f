#pragma once
// Walks the NAL units of an Annex B byte stream (start-code framed, as
// H.264 and HEVC are carried in transport streams).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace android {

// Offset of the first 00 00 01 at or after `from`, or `size` when none.
size_t findStartCode(const uint8_t* data, size_t size, size_t from);

// True when `data` begins with 00 00 01 or 00 00 00 01.
bool startsWithStartCode(const uint8_t* data, size_t size);

class NalUnitScanner {
public:
    // Borrows `data`, which must outlive the scanner.
    NalUnitScanner(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

    // The next NAL unit (without its start code and without the zero bytes
    // that trail it before the next start code); false at the end. Bytes
    // before the first start code are skipped.
    bool next(const uint8_t** nal, size_t* nalSize);
    // Offset just past the NAL unit last returned.
    size_t position() const { return mPos; }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
};

// The RBSP of a NAL unit: the bytes with emulation prevention (the 03 of
// each 00 00 03) removed.
std::vector<uint8_t> nalToRbsp(const uint8_t* nal, size_t size);

}  // namespace android
