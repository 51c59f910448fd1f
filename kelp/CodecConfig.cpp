/*
 * Turns AVC and HEVC configuration records into parameter sets behind start codes. Each converter
 * checks its fixed header, then walks the 16-bit length-prefixed units with walkUnits, which
 * advances a shared position and notes the first unit of a kind. The noted units are copied by
 * emit only after the whole walk has succeeded, so a malformed record leaves the output and its
 * size untouched. Both HEVC forms differ only in their headers and share convertHevcArrays.
 */
#include "kelp/CodecConfig.h"

#include <cstring>

#include "kelp/ByteOrder.h"

namespace kelp {

namespace {

const uint8_t kStartCode[4] = {0, 0, 0, 1};

uint32_t emit(uint8_t* out, uint32_t at, const uint8_t* nal, uint32_t length) {
    memcpy(out + at, kStartCode, 4);
    memcpy(out + at + 4, nal, length);
    return at + 4 + length;
}

// Walks `count` length-prefixed units at rec[pos]; remembers the first one.
bool walkUnits(const uint8_t* rec, uint32_t n, uint32_t& pos, uint32_t count, const uint8_t** first,
               uint32_t* firstLength) {
    for (uint32_t i = 0; i < count; ++i) {
        // pos never exceeds n, so the unsigned n - pos cannot wrap. Comparing with what is left
        // also avoids an overflowing pos + length.
        if (n - pos < 2) return false;
        uint32_t length = U16_AT(rec + pos);
        pos += 2;
        if (n - pos < length) return false;
        if (*first == nullptr) {
            *first = rec + pos;
            *firstLength = length;
        }
        pos += length;
    }
    return true;
}

int convertHevcArrays(uint8_t* out, uint32_t* outSize, const uint8_t* rec, uint32_t n,
                      uint32_t arrayCount, uint32_t pos) {
    const uint8_t* units[3] = {nullptr, nullptr, nullptr};  // VPS, SPS, PPS
    uint32_t lengths[3] = {0, 0, 0};
    for (uint32_t a = 0; a < arrayCount; ++a) {
        if (n - pos < 3) return -1;
        const uint32_t nalType = rec[pos] & 63;
        const uint32_t count = U16_AT(rec + pos + 1);
        pos += 3;
        // Arrays of other types must still be walked, since only their unit lengths tell where the
        // next array starts.
        const uint8_t* ignored = nullptr;
        uint32_t ignoredLength = 0;
        const bool kept = nalType >= 32 && nalType <= 34;
        const uint8_t** first = kept ? &units[nalType - 32] : &ignored;
        uint32_t* firstLength = kept ? &lengths[nalType - 32] : &ignoredLength;
        if (!walkUnits(rec, n, pos, count, first, firstLength)) return -1;
    }
    uint32_t written = 0;
    // Each kept unit cost the record at least 5 bytes of framing (3 for its array, 2 for its
    // length) and gets a 4-byte start code here, which keeps the output within the record's size.
    for (int i = 0; i < 3; ++i) {
        if (units[i] != nullptr) written = emit(out, written, units[i], lengths[i]);
    }
    *outSize = written;
    return 0;
}

}  // namespace

int convertAvcConfig(uint8_t* out, uint32_t* outSize, const uint8_t* rec, uint32_t n) {
    if (n == 0 || rec[0] != 1 || n < 6) return -1;
    uint32_t pos = 6;
    const uint8_t* sps = nullptr;
    uint32_t spsLength = 0;
    if (!walkUnits(rec, n, pos, rec[5] & 31, &sps, &spsLength)) return -1;
    if (pos == n) return -1;  // no PPS count
    const uint32_t ppsCount = rec[pos++];
    const uint8_t* pps = nullptr;
    uint32_t ppsLength = 0;
    if (!walkUnits(rec, n, pos, ppsCount, &pps, &ppsLength)) return -1;
    uint32_t written = 0;
    if (sps != nullptr) written = emit(out, written, sps, spsLength);
    if (pps != nullptr) written = emit(out, written, pps, ppsLength);
    *outSize = written;
    return 0;
}

int convertHevcConfig(uint8_t* out, uint32_t* outSize, const uint8_t* rec, uint32_t n) {
    if (n == 0 || n < 23 || rec[0] != 1) return -1;
    return convertHevcArrays(out, outSize, rec, n, rec[22], 23);
}

int convertCompactHevcConfig(uint8_t* out, uint32_t* outSize, const uint8_t* rec, uint32_t n) {
    if (n == 0 || n < 2) return -1;
    return convertHevcArrays(out, outSize, rec, n, rec[1], 2);
}

}  // namespace kelp
