#pragma once
// The header of a packetized elementary stream (PES) packet.
#include <cstddef>
#include <cstdint>

namespace android {

struct PesHeader {
    uint8_t streamId = 0;
    // PES_packet_length: the bytes after this field, 0 for "unbounded"
    // (video).
    size_t packetLength = 0;
    bool hasPts = false;
    bool hasDts = false;
    uint64_t pts = 0;  // 33-bit, 90 kHz
    uint64_t dts = 0;
    // Offset of the elementary stream bytes from the start of the packet.
    size_t payloadOffset = 0;
};

// Bytes of the fixed part: start code prefix, stream_id, PES_packet_length.
constexpr size_t kPesFixedHeaderSize = 6;

// A 90 kHz timestamp (unrolled, possibly negative) in µs, rounded down.
int64_t timestampTicksToUs(int64_t ticks);

enum class PesParse { kOk, kNeedMore, kMalformed };

// Parses the header at the start of a PES packet. kNeedMore when `size`
// does not yet hold the whole header.
PesParse parsePesHeader(const uint8_t* data, size_t size, PesHeader* header);

}  // namespace android
