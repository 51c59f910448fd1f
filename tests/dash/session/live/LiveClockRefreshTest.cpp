// The server clock kept in step while a live presentation plays: an
// origin whose clock is 30 s ahead of the system's, corrected between two
// MPD refreshes. The session measures it again on the refresh (the
// interval set to every refresh), slews to it at a bounded rate instead of
// jumping, and plays on without a gap.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "support/LiveOrigin.h"
#include "tests/dash/session/live/LiveSupport.h"

using namespace android;
using namespace dashtest;

namespace {

constexpr int64_t kFrameUs = 40000;

struct ClockCase {
    const char* name;
    double shiftSecs;  // the origin's clock correction while playing
};

class LiveClockRefreshTest : public ::testing::TestWithParam<ClockCase> {};

// The session's live edge against the origin's, sampled every 100 ms.
struct EdgeSample {
    double atSecs;      // steady clock since the start of sampling
    double sessionSecs; // the session's live edge (its server clock)
    double originSecs;  // the origin's own
};

TEST_P(LiveClockRefreshTest, ACorrectionBetweenRefreshesIsSlewedNotStepped) {
    const ClockCase& c = GetParam();
    LiveSettings settings;
    ScopedSetting everyRefresh("media.dash.live.clock-interval-ms", "0");
    const double originNow = systemUtcNow() + 30.0;
    LiveOrigin origin(LiveOrigin::Options(), originNow - 3600.05, originNow);
    ASSERT_TRUE(origin.ok());
    TestPlayer player;
    ASSERT_EQ(player.connect(origin.url()), OK);
    player.start();

    const auto start = std::chrono::steady_clock::now();
    auto sample = [&] {
        DASHLiveSession::Stats stats;
        player.session()->getStats(&stats);
        return EdgeSample{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                          stats.liveEdgeUs / 1e6, origin.liveSeconds()};
    };
    std::vector<EdgeSample> samples;
    auto sampleFor = [&](double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            samples.push_back(sample());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
    sampleFor(1.5);
    // Measured at connection: 30 s ahead of the system clock, as the origin.
    ASSERT_FALSE(samples.empty());
    EXPECT_NEAR(samples.back().sessionSecs, samples.back().originSecs, 0.2) << c.name;
    const size_t beforeShift = samples.size();
    origin.shiftClock(c.shiftSecs);
    // At 0.5 s per second a correction of S takes 2·S, after the next
    // refresh (1 s) and its measurement.
    sampleFor(2.0 * std::abs(c.shiftSecs) + 2.5);
    player.disconnect();

    for (size_t i = beforeShift + 1; i < samples.size(); ++i) {
        const double dt = samples[i].atSecs - samples[i - 1].atSecs;
        const double advance = samples[i].sessionSecs - samples[i - 1].sessionSecs;
        // Never back, never a jump: within half and one and a half times
        // the time that passed (and the sampling's own jitter).
        EXPECT_GE(advance, 0.5 * dt - 0.02) << c.name << " at " << samples[i].atSecs;
        EXPECT_LE(advance, 1.5 * dt + 0.02) << c.name << " at " << samples[i].atSecs;
    }
    const EdgeSample& last = samples.back();
    EXPECT_NEAR(last.sessionSecs, last.originSecs, 0.2) << c.name << ": the session's clock caught up";
    // Right after the correction the session was still on its old clock.
    const EdgeSample& first = samples[beforeShift];
    EXPECT_NEAR(first.originSecs - first.sessionSecs, c.shiftSecs, 0.3) << c.name;
    expectContinuous(player.video(), kFrameUs, 100, c.name);
}

const ClockCase kClockCases[] = {
        {"Forward2s", 2.0},
        {"Back1_5s", -1.5},
};

INSTANTIATE_TEST_SUITE_P(Shifts, LiveClockRefreshTest, ::testing::ValuesIn(kClockCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
