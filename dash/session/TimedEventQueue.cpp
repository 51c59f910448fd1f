// Holds timed events in order of start time until playback reaches them. add records an event's
// key in mKnown, which turns repeats away, and queues it in mPending; takeDue hands out the
// earliest due event and files its key by end time, so that old keys can be forgotten. seek moves
// the floor and the reached position, and drops what lies before the target. mLock guards this
// shared state.
#define LOG_TAG "DASHLiveSession"
#include "dash/session/TimedEventQueue.h"

#include <algorithm>
#include <climits>

#include "foundation/ALog.h"

namespace android {

namespace {

// Saturates, since signed overflow is undefined: INT64_MAX - 5 plus 10 gives INT64_MAX.
int64_t addClamped(int64_t a, int64_t b) {
    if (b > 0 && a > INT64_MAX - b) return INT64_MAX;
    if (b < 0 && a < INT64_MIN - b) return INT64_MIN;
    return a + b;
}

}  // namespace

// A negative duration counts as zero, so an event never ends before it starts.
int64_t TimedEventQueue::endOf(const TimedEvent& event) {
    return addClamped(event.timeUs, std::max<int64_t>(event.durationUs, 0));
}

bool TimedEventQueue::add(const TimedEvent& event) {
    std::lock_guard<std::mutex> lock(mLock);
    const Key key = keyOf(event);
    if (mKnown.count(key) != 0) return false;
    if (event.timeUs < mFloorUs) {
        ALOGD("event %s id %u at %lld us lies before the seek target %lld us: not delivered",
              event.schemeIdUri.c_str(), event.id, static_cast<long long>(event.timeUs),
              static_cast<long long>(mFloorUs));
        return false;
    }
    const int64_t end = endOf(event);
    // Tests the end, not the start: a long event still running is accepted. The horizon matches
    // forgetOldLocked's, so an event forgotten for age is not let in again unless a seek moves the
    // position back.
    if (mReachedUs != INT64_MIN && end < addClamped(mReachedUs, -kForgetBehindUs)) {
        ALOGD("event %s id %u ended at %lld us, long before playback: not delivered", event.schemeIdUri.c_str(),
              event.id, static_cast<long long>(end));
        return false;
    }
    mKnown.emplace(key, end);
    mPending.emplace(event.timeUs, event);
    return true;
}

// Gives one event per call. Once `ended` is set, events beyond the reached position come out too.
bool TimedEventQueue::takeDue(int64_t reachedUs, bool ended, TimedEvent* out) {
    std::lock_guard<std::mutex> lock(mLock);
    // Between seeks the position only rises; a lower report is ignored.
    mReachedUs = std::max(mReachedUs, reachedUs);
    if (mPending.empty()) return false;
    auto first = mPending.begin();
    if (!ended && (mReachedUs == INT64_MIN || first->first > mReachedUs)) return false;
    *out = std::move(first->second);
    mPending.erase(first);
    mDeliveredByEnd.emplace(endOf(*out), keyOf(*out));
    forgetOldLocked();
    return true;
}

void TimedEventQueue::forgetOldLocked() {
    const int64_t horizon = mReachedUs == INT64_MIN ? INT64_MIN : addClamped(mReachedUs, -kForgetBehindUs);
    // Keys of delivered events go, earliest end first, when past the horizon or while too many are
    // known. Pending events keep theirs, even above kMaxRemembered.
    while (!mDeliveredByEnd.empty() &&
           (mDeliveredByEnd.begin()->first < horizon || mKnown.size() > kMaxRemembered)) {
        mKnown.erase(mDeliveredByEnd.begin()->second);
        mDeliveredByEnd.erase(mDeliveredByEnd.begin());
    }
}

bool TimedEventQueue::pendingAtOrBefore(int64_t timeUs) const {
    std::lock_guard<std::mutex> lock(mLock);
    return !mPending.empty() && mPending.begin()->first <= timeUs;
}

void TimedEventQueue::seek(int64_t targetUs) {
    std::lock_guard<std::mutex> lock(mLock);
    mFloorUs = targetUs;
    // Assigned outright, as a seek may go backwards. Delivered keys stay known, so those events
    // are not repeated.
    mReachedUs = targetUs;
    for (auto it = mPending.begin(); it != mPending.end() && it->first < targetUs;) {
        // Never handed out: forgotten, so that a seek back before it gives
        // it after all.
        mKnown.erase(keyOf(it->second));
        it = mPending.erase(it);
    }
}

size_t TimedEventQueue::pendingCount() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mPending.size();
}

size_t TimedEventQueue::rememberedCount() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mKnown.size();
}

}  // namespace android
