#include "foundation/media/AccessUnitBoundary.h"

namespace android {

namespace {

// H.264: 1-byte header; the slice header begins with first_mb_in_slice,
// ue(v), which is 0 exactly when its first bit is 1.
NalRole classifyAvc(uint8_t header, uint8_t next) {
    if (header & 0x80) return NalRole::kOther;  // forbidden_zero_bit
    unsigned type = header & 0x1f;
    if (type >= 1 && type <= 5) return (next & 0x80) ? NalRole::kFirstSlice : NalRole::kSlice;
    if ((type >= 6 && type <= 9) || (type >= 14 && type <= 18)) return NalRole::kOpensUnit;
    return NalRole::kOther;
}

// HEVC: 2-byte header; a slice segment header begins with
// first_slice_segment_in_pic_flag. Only the base layer delimits units.
NalRole classifyHevc(uint8_t header0, uint8_t header1, uint8_t next) {
    if (header0 & 0x80) return NalRole::kOther;  // forbidden_zero_bit
    unsigned type = (header0 >> 1) & 0x3f;
    unsigned layer = (unsigned(header0 & 1) << 5) | (header1 >> 3);
    if (layer != 0) return NalRole::kOther;
    if (type <= 31) return (next & 0x80) ? NalRole::kFirstSlice : NalRole::kSlice;
    if ((type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) ||
        (type >= 48 && type <= 55)) {
        return NalRole::kOpensUnit;
    }
    return NalRole::kOther;
}

}  // namespace

NalRole classifyNal(bool hevc, const uint8_t* nal, size_t size) {
    uint8_t b[kNalRoleBytes] = {0, 0, 0};
    for (size_t i = 0; i < kNalRoleBytes && i < size; ++i) b[i] = nal[i];
    return hevc ? classifyHevc(b[0], b[1], b[2]) : classifyAvc(b[0], b[1]);
}

}  // namespace android
