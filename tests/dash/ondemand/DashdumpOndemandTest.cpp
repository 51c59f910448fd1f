// dashdump play on on-demand presentations, run as a user runs it: --seek
// plays from the segment that holds the target, and a file without an
// index says that it refused the seek and plays whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include <nlohmann/json.hpp>

#include "OndemandSupport.h"
#include "support/NginxServer.h"

using namespace odtest;

namespace {

// Runs the dashdump binary through the shell and judges it by its exit status, its JSON output and
// its stderr text. dashdumpPlay gathers the three into a Played, and lineOfType picks single lines
// out of it for the tests to check. One test plays over HTTP from a local nginx, the other
// straight from a fixture path.
struct Played {
    int status = -1;
    std::vector<nlohmann::json> lines;  // the JSON lines, units left out
    std::string err;
};

Played dashdumpPlay(const std::string& args) {
    dashtest::TempDir dir;
    const std::string out = dir.path() + "/out", err = dir.path() + "/err";
    const std::string command = std::string(DASHDUMP_PATH) + " play --json " + args + " >" + out + " 2>" + err;
    Played played;
    // std::system gives a wait status, not an exit code, so it has to be unpacked; a status that
    // is not a normal exit becomes -1 and fails the checks for 0.
    const int status = std::system(command.c_str());
    played.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(dashtest::readFile(out));
    for (std::string line; std::getline(lines, line);) {
        // With exceptions off, a line that is not JSON comes back as discarded. That is tested
        // first, because value() throws on anything but an object.
        nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_discarded() && j.value("type", std::string()) != "unit" && !j.contains("md5")) {
            played.lines.push_back(j);
        }
    }
    played.err = dashtest::readFile(err);
    return played;
}

// Gives the first line of that type, or null when there is none, so callers assert before they
// dereference. The pointer leads into played.lines and is good only while played lives.
const nlohmann::json* lineOfType(const Played& played, const std::string& type) {
    for (const nlohmann::json& j : played.lines) {
        if (j.value("type", std::string()) == type) return &j;
    }
    return nullptr;
}

TEST(DashdumpOndemandTest, SeekPlaysFromTheSegmentThatHoldsTheTarget) {
    dashtest::NginxServer nginx(fixturePath(""));
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    // Video segments start every second; audio's third at 1.927256 s.
    const Played played = dashdumpPlay("--max-bw 1 --seek 2.5 " + nginx.url("/dashmux/ondemand.mpd"));
    EXPECT_EQ(0, played.status) << played.err;
    const nlohmann::json* seek = lineOfType(played, "seek");
    ASSERT_NE(nullptr, seek);
    EXPECT_EQ(0, (*seek)["status"].get<int>());
    const nlohmann::json* summary = lineOfType(played, "summary");
    ASSERT_NE(nullptr, summary);
    const nlohmann::json& tracks = (*summary)["tracks"];
    // The target of 2.5 s lies in the segment from 2 s to 3 s, so the first frame is the
    // segment's, half a second before the target.
    EXPECT_EQ(2000000, tracks["video"]["firstUs"].get<int64_t>());
    EXPECT_EQ(65, tracks["video"]["units"].get<int>()) << "115 frames, 50 before 2 s";
    EXPECT_EQ(1927256, tracks["audio"]["firstUs"].get<int64_t>());
}

TEST(DashdumpOndemandTest, FileWithoutAnIndexRefusesTheSeekAndPlaysWhole) {
    const Played played = dashdumpPlay("--seek 2 " + fixturePath("nosidx/whole.mpd"));
    // A refused seek does not fail the run: the exit status stays 0 and the refusal shows in the
    // seek line and on stderr.
    EXPECT_EQ(0, played.status) << played.err;
    const nlohmann::json* seek = lineOfType(played, "seek");
    ASSERT_NE(nullptr, seek);
    EXPECT_EQ(android::ERROR_UNSUPPORTED, (*seek)["status"].get<int>());
    EXPECT_NE(std::string::npos, played.err.find("seek refused")) << played.err;
    const nlohmann::json* summary = lineOfType(played, "summary");
    ASSERT_NE(nullptr, summary);
    EXPECT_EQ(115, (*summary)["tracks"]["video"]["units"].get<int>());
}

}  // namespace
