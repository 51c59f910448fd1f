// The built dashdump on a committed fixture, checked line by line against
// the packet table ffprobe printed for it.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "FixtureTable.h"

namespace {

std::vector<nlohmann::json> runDashdump(const std::string& arguments) {
    std::string command = std::string(DASHDUMP_PATH) + " demux " + arguments;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<nlohmann::json> lines;
    if (!pipe) return lines;
    std::string line;
    char buffer[4096];
    while (fgets(buffer, sizeof(buffer), pipe.get()) != nullptr) {
        line += buffer;
        if (line.empty() || line.back() != '\n') continue;
        lines.push_back(nlohmann::json::parse(line, nullptr, false));
        line.clear();
    }
    return lines;
}

}  // namespace

TEST(Dashdump, JsonLinesMatchFfprobe) {
    const std::string fixture = std::string(DASH_SOURCE_DIR) + "/tests/kelp/fixtures/avc_aac.mp4";
    const kelptest::PacketTable table = kelptest::loadPacketTable("avc_aac");
    for (const char* chunk : {"65424", "777"}) {
        auto lines = runDashdump(std::string("--json --chunk ") + chunk + " " + fixture);
        ASSERT_GE(lines.size(), 3u);
        ASSERT_EQ(lines[0].value("type", ""), "track");
        EXPECT_EQ(lines[0].value("track", ""), "video");
        EXPECT_EQ(lines[0].value("codec", ""), "avc1");
        EXPECT_EQ(lines[0].value("width", 0), 160);
        EXPECT_EQ(lines[1].value("track", ""), "audio");
        EXPECT_EQ(lines[1].value("sampleRate", 0), 44100);
        size_t video = 0, audio = 0;
        for (const auto& line : lines) {
            ASSERT_FALSE(line.is_discarded());
            if (line.contains("type")) continue;
            const bool isVideo = line.value("track", "") == "video";
            const auto& packets = isVideo ? table.video : table.audio;
            size_t& index = isVideo ? video : audio;
            ASSERT_LT(index, packets.size());
            const kelptest::Packet& packet = packets[index++];
            EXPECT_EQ(line.value("dts", int64_t(-1)), packet.dts);
            EXPECT_EQ(line.value("size", size_t(0)), packet.size);
            EXPECT_EQ(line.value("timeUs", int64_t(-1)),
                      packet.dts * 1000000 / (isVideo ? 12800 : 44100));
            // Audio is delivered as stored; video in start-code form.
            if (!isVideo) {
                EXPECT_EQ(line.value("md5", ""), packet.md5);
            }
            EXPECT_EQ(line.value("fourcc", ""), isVideo ? "avc1" : "mp4a");
        }
        EXPECT_EQ(video, table.video.size());
        EXPECT_EQ(audio, table.audio.size());
    }
}

TEST(Dashdump, SummaryAndErrors) {
    const std::string fixture = std::string(DASH_SOURCE_DIR) + "/tests/kelp/fixtures/avc_aac.mp4";
    auto lines = runDashdump("--json --summary " + fixture);
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.value("type", ""), "summary");
        EXPECT_EQ(line.value("samples", 0), line.value("track", "") == "video" ? 50 : 88);
    }
    EXPECT_TRUE(runDashdump("/nonexistent/file.mp4 2>/dev/null").empty());
}
