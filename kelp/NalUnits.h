#pragma once
// Splitting of length-prefixed AVC/HEVC samples, for the conversion to the
// start-code form decoders take.
#include <cstdint>
#include <vector>

namespace kelp {

struct NalUnit {
    uint32_t offset;       // first byte copied, relative to the sample
    uint32_t length;       // bytes copied (the NAL unit without any start code)
    uint32_t sourceBytes;  // bytes of the sample it occupied, length field included
};

// Splits `size` bytes of a sample whose NAL units carry big-endian length
// fields of `lengthSize` (1 to 4) bytes. With `dropStartCodes`, a NAL unit
// that itself begins with a start code (00 00 00 01 or 00 00 01) loses it, so
// the output never holds two start codes in a row. False when a length
// field or a NAL unit runs past the sample.
bool splitNalUnits(const uint8_t* sample, uint32_t size, uint32_t lengthSize, bool dropStartCodes,
                   std::vector<NalUnit>* units);

// Bytes of the start-code form: 4 + length per unit.
uint64_t startCodeSize(const std::vector<NalUnit>& units);

}  // namespace kelp
