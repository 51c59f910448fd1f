// dashdump play run as a user runs it: what it prints, the files it
// writes, its exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <climits>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/EncryptedPresentation.h"
#include "support/FaultServer.h"
#include "support/LiveOrigin.h"
#include "support/NginxServer.h"
#include "support/ReferenceTables.h"
#include "foundation/media/WebVttParser.h"

// Runs the dashdump binary as a child process and checks its exit status, its output and the files
// it writes against reference tables. dashdump() takes the arguments and gives back a ToolRun,
// whose stdout the tests read as JSON lines or search as text. In the JSON output a line without
// "type" is a media unit and a line with one tells something else about the run; the unit counts
// rest on that split. The child gets the environment as it stands at the spawn, so a variable must
// be set before the call. The live test uses popen instead, because it needs each line while the
// child still runs.
extern char** environ;

using namespace dashtest;

namespace {

struct ToolRun {
    // Stays -1 when the child could not be started, a value that no test here expects.
    int status = -1;  // exit code, or 128 + signal
    std::string out;
    std::string err;
};

// Runs dashdump with `args`; with `interruptAfterMs`, sends it SIGINT then.
ToolRun dashdump(const std::vector<std::string>& args, int interruptAfterMs = -1) {
    // Both streams go to files and not to pipes, so the child can print any amount without
    // blocking while nobody reads. The files are read into the result before dir goes out of
    // scope.
    TempDir dir;
    std::string outPath = dir.path() + "/out", errPath = dir.path() + "/err";
    std::vector<std::string> all = {DASHDUMP_PATH};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers lead into the strings of `all`, so `all` must not change between this loop and
    // the spawn. posix_spawn finds the end of the list by the null pointer.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child opens the two files itself, as descriptors 1 and 2, before the program starts.
    // Nothing is said of descriptor 0, so it inherits the test's stdin.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    ToolRun run;
    // Passing environ hands on what setenv did just before the call, which is how some tests here
    // choose a language. posix_spawn returns an error number and leaves pid without a child to
    // wait for, so the default run goes back.
    if (posix_spawn(&pid, DASHDUMP_PATH, &actions, nullptr, argv.data(), environ) != 0) return run;
    posix_spawn_file_actions_destroy(&actions);
    // The delay is a plain sleep, not a sign from the child, so a caller has to make sure that
    // dashdump is still busy when it ends.
    if (interruptAfterMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(interruptAfterMs));
        kill(pid, SIGINT);
    }
    int status = 0;
    // The output files are complete only once the child has ended, so they are read after this
    // wait.
    waitpid(pid, &status, 0);
    // Follows the shell's convention: a child that exits with 2 gives 2, one killed by SIGINT
    // (signal 2) gives 128 + 2 = 130.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

// Parsing with exceptions turned off makes a line that is not JSON a discarded value that keeps
// its place in the list, so callers can test is_discarded(). An empty text gives an empty list.
std::vector<nlohmann::json> jsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line, nullptr, false));
    return lines;
}

TEST(DashdumpPlayTest, JsonLinesAreTheUnitsFfprobeListsThenTheEnd) {
    NginxServer nginx(fixtureDir());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    ToolRun run = dashdump({"play", "--json", nginx.url("/ts/single.mpd")});
    ASSERT_EQ(run.status, 0) << run.err;
    RefTables tables = loadTables("ts", "0");
    std::vector<RefPacket> expected[2] = {tables.video, tables.audio};
    // One position per track, video at 0 and audio at 1. The lines of the two tracks come mixed in
    // one output, so each unit is matched against the next packet of its own table.
    size_t next[2] = {0, 0};
    int formats = 0, ends = 0, summaries = 0;
    for (const nlohmann::json& line : jsonLines(run.out)) {
        ASSERT_FALSE(line.is_discarded());
        std::string type = line.value("type", "");
        if (type == "format") ++formats;
        if (type == "eos") ++ends;
        if (type == "summary") {
            ++summaries;
            EXPECT_EQ(line["tracks"]["video"]["units"], tables.video.size());
        }
        // Lines with a type have been counted above; from here on the line is a unit.
        if (!type.empty()) continue;
        int t = line["track"] == "video" ? 0 : 1;
        // Stops at a surplus unit before the table is read past its end. Units that are missing
        // show after the loop, where next falls short of the table's size.
        ASSERT_LT(next[t], expected[t].size());
        const RefPacket& packet = expected[t][next[t]++];
        // One tick of a transport stream's 90 kHz clock is about 11.1 us, so both sides may round
        // the same tick to neighbouring microseconds. The size and the MD5 below must match
        // exactly.
        EXPECT_LE(std::llabs(line["timeUs"].get<int64_t>() - packet.timeUs), 1);
        EXPECT_EQ(line["size"].get<size_t>(), packet.size);
        EXPECT_EQ(line["md5"], packet.md5);
        if (t == 0) {
            EXPECT_EQ(line["keyframe"].get<bool>(), packet.key);
        }
    }
    EXPECT_EQ(next[0], tables.video.size());
    EXPECT_EQ(next[1], tables.audio.size());
    // One format line and one end line are expected for each of the two streams, but a single
    // summary for the run.
    EXPECT_EQ(formats, 2);
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(summaries, 1);
}

// The elementary streams written with -o decode without a single error.
struct OutputCase {
    std::string mpd;
    // Appended directly to the folder's path, so each name starts with a slash.
    std::vector<const char*> files;
};

TEST(DashdumpPlayTest, OutputFilesDecodeCleanly) {
    const OutputCase cases[] = {
        {samplesDir() + "/template-number/manifest.mpd", {"/video.h264", "/audio.aac"}},
        {fixtureDir() + "/ts/manifest.mpd", {"/video.h264", "/audio.aac"}},
        // HEVC, from the fragment parser's fixtures.
        {std::string(DASH_SOURCE_DIR) + "/tests/piffss/fixtures/hevc/manifest.mpd", {"/video.h265"}},
    };
    for (const OutputCase& c : cases) {
        TempDir parent;
        // A folder that is not there yet is made.
        const std::string folder = parent.path() + "/out";
        ToolRun run = dashdump({"play", "-q", "-o", folder, c.mpd});
        ASSERT_EQ(run.status, 0) << c.mpd << ": " << run.err;
        EXPECT_EQ(run.out, "") << "quiet";
        for (const char* file : c.files) {
            // The null muxer makes ffmpeg decode the whole file and write nothing. With "-v error"
            // it prints errors alone, and 2>&1 sends them into the pipe, so an empty text means
            // that nothing was found wrong. "-nostdin" keeps it from reading the test's input.
            std::string command = "ffmpeg -nostdin -v error -i " + folder + file + " -f null - 2>&1";
            FILE* pipe = popen(command.c_str(), "r");
            ASSERT_NE(pipe, nullptr);
            std::string errors;
            char buffer[256];
            while (fgets(buffer, sizeof(buffer), pipe) != nullptr) errors += buffer;
            // Comes after the pipe was read to its end, so ffmpeg is not cut off while it still
            // writes. The value is a wait status: 0 means a normal exit with code 0.
            EXPECT_EQ(pclose(pipe), 0) << c.mpd << file;
            EXPECT_EQ(errors, "") << c.mpd << file;
        }
    }
}

TEST(DashdumpPlayTest, SummaryNamesStreamsAndRepresentations) {
    ToolRun run = dashdump({"play", samplesDir() + "/template-timeline/manifest.mpd"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("video 200 units"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("audio 376 units"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("video representations: 160x90 40 kb/s"), std::string::npos) << run.out;
}

// --audio-lang chooses the set; the tracks line lists every set at the
// start, the summary names the track each stream played.
TEST(DashdumpPlayTest, AudioLanguageChoosesTheTrackTheSummaryNames) {
    // Asking for "fr" has to find the track that the summary shows as "fre", so the choice cannot
    // rest on a plain comparison of the two texts. Ids count through all sets: video is 0, the
    // audio tracks are 1 and 2.
    const struct {
        const char* language;  // "" for none: the first set
        int32_t chosen;
        const char* named;     // in the text summary
    } cases[] = {{"", 1, "track 1 (eng, mp4a.40.2)"}, {"fr", 2, "track 2 (fre, mp4a.40.2)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        std::vector<std::string> args = {"play", "--json", fixtureDir() + "/languages/manifest.mpd"};
        // Goes in right after "play", so {"play", "--json", mpd} becomes {"play", "--audio-lang",
        // "fr", "--json", mpd} and the MPD stays last.
        if (*c.language != '\0') args.insert(args.begin() + 1, {"--audio-lang", c.language});
        ToolRun run = dashdump(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<nlohmann::json> lines = jsonLines(run.out);
        ASSERT_FALSE(lines.empty());
        const nlohmann::json& first = lines.front();
        ASSERT_EQ(first.value("type", ""), "tracks");
        ASSERT_EQ(first["tracks"].size(), 3u);
        for (const nlohmann::json& track : first["tracks"]) {
            EXPECT_TRUE(track["playable"].get<bool>());
            if (track["kind"] == "audio") {
                // One comparison checks both sides: the chosen id must be marked selected and the
                // other audio track must not be.
                EXPECT_EQ(track["selected"].get<bool>(), track["id"].get<int32_t>() == c.chosen) << track.dump();
                EXPECT_EQ(track["sampleRate"], 48000);
            }
        }
        const nlohmann::json& summary = lines.back();
        ASSERT_EQ(summary.value("type", ""), "summary");
        EXPECT_EQ(summary["tracks"]["audio"]["track"]["id"], c.chosen);
        EXPECT_EQ(summary["tracks"]["video"]["track"]["id"], 0);

        // The second run has the same options but prints text, since the wording of the track's
        // name is found in the text summary only. args still holds "--json" here, so the search
        // finds it.
        args.erase(std::find(args.begin(), args.end(), "--json"));
        run = dashdump(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.named), std::string::npos) << run.out;
    }
}

// A stream whose segments hold nothing deliverable is reported once; the
// video played, so the run succeeds.
TEST(DashdumpPlayTest, AStreamLostToItsCodecIsReportedAndTheRestPlays) {
    ToolRun run = dashdump({"play", fixtureDir() + "/codec-sets/lying-alac.mpd"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(": audio: the segments of adaptation set 1 (codecs \"mp4a.40.2\") hold no track"),
              std::string::npos)
            << run.err;
    // Counting newlines shows that the loss is told once for the stream and not again for each of
    // its segments.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.out.find("video 75 units"), std::string::npos) << run.out;
}

TEST(DashdumpPlayTest, DurationStopsEarlyAndCleanly) {
    ToolRun run = dashdump({"play", "--json", "--duration", "2", fixtureDir() + "/ts-long/manifest.mpd"});
    ASSERT_EQ(run.status, 0) << run.err;
    nlohmann::json summary = jsonLines(run.out).back();
    ASSERT_EQ(summary.value("type", ""), "summary");
    // The limit of 2 counts seconds of media, not of running time. Playback may go a little past
    // it, but by less than one second.
    double media = summary["mediaSeconds"];
    EXPECT_GE(media, 2.0);
    EXPECT_LT(media, 3.0);
}

TEST(DashdumpPlayTest, HeadersAndCapGoToTheSession) {
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    // Set before the run, so that the server keeps this header's value with each request it sees.
    server.noteHeader("X-Token");
    ToolRun run = dashdump({"play", "-q", "--header", "X-Token: abc", "--max-bw", "100000",
                        server.url("/ts/manifest.mpd")});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const SeenRequest& seen : server.requests()) {
        // Checked for every request, the MPD and the segments alike, so a header sent with the
        // first fetch alone would fail here.
        EXPECT_EQ(seen.header, "abc") << seen.path;
        // 80 % of 100 kb/s fits only the 90 kb/s representation.
        if (seen.path != "/ts/manifest.mpd") {
            // rfind with position 0 is a test for a prefix: it gives 0 when the path starts with
            // the text and npos otherwise.
            EXPECT_EQ(seen.path.rfind("/ts/rep1-", 0), 0u) << seen.path;
        }
    }
}

struct FailureCase {
    const char* name;
    std::vector<std::string> args;  // "URL" stands for a refused address
    // In this table 1 means that the presentation could not be fetched and 2 that the command line
    // was refused.
    int status;
    const char* message;  // part of the line on stderr
};

// The rows with status 2 also carry "URL", yet their message is about the option, so the option
// has to be refused before the address is tried. "3:-1" has the form T:S but a negative target,
// and gets the same message as "3". Nothing can be made under /dev/null, which is not a folder.
const FailureCase kFailures[] = {
    {"Refused", {"play", "URL"}, 1, "manifest could not be fetched: connection failed or I/O error (-1004)"},
    {"MissingFile", {"play", "/nonexistent/manifest.mpd"}, 1, "not found (404)"},
    {"BadHeader", {"play", "--header", "no colon", "URL"}, 2, "expected 'Name: value'"},
    {"BadSeekAt", {"play", "--seek-at", "3", "URL"}, 2, "expected T:S"},
    {"NegativeSeekTarget", {"play", "--seek-at", "3:-1", "URL"}, 2, "expected T:S"},
    {"OutputUnderAFile", {"play", "-o", "/dev/null/out", "URL"}, 2, "--output /dev/null/out: not a folder"},
    {"BadAudioLanguage", {"play", "--audio-lang", "fr;x", "URL"}, 2, "--audio-lang 'fr;x': expected a language tag"},
    {"BadTextLanguage", {"play", "--text-lang", "-", "URL"}, 2, "--text-lang '-': expected a language tag"},
};

class DashdumpFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DashdumpFailureTest, OneLineAndAStatus) {
    // Keeps the row with the refused address from trying the connection again. The variable is
    // removed straight after the run, before the checks, so that later runs of this process do not
    // inherit it.
    setenv("DASH_MEDIA_DASH_CONNECT_ATTEMPTS", "1", 1);
    std::vector<std::string> args = GetParam().args;
    // Works on a copy of the row's arguments. The address is made only now, because the free port
    // is not known when the table is built.
    for (std::string& a : args) {
        if (a == "URL") a = "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/manifest.mpd";
    }
    ToolRun run = dashdump(args);
    unsetenv("DASH_MEDIA_DASH_CONNECT_ATTEMPTS");
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Failures, DashdumpFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// The unit lines of `track` after its last seek marker (the one of
// `seekTimeUs`), as the packets of its table from `first` on.
void expectUnitLinesFrom(const std::vector<nlohmann::json>& lines, const std::string& track, int64_t seekTimeUs,
                         const std::vector<RefPacket>& table, size_t first) {
    // lines.size() stands for "none found". The loop goes on after a hit, because a run with two
    // seeks has markers for both and only the units after the last one are compared.
    size_t marker = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].value("type", "") == "discontinuity" && lines[i]["track"] == track &&
            lines[i].contains("seekTimeUs")) {
            marker = i;
        }
    }
    ASSERT_LT(marker, lines.size()) << track << ": no seek marker";
    EXPECT_EQ(lines[marker]["seekTimeUs"].get<int64_t>(), seekTimeUs) << track;
    size_t next = first;
    for (size_t i = marker + 1; i < lines.size(); ++i) {
        // The type is tested first for a reason: a line such as the summary has no "track", and
        // operator[] on a const object needs the key to exist.
        if (lines[i].contains("type") || lines[i]["track"] != track) continue;
        ASSERT_LT(next, table.size()) << track << ": more units than packets";
        EXPECT_LE(std::llabs(lines[i]["timeUs"].get<int64_t>() - table[next].timeUs), 1) << track << " " << next;
        EXPECT_EQ(lines[i]["md5"], table[next].md5) << track << " " << next;
        ++next;
    }
    // next began at `first`, so it reaches the table's size only if every packet from the segment
    // on came out. With 100 packets and a start at 40, that takes 60 units.
    EXPECT_EQ(next, table.size()) << track << ": units after the seek";
}

// --seek before playing, --seek-at while playing (one at a time never
// reached: made at the end): each shows a "seek" line and the markers, and
// the units go on from the target's segment.
TEST(DashdumpPlayTest, SeeksShowTheirMarkersAndPlayFromTheSegment) {
    NginxServer nginx(fixtureDir());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    // Segments here last 2 s, so a target of 4 s lies in segment 2 and one of 2.5 s in segment 1
    // (2.5 / 2 = 1.25). Only the last target is followed to its units; for an earlier seek just
    // its "seek" line is counted.
    const struct {
        std::vector<std::string> options;
        size_t seeks;
        int64_t lastUs;
        size_t segment;  // of the last target
    } cases[] = {
            {{"--seek", "4"}, 1, 4000000, 2},
            {{"--seek-at", "3:0", "--seek-at", "100:2.5"}, 2, 2500000, 1},
    };
    RefTables tables = loadTables("ts", "0");
    std::vector<SegmentCounts> counts = loadSegmentCounts("ts", "0");
    ASSERT_FALSE(counts.empty());
    for (const auto& c : cases) {
        std::vector<std::string> args = {"play", "--json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(nginx.url("/ts/single.mpd"));
        ToolRun run = dashdump(args);
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<nlohmann::json> lines = jsonLines(run.out);
        size_t seeks = 0;
        for (const nlohmann::json& line : lines) {
            if (line.value("type", "") != "seek") continue;
            ++seeks;
            // Status 0 says that the session accepted the seek.
            EXPECT_EQ(line["status"], 0);
        }
        EXPECT_EQ(seeks, c.seeks);
        // The segment's number is turned into a packet's number for each track on its own, since a
        // segment holds different numbers of video and audio packets.
        expectUnitLinesFrom(lines, "video", c.lastUs, tables.video, firstPacketOfSegment(counts, c.segment, true));
        expectUnitLinesFrom(lines, "audio", c.lastUs, tables.audio, firstPacketOfSegment(counts, c.segment, false));
    }
}

// A "period" line per stream where the second period starts, before its
// first unit.
TEST(DashdumpPlayTest, PeriodLinesMarkTheBoundary) {
    ToolRun run = dashdump({"play", "--json", fixtureDir() + "/periods2/manifest.mpd"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<nlohmann::json> lines = jsonLines(run.out);
    for (const char* track : {"video", "audio"}) {
        // unitsBefore runs through the whole output, while boundary keeps its value from the
        // moment the "period" line passed. It is therefore the number of units the first period
        // gave, and must equal the size of that period's table.
        size_t unitsBefore = 0, boundary = 0, periods = 0;
        for (const nlohmann::json& line : lines) {
            // value() with a default is needed here because this test comes before any look at the
            // type, and not every line has a track.
            if (line.value("track", "") != track) continue;  // the summary has none
            if (line.value("type", "") == "period") {
                ++periods;
                EXPECT_EQ(line["periodIndex"], 1) << track;
                EXPECT_EQ(line["periodStartUs"], 4000000) << track;
                boundary = unitsBefore;
            }
            if (!line.contains("type")) ++unitsBefore;
        }
        EXPECT_EQ(periods, 1u) << track;
        // In this fixture the video and the audio have tables of their own, "0" and "1". Comparing
        // through std::string compares the text; two const char pointers would compare addresses.
        RefTables first = loadTables("periods2-p1", track == std::string("video") ? "0" : "1");
        EXPECT_EQ(boundary, track == std::string("video") ? first.video.size() : first.audio.size()) << track;
    }
}

TEST(DashdumpInspectTest, ShowsEveryPeriodsStart) {
    ToolRun json = dashdump({"inspect", "--json", "--segments", "0", fixtureDir() + "/periods3/manifest.mpd"});
    ASSERT_EQ(json.status, 0) << json.err;
    nlohmann::json report = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded());
    const int64_t starts[] = {0, 4000000, 7000000};
    ASSERT_EQ(report["periods"].size(), 3u);
    for (size_t p = 0; p < 3; ++p) EXPECT_EQ(report["periods"][p]["startUs"], starts[p]) << p;
    ToolRun text = dashdump({"inspect", "--segments", "0", fixtureDir() + "/periods3/manifest.mpd"});
    ASSERT_EQ(text.status, 0) << text.err;
    // The text counts periods from 0 while the ids count from 1, so the third is "period 2 id p3".
    // Its 7.0 s is the 7000000 us that the JSON report gives.
    EXPECT_NE(text.out.find("period 2 id p3 start 7.0 s duration 4.0 s"), std::string::npos) << text.out;
}

TEST(DashdumpPlayTest, InterruptDisconnectsAndExits130) {
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    // Holding segment 1 back after 1000 bytes keeps dashdump waiting for data when the signal
    // comes, 1000 ms after its start. Without the stall this short presentation could be over by
    // then, and the run would end with 0.
    server.addRule(FaultRule::stall("/ts/rep0-1.ts", 1000));
    TempDir out;
    ToolRun run = dashdump({"play", "-q", "-o", out.path(), server.url("/ts/single.mpd")}, 1000);
    EXPECT_EQ(run.status, 130) << run.err;
}

// ---- Encrypted presentations ----

// The unit lines of a --json run: track, time, size and MD5 each, in order
// per track (how the two tracks interleave depends on timing).
std::vector<std::string> unitLines(const std::string& out) {
    // Each unit becomes one string, so two runs can be compared as whole vectors and a difference
    // prints in a readable form.
    std::vector<std::string> units;
    for (const nlohmann::json& line : jsonLines(out)) {
        if (line.is_discarded() || line.contains("type")) continue;
        units.push_back(line["track"].get<std::string>() + " " + std::to_string(line["timeUs"].get<int64_t>()) + " " +
                        std::to_string(line["size"].get<size_t>()) + " " + line["md5"].get<std::string>());
    }
    // Compares only the text before the first space, the track's name, and keeps the order within
    // each track. Sorting whole strings would put "video 1000000" before "video 200000" and hide
    // units that came in the wrong order.
    std::stable_sort(units.begin(), units.end(), [](const std::string& a, const std::string& b) {
        return a.substr(0, a.find(' ')) < b.substr(0, b.find(' '));
    });
    return units;
}

// Gives the first summary line, or a null value when there is none. A discarded line is passed
// over before value() is called, because value() throws on anything that is not an object.
nlohmann::json summaryOf(const std::string& out) {
    for (const nlohmann::json& line : jsonLines(out)) {
        if (!line.is_discarded() && line.value("type", "") == "summary") return line;
    }
    return nlohmann::json();
}

// The same presentation clear and encrypted: with --key every unit line of
// the encrypted one equals the clear one's; with --no-decrypt they are
// handed out as stored.
TEST(DashdumpPlayTest, KeysDecryptToTheClearUnits) {
    TempDir clearDir;
    EncryptedPresentation clear;
    clear.videoFolder = clear.audioFolder = "avc";
    ASSERT_TRUE(writeEncryptedPresentation(clearDir.path(), clear));
    ToolRun reference = dashdump({"play", "--json", clearDir.path() + "/manifest.mpd"});
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::vector<std::string> clearUnits = unitLines(reference.out);
    const RefTables tables = clearAvcTables();
    // Ties the clear run to the reference tables first. Otherwise a clear run that lost units
    // could agree with an encrypted run that lost the same ones.
    ASSERT_EQ(clearUnits.size(), tables.video.size() + tables.audio.size());

    for (const char* scheme : {"cenc", "cbcs"}) {
        SCOPED_TRACE(scheme);
        // Each scheme gets a folder, a server and three runs of its own: with the key as JSON,
        // without decryption, and with the key as text.
        TempDir dir;
        EncryptedPresentation p;
        p.videoFolder = p.audioFolder = std::string("cenc/") + scheme;
        p.videoScheme = p.audioScheme = scheme;
        ASSERT_TRUE(writeEncryptedPresentation(dir.path(), p));
        NginxServer nginx(dir.path());
        ASSERT_TRUE(nginx.ok()) << nginx.error();
        // The KID as a UUID, with dashes.
        ToolRun run = dashdump({"play", "--json", "--key",
                                "11111111-1111-1111-1111-111111111111:00112233445566778899aabbccddeeff",
                                nginx.url("/manifest.mpd")});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(unitLines(run.out), clearUnits);
        const nlohmann::json summary = summaryOf(run.out);
        EXPECT_EQ(summary["tracks"]["video"]["protection"], "decrypted");
        EXPECT_EQ(summary["tracks"]["audio"]["protection"], "decrypted");
        EXPECT_EQ(summary["tracks"]["video"]["scheme"], scheme);
        // A run can end with 0 and still report an error for a stream, so the absence of error
        // lines is checked apart from the status.
        EXPECT_EQ(run.out.find("\"type\":\"error\""), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find("00112233445566778899aabbccddeeff"), std::string::npos) << "the key is not logged";

        ToolRun stored = dashdump({"play", "--json", "--no-decrypt", nginx.url("/manifest.mpd")});
        ASSERT_EQ(stored.status, 0) << stored.err;
        const std::vector<std::string> storedUnits = unitLines(stored.out);
        // The number of units is the same because nothing is dropped, but the strings differ,
        // since each holds the MD5 of bytes that are still encrypted.
        EXPECT_EQ(storedUnits.size(), clearUnits.size());
        EXPECT_NE(storedUnits, clearUnits);
        EXPECT_EQ(summaryOf(stored.out)["tracks"]["video"]["protection"], "encrypted");

        // This run takes the key in the form of the shared constant, so both ways of writing the
        // KID are tried against the same content.
        ToolRun text = dashdump({"play", "--key", kCencKey1, nginx.url("/manifest.mpd")});
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find(std::string("decrypted (") + scheme + ")"), std::string::npos) << text.out;
    }
}

// A key for another KID: both streams report the one they lack, once.
TEST(DashdumpPlayTest, MissingKeyIsAnErrorLinePerStream) {
    TempDir dir;
    EncryptedPresentation p;
    p.videoFolder = p.audioFolder = "cenc/cenc";
    p.videoScheme = p.audioScheme = "cenc";
    ASSERT_TRUE(writeEncryptedPresentation(dir.path(), p));
    // The content needs the key of kCencKid1, which kCencKey2 does not give. The run still ends
    // with 0: a missing key is told per stream, not by the exit status.
    ToolRun run = dashdump({"play", "--json", "--key", kCencKey2, dir.path() + "/manifest.mpd"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> errors;
    for (const nlohmann::json& line : jsonLines(run.out)) {
        if (!line.is_discarded() && line.value("type", "") == "error") {
            errors.push_back(line["track"].get<std::string>() + ": " + line["message"].get<std::string>());
        }
    }
    // Either stream may find out first, so the messages are sorted before the comparison.
    // Comparing the whole list also shows that neither stream reports twice.
    std::sort(errors.begin(), errors.end());
    const std::string message = std::string("no key for KID ") + kCencKid1;
    EXPECT_EQ(errors, (std::vector<std::string>{"audio: " + message, "video: " + message}));
    // Units that cannot be decrypted must not be handed out in their encrypted form.
    EXPECT_TRUE(unitLines(run.out).empty());
}

TEST(DashdumpPlayTest, BadKeyOptionsAreRefused) {
    // In order: a KID and a key that are both too short, a KID with no key after it, a KID with a
    // letter that is not hexadecimal, and a good key together with the option that forbids its
    // use.
    const std::vector<std::vector<std::string>> cases = {
        {"--key", "1111:0011"},
        {"--key", "11111111111111111111111111111111"},
        {"--key", "1111111111111111111111111111111g:00112233445566778899aabbccddeeff"},
        {"--key", kCencKey1, "--no-decrypt"},
    };
    for (const std::vector<std::string>& options : cases) {
        std::vector<std::string> args = {"play"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(fixtureDir() + "/ts/single.mpd");
        ToolRun run = dashdump(args);
        EXPECT_EQ(run.status, 2) << options[1];
        // The digits searched for open the key half of the first and third values, so finding them
        // would mean that the message repeats the key.
        EXPECT_EQ(run.err.find("0011"), std::string::npos) << "no key material in the message: " << run.err;
    }
}

// The events fixture (an MPD EventStream beside 'emsg' boxes in every
// representation): one "event" line per event, each before the first unit
// line at or after its time, its payload in hex; the summary counts them.
TEST(DashdumpPlayTest, JsonEventLinesOncePerEventInOrderWithTheUnits) {
    const std::string events = std::string(DASH_SOURCE_DIR) + "/tests/piffss/fixtures/events";
    NginxServer nginx(events);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    ToolRun run = dashdump({"play", "--json", nginx.url("/manifest.mpd")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<nlohmann::json> eventLines;
    // Starts below any time, so that an event may come before the first unit.
    int64_t latestUnitUs = INT64_MIN;
    int64_t summaryEvents = -1;
    for (const nlohmann::json& line : jsonLines(run.out)) {
        ASSERT_FALSE(line.is_discarded());
        const std::string type = line.value("type", std::string());
        if (type == "event") {
            // The comparison is strict because an event at the same time as a unit has to come
            // before it. An event at 500000 passes while the latest unit is at 480000, and fails
            // once a unit at 500000 has been printed.
            EXPECT_LT(latestUnitUs, line["timeUs"].get<int64_t>()) << line.dump();
            eventLines.push_back(line);
        } else if (type == "summary") {
            // The default of -1 makes a summary without the count fail the check at the end.
            summaryEvents = line.value("events", -1);
        } else if (type.empty() && line.contains("timeUs")) {
            // Takes the highest time over all units so far, because the lines of the tracks come
            // mixed and times can step back from one line to the next.
            latestUnitUs = std::max(latestUnitUs, line["timeUs"].get<int64_t>());
        }
    }
    // The order is the one in which the lines must come, not that of the ids: 5 stands before 4.
    // The payload is compared only where the row gives one. Matching the length as well rules out
    // a second line for an event that several representations repeat.
    const std::vector<std::pair<uint32_t, const char*>> ids = {
            {200, "4f70656e696e67207469746c6573"}, {1, nullptr}, {2, nullptr}, {201, nullptr}, {3, nullptr},
            {100, nullptr}, {202, nullptr}, {5, nullptr}, {4, nullptr}};
    ASSERT_EQ(eventLines.size(), ids.size()) << run.out.substr(0, 2000);
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(eventLines[i]["id"], ids[i].first) << i;
        for (const char* key : {"scheme", "value", "durationUs", "data"}) {
            EXPECT_TRUE(eventLines[i].contains(key)) << key;
        }
        if (ids[i].second != nullptr) {
            EXPECT_EQ(eventLines[i]["data"], ids[i].second);
        }
    }
    EXPECT_EQ(eventLines[0]["scheme"], "urn:dashstream:fixtures:schedule");
    EXPECT_EQ(eventLines[0]["value"], "program");
    EXPECT_EQ(eventLines[0]["timeUs"], 500000);
    EXPECT_EQ(eventLines[0]["durationUs"], 1500000);
    EXPECT_EQ(summaryEvents, 9);
}

}  // namespace

namespace {

struct TextOutputCase {
    const char* lang;      // DASH_MEDIA_DASH_TEXT_LANG
    const char* cuesJson;  // the reference, under tests/piffss/fixtures/tracks
    bool segmented;        // the reference lists cue pieces per sample
};

// Every cue, as the reference has it: per sample for a segmented track
// (the cues cut to the samples), else the file's.
std::vector<nlohmann::json> referenceCues(const TextOutputCase& c) {
    // The fields of the two kinds of file differ: a whole subtitle file lists "cues" at the top, a
    // segmented track lists "samples" that each hold their own.
    std::ifstream in(std::string(DASH_SOURCE_DIR) + "/tests/piffss/fixtures/tracks/" + c.cuesJson);
    const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    std::vector<nlohmann::json> cues;
    if (!c.segmented) {
        for (const auto& cue : doc["cues"]) cues.push_back(cue);
        return cues;
    }
    // A cue that crosses a border is listed once on each side. With a border at 2 s, a cue from 1
    // s to 3 s gives the pieces 1 to 2 and 2 to 3, so the result counts pieces and not whole cues.
    for (const auto& sample : doc["samples"]) {
        for (const auto& cue : sample["cues"]) cues.push_back(cue);
    }
    return cues;
}

}  // namespace

TEST(DashdumpPlayTest, TextCuesAsJsonLinesAndAWebVttFile) {
    const TextOutputCase cases[] = {
        {"en", "stream3.cues.json", true},
        {"fr", "stream4.cues.json", true},
        {"de", "subtitles.cues.json", false},
    };
    const std::string mpd = std::string(DASH_SOURCE_DIR) + "/tests/piffss/fixtures/tracks/manifest.mpd";
    for (const TextOutputCase& c : cases) {
        SCOPED_TRACE(c.lang);
        TempDir out;
        // The text language is chosen through the environment here. It is set for this one run and
        // removed before the checks, since an ASSERT that fails leaves the test at once.
        setenv("DASH_MEDIA_DASH_TEXT_LANG", c.lang, 1);
        ToolRun run = dashdump({"play", "--json", "-o", out.path(), mpd});
        unsetenv("DASH_MEDIA_DASH_TEXT_LANG");
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<nlohmann::json> cues;
        size_t textUnits = 0;
        nlohmann::json summary;
        for (const nlohmann::json& line : jsonLines(run.out)) {
            ASSERT_FALSE(line.is_discarded());
            if (line.value("type", "") == "summary") summary = line;
            if (line.value("track", "") != "text" || line.contains("type")) continue;
            // A text unit may have no "text" field. It still counts as a unit, as it does in the
            // summary, but adds no cue to compare, so textUnits can be larger than the number of
            // cues.
            ++textUnits;
            if (line.contains("text")) cues.push_back(line);
        }
        const std::vector<nlohmann::json> expected = referenceCues(c);
        ASSERT_EQ(cues.size(), expected.size());
        for (size_t i = 0; i < cues.size(); ++i) {
            const int64_t startUs = expected[i]["startUs"];
            const int64_t endUs = expected[i]["endUs"];
            EXPECT_EQ(cues[i]["timeUs"], startUs) << i;
            // The reference holds start and end while the output holds start and duration: a cue
            // from 1500000 to 4000000 has to show 2500000.
            EXPECT_EQ(cues[i]["durationUs"], endUs - startUs) << i;
            EXPECT_EQ(cues[i]["text"], expected[i]["plainText"]) << i;
        }
        EXPECT_EQ(summary["tracks"]["text"]["units"], textUnits);

        // text.vtt: a WebVTT file with the same cues, that ffmpeg reads.
        const std::string vtt = readFile(out.path() + "/text.vtt");
        android::WebVttDocument doc;
        ASSERT_EQ(android::parseWebVtt(vtt.data(), vtt.size(), &doc), android::OK);
        EXPECT_EQ(doc.skippedCues, 0u);
        // The file is held to the same list as the JSON lines, so for a segmented track it too
        // contains the cut pieces, not joined cues.
        ASSERT_EQ(doc.cues.size(), expected.size());
        for (size_t i = 0; i < doc.cues.size(); ++i) {
            EXPECT_EQ(doc.cues[i].startUs, expected[i]["startUs"]) << i;
            EXPECT_EQ(doc.cues[i].endUs, expected[i]["endUs"]) << i;
            EXPECT_EQ(doc.cues[i].plainText, expected[i]["plainText"]) << i;
        }
        // A second reader besides the project's own parser, so that a mistake shared by writer and
        // parser still shows. "-y" is there because /dev/null already exists and ffmpeg would
        // otherwise refuse to write over it.
        const std::string command =
                "ffmpeg -nostdin -v error -i " + out.path() + "/text.vtt -f webvtt -y /dev/null 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string errors;
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), pipe) != nullptr) errors += buffer;
        EXPECT_EQ(pclose(pipe), 0);
        EXPECT_EQ(errors, "");
    }
}

// A subtitle file that is not there costs the text only: an error line for
// it, every audio and video unit, exit status 0.
TEST(DashdumpPlayTest, MissingSubtitlesAreAnErrorLineAndPlaybackGoesOn) {
    const std::string mpd = std::string(DASH_SOURCE_DIR) + "/tests/piffss/fixtures/tracks/broken.mpd";
    setenv("DASH_MEDIA_DASH_TEXT_LANG", "es", 1);
    ToolRun run = dashdump({"play", "--json", mpd});
    unsetenv("DASH_MEDIA_DASH_TEXT_LANG");
    EXPECT_EQ(run.status, 0) << run.err;
    size_t textErrors = 0, video = 0;
    for (const nlohmann::json& line : jsonLines(run.out)) {
        if (line.value("type", "") == "error" && line.value("track", "") == "text") ++textErrors;
        if (line.value("track", "") == "video" && !line.contains("type")) ++video;
    }
    // At least one, not exactly one: the number of error lines for the missing file is left open,
    // while the video below must be complete.
    EXPECT_GE(textErrors, 1u);
    const RefTables table =
            loadTableFile(std::string(DASH_SOURCE_DIR) + "/tests/piffss/fixtures/tracks/stream0.packets.json");
    EXPECT_EQ(video, table.video.size());
}

// Several presentations in one process, as a monitoring user checks many
// channels: one summary line per URL, each line of --json carrying its
// URL's index, and a failing status when any of them failed.
struct ManyCase {
    const char* name;
    bool json;
    std::vector<std::string> paths;     // served by nginx
    // Runs parallel to paths: entry i tells whether paths[i] plays, and must be there for each
    // path.
    std::vector<bool> plays;            // per URL: plays to its end
    int status;
};

// The last row names the same address twice, so only the index can tell those two apart. The rows
// with an absent MPD put it once after and once before the one that plays, so a failure must stop
// neither.
const ManyCase kMany[] = {
    {"TextOneBroken", false, {"/ts/single.mpd", "/ts/absent.mpd"}, {true, false}, 1},
    {"JsonOneBroken", true, {"/ts/absent.mpd", "/ts/single.mpd"}, {false, true}, 1},
    {"JsonAllPlay", true, {"/ts/single.mpd", "/ts/single.mpd", "/ts/manifest.mpd"}, {true, true, true}, 0},
};

class DashdumpPlayManyTest : public ::testing::TestWithParam<ManyCase> {};

TEST_P(DashdumpPlayManyTest, OneSummaryPerUrlAndTheStatusOfTheWorst) {
    const ManyCase& c = GetParam();
    NginxServer nginx(fixtureDir());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    std::vector<std::string> args = {"play"};
    if (c.json) args.push_back("--json");
    for (const std::string& path : c.paths) args.push_back(nginx.url(path));
    ToolRun run = dashdump(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    const RefTables tables = loadTables("ts", "0");
    std::vector<int> summaries(c.paths.size(), 0);
    if (!c.json) {
        std::istringstream in(run.out);
        std::string line;
        while (std::getline(in, line)) {
            // The list's size stands for "no URL". A line belongs to URL i only if it starts with
            // "[i] ", the address and a colon, so any other line on stdout fails the check below.
            size_t index = c.paths.size();
            for (size_t i = 0; i < c.paths.size(); ++i) {
                if (line.rfind("[" + std::to_string(i) + "] " + nginx.url(c.paths[i]) + ": ", 0) == 0) index = i;
            }
            ASSERT_LT(index, c.paths.size()) << "a line of no URL: " << line;
            ++summaries[index];
            const std::string verdict = c.plays[index] ? ": played" : ": failed";
            EXPECT_NE(line.find(verdict), std::string::npos) << line;
            if (c.plays[index]) {
                EXPECT_NE(line.find("video " + std::to_string(tables.video.size()) + " units"), std::string::npos)
                        << line;
            } else {
                EXPECT_NE(line.find("not found (404)"), std::string::npos) << line;
            }
        }
    } else {
        std::vector<size_t> videoUnits(c.paths.size(), 0);
        for (const nlohmann::json& line : jsonLines(run.out)) {
            ASSERT_FALSE(line.is_discarded());
            // "url" is the position on the command line, a number; the address itself stands in
            // the summary's "mpd".
            ASSERT_TRUE(line.contains("url") && line["url"].is_number_integer()) << line.dump();
            const size_t index = line["url"].get<size_t>();
            ASSERT_LT(index, c.paths.size());
            if (line.value("type", "") == "summary") {
                ++summaries[index];
                EXPECT_EQ(line["mpd"], nginx.url(c.paths[index]));
                EXPECT_EQ(line["status"], c.plays[index] ? "played" : "failed") << line.dump();
                EXPECT_EQ(line["exit"], c.plays[index] ? 0 : 1);
                if (c.plays[index]) {
                    // Compared with the units counted up to this line, so a URL's summary has to
                    // come after all of its units. Lines of other URLs may still follow.
                    EXPECT_EQ(line["tracks"]["video"]["units"], videoUnits[index]);
                } else {
                    EXPECT_NE(line.value("error", "").find("not found (404)"), std::string::npos) << line.dump();
                }
            }
            if (!line.contains("type") && line["track"] == "video") ++videoUnits[index];
        }
        for (size_t i = 0; i < c.paths.size(); ++i) {
            // Every unit of each presentation that plays, none of another's.
            if (c.plays[i] && c.paths[i] == "/ts/single.mpd") {
                // The table is that of representation "0", so only single.mpd is held to it and
                // not manifest.mpd. A unit printed under the wrong index would make one count too
                // high and another too low.
                EXPECT_EQ(videoUnits[i], tables.video.size()) << i;
            }
            if (!c.plays[i]) {
                EXPECT_EQ(videoUnits[i], 0u) << i;
            }
        }
    }
    // Exactly one for each URL, whether it played or failed, which also catches a URL that was
    // passed over in silence.
    for (size_t i = 0; i < c.paths.size(); ++i) EXPECT_EQ(summaries[i], 1) << "URL " << i << "\n" << run.out;
    // A failure is told on stderr too, under its own URL.
    for (size_t i = 0; i < c.paths.size(); ++i) {
        if (!c.plays[i]) {
            EXPECT_NE(run.err.find(nginx.url(c.paths[i]) + ": "), std::string::npos) << run.err;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Many, DashdumpPlayManyTest, ::testing::ValuesIn(kMany),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// A live play with --json prints a latency line once a second, each as it
// happens (flushed: the reader gets it while dashdump still runs), with the
// latency the origin's clock gives and the rate that holds the target.
TEST(DashdumpPlayTest, LiveLatencyLinesOnceASecondAsTheyHappen) {
    struct Case {
        const char* name;
        // Empty means that no target is set; targetUs then has to be 0 in every line.
        const char* targetSetting;  // media.dash.live.target-latency-ms
        int64_t targetUs;
        double minLatencySecs, maxLatencySecs;
    } cases[] = {
            // Units are taken as soon as they are queued, so the last one
            // is at most a segment (1 s) and the fetch behind the origin.
            {"no target", "", 0, 0.0, 2.5},
            // Playback starts at the target, but dashdump takes every unit
            // as it arrives, so it may catch up with the edge: the rate
            // then asks it to slow down.
            {"a 5 s target", "5000", 5000000, 0.0, 7.5},
    };
    constexpr double kAvailabilityStart = 1700000000.0;
    for (const Case& c : cases) {
        // The origin's clock starts 600.05 s into the presentation, so there is plenty of content
        // behind the live edge and a 1 s segment has ended 0.05 s before.
        LiveOrigin origin(LiveOrigin::Options(), kAvailabilityStart, kAvailabilityStart + 600.05);
        ASSERT_TRUE(origin.ok()) << c.name;
        // The assignments hold for this one command, so nothing has to be unset later, and the
        // empty ones override what the test's environment may contain. timeout sends SIGINT after
        // 4 s, because a live play would not end by itself.
        const std::string command = "DASH_MEDIA_DASH_SNTP_SERVER= DASH_MEDIA_DASH_MPD_DUMP_PATH= "
                                    "DASH_MEDIA_DASH_LIVE_TARGET_LATENCY_MS=" + std::string(c.targetSetting) +
                                    " timeout --preserve-status -s INT 4 " + std::string(DASHDUMP_PATH) +
                                    " play --json " + origin.url();
        const auto start = std::chrono::steady_clock::now();
        FILE* out = popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        struct Seen {
            nlohmann::json line;
            double atSecs;  // when the reader got it
        };
        std::vector<Seen> latency;
        char buffer[8192];
        // stdout is a pipe here, which stdio normally fills in blocks, so a line gets through
        // early only if dashdump flushes it. Each one is stamped as soon as fgets returns it.
        while (fgets(buffer, sizeof(buffer), out) != nullptr) {
            nlohmann::json line = nlohmann::json::parse(buffer, nullptr, false);
            if (!line.is_object() || line.value("type", "") != "latency") continue;
            latency.push_back({line, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()});
        }
        pclose(out);
        const double endSecs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Four seconds at one line a second allow four lines at most; asking for only two leaves
        // room for the start-up.
        ASSERT_GE(latency.size(), 2u) << c.name;
        EXPECT_LE(latency.size(), 4u) << c.name << ": once a second";
        // Lines held back until the exit would all arrive close to endSecs. The first has to come
        // more than a second before that.
        EXPECT_LT(latency.front().atSecs, endSecs - 1.0) << c.name << ": read while dashdump ran";
        for (size_t i = 1; i < latency.size(); ++i) {
            // The gap should be 1 s; 0.8 leaves room for a line that is read late and the next one
            // on time.
            EXPECT_GE(latency[i].atSecs - latency[i - 1].atSecs, 0.8) << c.name;
        }
        for (const Seen& seen : latency) {
            const double latencySecs = seen.line["latencyUs"].get<int64_t>() / 1e6;
            const double rate = seen.line["rate"].get<double>();
            // The first line comes within the first second, while playback
            // is still where it was placed (about 2 s behind, plus the
            // start-up: 0.25 s alone under ASan, 0.5 s at thirty tests at
            // once); later ones are about 0.3 s.
            const double boundSecs = &seen == &latency.front() ? c.maxLatencySecs + 0.5 : c.maxLatencySecs;
            EXPECT_GT(latencySecs, c.minLatencySecs) << c.name << ' ' << seen.line.dump();
            EXPECT_LT(latencySecs, boundSecs) << c.name << ' ' << seen.line.dump();
            EXPECT_EQ(seen.line["targetUs"].get<int64_t>(), c.targetUs) << c.name;
            if (c.targetUs == 0) {
                EXPECT_EQ(rate, 1.0) << c.name << ": no target, no rate change";
                continue;
            }
            // Within the default bounds, faster when behind the target and
            // slower when ahead of it (outside the 50 ms dead band).
            EXPECT_GE(rate, 0.97) << seen.line.dump();
            EXPECT_LE(rate, 1.03) << seen.line.dump();
            // Positive means too far behind. With the 5 s target a latency of 0.3 s gives -4.7, so
            // the rate must be below 1. The limit of 0.06 stays 10 ms outside the dead band, and
            // between the two limits any rate within the bounds passes.
            const double offSecs = latencySecs - c.targetUs / 1e6;
            if (offSecs > 0.06) {
                EXPECT_GT(rate, 1.0) << seen.line.dump();
            }
            if (offSecs < -0.06) {
                EXPECT_LT(rate, 1.0) << seen.line.dump();
            }
        }
    }
}

}  // namespace
