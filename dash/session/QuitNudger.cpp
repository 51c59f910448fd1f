#include "dash/session/QuitNudger.h"

#include <chrono>

namespace android {

QuitNudger::QuitNudger(std::function<bool()> nudge, int64_t periodUs)
    : mNudge(std::move(nudge)), mPeriodUs(periodUs) {
    mThread = std::thread([this] { run(); });
}

QuitNudger::~QuitNudger() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        mStop = true;
    }
    mCondition.notify_all();
    mThread.join();
}

void QuitNudger::run() {
    std::unique_lock<std::mutex> lock(mLock);
    for (;;) {
        if (mCondition.wait_for(lock, std::chrono::microseconds(mPeriodUs), [this] { return mStop; })) {
            return;
        }
        lock.unlock();
        bool again = mNudge();
        lock.lock();
        if (!again) return;
    }
}

}  // namespace android
