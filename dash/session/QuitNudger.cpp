#include "dash/session/QuitNudger.h"

#include <condition_variable>
#include <mutex>

#include "foundation/WorkerPool.h"

namespace android {

struct QuitNudger::State {
    std::mutex lock;
    std::condition_variable idle;
    bool stopped = false;
    bool nudging = false;
    // Cleared by the destructor, so that what it holds is released there.
    std::function<bool()> nudge;
    int64_t periodUs = 0;
    std::shared_ptr<WorkerPool> pool;

    // Queues the next tick one period from now.
    void arm(const std::shared_ptr<State>& self) {
        pool->postAt(WorkerPool::nowUs() + periodUs, [self] { tick(self); });
    }
};

QuitNudger::QuitNudger(std::function<bool()> nudge, int64_t periodUs) : mState(std::make_shared<State>()) {
    mState->nudge = std::move(nudge);
    mState->periodUs = periodUs;
    mState->pool = WorkerPool::shared();
    mState->arm(mState);
}

QuitNudger::~QuitNudger() {
    std::function<bool()> nudge;
    {
        std::unique_lock<std::mutex> lock(mState->lock);
        mState->stopped = true;
        mState->idle.wait(lock, [this] { return !mState->nudging; });
        nudge.swap(mState->nudge);
    }
}

void QuitNudger::tick(const std::shared_ptr<State>& state) {
    {
        std::lock_guard<std::mutex> lock(state->lock);
        if (state->stopped) return;
        state->nudging = true;
    }
    // Not under the lock: the destructor waits for it, not for the lock.
    const bool again = state->nudge();
    std::lock_guard<std::mutex> lock(state->lock);
    state->nudging = false;
    state->idle.notify_all();
    if (again && !state->stopped) state->arm(state);
}

}  // namespace android
