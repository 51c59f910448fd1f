/*
 * Keeps running totals over a bounded queue of transfers, so an estimate costs one division. Both
 * totals must change together with the queue, which is why they are touched only under mLock.
 */
#include "foundation/datasource/BandwidthEstimator.h"

#include <algorithm>
#include <limits>

namespace android {

void BandwidthEstimator::addSample(int64_t bytes, int64_t durationUs) {
    if (bytes <= 0) return;
    durationUs = std::max<int64_t>(durationUs, 1);
    std::lock_guard<std::mutex> lock(mLock);
    mSamples.push_back({bytes, durationUs});
    mTotalBytes += bytes;
    mTotalUs += durationUs;
    // The oldest sample is taken out of the totals before it leaves the queue; the 33rd sample
    // pushes out the first.
    while (mSamples.size() > kMaxSamples) {
        mTotalBytes -= mSamples.front().bytes;
        mTotalUs -= mSamples.front().durationUs;
        mSamples.pop_front();
    }
}

bool BandwidthEstimator::estimate(int32_t* bps) const {
    std::lock_guard<std::mutex> lock(mLock);
    if (mSamples.empty() || mTotalUs <= 0) return false;
    // bytes * 8e6 / us in double: the product would overflow int64 for large
    // windows.
    double rate = static_cast<double>(mTotalBytes) * 8e6 / static_cast<double>(mTotalUs);
    // For example, 1,000,000 bytes in 500,000 us give 16,000,000 bit/s. The cap prevents an
    // out-of-range cast to int32_t, which would be undefined.
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    *bps = static_cast<int32_t>(std::min(rate, kMax));
    return true;
}

void BandwidthEstimator::reset() {
    std::lock_guard<std::mutex> lock(mLock);
    mSamples.clear();
    mTotalBytes = 0;
    mTotalUs = 0;
}

}  // namespace android
