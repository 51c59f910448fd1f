#include "foundation/WorkerPool.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#define LOG_TAG "WorkerPool"
#include "foundation/ALog.h"
#include "foundation/Properties.h"

namespace android {

namespace {

// Longest single wait of an idle thread: a due time far away would
// overflow the clock arithmetic of a timed wait.
constexpr int64_t kMaxWaitUs = 60LL * 1000 * 1000;

std::mutex gSharedLock;
// Set once, never released: loopers and engines held by other statics may
// still post to it while the process ends.
WorkerPool* gShared = nullptr;
std::shared_ptr<WorkerPool>* gSharedRef = nullptr;
size_t gSharedThreads = 0;  // 0: by the setting or the machine

size_t machineThreads() {
    unsigned hardware = std::thread::hardware_concurrency();
    return std::max<size_t>(hardware, 2);
}

size_t sharedSizeLocked() {
    if (gShared != nullptr) return gShared->threadCount();
    if (gSharedThreads != 0) return gSharedThreads;
    int64_t configured = getDecimalProperty("media.foundation.worker-threads", 0, 1,
                                            static_cast<int64_t>(WorkerPool::kMaxThreads));
    return configured > 0 ? static_cast<size_t>(configured) : machineThreads();
}

}  // namespace

struct WorkerPool::State {
    std::mutex lock;
    std::condition_variable changed;
    bool stopping = false;
    // From exit() on: the threads take no task and stay where they wait,
    // so that what they hold in thread-local storage stays theirs (a
    // thread ending while the process ends would race its own clean-up).
    bool frozen = false;
    std::deque<std::function<void()>> ready;
    // Keyed by due time; equal times keep posting order.
    std::multimap<int64_t, std::function<void()>> timed;
    // The pool whose thread this is, if any.
    static thread_local const State* tCurrent;
};

thread_local const WorkerPool::State* WorkerPool::State::tCurrent = nullptr;

int64_t WorkerPool::nowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

WorkerPool::WorkerPool(size_t threads, const std::string& name) : mState(std::make_shared<State>()) {
    threads = std::min(std::max<size_t>(threads, 1), kMaxThreads);
    mThreads.reserve(threads);
    for (size_t i = 0; i < threads; ++i) {
        mThreads.emplace_back([state = mState] { run(state); });
        // pthread names are limited to 15 characters.
        std::string threadName = (name + "-" + std::to_string(i)).substr(0, 15);
        pthread_setname_np(mThreads.back().native_handle(), threadName.c_str());
    }
}

WorkerPool::~WorkerPool() {
    std::deque<std::function<void()>> ready;
    std::multimap<int64_t, std::function<void()>> timed;
    {
        std::lock_guard<std::mutex> lock(mState->lock);
        mState->stopping = true;
        ready.swap(mState->ready);
        timed.swap(mState->timed);
        mState->changed.notify_all();
    }
    for (std::thread& thread : mThreads) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();  // our own task: the thread ends when it returns
        } else {
            thread.join();
        }
    }
    // The closures are released here, outside the lock: releasing one may
    // post again (refused now).
}

bool WorkerPool::post(std::function<void()> task) {
    if (!task) return false;
    std::lock_guard<std::mutex> lock(mState->lock);
    if (mState->stopping) return false;
    mState->ready.push_back(std::move(task));
    mState->changed.notify_one();
    return true;
}

bool WorkerPool::postAt(int64_t whenUs, std::function<void()> task) {
    if (!task) return false;
    std::lock_guard<std::mutex> lock(mState->lock);
    if (mState->stopping) return false;
    auto& timed = mState->timed;
    auto it = timed.emplace_hint(timed.upper_bound(whenUs), whenUs, std::move(task));
    // Only a new first due time changes how long the idle threads wait.
    if (it == timed.begin()) mState->changed.notify_one();
    return true;
}

bool WorkerPool::isPoolThread() const {
    return State::tCurrent == mState.get();
}

bool WorkerPool::onAnyPoolThread() {
    return State::tCurrent != nullptr;
}

// Touches only the shared state, never the pool object, which may be gone
// by the time a task returns.
void WorkerPool::run(const std::shared_ptr<State>& state) {
    State::tCurrent = state.get();
    std::unique_lock<std::mutex> lock(state->lock);
    while (!state->stopping) {
        if (state->frozen) {
            state->changed.wait(lock);
            continue;
        }
        // Due timed tasks join the ready ones in due order.
        int64_t nowUs = WorkerPool::nowUs();
        auto& timed = state->timed;
        while (!timed.empty() && timed.begin()->first <= nowUs) {
            state->ready.push_back(std::move(timed.begin()->second));
            timed.erase(timed.begin());
        }
        if (state->ready.empty()) {
            int64_t waitUs = timed.empty() ? kMaxWaitUs : std::min(timed.begin()->first - nowUs, kMaxWaitUs);
            state->changed.wait_for(lock, std::chrono::microseconds(waitUs));
            continue;
        }
        std::function<void()> task = std::move(state->ready.front());
        state->ready.pop_front();
        // Another thread takes the next one meanwhile.
        if (!state->ready.empty()) state->changed.notify_one();
        lock.unlock();
        task();
        task = nullptr;  // released outside the lock
        lock.lock();
    }
    State::tCurrent = nullptr;
}

std::shared_ptr<WorkerPool> WorkerPool::shared() {
    std::lock_guard<std::mutex> lock(gSharedLock);
    if (gSharedRef == nullptr) {
        size_t threads = sharedSizeLocked();
        gSharedRef = new std::shared_ptr<WorkerPool>(std::make_shared<WorkerPool>(threads, "pool"));
        gShared = gSharedRef->get();
        std::atexit(endSharedAtExit);
        ALOGV("process worker pool: %zu threads", threads);
    }
    return *gSharedRef;
}

// The statics of the process are destroyed after this: a task started then
// could meet one destroyed. The pool takes no task from here on (one in
// progress finishes); its threads are not waited for, nor ended.
void WorkerPool::endSharedAtExit() {
    WorkerPool* pool = nullptr;
    {
        std::lock_guard<std::mutex> lock(gSharedLock);
        pool = gShared;
    }
    if (pool == nullptr) return;
    std::lock_guard<std::mutex> lock(pool->mState->lock);
    pool->mState->frozen = true;
}

status_t WorkerPool::setSharedThreadCount(size_t threads) {
    std::lock_guard<std::mutex> lock(gSharedLock);
    if (gShared != nullptr) return INVALID_OPERATION;
    gSharedThreads = std::min(threads, kMaxThreads);
    return OK;
}

size_t WorkerPool::sharedThreadCount() {
    std::lock_guard<std::mutex> lock(gSharedLock);
    return sharedSizeLocked();
}

}  // namespace android
