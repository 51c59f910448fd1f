#pragma once
// Where access units of H.264 (ISO/IEC 14496-10 7.4.1.2.3) and HEVC
// (ISO/IEC 23008-2 7.4.2.4.4) byte streams begin, judged from the first
// bytes of each NAL unit.
#include <cstddef>
#include <cstdint>

namespace android {

enum class NalRole {
    // Opens an access unit when it follows the slices of a picture: access
    // unit delimiter, parameter sets, (prefix) SEI and the other types the
    // standards list.
    kOpensUnit,
    // The first slice (segment) of a picture.
    kFirstSlice,
    // Any other slice of a picture.
    kSlice,
    // Belongs to the unit it appears in (end of sequence, filler, suffix
    // SEI, NAL units of other layers or views, reserved types, garbage).
    kOther,
};

// Bytes of a NAL unit, from its header on, needed to judge its role.
constexpr size_t kNalRoleBytes = 3;

// The role of the NAL unit whose first bytes (header on) are `nal`;
// missing bytes (`size` below kNalRoleBytes) count as zero.
NalRole classifyNal(bool hevc, const uint8_t* nal, size_t size);

inline bool isSliceRole(NalRole role) {
    return role == NalRole::kFirstSlice || role == NalRole::kSlice;
}

}  // namespace android
