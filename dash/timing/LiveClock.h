#pragma once
// LiveClock: the server's clock of a live presentation as the session and
// its fetchers read it, on the monotonic clock, kept in step with later
// measurements without jumps.
//
// The first measurement sets it at once (nothing has been placed on it
// yet). A later one is not applied at once: the segment grid, the latency
// and the fetchers' pacing are all read from this clock, and a step would
// make a fetcher skip segments (a step forward) or wait for segments it
// has (a step back). Instead the difference is slewed: the clock runs at
// most `maxSlewRate` faster or slower than real time until it has caught
// up, so it never goes back and never skips more than that fraction of the
// time that passes.
//
// Times are microseconds: monotonic (ALooper::GetNowUs) in, Unix server
// time out. Every member takes the monotonic time now, so a test steps the
// clock by hand.
//
// Threads: any thread; a mutex guards the state (no other lock is taken
// under it).
#include <cstdint>
#include <mutex>

namespace android {

class LiveClock {
public:
    // Half a second per second: a 2 s correction takes 4 s, a 30 s one a
    // minute, and playback never sees media time run backwards.
    static constexpr double kDefaultMaxSlewRate = 0.5;

    explicit LiveClock(double maxSlewRate = kDefaultMaxSlewRate);

    // The first measurement: at monotonic `nowUs` the server's time was
    // `serverUs`. Also a restart (a new connection): applied at once.
    void set(int64_t nowUs, int64_t serverUs);
    // A later measurement: the clock slews toward it. Before set() it sets.
    void adjust(int64_t nowUs, int64_t serverUs);

    bool isSet() const;
    // The server's time (Unix µs) at monotonic `nowUs`; 0 before set().
    int64_t serverTimeUs(int64_t nowUs) const;
    // What is still to be slewed at `nowUs` (positive: the clock is behind
    // the last measurement).
    int64_t pendingCorrectionUs(int64_t nowUs) const;
    // Measurements taken (set and adjust).
    int32_t measurements() const;

private:
    int64_t serverTimeLocked(int64_t nowUs) const;
    int64_t slewedLocked(int64_t nowUs) const;

    const double mMaxSlewRate;
    mutable std::mutex mLock;
    bool mSet = false;
    // At monotonic mAnchorUs the clock read mAnchorServerUs, and
    // mCorrectionUs was still to be slewed from then on.
    int64_t mAnchorUs = 0;
    int64_t mAnchorServerUs = 0;
    int64_t mCorrectionUs = 0;
    int32_t mMeasurements = 0;
};

}  // namespace android
