/*
 * Loads fixture files and their ffprobe packet tables from the source tree; a file that cannot be
 * opened gives an empty result and no error, so callers must check for emptiness before they
 * compare.
 */
#include "FixtureTable.h"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

namespace kelptest {

std::vector<uint8_t> loadFixture(const std::string& name) {
    std::ifstream in(std::string(DASH_SOURCE_DIR) + "/tests/kelp/fixtures/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

PacketTable loadPacketTable(const std::string& name) {
    PacketTable table;
    std::ifstream in(std::string(DASH_SOURCE_DIR) + "/tests/kelp/fixtures/" + name + ".packets.json");
    if (!in) return table;
    // Exceptions are off here, so malformed JSON comes back as a discarded value and ends as empty
    // tables.
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded()) return table;
    for (const auto& p : doc["packets"]) {
        Packet packet;
        packet.dts = p.value("dts", int64_t(0));
        packet.pts = p.value("pts", packet.dts);
        // ffprobe prints the size as a JSON string, hence the conversion; a packet without one
        // counts as 0 bytes.
        packet.size = std::stoul(p.value("size", std::string("0")));
        std::string hash = p.value("data_hash", std::string());
        packet.md5 = hash.rfind("MD5:", 0) == 0 ? hash.substr(4) : hash;
        packet.keyframe = p.value("flags", std::string()).find('K') != std::string::npos;
        (p.value("codec_type", std::string()) == "video" ? table.video : table.audio).push_back(packet);
    }
    return table;
}

}  // namespace kelptest
