// The session against the in-process live origin when the live stream
// misbehaves or asks for a latency: a writer that is away for a while, an
// encoder that restarts on a new timeline, Periods that a refresh drops,
// a ServiceDescription's latency target, the setting that stands in for
// it, and an availabilityTimeOffset (also one that the origin does not
// keep). Segments are 1 s of video (25
// frames); each test plays a few seconds of real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <thread>

#include "foundation/ALooper.h"
#include "support/LiveOrigin.h"
#include "support/Settings.h"
#include "support/TestPlayer.h"
#include "tests/dash/session/live/LiveSupport.h"

using namespace android;
using namespace dashtest;

namespace {

constexpr int64_t kFrameUs = 40000;
// The origin's clock at its start, seconds since the availability start:
// the default placement starts with the segment of 3598 s.
constexpr double kLiveAtStart = 3600.05;

// A marker of lost media or of a re-anchoring: a time discontinuity that
// is neither a seek's nor a period's.
bool isLossMarker(const PlayedTrack::Marker& m) {
    return (m.type & 1) != 0 && m.seekTimeUs < 0 && m.periodIndex < 0;
}

std::vector<PlayedTrack::Marker> lossMarkers(const PlayedTrack& track) {
    std::vector<PlayedTrack::Marker> found;
    for (const PlayedTrack::Marker& m : track.markers) {
        if (isLossMarker(m)) found.push_back(m);
    }
    return found;
}

// The stream errors whose message holds `part`.
size_t streamErrors(const TestPlayer& player, const std::string& part) {
    size_t n = 0;
    for (const Notification& note : player.notifications()) {
        n += note.what == DASHLiveSession::kWhatStreamError && note.message.find(part) != std::string::npos;
    }
    return n;
}

// The units from `from` to `to` (exclusive) as a track of their own.
PlayedTrack slice(const PlayedTrack& track, size_t from, size_t to) {
    PlayedTrack part;
    part.units.assign(track.units.begin() + static_cast<std::ptrdiff_t>(from),
                      track.units.begin() + static_cast<std::ptrdiff_t>(to));
    return part;
}

class LiveReanchorTest : public ::testing::Test {
protected:
    LiveOrigin& makeOrigin(const LiveOrigin::Options& options) {
        mOrigin = std::make_unique<LiveOrigin>(options, kAvailabilityStart, kAvailabilityStart + kLiveAtStart);
        EXPECT_TRUE(mOrigin->ok());
        return *mOrigin;
    }
    // Plays for `ms` of real time, running `during` (if any) after `atMs`.
    void playFor(int64_t ms, int64_t atMs = -1, const std::function<void()>& during = nullptr) {
        ASSERT_EQ(mPlayer.connect(mOrigin->url()), OK);
        mPlayer.start(INT64_MAX);
        if (during) {
            std::this_thread::sleep_for(std::chrono::milliseconds(atMs));
            during();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms - atMs));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
        mPlayer.disconnect();
    }
    const PlayedTrack& video() const { return mPlayer.video(); }

    LiveSettings mSettings;
    std::unique_ptr<LiveOrigin> mOrigin;
    TestPlayer mPlayer;
};

// The writer is away while the segments of 3601 s and 3602 s would have
// been complete: they never come. The player gets the units before, one
// marker for the whole gap (not one per segment) and one stream error,
// then the units from the first segment written again, 3603 s, the newest
// there is; nothing twice.
TEST_F(LiveReanchorTest, AWriterOutageIsOneMarkedGapAndPlaybackResumesAtTheEdge) {
    LiveOrigin& origin = makeOrigin(LiveOrigin::Options());
    origin.pauseWriter(3601.5, 3603.0);
    playFor(7500);
    const PlayedTrack& track = video();
    ASSERT_FALSE(track.units.empty());
    EXPECT_EQ(track.units.front().timeUs, 3598000000);
    const std::vector<PlayedTrack::Marker> losses = lossMarkers(track);
    ASSERT_EQ(losses.size(), 1u) << "one marker for the outage";
    const size_t gap = losses[0].beforeUnit;
    ASSERT_GT(gap, 0u);
    ASSERT_LT(gap, track.units.size()) << "units after the outage";
    EXPECT_EQ(track.units[gap - 1].timeUs, 3601000000 - kFrameUs) << "everything before the outage";
    EXPECT_EQ(track.units[gap].timeUs, 3603000000) << "resumed with the first segment written again";
    expectContinuous(slice(track, 0, gap), kFrameUs, 100, "before the outage");
    expectContinuous(slice(track, gap, track.units.size()), kFrameUs, 100, "after the outage");
    EXPECT_EQ(streamErrors(mPlayer, "skipped"), 1u);
}

// The encoder restarts: a new availability start (now), numbers from 1,
// the old segments gone. At the first refresh that shows it the session
// re-anchors at the new live edge: a marker, then the new timeline from
// its first segment, asked for within two segment durations of that
// refresh; times go back only at the marker, nothing twice.
TEST_F(LiveReanchorTest, AnEncoderRestartReanchorsAtTheNewLiveEdge) {
    LiveOrigin& origin = makeOrigin(LiveOrigin::Options());
    playFor(7000, 1500, [&] { origin.restartEncoder(); });
    const PlayedTrack& track = video();
    ASSERT_FALSE(track.units.empty());
    size_t back = 0, backs = 0;
    for (size_t i = 1; i < track.units.size(); ++i) {
        if (track.units[i].timeUs <= track.units[i - 1].timeUs) {
            back = i;
            ++backs;
        }
    }
    ASSERT_EQ(backs, 1u) << "one step back in time: the new timeline";
    bool marked = false;
    for (const PlayedTrack::Marker& m : track.markers) marked |= isLossMarker(m) && m.beforeUnit == back;
    EXPECT_TRUE(marked) << "the re-anchoring marker before the new timeline";
    EXPECT_EQ(track.units[back].timeUs, 0) << "the new timeline from its first segment";
    expectContinuous(slice(track, 0, back), kFrameUs, 100, "the old timeline");
    expectContinuous(slice(track, back, track.units.size()), kFrameUs, 100, "the new timeline");
    EXPECT_GE(track.units.back().timeUs, 1000000) << "played on";
    EXPECT_EQ(streamErrors(mPlayer, "re-anchored"), 1u);
    // Request times after the restart are seconds since it.
    double firstRefresh = -1, firstSegment = -1;
    for (const OriginRequest& r : origin.requests()) {
        if (r.at > 100) continue;  // the old timeline's
        if (firstRefresh < 0 && r.path == "/live.mpd") firstRefresh = r.at;
        if (firstSegment < 0 && r.path.rfind("/e1/p0-", 0) == 0) firstSegment = r.at;
    }
    ASSERT_GE(firstRefresh, 0);
    ASSERT_GE(firstSegment, 0);
    EXPECT_LE(firstSegment - firstRefresh, 2.0) << "within two segment durations of the refresh";
    EXPECT_EQ(origin.requestsFor("/e1/p0-1.m4s").size(), 1u) << "once";
}

// Periods of 2 s from 3600 s; a refresh leaves out the Periods that ended
// more than 1.5 s ago, so the list shifts while the stream plays. Every
// boundary still gives its period marker, each unit comes once.
TEST_F(LiveReanchorTest, PeriodsDroppedOnRefreshKeepEveryBoundaryMarker) {
    LiveOrigin::Options options;
    options.periodStarts = {0, 3600, 3602, 3604};
    options.dropPeriodsAfterSecs = 1.5;
    makeOrigin(options);
    playFor(6500);
    const PlayedTrack& track = video();
    ASSERT_FALSE(track.units.empty());
    EXPECT_EQ(track.units.front().timeUs, 3598000000);
    ASSERT_GE(track.units.back().timeUs, 3604000000) << "played into the last period";
    expectContinuous(track, kFrameUs, 100, "video");
    for (int64_t boundaryUs : {3600000000LL, 3602000000LL, 3604000000LL}) {
        size_t at = 0;
        while (at < track.units.size() && track.units[at].timeUs < boundaryUs) ++at;
        bool marked = false;
        for (const PlayedTrack::Marker& m : track.markers) {
            marked |= m.beforeUnit == at && m.periodStartUs == boundaryUs;
        }
        EXPECT_TRUE(marked) << "no period marker at " << boundaryUs;
    }
    size_t periodMarkers = 0;
    for (const PlayedTrack::Marker& m : track.markers) {
        if (m.periodStartUs < 0) continue;
        ++periodMarkers;
        ASSERT_LT(m.beforeUnit, track.units.size());
        EXPECT_EQ(track.units[m.beforeUnit].timeUs, m.periodStartUs) << "a period marker inside a period";
    }
    EXPECT_EQ(periodMarkers, 3u);
    EXPECT_TRUE(lossMarkers(track).empty());
}

struct TargetCase {
    const char* name;
    const char* service;  // ServiceDescription, or ""
    const char* settingMs;  // media.dash.live.target-latency-ms, or ""
    int64_t firstUs;
    // The latency target the session reports (0: none).
    int64_t targetUs;
    // A low-latency MPD: the SegmentTemplate's availabilityTimeOffset (0:
    // none), its suggestedPresentationDelay ("" for none) and the setting
    // media.dash.live.low-latency-target-ms ("" leaves the default).
    double availabilityTimeOffset = 0;
    const char* suggestedDelay = "";
    const char* lowLatencyMs = "";
};

// At 3600.05 s: the service's target of 4 s starts with the segment that
// holds 3596.05 s; without one the setting's 5 s (3595.05 s); the
// service's target wins over the setting; with neither, three segments.
// A low-latency MPD (an availabilityTimeOffset) that names no target gets
// the default of 3 s (3597.05 s), or its suggested delay of 4.5 s
// (3595.55 s); with the default turned off it starts as any other.
const TargetCase kTargets[] = {
    {"ServiceTarget", "<ServiceDescription id=\"0\"><Latency target=\"4000\"/></ServiceDescription>\n", "",
     3596000000, 4000000},
    {"Setting", "", "5000", 3595000000, 5000000},
    {"ServiceOverSetting", "<ServiceDescription id=\"0\"><Latency target=\"4000\"/></ServiceDescription>\n", "5000",
     3596000000, 4000000},
    {"Neither", "", "", 3598000000, 0},
    {"LowLatencyDefault", "", "", 3597000000, 3000000, 0.6},
    {"LowLatencySuggestedDelay", "", "", 3595000000, 4500000, 0.6, "PT4.5S"},
    {"LowLatencySettingOverDefault", "", "5000", 3595000000, 5000000, 0.6},
    {"LowLatencyDefaultOff", "", "", 3598000000, 0, 0.6, "", "0"},
};

class LatencyTargetTest : public LiveReanchorTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(LatencyTargetTest, StartsAtTheLatencyTarget) {
    const TargetCase& c = GetParam();
    ScopedSetting target("media.dash.live.target-latency-ms", c.settingMs);
    ScopedSetting lowLatency("media.dash.live.low-latency-target-ms", c.lowLatencyMs);
    LiveOrigin::Options options;
    options.serviceDescription = c.service;
    options.availabilityTimeOffset = c.availabilityTimeOffset;
    options.suggestedPresentationDelay = c.suggestedDelay;
    makeOrigin(options);
    // A session reads its settings when it is made.
    TestPlayer player;
    ASSERT_EQ(player.connect(mOrigin->url()), OK);
    player.start(1000000);
    ASSERT_TRUE(player.waitForEnd(20000));
    DASHLiveSession::LiveLatency latency;
    ASSERT_EQ(player.session()->getLiveLatency(&latency), OK);
    EXPECT_EQ(latency.targetUs, c.targetUs);
    player.disconnect();
    ASSERT_FALSE(player.video().units.empty());
    EXPECT_EQ(player.video().units.front().timeUs, c.firstUs);
    expectContinuous(player.video(), kFrameUs, 100, "video");
}

INSTANTIATE_TEST_SUITE_P(Targets, LatencyTargetTest, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

// An availabilityTimeOffset of 0.6 s: each segment is asked for 0.6 s
// before it is complete (the origin serves it then), not after.
TEST_F(LiveReanchorTest, SegmentsAreAskedForAtTheirAvailabilityLessTheOffset) {
    LiveOrigin::Options options;
    options.availabilityTimeOffset = 0.6;
    LiveOrigin& origin = makeOrigin(options);
    playFor(3500);
    size_t paced = 0;
    for (const OriginRequest& r : origin.requestsFor("/e0/p0-")) {
        unsigned long epoch = 0, period = 0;
        unsigned long long number = 0;
        if (sscanf(r.path.c_str(), "/e%lu/p%lu-%llu.m4s", &epoch, &period, &number) != 3) continue;
        EXPECT_EQ(r.status, 200) << r.path << " at " << r.at;
        const double end = static_cast<double>(number);  // segment N ends N s after the start
        if (end < kLiveAtStart + 1.5) continue;  // those complete at the start come at once
        ++paced;
        EXPECT_GE(r.at, end - 0.6 - 0.01) << r.path;
        EXPECT_LT(r.at, end - 0.6 + 0.3) << r.path << ": not waiting for the end";
    }
    EXPECT_GE(paced, 2u);
    expectContinuous(video(), kFrameUs, 100, "video");
}

// The server clock comes from the origin's /time (an xs:dateTime to the
// millisecond, over loopback): it is known to a millisecond or two, so a
// segment asked for before its end (an availabilityTimeOffset) is asked
// for that long after its availability, not a fixed 50 ms later, and never
// before it (the origin refuses none). One asked for at its end keeps the
// 50 ms: the MPD refresh on the update grid is due at that moment too.
TEST_F(LiveReanchorTest, SegmentsAreAskedForAsSoonAsTheMeasuredClockAllows) {
    for (double offset : {0.0, 0.6}) {
        SCOPED_TRACE(offset);
        LiveOrigin::Options options;
        options.availabilityTimeOffset = offset;
        LiveOrigin& origin = makeOrigin(options);
        TestPlayer player;
        ASSERT_EQ(player.connect(origin.url()), OK);
        player.start(INT64_MAX);
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        player.disconnect();
        std::vector<double> lateness;
        for (const OriginRequest& r : origin.requestsFor("/e0/p0-")) {
            unsigned long epoch = 0, period = 0;
            unsigned long long number = 0;
            if (sscanf(r.path.c_str(), "/e%lu/p%lu-%llu.m4s", &epoch, &period, &number) != 3) continue;
            EXPECT_EQ(r.status, 200) << r.path << " at " << r.at;
            const double available = static_cast<double>(number) - offset;  // segment N ends N s in
            if (available < kLiveAtStart + 1.5) continue;  // those available at the start come at once
            lateness.push_back(r.at - available);
        }
        ASSERT_GE(lateness.size(), 2u);
        std::sort(lateness.begin(), lateness.end());
        if (offset > 0) {
            EXPECT_GE(lateness.front(), 0.0);
            // A fixed margin made every one 50 ms late at least.
            EXPECT_LT(lateness[lateness.size() / 2], 0.025) << "median lateness";
        } else {
            EXPECT_GE(lateness.front(), 0.049);
            EXPECT_LT(lateness[lateness.size() / 2], 0.3) << "median lateness";
        }
    }
}

// An origin that announces an availabilityTimeOffset of 1.5 s but serves
// each segment only once it is complete (404 before), as ffmpeg's DASH
// muxer does when it writes files. The first early request is retried
// for half a second, not until the segment's end (which would hold the
// session's looper, and with it every stream, a segment long); from then
// on segments are asked for at their ends, and each reaches the player
// as soon as it came.
TEST_F(LiveReanchorTest, AnOffsetTheOriginDoesNotKeepIsRefusedOnceThenSegmentsComeAtTheirEnds) {
    LiveOrigin::Options options;
    options.availabilityTimeOffset = 1.5;
    options.lateSecs = 1.5;
    LiveOrigin& origin = makeOrigin(options);
    // The origin's live time on the monotonic clock, for the units'
    // arrivals.
    const int64_t syncUs = ALooper::GetNowUs();
    const double syncLive = origin.liveSeconds();
    playFor(3500);
    const PlayedTrack& track = video();
    ASSERT_FALSE(track.units.empty());
    // A low-latency MPD without a target: the default of 3 s.
    EXPECT_EQ(track.units.front().timeUs, 3597000000);
    size_t paced = 0;
    for (const PlayedUnit& unit : track.units) {
        const double arrived = syncLive + (unit.arrivedUs - syncUs) / 1e6;
        // A unit of the segment ending at `end` can come once that segment
        // is served: at its end, or at the start for those complete then.
        const double end = std::floor(unit.timeUs / 1e6) + 1.0;
        paced += end > kLiveAtStart;
        EXPECT_LT(arrived - std::max(end, kLiveAtStart), 0.5)
                << "unit " << unit.timeUs << " of the segment ending at " << end << " came at " << arrived;
    }
    EXPECT_GE(paced, 25u) << "at least one segment fetched by its early request";
    std::set<std::string> refused;
    double firstRefusal = INFINITY, lastRefusal = -INFINITY;
    for (const OriginRequest& r : origin.requestsFor("/e0/p0-")) {
        unsigned long epoch = 0, period = 0;
        unsigned long long number = 0;
        if (sscanf(r.path.c_str(), "/e%lu/p%lu-%llu.m4s", &epoch, &period, &number) != 3) continue;
        const double end = static_cast<double>(number);  // segment N ends N s after the start
        if (r.status == 404) {
            refused.insert(r.path);
            firstRefusal = std::min(firstRefusal, r.at);
            lastRefusal = std::max(lastRefusal, r.at);
            EXPECT_LT(r.at, end) << r.path << ": only an early request is refused";
            continue;
        }
        EXPECT_EQ(r.status, 200) << r.path << " at " << r.at;
        if (end > kLiveAtStart) {
            EXPECT_GE(r.at, end - 0.01) << r.path << ": asked for at its end once the offset was refused";
            EXPECT_LT(r.at, end + 0.3) << r.path;
        }
    }
    EXPECT_EQ(refused.size(), 1u) << "one early request";
    EXPECT_LT(lastRefusal - firstRefusal, 0.7) << "its 404s are not retried until its end";
    expectContinuous(track, kFrameUs, 100, "video");
}

}  // namespace

namespace {

// The segment requests of one set ("/e0/p0-" video, "/e0/a0-" audio): the
// refused paths and, for those served, how long after the segment's end
// (negative: before it) the request came.
struct SetRequests {
    std::set<std::string> refused;
    std::vector<std::pair<std::string, double>> served;  // path, at - end
};

SetRequests setRequests(const LiveOrigin& origin, const char* prefix) {
    SetRequests out;
    for (const OriginRequest& r : origin.requestsFor(prefix)) {
        unsigned long long number = 0;
        if (sscanf(r.path.c_str() + strlen(prefix), "%llu.m4s", &number) != 1) continue;
        if (r.status == 404) {
            out.refused.insert(r.path);
        } else if (r.status == 200) {
            out.served.emplace_back(r.path, r.at - static_cast<double>(number));  // segment N ends N s in
        }
    }
    return out;
}

}  // namespace

// Audio and video from one origin that announces an availabilityTimeOffset
// of 1.5 s but serves each segment only once it is complete. One stream's
// early request finds that out (its 404s for half a second); the other,
// on the same origin, learns it from the first and never asks early: no
// request of it is refused, and each is made at its segment's end.
TEST_F(LiveReanchorTest, AnOriginsEarlyRefusalIsLearntOnceForEveryStream) {
    LiveOrigin::Options options;
    options.audio = true;
    options.availabilityTimeOffset = 1.5;
    options.lateSecs = 1.5;
    LiveOrigin& origin = makeOrigin(options);
    playFor(3500);
    ASSERT_FALSE(video().units.empty());
    ASSERT_FALSE(mPlayer.audio().units.empty());
    const SetRequests videoRequests = setRequests(origin, "/e0/p0-");
    const SetRequests audioRequests = setRequests(origin, "/e0/a0-");
    EXPECT_EQ(videoRequests.refused.size() + audioRequests.refused.size(), 1u)
            << "one early request, of one stream, refused";
    for (const SetRequests* set : {&videoRequests, &audioRequests}) {
        for (const auto& [path, sinceEnd] : set->served) {
            // Those complete at the start come at once; the others at their
            // ends, never early (which the origin would refuse).
            const double end = std::stod(path.substr(7));
            if (end <= kLiveAtStart + 0.5) continue;
            EXPECT_GE(sinceEnd, -0.01) << path;
            EXPECT_LT(sinceEnd, 0.3) << path;
        }
    }
    expectContinuous(video(), kFrameUs, 100, "video");
}

// A sliding SegmentTimeline whose refreshes land while a segment is being
// downloaded (each takes most of a second): every refresh numbers the
// segments anew (startNumber moves with the window), and the segment after
// the one in flight is still the next one played: no segment is lost, none
// comes twice.
TEST_F(LiveReanchorTest, ARefreshDuringADownloadLosesNoSegment) {
    LiveOrigin::Options options;
    options.timeline = true;
    options.videoBytesPerSecond = 12000;  // a 7.4 kB segment in 0.6 s
    makeOrigin(options);
    playFor(5000);
    ASSERT_GE(video().units.size(), 75u);
    expectContinuous(video(), kFrameUs, 100, "video");
    EXPECT_TRUE(lossMarkers(video()).empty());
}
