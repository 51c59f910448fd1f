#pragma once
// Transfer-rate estimate over the most recent reads: total bytes over total
// time of the last kMaxSamples measurements. Thread-safe.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace android {

class BandwidthEstimator {
public:
    static constexpr size_t kMaxSamples = 32;

    // One transfer of `bytes` that took `durationUs` (clamped to >= 1 us).
    void addSample(int64_t bytes, int64_t durationUs);

    // Bits per second, clamped to INT32_MAX. False before the first sample.
    bool estimate(int32_t* bps) const;

    void reset();

private:
    struct Sample {
        int64_t bytes;
        int64_t durationUs;
    };
    mutable std::mutex mLock;
    std::deque<Sample> mSamples;
    int64_t mTotalBytes = 0;
    int64_t mTotalUs = 0;
};

}  // namespace android
