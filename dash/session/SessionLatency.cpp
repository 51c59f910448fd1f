// DASHLiveSession::Impl: the live latency report and its goal.
#define LOG_TAG "DASHLiveSession"
#include "dash/session/SessionImpl.h"

#include "foundation/ALog.h"

namespace android {

void DASHLiveSession::Impl::setLatencyGoal(const LatencyGoal& goal) {
    {
        std::lock_guard<std::mutex> lock(mLatencyLock);
        if (goal.targetUs == mLatencyGoal.targetUs && goal.minRate == mLatencyGoal.minRate &&
            goal.maxRate == mLatencyGoal.maxRate) {
            return;
        }
        mLatencyGoal = goal;
    }
    mDelivery.setLatencyTargetUs(goal.targetUs);
    ALOGI("live latency target %lld ms, playback rate %.3f to %.3f", static_cast<long long>(goal.targetUs / 1000),
          goal.minRate, goal.maxRate);
}

status_t DASHLiveSession::Impl::getLiveLatency(LiveLatency* out) const {
    if (out == nullptr) return BAD_VALUE;
    if (!mDelivery.isLive()) return mDelivery.durationUs() == 0 ? NO_INIT : INVALID_OPERATION;
    if (!mLive->started()) return NO_INIT;
    const int64_t lastUs = mDelivery.lastDeliveredUs();
    if (lastUs == INT64_MIN) return WOULD_BLOCK;
    LatencyGoal goal;
    {
        std::lock_guard<std::mutex> lock(mLatencyLock);
        goal = mLatencyGoal;
    }
    // Unit times count from the connection MPD's availability start (the
    // period's start included), the timeline the fetchers place on.
    out->latencyUs = serverTimeNowUs() - (mLive->availabilityStartUs() + lastUs);
    out->targetUs = goal.targetUs;
    out->playbackRate = recommendedRate(out->latencyUs, goal);
    return OK;
}

}  // namespace android
