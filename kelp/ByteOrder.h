#pragma once
// Byte-order helpers over unaligned bytes. The caller guarantees that the
// bytes exist (2, 4 or 8 of them).
#include <cstdint>

namespace kelp {

inline uint16_t U16_AT(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t U32_AT(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint64_t U64_AT(const uint8_t* p) { return (uint64_t(U32_AT(p)) << 32) | U32_AT(p + 4); }
inline uint16_t U16LE_AT(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t U32LE_AT(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t U64LE_AT(const uint8_t* p) {
    return (uint64_t(U32LE_AT(p + 4)) << 32) | U32LE_AT(p);
}

// Four-character constants in file byte order: FOURCC('m','o','o','f') is the
// value U32_AT gives for the bytes "moof".
constexpr uint32_t FOURCC(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

// Big-endian length field of 1 to 4 bytes (NAL length prefixes).
inline uint32_t readLengthField(const uint8_t* p, uint32_t width) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < width; ++i) value = (value << 8) | p[i];
    return value;
}

}  // namespace kelp
