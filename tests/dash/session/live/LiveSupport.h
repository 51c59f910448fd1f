#pragma once
// What the live session tests share: the settings every one of them makes
// (no network: the SNTP default server is the test's or none), and the
// checks of a played stream's continuity.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "support/Settings.h"
#include "support/TestPlayer.h"

namespace dashtest {

// 2020-01-01T00:00:00Z: the origins' availability start.
constexpr double kAvailabilityStart = 1577836800.0;

// The system clock, UTC seconds.
inline double systemUtcNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The SNTP server setting ("" for none: the system clock stands in) and no
// MPD dump, for the life of the object.
class LiveSettings {
public:
    explicit LiveSettings(const std::string& sntpServer = "")
        : mSntp("media.dash.sntp-server", sntpServer), mDump("media.dash.mpd-dump-path", "") {}

private:
    ScopedSetting mSntp;
    ScopedSetting mDump;
};

// Unit times strictly increasing, no step larger than `maxStepUs` (one
// frame, with `toleranceUs` for rounding): no gap and no unit twice.
inline void expectContinuous(const PlayedTrack& track, int64_t maxStepUs, int64_t toleranceUs,
                             const char* what) {
    ASSERT_FALSE(track.units.empty()) << what;
    size_t bad = 0;
    for (size_t i = 1; i < track.units.size(); ++i) {
        const int64_t step = track.units[i].timeUs - track.units[i - 1].timeUs;
        if (step <= 0 || step > maxStepUs + toleranceUs) {
            if (++bad <= 5) {
                ADD_FAILURE() << what << ": unit " << i << " at " << track.units[i].timeUs << " us follows "
                              << track.units[i - 1].timeUs << " us";
            }
        }
    }
    EXPECT_EQ(bad, 0u) << what << ": steps that are gaps or repeats";
}

}  // namespace dashtest
