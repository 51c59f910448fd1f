// The built dashdump on a committed fixture, checked line by line against
// the packet table ffprobe printed for it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "BoxWriter.h"
#include "FixtureTable.h"

namespace {

// Returns one JSON value per complete line on standard output. The exit status is dropped, so a
// failing tool shows only in the lines it printed or left out.
std::vector<nlohmann::json> runDashdump(const std::string& arguments) {
    // Bounded: a tool that loops for ever fails the test instead of hanging it.
    std::string command = "timeout 20 " + std::string(DASHDUMP_PATH) + " demux " + arguments;
    // pclose runs on each return path; unique_ptr skips it when popen gave null.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<nlohmann::json> lines;
    if (!pipe) return lines;
    std::string line;
    char buffer[4096];
    while (fgets(buffer, sizeof(buffer), pipe.get()) != nullptr) {
        line += buffer;
        // fgets returns at most 4095 characters, so a longer line arrives in pieces and is
        // collected until its newline. A last line without one is dropped.
        if (line.empty() || line.back() != '\n') continue;
        // With exceptions off, a line that isn't JSON becomes a discarded value, which callers can
        // test for.
        lines.push_back(nlohmann::json::parse(line, nullptr, false));
        line.clear();
    }
    return lines;
}

}  // namespace

TEST(Dashdump, JsonLinesMatchFfprobe) {
    const std::string fixture = std::string(DASH_SOURCE_DIR) + "/tests/kelp/fixtures/avc_aac.mp4";
    const kelptest::PacketTable table = kelptest::loadPacketTable("avc_aac");
    // Both chunk sizes must reproduce the same packet table.
    for (const char* chunk : {"65424", "777"}) {
        auto lines = runDashdump(std::string("--json --chunk ") + chunk + " " + fixture);
        // Two track lines and at least one sample line.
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
            // This also picks the time scale: a video pts of 512 gives 512 * 1000000 / 12800 =
            // 40000 us, and an audio pts of 1024 gives 23219, rounded down.
            const bool isVideo = line.value("track", "") == "video";
            const auto& packets = isVideo ? table.video : table.audio;
            // Each track has its own index, so the order in which the tracks interleave doesn't
            // matter.
            size_t& index = isVideo ? video : audio;
            // Must stop the test here, or a surplus line would index past the table.
            ASSERT_LT(index, packets.size());
            const kelptest::Packet& packet = packets[index++];
            EXPECT_EQ(line.value("dts", int64_t(-1)), packet.dts);
            EXPECT_EQ(line.value("pts", int64_t(-1)), packet.pts);
            EXPECT_EQ(line.value("keyframe", false), packet.keyframe);
            EXPECT_EQ(line.value("size", size_t(0)), packet.size);
            // The presentation time, as the transport stream path gives it.
            EXPECT_EQ(line.value("timeUs", int64_t(-1)),
                      packet.pts * 1000000 / (isVideo ? 12800 : 44100));
            // Audio is delivered as stored; video in start-code form.
            if (!isVideo) {
                EXPECT_EQ(line.value("md5", ""), packet.md5);
            }
            EXPECT_EQ(line.value("fourcc", ""), isVideo ? "avc1" : "mp4a");
        }
        // The loop can't notice packets that were never printed; these totals do.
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
    // The redirection works because popen runs the command through the shell. Nothing may reach
    // standard output when the input can't be opened.
    EXPECT_TRUE(runDashdump("/nonexistent/file.mp4 2>/dev/null").empty());
}

TEST(Dashdump, SamplesOfNoSizeDoNotStopTheTool) {
    // A fragment whose run holds 96 samples of size 0 before two real ones
    // (live encoders write such gaps): the tool ends and prints them all,
    // the empty ones with their times.
    using namespace kelptest;
    Box entry = visualEntry("avc1", 16, 16);
    entry.add(avcC({0x67, 1}, {0x68, 2}));
    TrafLayout layout;
    layout.trackID = 1;
    layout.samples.assign(96, Bytes());
    layout.samples.push_back(lengthPrefixed({pattern(9, 1)}));
    layout.samples.push_back(lengthPrefixed({pattern(9, 2)}));
    const Bytes file = concat({initSegment({trak(1, 1000, "vide", entry)}, {trex(1)}), mediaFragment({layout})});
    const std::string path = std::string(DASH_BINARY_DIR) + "/gaps.mp4";
    {
        std::unique_ptr<FILE, int (*)(FILE*)> out(fopen(path.c_str(), "wb"), fclose);
        ASSERT_TRUE(out);
        ASSERT_EQ(fwrite(file.data(), 1, file.size(), out.get()), file.size());
    }
    auto lines = runDashdump("--json " + path);
    size_t samples = 0;
    for (const auto& line : lines) {
        if (!line.contains("type")) ++samples;
    }
    EXPECT_EQ(samples, 98u);
    remove(path.c_str());
}

namespace {

// The whole of what `command` prints on stdout, and its exit status.
std::pair<std::string, int> runShell(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("timeout 20 " + command).c_str(), "r"), pclose);
    std::string out;
    if (!pipe) return {out, -1};
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe.get())) > 0) out.append(buffer, n);
    const int status = pclose(pipe.release());
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace

TEST(Dashdump, StreamInputAndFailedOutput) {
    // Read from a pipe, each container prints what it prints from the file
    // (the bytes the container probe took are not lost); output that cannot
    // be written fails the run instead of reporting success.
    const std::string tool = std::string(DASHDUMP_PATH) + " demux ";
    const std::string files[] = {
        std::string(DASH_SOURCE_DIR) + "/tests/kelp/fixtures/avc_aac.mp4",
        std::string(DASH_SOURCE_DIR) + "/tests/foundation/media/fixtures/ac3.ts",
    };
    for (const std::string& file : files) {
        for (const char* options : {"--json --chunk 100 ", "--chunk 1 ", ""}) {
            SCOPED_TRACE(file + " " + options);
            const auto fromFile = runShell(tool + options + "'" + file + "'");
            const auto fromPipe = runShell("cat '" + file + "' | " + tool + options + "/dev/stdin");
            ASSERT_EQ(fromFile.second, 0);
            EXPECT_GT(fromFile.first.size(), 1000u);
            EXPECT_EQ(fromPipe.second, 0);
            EXPECT_EQ(fromPipe.first, fromFile.first);
        }
        const auto full = runShell(tool + "'" + file + "' 2>&1 >/dev/full");
        EXPECT_EQ(full.second, 1) << file;
        EXPECT_NE(full.first.find("cannot write the output"), std::string::npos) << full.first;
    }
}

TEST(Dashdump, DemuxStartsWithoutTheHttpStack) {
    // `dashdump demux` runs in the program users start, which must not load
    // libcurl (its start would cost as much as a demux of 100 MB); the
    // other commands still work through it.
    const std::string fixture = std::string(DASH_SOURCE_DIR) + "/tests/kelp/fixtures/avc_aac.mp4";
    const std::string tool = std::string(DASHDUMP_PATH);
    const auto loaded = runShell("env LD_DEBUG=libs " + tool + " demux --summary '" + fixture + "' 2>&1");
    ASSERT_EQ(loaded.second, 0) << loaded.first;
    EXPECT_NE(loaded.first.find("video: 50 samples"), std::string::npos) << loaded.first;
    EXPECT_EQ(loaded.first.find("libcurl"), std::string::npos);
    EXPECT_EQ(loaded.first.find("libxml2"), std::string::npos);
    const auto verbose = runShell(tool + " -v demux --summary '" + fixture + "'");
    EXPECT_EQ(verbose.second, 0);
    EXPECT_NE(verbose.first.find("audio: 88 samples"), std::string::npos) << verbose.first;
    const auto inspect = runShell(tool + " inspect '" + std::string(DASH_SOURCE_DIR) +
                                  "/samples/template-timeline/manifest.mpd'");
    EXPECT_EQ(inspect.second, 0);
    EXPECT_NE(inspect.first.find("type static"), std::string::npos) << inspect.first;
    const auto version = runShell(tool + " --version");
    EXPECT_EQ(version.first.rfind("dashdump ", 0), 0u) << version.first;
    // An unknown command is refused by the whole program, as before.
    EXPECT_NE(runShell(tool + " nosuchcommand 2>/dev/null").second, 0);
}

TEST(Dashdump, MappedFilesPrintWhatChunkedInputPrints) {
    // A regular file is read without copies (fed whole, fragments as views
    // of the mapping, samples where they lie); --chunk feeds the same bytes
    // in chunks, copied. Every fixture, every output mode: the same bytes
    // out, for segments given one by one too.
    const std::string fixtures = std::string(DASH_SOURCE_DIR) + "/tests/kelp/fixtures/";
    const std::string number = std::string(DASH_SOURCE_DIR) + "/samples/template-number/";
    const std::string inputs[] = {
        fixtures + "avc_aac.mp4",       fixtures + "avc_aac_multifrag.mp4", fixtures + "avc_aac_sidx.mp4",
        fixtures + "avc_aac_bdo.mp4",   fixtures + "avc_aac_cenc.mp4",      fixtures + "dash_single.mp4",
        fixtures + "hevc_hvc1.mp4",     fixtures + "hevc_hev1.mp4",         fixtures + "global_sidx.mp4",
        number + "init-stream0.m4s " + number + "chunk-stream0-00001.m4s " + number + "chunk-stream0-00002.m4s",
    };
    const std::string tool = std::string(DASHDUMP_PATH) + " demux ";
    for (const std::string& input : inputs) {
        for (const char* mode : {"", "--json ", "--summary ", "--json --summary "}) {
            SCOPED_TRACE(input + " " + mode);
            const auto mapped = runShell(tool + mode + input);
            const auto chunked = runShell(tool + mode + "--chunk 777 " + input);
            ASSERT_EQ(mapped.second, 0);
            EXPECT_FALSE(mapped.first.empty());
            EXPECT_EQ(chunked.second, 0);
            EXPECT_EQ(mapped.first, chunked.first);
        }
    }
}
