// The live server clock's slewing, stepped by hand: a correction is
// applied at the bounded rate, the clock never goes back and never skips.
#include <gtest/gtest.h>

#include "dash/timing/LiveClock.h"

namespace android {
namespace {

constexpr int64_t kS = 1000000;
constexpr int64_t kBase = 1700000000LL * kS;  // the server's time at the first measurement

TEST(LiveClockTest, FirstMeasurementIsTakenAtOnce) {
    LiveClock clock;
    EXPECT_FALSE(clock.isSet());
    EXPECT_EQ(clock.serverTimeUs(5 * kS), 0);
    clock.set(10 * kS, kBase);
    EXPECT_TRUE(clock.isSet());
    EXPECT_EQ(clock.serverTimeUs(10 * kS), kBase);
    EXPECT_EQ(clock.serverTimeUs(13 * kS), kBase + 3 * kS);
    // adjust() before any set() sets too.
    LiveClock other;
    other.adjust(0, kBase);
    EXPECT_EQ(other.serverTimeUs(kS), kBase + kS);
}

// A correction of `correctionUs` measured 30 s after the first measurement:
// the clock's reading over the next seconds, at rate 0.5.
TEST(LiveClockTest, CorrectionsAreSlewedAtTheBoundedRate) {
    struct Case {
        const char* name;
        int64_t correctionUs;
    } cases[] = {
            {"two seconds ahead", 2 * kS},
            {"two seconds behind", -2 * kS},
            {"thirty seconds ahead", 30 * kS},
            {"a few milliseconds", 3000},
    };
    for (const Case& c : cases) {
        LiveClock clock(0.5);
        clock.set(0, kBase);
        const int64_t at = 30 * kS;
        clock.adjust(at, kBase + at + c.correctionUs);
        // Continuous at the moment of the measurement.
        EXPECT_EQ(clock.serverTimeUs(at), kBase + at) << c.name;
        int64_t previous = clock.serverTimeUs(at);
        const int64_t magnitude = c.correctionUs < 0 ? -c.correctionUs : c.correctionUs;
        for (int64_t step = 100000; step <= 2 * magnitude + kS; step += 100000) {
            const int64_t now = at + step;
            const int64_t reading = clock.serverTimeUs(now);
            const int64_t advance = reading - previous;
            // Never back, never more than 1.5 × the time passed.
            EXPECT_GE(advance, 50000) << c.name << " at +" << step;
            EXPECT_LE(advance, 150000) << c.name << " at +" << step;
            previous = reading;
        }
        const int64_t end = at + 2 * magnitude + kS;
        EXPECT_EQ(clock.serverTimeUs(end), kBase + end + c.correctionUs) << c.name;
        EXPECT_EQ(clock.pendingCorrectionUs(end), 0) << c.name;
    }
}

TEST(LiveClockTest, AMeasurementDuringASlewStartsFromWhereTheClockIs) {
    LiveClock clock(0.5);
    clock.set(0, kBase);
    clock.adjust(10 * kS, kBase + 10 * kS + 4 * kS);  // 4 s ahead
    // Two seconds later half of it (1 s) is applied.
    EXPECT_EQ(clock.pendingCorrectionUs(12 * kS), 3 * kS);
    EXPECT_EQ(clock.serverTimeUs(12 * kS), kBase + 13 * kS);
    // The server went back: it is now only 1 s ahead of the first clock.
    clock.adjust(12 * kS, kBase + 12 * kS + kS);
    EXPECT_EQ(clock.serverTimeUs(12 * kS), kBase + 13 * kS);
    EXPECT_EQ(clock.pendingCorrectionUs(12 * kS), 0);
    // A reader whose time was taken before the measurement does not see a
    // step back either.
    EXPECT_EQ(clock.serverTimeUs(11 * kS), kBase + 12 * kS);
    EXPECT_EQ(clock.measurements(), 3);
}

TEST(LiveClockTest, RateIsBounded) {
    // Nonsense rates fall back to the default; large ones are capped so
    // the clock always runs forward.
    for (double rate : {0.0, -1.0, 5.0}) {
        LiveClock clock(rate);
        clock.set(0, kBase);
        clock.adjust(kS, kBase + kS - 100 * kS);
        EXPECT_GT(clock.serverTimeUs(2 * kS), clock.serverTimeUs(kS)) << rate;
    }
}

}  // namespace
}  // namespace android
