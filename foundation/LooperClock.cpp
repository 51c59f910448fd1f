#include "foundation/LooperClock.h"

#include <chrono>
#include <limits>

#define LOG_TAG "LooperClock"
#include "foundation/ALog.h"

namespace android {

namespace {

class MonotonicClock final : public LooperClock {
public:
    constexpr MonotonicClock() = default;
    int64_t nowUs() const override {
        using namespace std::chrono;
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

// Constant-initialized, so that a reading during another file's static
// initialization finds it ready, and never destroyed (a union leaves its
// member alone): the worker pool's threads and loopers may read it while
// the statics are destroyed at exit.
union MonotonicHolder {
    constexpr MonotonicHolder() : clock() {}
    ~MonotonicHolder() {}
    MonotonicClock clock;
};
MonotonicHolder gMonotonic;

}  // namespace

std::atomic<const LooperClock*> LooperClock::sProcess{&gMonotonic.clock};

const LooperClock& LooperClock::monotonic() {
    return gMonotonic.clock;
}

void SteppedClock::watch(const std::shared_ptr<ClockWatcher>& watcher) const {
    if (watcher == nullptr) return;
    std::lock_guard<std::mutex> lock(mLock);
    for (auto it = mWatchers.begin(); it != mWatchers.end();) {
        std::shared_ptr<ClockWatcher> known = it->lock();
        if (known == watcher) return;
        // Forget watchers that are gone while passing by.
        it = known == nullptr ? mWatchers.erase(it) : it + 1;
    }
    mWatchers.push_back(watcher);
}

bool SteppedClock::advance(int64_t us) {
    if (us < 0) return false;
    int64_t now = mNowUs.load(std::memory_order_acquire);
    do {
        if (us > std::numeric_limits<int64_t>::max() - now) return false;
    } while (!mNowUs.compare_exchange_weak(now, now + us, std::memory_order_acq_rel));
    wakeWatchers();
    return true;
}

bool SteppedClock::advanceTo(int64_t whenUs) {
    int64_t now = mNowUs.load(std::memory_order_acquire);
    do {
        if (whenUs < now) return false;
    } while (!mNowUs.compare_exchange_weak(now, whenUs, std::memory_order_acq_rel));
    wakeWatchers();
    return true;
}

void SteppedClock::wakeWatchers() const {
    std::vector<std::shared_ptr<ClockWatcher>> live;
    {
        std::lock_guard<std::mutex> lock(mLock);
        for (const auto& weak : mWatchers) {
            if (auto watcher = weak.lock()) live.push_back(std::move(watcher));
        }
    }
    // Outside our lock: a watcher takes its own lock, which it may hold
    // while it calls watch().
    for (const auto& watcher : live) watcher->onClockStepped();
}

ScopedProcessClock::ScopedProcessClock(std::shared_ptr<const LooperClock> clock)
    : mClock(std::move(clock)), mPrevious(LooperClock::sProcess.load(std::memory_order_acquire)) {
    CHECK(mClock != nullptr);
    LooperClock::sProcess.store(mClock.get(), std::memory_order_release);
}

ScopedProcessClock::~ScopedProcessClock() {
    LooperClock::sProcess.store(mPrevious, std::memory_order_release);
}

}  // namespace android
