// Timed events of a live presentation, against the in-process live origin
// (1 s segments of video, playback from about 2 s behind the live edge):
// an event that a refreshed MPD adds reaches the player, once, however many
// refreshes list it and the ones before it; the MPD's own event scheme
// ('urn:mpeg:dash:event:2012', inband) makes the session refresh the MPD at
// once instead of at the next update, and reaches the player too.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/LiveOrigin.h"
#include "support/TestPlayer.h"
#include "tests/dash/session/live/LiveSupport.h"

using namespace android;
using namespace dashtest;

namespace {

// The origin's clock at the start, seconds since the availability start:
// playback starts with the segment of 3598 s.
constexpr double kLiveAtStart = 3600.05;

std::string textOf(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

class LiveEventTest : public ::testing::Test {
protected:
    LiveOrigin& makeOrigin(const LiveOrigin::Options& options) {
        mOrigin = std::make_unique<LiveOrigin>(options, kAvailabilityStart, kAvailabilityStart + kLiveAtStart);
        return *mOrigin;
    }
    // Waits until `count` events were announced; false after `timeoutMs`.
    bool waitForAnnounced(size_t count, int64_t timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (mPlayer.announcedEvents().size() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    LiveSettings mSettings;
    // The origin outlives the player (whose idle connections would keep its
    // server waiting).
    std::unique_ptr<LiveOrigin> mOrigin;
    TestPlayer mPlayer;
};

TEST_F(LiveEventTest, ARefreshAddsAnEventAndRepeatsNone) {
    LiveOrigin& origin = makeOrigin(LiveOrigin::Options());
    ASSERT_TRUE(origin.ok());
    LiveOrigin::TimedEvent first{"urn:dashstream:test:schedule", "live", 1, 3599.5, 1.0, "first"};
    origin.addMpdEvent(first);
    ASSERT_EQ(mPlayer.connect(origin.url()), OK);
    mPlayer.start(5000000);
    ASSERT_TRUE(waitForAnnounced(1, 5000));
    // A second event, a second ahead of the live edge: the next refresh
    // brings it, and every later one lists both.
    LiveOrigin::TimedEvent second{"urn:dashstream:test:schedule", "live", 2, origin.liveSeconds() + 1.0, -1,
                                  "second & <last>"};
    origin.addMpdEvent(second);
    ASSERT_TRUE(mPlayer.waitForEnd(20000));
    DASHLiveSession::Stats stats;
    mPlayer.session()->getStats(&stats);
    mPlayer.disconnect();

    EXPECT_GE(stats.manifestRefreshes, 3) << "several refreshes list the events";
    EXPECT_GE(stats.manifestUpdates, 1);
    EXPECT_EQ(mPlayer.announcedEvents().size(), 2u);
    const std::vector<PlayedEvent>& played = mPlayer.events();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].event.id, 1u);
    EXPECT_EQ(played[0].event.timeUs, 3599500000);
    EXPECT_EQ(played[0].event.durationUs, 1000000);
    EXPECT_EQ(textOf(played[0].event.data), "first");
    EXPECT_EQ(played[1].event.id, 2u);
    EXPECT_EQ(played[1].event.timeUs, std::llround(second.timeSecs * 1000) * 1000);
    EXPECT_EQ(played[1].event.durationUs, -1);
    EXPECT_EQ(textOf(played[1].event.data), "second & <last>");
    for (const PlayedEvent& p : played) {
        EXPECT_EQ(p.event.schemeIdUri, "urn:dashstream:test:schedule");
        EXPECT_EQ(p.event.value, "live");
        EXPECT_LT(p.latestUnitUs, p.event.timeUs) << "before the units at its time";
    }
}

struct RefreshCase {
    const char* name;
    bool declared;  // the video set declares the scheme
};

const RefreshCase kRefreshCases[] = {
    {"Declared", true},
    // Not declared: not for the player, and no refresh either.
    {"NotDeclared", false},
};

class LiveMpdEventTest : public LiveEventTest, public ::testing::WithParamInterface<RefreshCase> {};

// The MPD is refreshed every 30 s on the grid counted from the
// availability start (next at 3630 s); the segment of 3599 s carries the
// MPD's own event.
TEST_P(LiveMpdEventTest, TheMpdEventRefreshesTheMpdAtOnce) {
    const RefreshCase& c = GetParam();
    LiveOrigin::Options options;
    options.minimumUpdatePeriod = "PT30S";
    if (c.declared) options.inbandEventStreams = {{"urn:mpeg:dash:event:2012", ""}};
    LiveOrigin& origin = makeOrigin(options);
    ASSERT_TRUE(origin.ok());
    // Segment number 1 + k starts k seconds after the availability start.
    origin.addInbandEvent(3600, {"urn:mpeg:dash:event:2012", "1", 7, 3599.2, 0, ""});
    ASSERT_EQ(mPlayer.connect(origin.url()), OK);
    mPlayer.start(3000000);
    ASSERT_TRUE(mPlayer.waitForEnd(20000));
    DASHLiveSession::Stats stats;
    mPlayer.session()->getStats(&stats);
    mPlayer.disconnect();

    const std::vector<PlayedEvent>& played = mPlayer.events();
    if (!c.declared) {
        EXPECT_TRUE(played.empty());
        EXPECT_EQ(stats.manifestRefreshes, 0);
        return;
    }
    EXPECT_EQ(stats.manifestRefreshes, 1) << "one refresh, at once";
    EXPECT_EQ(origin.requestsFor("/live.mpd").size(), 2u);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].event.schemeIdUri, "urn:mpeg:dash:event:2012");
    EXPECT_EQ(played[0].event.value, "1");
    EXPECT_EQ(played[0].event.id, 7u);
    EXPECT_EQ(played[0].event.timeUs, 3599200000);
    EXPECT_EQ(played[0].event.durationUs, 0);
    EXPECT_LT(played[0].latestUnitUs, played[0].event.timeUs);
}

INSTANTIATE_TEST_SUITE_P(Events, LiveMpdEventTest, ::testing::ValuesIn(kRefreshCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
