/*
 * Parses a PES header from front to back, checking before each read that the bytes are there, so a
 * caller can retry with more data after kNeedMore. Fields are written as they are decoded, so
 * *header is meaningful as a whole only after kOk. A separate helper turns the decoded 90 kHz
 * ticks into microseconds.
 */
#include "foundation/media/PesHeader.h"

namespace android {

namespace {

// Stream ids whose packets have no optional header (program stream map,
// padding, private stream 2, ECM, EMM, directory, DSMCC, H.222.1 type E).
bool hasOptionalHeader(uint8_t streamId) {
    switch (streamId) {
        case 0xbc: case 0xbe: case 0xbf: case 0xf0: case 0xf1: case 0xff: case 0xf2: case 0xf8:
            return false;
        default:
            return true;
    }
}

// A 33-bit timestamp in 5 bytes with marker bits, after a 4-bit prefix.
bool readTimestamp(const uint8_t* p, uint64_t* value) {
    // The low bit of bytes 0, 2 and 4 is a marker that must be 1. The rest supplies 3 + 8 + 7 + 8
    // + 7 = 33 bits.
    if (!(p[0] & 1) || !(p[2] & 1) || !(p[4] & 1)) return false;
    *value = (uint64_t(p[0] & 0x0e) << 29) | (uint64_t(p[1]) << 22) | (uint64_t(p[2] & 0xfe) << 14) |
             (uint64_t(p[3]) << 7) | (uint64_t(p[4]) >> 1);
    return true;
}

}  // namespace

int64_t timestampTicksToUs(int64_t ticks) {
    int64_t scaled = ticks * 100;
    // Division truncates toward zero, so negatives are rounded up in magnitude to get the floor:
    // -1 tick scales to -100 and gives -(108 / 9) = -12, while 1 tick gives 11.
    return scaled >= 0 ? scaled / 9 : -((-scaled + 8) / 9);
}

PesParse parsePesHeader(const uint8_t* data, size_t size, PesHeader* header) {
    if (size < kPesFixedHeaderSize) return PesParse::kNeedMore;
    if (data[0] != 0 || data[1] != 0 || data[2] != 1) return PesParse::kMalformed;
    header->streamId = data[3];
    header->packetLength = (size_t(data[4]) << 8) | data[5];
    header->hasPts = header->hasDts = false;
    if (!hasOptionalHeader(header->streamId)) {
        header->payloadOffset = kPesFixedHeaderSize;
        return PesParse::kOk;
    }
    if (size < 9) return PesParse::kNeedMore;
    // The top two bits of the first optional byte must be 10.
    if ((data[6] & 0xc0) != 0x80) return PesParse::kMalformed;
    unsigned ptsDtsFlags = data[7] >> 6;
    size_t headerDataLength = data[8];
    size_t payloadOffset = 9 + headerDataLength;
    // packetLength counts from after the fixed six bytes. With packetLength 8 the packet ends at
    // 14, so 5 header bytes (offset 14) still fit, with an empty payload, and 6 do not. Zero means
    // unbounded and has no end to check.
    if (header->packetLength != 0 && payloadOffset > header->packetLength + kPesFixedHeaderSize) {
        return PesParse::kMalformed;
    }
    if (size < payloadOffset) return PesParse::kNeedMore;
    // The value 1 would be a DTS without a PTS, which is forbidden.
    if (ptsDtsFlags == 1) return PesParse::kMalformed;
    size_t needed = ptsDtsFlags == 3 ? 10 : ptsDtsFlags == 2 ? 5 : 0;
    // Together with the size check above, this guarantees that the timestamp bytes read below are
    // present.
    if (needed > headerDataLength) return PesParse::kMalformed;
    if (ptsDtsFlags & 2) {
        if (!readTimestamp(data + 9, &header->pts)) return PesParse::kMalformed;
        header->hasPts = true;
    }
    if (ptsDtsFlags == 3) {
        if (!readTimestamp(data + 14, &header->dts)) return PesParse::kMalformed;
        header->hasDts = true;
    }
    header->payloadOffset = payloadOffset;
    return PesParse::kOk;
}

}  // namespace android
