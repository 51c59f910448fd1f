#include "foundation/LooperPump.h"

#include <algorithm>

#define LOG_TAG "LooperPump"
#include "foundation/ALog.h"

namespace android {

LooperPump::LooperPump(std::shared_ptr<SteppedClock> clock, std::vector<sp<ALooper>> loopers,
                       int64_t patienceUs)
    : mClock(std::move(clock)), mLoopers(std::move(loopers)), mPatienceUs(patienceUs) {
    CHECK(mClock != nullptr);
    for (const sp<ALooper>& looper : mLoopers) {
        CHECK(looper != nullptr);
        looper->setClock(mClock);
    }
}

uint64_t LooperPump::handledSoFar() const {
    uint64_t total = 0;
    for (const sp<ALooper>& looper : mLoopers) total += looper->handledCount();
    return total;
}

bool LooperPump::settleOnce() {
    for (const sp<ALooper>& looper : mLoopers) {
        // A looper that is not running refuses to be waited for while it
        // has due messages: those are run here instead.
        if (looper->runDueMessages() == OK) continue;
        if (!looper->waitUntilIdle(mPatienceUs)) {
            ALOGW("looper '%s' still busy after %lld us", looper->getName().c_str(),
                  static_cast<long long>(mPatienceUs));
            return false;
        }
    }
    return true;
}

bool LooperPump::pumpUntilIdle() {
    // Settled when a whole pass finds every looper idle and none of them
    // handled anything meanwhile: a handler of one looper may have posted
    // to a looper the pass had already found idle.
    for (;;) {
        uint64_t before = handledSoFar();
        if (!settleOnce()) return false;
        if (handledSoFar() == before) return true;
    }
}

bool LooperPump::earliestDueUs(int64_t* whenUs) const {
    bool any = false;
    for (const sp<ALooper>& looper : mLoopers) {
        int64_t dueUs = 0;
        if (!looper->nextDueUs(&dueUs)) continue;
        *whenUs = any ? std::min(*whenUs, dueUs) : dueUs;
        any = true;
    }
    return any;
}

bool LooperPump::advanceAndSettle(int64_t us) {
    const int64_t startUs = mClock->nowUs();
    if (us < 0 || us > INT64_MAX - startUs) return false;
    const int64_t endUs = startUs + us;
    if (!pumpUntilIdle()) return false;
    int64_t dueUs = 0;
    while (earliestDueUs(&dueUs) && dueUs <= endUs) {
        // Settled, so every queued message is due later than now.
        if (!mClock->advanceTo(std::max(dueUs, mClock->nowUs())) || !pumpUntilIdle()) return false;
    }
    mClock->advanceTo(endUs);
    return pumpUntilIdle();
}

}  // namespace android
