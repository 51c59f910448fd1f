#pragma once
// Converters from the codec configuration records of sample entries to the
// parameter sets decoders take: each kept parameter set behind a 4-byte
// start code 00 00 00 01.
//
// `out` must hold at least `recordSize` bytes (the output is never longer
// than the record). Each returns 0 with *outSize the bytes written, or -1
// for a malformed record; every length is checked against the record.
#include <cstdint>

namespace kelp {

// 'avcC' -> first SPS then first PPS.
int convertAvcConfig(uint8_t* out, uint32_t* outSize, const uint8_t* record, uint32_t recordSize);
// 'hvcC' -> first VPS, SPS and PPS, in that order.
int convertHevcConfig(uint8_t* out, uint32_t* outSize, const uint8_t* record, uint32_t recordSize);
// 'qvhC' (byte 0: lengthSizeMinusOne, byte 1: array count, then the arrays
// as in 'hvcC') -> first VPS, SPS and PPS.
int convertCompactHevcConfig(uint8_t* out, uint32_t* outSize, const uint8_t* record,
                             uint32_t recordSize);

}  // namespace kelp
