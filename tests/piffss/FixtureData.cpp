/*
 * Reads media fixtures and their ffprobe packet tables from disk into Representation values that
 * tests compare against. The loaders gather the media bytes first and then, if the JSON could be
 * parsed, fill in one stream's description and packets. Packet positions count from the first byte
 * of the init data through the segments laid end to end, which is how packetsOfSegment finds a
 * segment's packets. Load problems are reported as non-fatal test failures, so a caller can still
 * receive a partly filled value.
 */
#include "FixtureData.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

namespace piffstest {

using kelptest::Bytes;

// A file that can't be opened gives an empty result, not an error; loadSegments relies on this to
// find the last segment.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int64_t ticksToMicros(int64_t ticks, int64_t timescale) {
    // Nearest, halves upwards: floor((2 * ticks * 1e6 + timescale) / (2 * timescale)).
    const __int128 a = static_cast<__int128>(ticks) * 2000000 + timescale;
    // The timescale must be above zero. The 128-bit type keeps ticks * 2000000 from overflowing.
    const __int128 b = static_cast<__int128>(timescale) * 2;
    __int128 us = a / b;
    // Division truncates towards zero, so a negative inexact quotient needs one step down to
    // become a floor. For -1 tick at timescale 3, -1999997 / 6 truncates to -333332 and is
    // corrected to -333333.
    if (a % b != 0 && a < 0) --us;
    return static_cast<int64_t>(us);
}

// The index must be below segments.size(). With an init of 800 bytes and segments of 1000 and 500,
// index 1 selects positions from 1800 up to, but not including, 2300.
std::vector<ProbePacket> Representation::packetsOfSegment(size_t index) const {
    int64_t begin = static_cast<int64_t>(init.size());
    for (size_t i = 0; i < index; ++i) begin += static_cast<int64_t>(segments[i].size());
    const int64_t end = begin + static_cast<int64_t>(segments[index].size());
    std::vector<ProbePacket> out;
    for (const ProbePacket& p : packets) {
        if (p.pos >= begin && p.pos < end) out.push_back(p);
    }
    return out;
}

namespace {

// Stream `index` of an ffprobe document: its description and packets.
void readTable(const nlohmann::json& doc, int index, Representation* rep) {
    const auto& info = doc["streams"][index];
    rep->codecType = info.value("codec_type", std::string());
    rep->codecName = info.value("codec_name", std::string());
    rep->width = info.value("width", 0);
    rep->height = info.value("height", 0);
    rep->sampleRate = std::stoi(info.value("sample_rate", std::string("0")));
    rep->channels = info.value("channels", 0);
    const std::string timeBase = info.value("time_base", std::string("1/1"));
    // "1/12800" gives 12800; the numerator is ignored.
    rep->timeBaseDen = std::stoll(timeBase.substr(timeBase.find('/') + 1));
    for (const auto& p : doc["packets"]) {
        // A packet without a stream index reads as -1 and is skipped.
        if (p.value("stream_index", -1) != index) continue;
        ProbePacket packet;
        packet.pts = p.value("pts", int64_t(0));
        packet.dts = p.value("dts", int64_t(0));
        packet.size = std::stoul(p.value("size", std::string("0")));
        packet.pos = std::stoll(p.value("pos", std::string("-1")));
        packet.key = p.value("flags", std::string()).find('K') != std::string::npos;
        const std::string hash = p.value("data_hash", std::string());
        packet.md5 = hash.rfind("MD5:", 0) == 0 ? hash.substr(4) : hash;
        rep->packets.push_back(packet);
    }
}

// Parsing with exceptions off turns a missing or malformed file into a discarded value. Callers
// must test for that before reading, because the EXPECT doesn't stop them.
nlohmann::json readJson(const std::string& path, const std::string& what) {
    std::ifstream in(path);
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << what;
    return doc;
}

}  // namespace

std::string fixturePath(const std::string& name) {
    return std::string(DASH_SOURCE_DIR) + "/tests/piffss/fixtures/" + name;
}

Representation loadSegments(const std::string& dir, const std::string& stream) {
    Representation rep;
    rep.name = dir + "/" + stream;
    const std::string base = fixturePath(dir + "/");
    rep.init = readFile(base + "init-" + stream + ".m4s");
    // Numbers start at 1 with five digits, as in chunk-stream0-00001.m4s, and the first missing or
    // empty file ends the list.
    for (int n = 1;; ++n) {
        char name[64];
        snprintf(name, sizeof(name), "chunk-%s-%05d.m4s", stream.c_str(), n);
        Bytes segment = readFile(base + name);
        if (segment.empty()) break;
        rep.segments.push_back(std::move(segment));
    }
    EXPECT_FALSE(rep.init.empty()) << rep.name;
    EXPECT_FALSE(rep.segments.empty()) << rep.name;
    return rep;
}

Representation loadRepresentation(const std::string& dir, const std::string& stream) {
    Representation rep = loadSegments(dir, stream);
    const std::string base = fixturePath(dir + "/");
    const nlohmann::json doc = readJson(base + stream + ".packets.json", rep.name);
    if (!doc.is_discarded()) readTable(doc, 0, &rep);
    return rep;
}

Representation loadMuxedStream(const std::string& name, int index) {
    Representation rep;
    rep.name = name + " stream " + std::to_string(index);
    rep.init = readFile(fixturePath(name + ".mp4"));
    EXPECT_FALSE(rep.init.empty()) << rep.name;
    const nlohmann::json doc = readJson(fixturePath(name + ".packets.json"), rep.name);
    if (!doc.is_discarded()) readTable(doc, index, &rep);
    return rep;
}

}  // namespace piffstest
