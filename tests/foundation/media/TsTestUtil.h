#pragma once
// Builders of transport stream packets, tables and PES packets for the
// demuxer tests, and helpers to drain its sources.
#include "common/MediaBytes.h"
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ABuffer.h"
#include "foundation/media/ATSParser.h"
#include "foundation/media/AnotherPacketSource.h"

namespace tstest {

using Bytes = std::vector<uint8_t>;

Bytes fromHex(const std::string& hex);
using testbytes::md5Hex;
Bytes readFile(const std::string& path);

// One 188-byte packet; the payload (at most 184 bytes) is padded in front
// with an adaptation field of stuffing.
Bytes tsPacket(uint16_t pid, bool unitStart, unsigned counter, const Bytes& payload);

// A PAT section for one program, and a PMT section listing (type, pid).
Bytes patSection(uint16_t programNumber, uint16_t pmtPid);
Bytes pmtSection(uint16_t programNumber, uint8_t version,
                 const std::vector<std::pair<uint8_t, uint16_t>>& streams);
// A section in one packet, with its pointer field.
Bytes sectionPacket(uint16_t pid, unsigned counter, const Bytes& section);

// A PES packet with a PTS (90 kHz); `bounded` writes PES_packet_length.
Bytes pesPacket(uint8_t streamId, uint64_t pts, const Bytes& payload, bool bounded);
// The same without a timestamp.
Bytes pesPacketWithoutTime(uint8_t streamId, const Bytes& payload, bool bounded);

// Cuts a PES packet into TS packets on `pid`, advancing *counter.
std::vector<Bytes> packetize(uint16_t pid, const Bytes& pes, unsigned* counter);

// An H.264 access unit: AUD, SPS and PPS of a 160x96 stream (with an IDR
// slice) or AUD and a non-IDR slice, with `fill` bytes of slice data.
Bytes avcAccessUnit(bool idr, size_t fill, uint8_t seed);
// One ADTS frame (LC, 48 kHz, stereo) around `rawSize` payload bytes.
Bytes adtsFrame(size_t rawSize, uint8_t seed);

struct Unit {
    int64_t timeUs = 0;
    Bytes bytes;
    bool damaged = false;
    // For a marker: its type; -1 for an access unit.
    int32_t discontinuity = -1;
    android::sp<android::AMessage> extra;
};

// Dequeues everything the source holds now (markers included).
std::vector<Unit> drain(const android::sp<android::AnotherPacketSource>& source);
std::vector<Unit> accessUnits(const std::vector<Unit>& all);

// Feeds packets one by one; fails the test on a non-OK status.
void feed(android::ATSParser* parser, const std::vector<Bytes>& packets);

}  // namespace tstest
