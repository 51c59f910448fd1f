// Against a real live origin: ffmpeg encoding in real time with its DASH
// muxer in streaming mode, served by nginx. Thirty seconds of audio and
// video for each of the muxer's two MPD styles: one through the session
// as a player drives it, one through `dashdump play --json`. These are the
// suite's two long tests (about 35 s each).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>

#include "mpd/DateTime.h"
#include "support/FfmpegLiveOrigin.h"
#include "support/TestPlayer.h"
#include "tests/dash/session/live/LiveSupport.h"

using namespace android;
using namespace dashtest;

namespace {

constexpr double kPlaySecs = 30;
constexpr int64_t kVideoFrameUs = 40000;
constexpr int64_t kAudioFrameUs = 21333;  // 1024 samples at 48 kHz
// ffmpeg's suggestedPresentationDelay is one segment (PT2S), shorter than
// a segment can be complete: the newest complete segment then starts at
// most that delay plus one segment behind the live edge. The slack covers
// ffmpeg's own timing and a loaded machine.
constexpr double kMostBehindSecs = 2.0 + FfmpegLiveOrigin::kSegmentSeconds + 0.5;
// ffmpeg's minimumUpdatePeriod (-update_period 2).
constexpr double kUpdatePeriodSecs = 2.0;

double availabilityStartOf(const std::string& mpd) {
    std::smatch m;
    double utc = 0;
    if (!std::regex_search(mpd, m, std::regex("availabilityStartTime=\"([^\"]+)\"")) ||
        !parseUtcDateTime(m[1].str().c_str(), &utc)) {
        ADD_FAILURE() << "no availabilityStartTime in " << mpd;
    }
    return utc;
}

void startOrigin(FfmpegLiveOrigin* origin) {
    std::string error;
    ASSERT_TRUE(origin->start(1, 30000, &error)) << error;
}

// The units of one track as dashdump printed them.
PlayedTrack trackOf(const std::vector<nlohmann::json>& lines, const std::string& name) {
    PlayedTrack track;
    for (const nlohmann::json& line : lines) {
        if (line.value("track", "") != name || !line.contains("timeUs") || !line.contains("md5")) continue;
        PlayedUnit unit;
        unit.timeUs = line["timeUs"].get<int64_t>();
        track.units.push_back(unit);
    }
    return track;
}

TEST(FfmpegLiveTest, TimelineThroughTheSession) {
    LiveSettings settings;  // ffmpeg and the session share the system clock
    FfmpegLiveOrigin origin(true);
    startOrigin(&origin);
    const double availabilityStart = availabilityStartOf(origin.manifest());
    TestPlayer player;
    const double connectedLive = systemUtcNow() - availabilityStart;
    ASSERT_EQ(player.connect(origin.url()), OK);
    player.start(static_cast<int64_t>(kPlaySecs * 1e6));
    ASSERT_TRUE(player.waitForEnd(static_cast<int64_t>((kPlaySecs + 20) * 1000)));
    DASHLiveSession::Stats stats;
    player.session()->getStats(&stats);
    int64_t tookUs = 0;
    EXPECT_EQ(player.disconnect(&tookUs), OK);
    EXPECT_LT(tookUs, 1000000);

    expectContinuous(player.video(), kVideoFrameUs, 1000, "video");
    expectContinuous(player.audio(), kAudioFrameUs, 1000, "audio");
    for (const PlayedTrack* track : {&player.video(), &player.audio()}) {
        ASSERT_FALSE(track->units.empty());
        EXPECT_GE(track->units.back().timeUs - track->units.front().timeUs, (kPlaySecs - 0.1) * 1e6);
        const double behind = connectedLive - track->units.front().timeUs / 1e6;
        EXPECT_LE(behind, kMostBehindSecs) << "started " << behind << " s behind the live edge";
        EXPECT_GE(behind, 0);
        printf("started %.3f s behind the live edge\n", behind);
    }
    EXPECT_GE(stats.manifestRefreshes, 10);
    EXPECT_GE(stats.manifestUpdates, 10) << "ffmpeg rewrites its MPD at every update";
    EXPECT_EQ(stats.manifestRefreshFailures, 0);
}

TEST(FfmpegLiveTest, TemplateThroughDashdumpPlay) {
    FfmpegLiveOrigin origin(false);
    startOrigin(&origin);
    const double availabilityStart = availabilityStartOf(origin.manifest());
    const double startedLive = systemUtcNow() - availabilityStart;
    // No network: the system clock, shared with ffmpeg.
    const std::string command = "DASH_MEDIA_DASH_SNTP_SERVER= DASH_MEDIA_DASH_MPD_DUMP_PATH= " +
                                std::string(DASHDUMP_PATH) + " play --json --duration " +
                                std::to_string(static_cast<int>(kPlaySecs)) + " " + origin.url();
    const auto launched = std::chrono::steady_clock::now();
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::vector<nlohmann::json> lines;
    char buffer[4096];
    while (fgets(buffer, sizeof(buffer), out) != nullptr) {
        nlohmann::json line = nlohmann::json::parse(buffer, nullptr, false);
        ASSERT_FALSE(line.is_discarded()) << buffer;
        lines.push_back(std::move(line));
    }
    const int status = pclose(out);
    const double wallSecs = std::chrono::duration<double>(std::chrono::steady_clock::now() - launched).count();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "dashdump exit " << status;
    ASSERT_FALSE(lines.empty());
    const nlohmann::json& summary = lines.back();
    ASSERT_EQ(summary.value("type", ""), "summary") << summary.dump();

    const PlayedTrack video = trackOf(lines, "video"), audio = trackOf(lines, "audio");
    expectContinuous(video, kVideoFrameUs, 1000, "video");
    expectContinuous(audio, kAudioFrameUs, 1000, "audio");
    for (const PlayedTrack* track : {&video, &audio}) {
        ASSERT_FALSE(track->units.empty());
        EXPECT_GE(track->units.back().timeUs - track->units.front().timeUs, (kPlaySecs - 0.1) * 1e6);
        EXPECT_LE(startedLive - track->units.front().timeUs / 1e6, kMostBehindSecs + 1.0)
                << "dashdump starts up within a second";
    }
    ASSERT_TRUE(summary.contains("live")) << summary.dump();
    const nlohmann::json& live = summary["live"];
    const double behind = live["startBehindUs"].get<int64_t>() / 1e6;
    printf("dashdump: started %.3f s behind the live edge, %.3f s when the first unit came, %.3f s at the end\n",
           behind, live["firstUnitBehindUs"].get<int64_t>() / 1e6, live["endBehindUs"].get<int64_t>() / 1e6);
    EXPECT_LE(behind, kMostBehindSecs);
    EXPECT_GE(behind, 0);
    // One refresh per update period of the run, whose wall time depends on
    // how soon dashdump caught up with the edge: at most two fewer (the
    // first comes a period after the connection, the last may be cut by
    // the end), and never more than one per period.
    const int refreshes = live["manifestRefreshes"].get<int>();
    const int periods = static_cast<int>(wallSecs / kUpdatePeriodSecs);
    printf("dashdump: %d manifest refreshes in %.3f s\n", refreshes, wallSecs);
    EXPECT_GE(refreshes, periods - 2) << "in " << wallSecs << " s";
    EXPECT_LE(refreshes, periods + 1) << "in " << wallSecs << " s";
    EXPECT_EQ(live["manifestRefreshFailures"].get<int>(), 0);
}

}  // namespace
