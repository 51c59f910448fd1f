#pragma once
// The packet tables ffprobe printed for the committed fixtures
// (-show_packets -show_data_hash MD5 -of json), per track in file order.
#include "common/MediaBytes.h"
#include <cstdint>
#include <string>
#include <vector>

namespace kelptest {

struct Packet {
    int64_t pts = 0;
    int64_t dts = 0;
    size_t size = 0;
    std::string md5;  // lower-case hex
    bool keyframe = false;
};

struct PacketTable {
    std::vector<Packet> video;
    std::vector<Packet> audio;
};

// Reads tests/kelp/fixtures/<name>.packets.json; empty tables when missing.
PacketTable loadPacketTable(const std::string& name);
std::vector<uint8_t> loadFixture(const std::string& name);
using testbytes::md5Hex;

}  // namespace kelptest
