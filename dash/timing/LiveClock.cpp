#include "dash/timing/LiveClock.h"

#include <algorithm>
#include <cmath>

namespace android {

LiveClock::LiveClock(double maxSlewRate)
    : mMaxSlewRate(maxSlewRate > 0 && std::isfinite(maxSlewRate) ? std::min(maxSlewRate, 0.9) : kDefaultMaxSlewRate) {}

void LiveClock::set(int64_t nowUs, int64_t serverUs) {
    std::lock_guard<std::mutex> lock(mLock);
    mSet = true;
    mAnchorUs = nowUs;
    mAnchorServerUs = serverUs;
    mCorrectionUs = 0;
    ++mMeasurements;
}

void LiveClock::adjust(int64_t nowUs, int64_t serverUs) {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mSet) {
        mSet = true;
        mAnchorUs = nowUs;
        mAnchorServerUs = serverUs;
        mCorrectionUs = 0;
        ++mMeasurements;
        return;
    }
    // Re-anchored where the clock reads now, so that it stays continuous.
    const int64_t current = serverTimeLocked(nowUs);
    mAnchorUs = nowUs;
    mAnchorServerUs = current;
    mCorrectionUs = serverUs - current;
    ++mMeasurements;
}

bool LiveClock::isSet() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mSet;
}

int64_t LiveClock::serverTimeUs(int64_t nowUs) const {
    std::lock_guard<std::mutex> lock(mLock);
    return mSet ? serverTimeLocked(nowUs) : 0;
}

int64_t LiveClock::pendingCorrectionUs(int64_t nowUs) const {
    std::lock_guard<std::mutex> lock(mLock);
    return mSet ? mCorrectionUs - slewedLocked(nowUs) : 0;
}

int32_t LiveClock::measurements() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mMeasurements;
}

// The part of the correction applied by `nowUs`: at most the slew rate
// times the time since the anchor. A monotonic time before the anchor (a
// reader that took its time before the last adjust) counts as the anchor.
int64_t LiveClock::slewedLocked(int64_t nowUs) const {
    const int64_t elapsed = std::max<int64_t>(nowUs - mAnchorUs, 0);
    const double limit = static_cast<double>(elapsed) * mMaxSlewRate;
    const double correction = static_cast<double>(mCorrectionUs);
    return static_cast<int64_t>(std::clamp(correction, -limit, limit));
}

int64_t LiveClock::serverTimeLocked(int64_t nowUs) const {
    return mAnchorServerUs + (nowUs - mAnchorUs) + slewedLocked(nowUs);
}

}  // namespace android
