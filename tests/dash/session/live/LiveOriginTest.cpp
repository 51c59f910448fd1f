// The session against the in-process live origin, whose clock the test
// sets: where playback starts, when it asks for segments and MPDs, and
// what it makes of MPDs that change, do not change, or fail to come.
// Segments are 1 s of video (25 frames), so each test plays a few seconds
// of real time.
//
// Real time, not the stepped clock: the session under test fetches through
// the transfer engine, whose requests run on the engine's own thread, and
// parses refreshed MPDs and measures the server's clock on the refresh's
// workers. A LooperPump steps only the loopers it is given and cannot wait
// for those threads, so a stepped clock would pass the due time of a
// request still in flight; and the origin's clock runs on the steady
// clock. These cases therefore keep bounds that allow for a loaded
// machine. The fetcher's own timing (placement, pacing, lag, live seeks)
// is checked exactly apart from the network, in tests/dash/fetcher.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sys/wait.h>
#include <thread>

#include "support/ChronyServer.h"
#include "support/LiveOrigin.h"
#include "support/Settings.h"
#include "support/TestPlayer.h"
#include "tests/dash/fetcher/LivePeer.h"
#include "tests/dash/session/live/LiveSupport.h"

using namespace android;
using namespace dashtest;
using Peer = DASHLiveTestPeer;

namespace {

constexpr int64_t kFrameUs = 40000;
// The origin's clock at its start: seconds since the availability start.
// The session places the start about a second later at most (less under
// no load), before 3601 s, where the segment it takes would change.
constexpr double kLiveAtStart = 3600.05;

class LiveOriginTest : public ::testing::Test {
protected:
    // Connects, plays `mediaSecs` of video and disconnects (checking that
    // the disconnect is prompt).
    void play(LiveOrigin* origin, double mediaSecs, int64_t timeoutMs = 20000) {
        ASSERT_TRUE(origin->ok());
        ASSERT_EQ(mPlayer.connect(origin->url()), OK);
        mPlayer.start(static_cast<int64_t>(mediaSecs * 1e6));
        ASSERT_TRUE(mPlayer.waitForEnd(timeoutMs)) << "played " << mPlayer.video().units.size() << " units";
        mPlayer.session()->getStats(&mStats);
        int64_t tookUs = 0;
        EXPECT_EQ(mPlayer.disconnect(&tookUs), OK);
        EXPECT_LT(tookUs, 2000000) << "disconnect waits for nothing";
    }
    const std::vector<PlayedUnit>& units() const { return mPlayer.video().units; }

    // Every segment was asked for once complete on the origin's clock, and
    // none was refused.
    static void expectPacedRequests(const LiveOrigin& origin) {
        size_t segments = 0;
        for (const OriginRequest& r : origin.requestsFor("-")) {
            unsigned long epoch = 0, period = 0;
            unsigned long long number = 0;
            if (sscanf(r.path.c_str(), "/e%lu/p%lu-%llu.m4s", &epoch, &period, &number) != 3) continue;
            ++segments;
            EXPECT_EQ(r.status, 200) << r.path << " asked for at " << r.at;
        }
        EXPECT_GT(segments, 0u);
    }

    // The origin outlives the player, whose idle connections would keep
    // the origin's server waiting when it stops.
    LiveOrigin& makeOrigin(const LiveOrigin::Options& options, double nowUtc) {
        mOrigin = std::make_unique<LiveOrigin>(options, kAvailabilityStart, nowUtc);
        return *mOrigin;
    }

    LiveSettings mSettings;
    std::unique_ptr<LiveOrigin> mOrigin;
    TestPlayer mPlayer;
    DASHLiveSession::Stats mStats;
};

// Just after 3600 s since the availability start, 1 s segments, no
// suggested delay: the delay is three segments, so playback starts with
// the segment of 3598 s (2 s behind the live edge; a placement by whole
// seconds since the availability start would take the segment of 3600 s,
// not complete until 3601 s).
TEST_F(LiveOriginTest, TemplateStartsAtTheLiveEdgeAndWaitsForEachSegment) {
    LiveOrigin& origin = makeOrigin(LiveOrigin::Options(), kAvailabilityStart + kLiveAtStart);
    const int64_t startUs = ALooper::GetNowUs();
    const double startLive = origin.liveSeconds();
    play(&origin, 4.0);
    ASSERT_FALSE(units().empty());
    EXPECT_EQ(units().front().timeUs, 3598000000);
    expectContinuous(mPlayer.video(), kFrameUs, 100, "video");
    expectPacedRequests(origin);
    // Each segment reaches the player soon after it is complete (the
    // buffering gate holds the first ones back by a second at most).
    for (const PlayedUnit& unit : units()) {
        const double end = std::floor(unit.timeUs / 1e6) + 1;
        const double availableUs = startUs + (end - startLive) * 1e6;
        if (end > startLive + 1.5) {
            EXPECT_LT(unit.arrivedUs - availableUs, 400000) << unit.timeUs;
        }
    }
}

// An origin that publishes each segment 0.4 s after it is complete: the
// request at completion is refused and asked again every 200 ms until the
// segment is there; nothing is skipped.
TEST_F(LiveOriginTest, ASegmentPublishedLateIsWaitedFor) {
    LiveOrigin::Options options;
    options.lateSecs = 0.4;
    LiveOrigin& origin = makeOrigin(options, kAvailabilityStart + kLiveAtStart);
    play(&origin, 3.0);
    ASSERT_FALSE(units().empty());
    EXPECT_EQ(units().front().timeUs, 3598000000);
    expectContinuous(mPlayer.video(), kFrameUs, 100, "video");
    size_t refused = 0;
    for (const OriginRequest& r : origin.requestsFor("/e0/p0-")) refused += r.status == 404;
    EXPECT_GE(refused, 1u) << "asked for at completion, before the origin had it";
}

// The template's MPD never changes: it is downloaded on the update grid
// but never handed to the fetchers.
TEST_F(LiveOriginTest, AnUnchangedMpdDoesNotReachTheFetchers) {
    LiveOrigin& origin = makeOrigin(LiveOrigin::Options(), kAvailabilityStart + kLiveAtStart);
    ASSERT_EQ(mPlayer.connect(origin.url()), OK);
    mPlayer.start(3000000);
    ASSERT_TRUE(mPlayer.waitForEnd(20000));
    std::vector<size_t> lists;
    Peer::onLooper(mPlayer.session(), [&] {
        for (const auto& fetcher : Peer::fetchers(mPlayer.session())) lists.push_back(Peer::listSize(fetcher));
    });
    mPlayer.session()->getStats(&mStats);
    mPlayer.disconnect();
    EXPECT_GE(mStats.manifestRefreshes, 2);
    EXPECT_EQ(mStats.manifestUpdates, 0);
    EXPECT_EQ(lists, std::vector<size_t>{1});
}

// A sliding timeline whose first S@t is an hour from 0: placed by the
// segments' own start times, and played on across MPDs whose windows
// slide, each segment once.
TEST_F(LiveOriginTest, SlidingTimelineFarFromZero) {
    LiveOrigin::Options options;
    options.timeline = true;
    LiveOrigin& origin = makeOrigin(options, kAvailabilityStart + kLiveAtStart);
    ASSERT_NE(origin.manifest().find("<S t=\"45977600\""), std::string::npos) << origin.manifest();
    play(&origin, 4.0);
    ASSERT_FALSE(units().empty());
    EXPECT_EQ(units().front().timeUs, 3598000000);
    expectContinuous(mPlayer.video(), kFrameUs, 100, "video");
    expectPacedRequests(origin);
    EXPECT_GE(mStats.manifestUpdates, 2) << "new MPDs reached the fetchers";
}

// A timeline whose S entry repeats without end lists the segments
// complete by "now": the server's now (an hour after the availability
// start), not the system clock's, which is years later and would make
// the table a million segments long.
TEST_F(LiveOriginTest, AnOpenTimelineCountsToTheServersNow) {
    LiveOrigin::Options options;
    options.timeline = true;
    options.openRepeat = true;
    const auto made = std::chrono::steady_clock::now();
    LiveOrigin& origin = makeOrigin(options, kAvailabilityStart + kLiveAtStart);
    ASSERT_EQ(mPlayer.connect(origin.url()), OK);
    // The origin's clock ran on while the session connected and placed
    // itself: each whole second of that may put the start a segment later.
    const int64_t connectSecs =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - made).count();
    mPlayer.start(2000000);
    ASSERT_TRUE(mPlayer.waitForEnd(20000));
    std::vector<size_t> tables;
    Peer::onLooper(mPlayer.session(), [&] {
        for (const auto& fetcher : Peer::fetchers(mPlayer.session())) {
            tables.push_back(Peer::set(fetcher).repParams.front().segParams.size());
        }
    });
    mPlayer.disconnect();
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_GE(tables[0], 8u);
    EXPECT_LE(tables[0], 14u) << "the window and what completed since";
    ASSERT_FALSE(units().empty());
    // The connection's MPD is counted to the system clock first (the
    // server's clock is learnt from it): slow in a sanitizer build, which
    // may then start a second later, or more on a loaded machine. A
    // timeline counted to the wrong clock would be off by years.
    EXPECT_GE(units().front().timeUs, 3598000000);
    EXPECT_LE(units().front().timeUs, 3599000000 + connectSecs * 1000000) << "connected in " << connectSecs << " s";
    expectContinuous(mPlayer.video(), kFrameUs, 100, "video");
}

// An availability start 1.5 s ahead: the fetcher waits for it (looking
// again at least once a second, not in a busy loop) and then for the
// first segment.
TEST_F(LiveOriginTest, AnAvailabilityStartInTheFutureIsWaitedFor) {
    LogCapture log(ANDROID_LOG_INFO);
    LiveOrigin& origin = makeOrigin(LiveOrigin::Options(), kAvailabilityStart - 1.5);
    play(&origin, 1.0);
    ASSERT_FALSE(units().empty());
    EXPECT_EQ(units().front().timeUs, 0);
    expectContinuous(mPlayer.video(), kFrameUs, 100, "video");
    std::vector<OriginRequest> first = origin.requestsFor("/e0/p0-1.m4s");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_GE(first[0].at, 1.0);
    size_t looks = 0;
    for (const std::string& line : log.lines()) looks += line.find("the live presentation starts in") != std::string::npos;
    EXPECT_GE(looks, 1u);
    EXPECT_LE(looks, 6u) << "a bounded number of looks while waiting";
}

// Two periods, the second starting at 3601 s: playback starts in the
// first and goes on into the second without a gap.
TEST_F(LiveOriginTest, PlaysOnIntoTheNextPeriod) {
    LiveOrigin::Options options;
    options.periodStarts = {0, 3601};
    LiveOrigin& origin = makeOrigin(options, kAvailabilityStart + kLiveAtStart);
    play(&origin, 4.5);
    ASSERT_FALSE(units().empty());
    EXPECT_EQ(units().front().timeUs, 3598000000);
    EXPECT_GE(units().back().timeUs, 3602000000);
    expectContinuous(mPlayer.video(), kFrameUs, 100, "video");
    EXPECT_EQ(origin.requestsFor("/e0/p1-1.m4s").size(), 1u) << "the second period from its first segment";
    expectPacedRequests(origin);
}

struct UpdateCase {
    const char* name;
    const char* minimumUpdatePeriod;  // "" for none
    double periodSecs;                // the grid; 0 for no refresh
};

// Refreshes on the grid availabilityStart + k × period: each MPD request
// after the first comes just after a grid point. Below one second the
// period itself is the grid; without the attribute nothing is refreshed.
const UpdateCase kUpdates[] = {
    {"OneSecond", "PT1S", 1.0},
    {"BelowOneSecond", "PT0.5S", 0.5},
    {"Absent", "", 0},
};

class UpdatePeriodTest : public LiveOriginTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdatePeriodTest, RefreshesOnTheUpdateGrid) {
    const UpdateCase& c = GetParam();
    LiveOrigin::Options options;
    options.timeline = true;
    options.minimumUpdatePeriod = c.minimumUpdatePeriod;
    LiveOrigin& origin = makeOrigin(options, kAvailabilityStart + kLiveAtStart);
    play(&origin, 3.0);
    expectContinuous(mPlayer.video(), kFrameUs, 100, "video");
    std::vector<OriginRequest> mpds = origin.requestsFor(".mpd");
    ASSERT_GE(mpds.size(), 1u);
    const double span = mpds.back().at - mpds.front().at;
    if (c.periodSecs == 0) {
        EXPECT_EQ(mpds.size(), 1u) << "an MPD without minimumUpdatePeriod does not change";
        return;
    }
    EXPECT_GE(mpds.size(), 3u);
    for (size_t i = 1; i < mpds.size(); ++i) {
        // From the nearest grid point: our reading of the origin's clock
        // may be a few milliseconds off either way.
        const double fromGrid = mpds[i].at - std::round(mpds[i].at / c.periodSecs) * c.periodSecs;
        EXPECT_GT(fromGrid, -0.05) << "request " << i << " at " << mpds[i].at;
        EXPECT_LT(fromGrid, 0.3) << "request " << i << " at " << mpds[i].at;
    }
    // One per grid point, none skipped and none twice.
    EXPECT_NEAR(static_cast<double>(mpds.size() - 2), span / c.periodSecs, 1.01);
}

INSTANTIATE_TEST_SUITE_P(Updates, UpdatePeriodTest, ::testing::ValuesIn(kUpdates),
                         [](const auto& info) { return std::string(info.param.name); });

struct FaultCase {
    const char* name;
    LiveOrigin::ManifestFault fault;
};

const FaultCase kFaults[] = {
    {"Unavailable503", LiveOrigin::ManifestFault::kUnavailable},
    {"ConnectionReset", LiveOrigin::ManifestFault::kReset},
    {"TruncatedXml", LiveOrigin::ManifestFault::kTruncated},
};

// One request per MPD download: every failed request is a failed refresh,
// so that the refresh chain's own backoff is what goes on (the "mpd" rule
// would otherwise ask again within the one refresh; see
// LiveRefreshStallTest). Made before the session, which reads it.
struct OneMpdAttempt {
    ScopedSetting attempts{"media.http.retry.mpd.attempts", "1"};
};

class RefreshFaultTest : private OneMpdAttempt,
                         public LiveOriginTest,
                         public ::testing::WithParamInterface<FaultCase> {};

// For 2.5 s every MPD request fails: playback goes on from the MPD it has
// (the timeline counted on past its last entry), the refresh is tried
// again with a growing pause, and the first one after the outage brings
// the fetchers a new MPD. A chain that ended at the first failure would
// leave the fetchers on their old MPD for good.
TEST_P(RefreshFaultTest, PlaybackGoesOnAndTheRefreshesResume) {
    LiveOrigin::Options options;
    options.timeline = true;
    LiveOrigin& origin = makeOrigin(options, kAvailabilityStart + kLiveAtStart);
    ASSERT_EQ(mPlayer.connect(origin.url()), OK);
    origin.failManifests(GetParam().fault, 2.5);
    const double outageEnd = origin.liveSeconds() + 2.5;
    mPlayer.start(6000000);
    ASSERT_TRUE(mPlayer.waitForEnd(20000));
    mPlayer.session()->getStats(&mStats);
    mPlayer.disconnect();
    expectContinuous(mPlayer.video(), kFrameUs, 100, "video");
    EXPECT_GE(units().back().timeUs, 3603000000) << "played past the outage";
    EXPECT_GE(mStats.manifestRefreshFailures, 1);
    size_t after = 0;
    for (const OriginRequest& r : origin.requestsFor(".mpd")) after += r.at > outageEnd && r.status == 200;
    EXPECT_GE(after, 1u) << "refreshed after the outage";
    EXPECT_GE(mStats.manifestUpdates, 1);
    expectPacedRequests(origin);
}

INSTANTIATE_TEST_SUITE_P(Faults, RefreshFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// The origin starts a new timeline 10 s later (an encoder restart): the
// list notes it at offset 10, the fetcher moves to it at the same moment
// of the presentation, and from then on fetches the new timeline's
// segments, each once.
TEST_F(LiveOriginTest, AChangedAvailabilityStartStartsANewTimeline) {
    LiveOrigin& origin = makeOrigin(LiveOrigin::Options(), kAvailabilityStart + kLiveAtStart);
    ASSERT_EQ(mPlayer.connect(origin.url()), OK);
    mPlayer.start(12000000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    origin.setAvailabilityStart(kAvailabilityStart + 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    std::vector<std::vector<int64_t>> offsets;
    Peer::onLooper(mPlayer.session(), [&] {
        for (const auto& fetcher : Peer::fetchers(mPlayer.session())) offsets.push_back(Peer::offsets(fetcher));
    });
    mPlayer.disconnect();
    ASSERT_EQ(offsets.size(), 1u);
    ASSERT_FALSE(offsets[0].empty());
    EXPECT_EQ(offsets[0].back(), 10);
    EXPECT_GE(origin.requestsFor("/e1/p0-").size(), 1u) << "the new timeline's segments";
    // Units of the old timeline, then of the new one, 10 s earlier on the
    // clock of the new availability start, behind a time discontinuity.
    const PlayedTrack& video = mPlayer.video();
    size_t change = 0;
    for (size_t i = 1; i < video.units.size(); ++i) {
        if (video.units[i].timeUs < video.units[i - 1].timeUs) change = i;
    }
    ASSERT_GT(change, 0u);
    PlayedTrack before, after;
    before.units.assign(video.units.begin(), video.units.begin() + static_cast<std::ptrdiff_t>(change));
    after.units.assign(video.units.begin() + static_cast<std::ptrdiff_t>(change), video.units.end());
    expectContinuous(before, kFrameUs, 100, "the first timeline");
    expectContinuous(after, kFrameUs, 100, "the new timeline");
    EXPECT_NEAR(static_cast<double>(before.units.back().timeUs + kFrameUs - after.units.front().timeUs), 10e6, 1)
            << "the same moment of the presentation";
    bool marked = false;
    for (const PlayedTrack::Marker& m : video.markers) marked |= m.beforeUnit == change && (m.type & 1);
    EXPECT_TRUE(marked) << "a time discontinuity before the new timeline";
    expectPacedRequests(origin);
}

// Back 5 s inside the time-shift window (30 s): a time discontinuity,
// then the units from the target's segment on, each once, on the same
// timeline as before.
TEST_F(LiveOriginTest, ASeekBackInsideTheTimeShiftWindow) {
    LiveOrigin::Options options;
    options.timeShiftBufferDepth = "PT30S";
    LiveOrigin& origin = makeOrigin(options, kAvailabilityStart + kLiveAtStart);
    mPlayer.seekAt(3599000000, 3594500000);
    ASSERT_EQ(mPlayer.connect(origin.url()), OK);
    mPlayer.start(INT64_MAX);
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    mPlayer.disconnect();
    ASSERT_EQ(mPlayer.seekDurationsUs().size(), 1u);
    const PlayedTrack& video = mPlayer.video();
    ASSERT_FALSE(video.markers.empty());
    const size_t at = video.markers.back().beforeUnit;
    ASSERT_LT(at, video.units.size()) << "units after the seek";
    EXPECT_TRUE(video.markers.back().type & 1) << "a time discontinuity";
    EXPECT_GE(video.units[at - 1].timeUs, 3599000000) << "played up to the seek";
    EXPECT_EQ(video.units[at].timeUs, 3594000000) << "from the start of the target's segment";
    PlayedTrack after;
    after.units.assign(video.units.begin() + static_cast<std::ptrdiff_t>(at), video.units.end());
    expectContinuous(after, kFrameUs, 100, "after the seek");
    EXPECT_GE(after.units.back().timeUs, 3597000000) << "played on";
    EXPECT_EQ(origin.requestsFor("/e0/p0-3595.m4s").size(), 1u) << "the target's segment, fetched anew";
}

// The origin ends the presentation: its MPD turns static (without an
// availability start, as ffmpeg's last MPD is). Playback goes on to the
// last segment, each once, and the streams end; refreshes stop.
TEST_F(LiveOriginTest, APresentationThatEndsPlaysToItsEnd) {
    LiveOrigin::Options options;
    options.timeline = true;
    LiveOrigin& origin = makeOrigin(options, kAvailabilityStart + kLiveAtStart);
    ASSERT_EQ(mPlayer.connect(origin.url()), OK);
    mPlayer.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double end = origin.endPresentation();
    ASSERT_TRUE(mPlayer.waitForEnd(10000));
    mPlayer.session()->getStats(&mStats);
    const size_t mpds = origin.requestsFor(".mpd").size();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(origin.requestsFor(".mpd").size(), mpds) << "no refresh of a static MPD";
    mPlayer.disconnect();
    const PlayedTrack& video = mPlayer.video();
    EXPECT_EQ(video.finalStatus, ERROR_END_OF_STREAM);
    expectContinuous(video, kFrameUs, 100, "video");
    ASSERT_FALSE(video.units.empty());
    EXPECT_EQ(video.units.back().timeUs, static_cast<int64_t>(end * 1e6) - kFrameUs) << "to the last frame";
    for (const PlayedTrack::Marker& m : video.markers) EXPECT_FALSE(m.type & 1) << "no time discontinuity";
}

// dashdump play on a live presentation plays until Ctrl-C (exit 130),
// from the live edge, and says where it started.
TEST_F(LiveOriginTest, DashdumpPlaysUntilInterrupted) {
    LiveOrigin& origin = makeOrigin(LiveOrigin::Options(), kAvailabilityStart + kLiveAtStart);
    const std::string command = "DASH_MEDIA_DASH_SNTP_SERVER= DASH_MEDIA_DASH_MPD_DUMP_PATH= "
                                "timeout --preserve-status -s INT 3 " +
                                std::string(DASHDUMP_PATH) + " play --json " + origin.url();
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::vector<nlohmann::json> lines;
    char buffer[4096];
    while (fgets(buffer, sizeof(buffer), out) != nullptr) lines.push_back(nlohmann::json::parse(buffer, nullptr, false));
    const int status = pclose(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    PlayedTrack video;
    for (const nlohmann::json& line : lines) {
        if (!line.is_object() || line.value("track", "") != "video" || !line.contains("md5")) continue;
        PlayedUnit unit;
        unit.timeUs = line["timeUs"].get<int64_t>();
        video.units.push_back(unit);
    }
    ASSERT_FALSE(video.units.empty());
    EXPECT_EQ(video.units.front().timeUs, 3598000000);
    expectContinuous(video, kFrameUs, 100, "video");
    ASSERT_FALSE(lines.empty());
    const nlohmann::json& summary = lines.back();
    ASSERT_TRUE(summary.is_object() && summary.contains("live")) << summary.dump();
    const double behind = summary["live"]["startBehindUs"].get<int64_t>() / 1e6;
    EXPECT_GE(behind, 2.0);
    EXPECT_LE(behind, 3.0);
}

// No UTCTiming: the clock is SNTP to the default server, a chronyd of the
// test serving the system clock, which the origin's clock follows.
TEST(LiveClockTest, ChronyAsTheServerClock) {
    testing_support::ChronyServer chrony;
    std::string error;
    if (!chrony.start(&error)) GTEST_SKIP() << error;
    LiveSettings settings(chrony.server());
    LogCapture log(ANDROID_LOG_INFO);
    const double now = std::floor(systemUtcNow());
    LiveOrigin::Options options;
    options.utcTiming = false;
    LiveOrigin origin(options, now - 3600, systemUtcNow());
    TestPlayer player;
    const double before = origin.liveSeconds();
    ASSERT_EQ(player.connect(origin.url()), OK);
    const double after = origin.liveSeconds();
    player.start(1000000);
    ASSERT_TRUE(player.waitForEnd(20000));
    player.disconnect();
    EXPECT_TRUE(log.contains("live clock from sntp default")) << "chrony answered";
    ASSERT_FALSE(player.video().units.empty());
    const double first = player.video().units.front().timeUs / 1e6;
    EXPECT_GE(first, std::ceil(before - 3) - 1e-6);
    EXPECT_LE(first, std::ceil(after - 3) + 1e-6);
}

}  // namespace
