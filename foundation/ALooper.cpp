#include "foundation/ALooper.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>

#define LOG_TAG "ALooper"
#include "foundation/AHandler.h"
#include "foundation/ALog.h"
#include "foundation/AMessage.h"
#include "foundation/LooperClock.h"
#include "foundation/LooperRoster.h"
#include "foundation/WorkerPool.h"

namespace android {

namespace {

// Longest single wait of the loop: a due time far away (a saturated delay)
// would overflow the clock arithmetic of a timed wait.
constexpr int64_t kMaxWaitUs = 60LL * 1000 * 1000;

// Messages a looper on a worker pool delivers before it lets the pool's
// other work go first (it queues itself again at the back).
constexpr size_t kPoolBatch = 16;

constexpr int64_t kNoWakeUs = std::numeric_limits<int64_t>::max();

using EventQueue = std::multimap<int64_t, sp<AMessage>>;

}  // namespace

struct ALooper::Queue : ClockWatcher, std::enable_shared_from_this<ALooper::Queue> {
    enum class Phase { kIdle, kRunning, kStopped };

    std::mutex lock;
    std::condition_variable changed;
    // Keyed by due time; multimap keeps insertion order among equal keys.
    EventQueue events;
    Phase phase = Phase::kIdle;
    // Generation of the current loop thread: a thread whose generation is
    // no longer current ends, also when a restart came before it noticed
    // the stop.
    uint64_t run = 0;
    // Id of the running loop's thread (or of the thread pumping the
    // looper); reset when that loop ends, so that a later thread reusing
    // the id is not taken for the looper.
    std::thread::id threadId;
    // The looper's own clock; null: the process-wide one.
    std::shared_ptr<const LooperClock> clock;

    // On a worker pool (null: on a thread of its own): the pool of the
    // current run; whether a delivery task is queued or running for it;
    // how many delivery tasks are running (one of an earlier run may still
    // finish its last message); the steady time of the wake-up queued for
    // the first delayed message (kNoWakeUs: none).
    std::shared_ptr<WorkerPool> pool;
    bool scheduled = false;
    int drainers = 0;
    int64_t wakeUs = kNoWakeUs;

    // For the pump calls: whether a message is being handled, how many
    // were, and who waits for the looper to be idle.
    bool delivering = false;
    bool pumping = false;
    uint64_t handled = 0;
    int idleWaiters = 0;
    std::condition_variable idle;

    // The clock to read; with `lock` held, and only until it is released
    // (setClock may replace it then).
    const LooperClock& currentClock() const { return clock != nullptr ? *clock : LooperClock::process(); }

    // No message being handled and none due; with `lock` held.
    bool isIdle() const {
        return !delivering && (events.empty() || events.begin()->first > currentClock().nowUs());
    }

    // With `lock` held: wakes those waiting for idleness to look again.
    void noteMaybeIdle() {
        if (idleWaiters > 0) idle.notify_all();
    }

    void onClockStepped() override {
        std::lock_guard<std::mutex> guard(lock);
        changed.notify_all();
        scheduleLocked();
    }

    // On a pool, with `lock` held: makes sure the first message will be
    // delivered when due - a delivery task now, a wake-up at its due time
    // on a running clock, a watch on a stepped one. Does nothing on a
    // looper of its own thread, or while a delivery task is on its way
    // (it looks again when it ends).
    void scheduleLocked();
    // A delivery task on the pool: up to kPoolBatch due messages of run
    // `forRun`, one at a time.
    static void drain(const std::shared_ptr<Queue>& queue, uint64_t forRun);
    // The queue whose delivery task runs on this thread, if any.
    static thread_local const Queue* tDraining;
};

thread_local const ALooper::Queue* ALooper::Queue::tDraining = nullptr;

void ALooper::Queue::scheduleLocked() {
    if (pool == nullptr || phase != Phase::kRunning || scheduled || events.empty()) return;
    const LooperClock& now = currentClock();
    if (now.isStepped()) now.watch(shared_from_this());  // before reading, as in loop()
    int64_t leftUs = events.begin()->first - now.nowUs();
    std::shared_ptr<Queue> self = shared_from_this();
    uint64_t forRun = run;
    if (leftUs <= 0) {
        scheduled = pool->post([self, forRun] { drain(self, forRun); });
        return;
    }
    // A stepped clock's step wakes us (onClockStepped).
    if (now.isStepped()) return;
    int64_t whenUs = WorkerPool::nowUs() + std::min(leftUs, kMaxWaitUs);
    if (whenUs >= wakeUs) return;  // an earlier wake-up looks again then
    wakeUs = whenUs;
    pool->postAt(whenUs, [self, forRun, whenUs] {
        std::lock_guard<std::mutex> guard(self->lock);
        if (self->run != forRun) return;
        if (self->wakeUs == whenUs) self->wakeUs = kNoWakeUs;
        self->scheduleLocked();
    });
}

void ALooper::Queue::drain(const std::shared_ptr<Queue>& queue, uint64_t forRun) {
    std::unique_lock<std::mutex> lock(queue->lock);
    if (queue->run != forRun) return;  // a task of a run that was stopped
    ++queue->drainers;
    queue->threadId = std::this_thread::get_id();
    const Queue* outer = tDraining;
    tDraining = queue.get();
    for (size_t count = 0; count < kPoolBatch; ++count) {
        // A waiter delivering one of our messages (helpDeliverOne) goes first.
        queue->changed.wait(lock, [&] { return !queue->delivering || queue->run != forRun; });
        if (queue->phase != Phase::kRunning || queue->run != forRun || queue->events.empty() ||
            queue->events.begin()->first > queue->currentClock().nowUs()) {
            break;
        }
        auto first = queue->events.begin();
        sp<AMessage> msg = std::move(first->second);
        queue->events.erase(first);
        queue->delivering = true;
        queue->threadId = std::this_thread::get_id();  // a waiter's delivery may have reset it
        lock.unlock();
        ALooper::deliver(msg);
        msg.clear();  // release outside the lock
        lock.lock();
        queue->delivering = false;
        ++queue->handled;
        queue->noteMaybeIdle();
    }
    tDraining = outer;
    --queue->drainers;
    if (queue->threadId == std::this_thread::get_id()) queue->threadId = std::thread::id();
    if (queue->run == forRun) {
        queue->scheduled = false;
        queue->scheduleLocked();
    }
    queue->changed.notify_all();  // a stop waiting for the message in progress
    queue->noteMaybeIdle();
}

ALooper::ALooper() : mQueue(std::make_shared<Queue>()) {}

ALooper::~ALooper() {
    stop();
    std::thread thread;
    EventQueue dropped;
    {
        std::lock_guard<std::mutex> lock(mQueue->lock);
        thread = std::move(mThread);
        dropped.swap(mQueue->events);  // posted to a looper that never ran
    }
    if (thread.joinable()) {
        // Released on its own thread (by a handler during a message): the
        // loop only holds the shared queue and ends when that message
        // returns.
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
    for (auto& entry : dropped) entry.second->abandonReply(NAME_NOT_FOUND);
    LooperRoster::get().unregisterLooper(this);
}

bool ALooper::onWorkerPool() const {
    std::lock_guard<std::mutex> lock(mQueue->lock);
    return mQueue->pool != nullptr && mQueue->phase == Queue::Phase::kRunning;
}

bool ALooper::helpDeliverOne() {
    std::shared_ptr<Queue> queue = mQueue;
    std::unique_lock<std::mutex> lock(queue->lock);
    if (queue->pool == nullptr || queue->phase != Queue::Phase::kRunning || queue->delivering ||
        queue->events.empty() || queue->events.begin()->first > queue->currentClock().nowUs()) {
        return false;
    }
    auto first = queue->events.begin();
    sp<AMessage> msg = std::move(first->second);
    queue->events.erase(first);
    queue->delivering = true;
    ++queue->drainers;  // stop() waits for it as for a delivery task
    queue->threadId = std::this_thread::get_id();
    const Queue* outer = Queue::tDraining;
    Queue::tDraining = queue.get();
    lock.unlock();
    ALooper::deliver(msg);
    msg.clear();  // release outside the lock
    lock.lock();
    Queue::tDraining = outer;
    queue->delivering = false;
    --queue->drainers;
    // A delivery task sets it again before its next message.
    queue->threadId = std::thread::id();
    ++queue->handled;
    queue->changed.notify_all();
    queue->noteMaybeIdle();
    return true;
}

void ALooper::setName(const char* name) {
    std::lock_guard<std::mutex> lock(mQueue->lock);
    mName = name ? name : "";
}

int64_t ALooper::GetNowUs() {
    return LooperClock::process().nowUs();
}

void ALooper::setClock(std::shared_ptr<const LooperClock> clock) {
    std::lock_guard<std::mutex> lock(mQueue->lock);
    mQueue->clock = std::move(clock);
    // The loop's wait was worked out on the old clock.
    mQueue->changed.notify_all();
    mQueue->scheduleLocked();
    mQueue->noteMaybeIdle();
}

void ALooper::setWorkerPool(std::shared_ptr<WorkerPool> pool) {
    std::lock_guard<std::mutex> lock(mQueue->lock);
    mPool = std::move(pool);
}

int64_t ALooper::nowUs() const {
    std::lock_guard<std::mutex> lock(mQueue->lock);
    return mQueue->currentClock().nowUs();
}

status_t ALooper::start() {
    std::thread previous;
    {
        std::lock_guard<std::mutex> lock(mQueue->lock);
        if (mQueue->phase == Queue::Phase::kRunning || mQueue->pumping) return INVALID_OPERATION;
        previous = std::move(mThread);  // ended by a stop from its own thread
        mQueue->phase = Queue::Phase::kRunning;
        uint64_t run = ++mQueue->run;
        mQueue->pool = mPool;
        mQueue->scheduled = false;
        mQueue->wakeUs = kNoWakeUs;
        if (mPool != nullptr) {
            mQueue->scheduleLocked();
        } else {
            mThread = std::thread([queue = mQueue, run] { loop(queue, run); });
            mQueue->threadId = mThread.get_id();
            // pthread names are limited to 15 characters.
            pthread_setname_np(mThread.native_handle(), mName.substr(0, 15).c_str());
        }
    }
    if (previous.joinable()) {
        // Restarted from the old thread's last message: it ends by itself.
        if (previous.get_id() == std::this_thread::get_id()) {
            previous.detach();
        } else {
            previous.join();
        }
    }
    return OK;
}

status_t ALooper::stop() {
    std::thread thread;
    EventQueue dropped;
    status_t result = OK;
    {
        std::lock_guard<std::mutex> lock(mQueue->lock);
        if (mQueue->phase != Queue::Phase::kRunning) {
            result = INVALID_OPERATION;
        } else {
            mQueue->phase = Queue::Phase::kStopped;
            dropped.swap(mQueue->events);
            mQueue->changed.notify_all();
            mQueue->noteMaybeIdle();
        }
        // The own thread cannot join itself; it is joined by the next
        // start, stop or the destructor on another thread.
        if (mThread.get_id() != std::this_thread::get_id()) thread = std::move(mThread);
    }
    // Senders of discarded messages need not wait for the current one.
    for (auto& entry : dropped) entry.second->abandonReply(NAME_NOT_FOUND);
    if (Queue::tDraining != mQueue.get()) {
        // On a pool: the message in progress is waited for, as a thread's
        // join would (unless this is its own delivery task).
        std::unique_lock<std::mutex> lock(mQueue->lock);
        mQueue->changed.wait(lock, [this] { return mQueue->drainers == 0; });
    }
    if (thread.joinable()) thread.join();
    return result;
}

ALooper::handler_id ALooper::registerHandler(const sp<AHandler>& handler) {
    if (handler == nullptr) return 0;
    CHECK_EQ(handler->id(), 0);  // a handler lives on one looper at a time
    int32_t id = LooperRoster::get().registerHandler(wp<ALooper>(this), this, handler);
    handler->setID(id, this);
    return id;
}

void ALooper::unregisterHandler(handler_id id) {
    sp<AHandler> handler = LooperRoster::get().handlerFor(id);
    LooperRoster::get().unregisterHandler(id);
    if (handler != nullptr) handler->setID(0, wp<ALooper>());
}

bool ALooper::isCurrentThread() const {
    std::lock_guard<std::mutex> lock(mQueue->lock);
    return std::this_thread::get_id() == mQueue->threadId;
}

status_t ALooper::post(const sp<AMessage>& msg, int64_t delayUs) {
    std::lock_guard<std::mutex> lock(mQueue->lock);
    if (mQueue->phase == Queue::Phase::kStopped) return INVALID_OPERATION;
    // Read under the lock: the clock is the queue's until setClock.
    int64_t nowUs = mQueue->currentClock().nowUs();
    delayUs = delayUs > 0 ? delayUs : 0;
    int64_t whenUs = delayUs > std::numeric_limits<int64_t>::max() - nowUs
                             ? std::numeric_limits<int64_t>::max()
                             : nowUs + delayUs;
    // upper_bound placement keeps posting order among equal due times.
    auto& events = mQueue->events;
    auto it = events.emplace_hint(events.upper_bound(whenUs), whenUs, msg);
    if (it == events.begin()) {
        mQueue->changed.notify_one();
        mQueue->scheduleLocked();
    }
    return OK;
}

// Runs on the delivery thread. Touches only the shared queue, never the
// looper object, which may be gone by the time a message returns.
void ALooper::loop(const std::shared_ptr<Queue>& queue, uint64_t run) {
    std::unique_lock<std::mutex> lock(queue->lock);
    while (queue->phase == Queue::Phase::kRunning && queue->run == run) {
        if (queue->events.empty()) {
            queue->changed.wait(lock);
            continue;
        }
        auto first = queue->events.begin();
        const LooperClock& clock = queue->currentClock();
        // Watched before it is read: a step after the reading then wakes
        // the wait below, and one before the watch is seen by the reading.
        if (clock.isStepped()) clock.watch(queue);
        int64_t nowUs = clock.nowUs();
        if (first->first > nowUs) {
            wait(queue, lock, clock, first->first - nowUs);
            continue;
        }
        sp<AMessage> msg = std::move(first->second);
        queue->events.erase(first);
        queue->delivering = true;
        lock.unlock();
        deliver(msg);
        msg.clear();  // release outside the lock
        lock.lock();
        queue->delivering = false;
        ++queue->handled;
        queue->noteMaybeIdle();
    }
    if (queue->threadId == std::this_thread::get_id()) queue->threadId = std::thread::id();
    queue->noteMaybeIdle();
}

// Waits for the first message to fall due `leftUs` from now, or for a post,
// a stop, a new clock or, on a stepped clock, a step.
void ALooper::wait(const std::shared_ptr<Queue>& queue, std::unique_lock<std::mutex>& lock,
                   const LooperClock& clock, int64_t leftUs) {
    // A stepped clock's time does not pass by itself: only a step (which
    // wakes us, see loop) brings the message closer.
    if (clock.isStepped()) leftUs = kMaxWaitUs;
    queue->changed.wait_for(lock, std::chrono::microseconds(std::min(leftUs, kMaxWaitUs)));
}

status_t ALooper::runDueMessages(size_t* handled) {
    size_t count = 0;
    std::unique_lock<std::mutex> lock(mQueue->lock);
    if (mQueue->phase == Queue::Phase::kRunning || mQueue->pumping) return INVALID_OPERATION;
    mQueue->pumping = true;
    mQueue->threadId = std::this_thread::get_id();
    while (!mQueue->events.empty() &&
           mQueue->events.begin()->first <= mQueue->currentClock().nowUs()) {
        auto first = mQueue->events.begin();
        sp<AMessage> msg = std::move(first->second);
        mQueue->events.erase(first);
        mQueue->delivering = true;
        lock.unlock();
        deliver(msg);
        msg.clear();
        lock.lock();
        mQueue->delivering = false;
        ++mQueue->handled;
        ++count;
    }
    mQueue->pumping = false;
    mQueue->threadId = std::thread::id();
    mQueue->noteMaybeIdle();
    if (handled != nullptr) *handled = count;
    return OK;
}

bool ALooper::waitUntilIdle(int64_t patienceUs) {
    std::unique_lock<std::mutex> lock(mQueue->lock);
    // Its own thread would wait for itself.
    if (mQueue->threadId == std::this_thread::get_id()) return false;
    if (mQueue->phase != Queue::Phase::kRunning && !mQueue->pumping) return mQueue->isIdle();
    ++mQueue->idleWaiters;
    // Patience is real time: the looper's clock may be one that stands still.
    patienceUs = std::min(std::max<int64_t>(patienceUs, 0), kMaxWaitUs);
    bool idle = mQueue->idle.wait_for(lock, std::chrono::microseconds(patienceUs),
                                      [this] { return mQueue->isIdle(); });
    --mQueue->idleWaiters;
    return idle;
}

bool ALooper::nextDueUs(int64_t* whenUs) const {
    std::lock_guard<std::mutex> lock(mQueue->lock);
    if (mQueue->events.empty()) return false;
    if (whenUs != nullptr) *whenUs = mQueue->events.begin()->first;
    return true;
}

uint64_t ALooper::handledCount() const {
    std::lock_guard<std::mutex> lock(mQueue->lock);
    return mQueue->handled;
}

void ALooper::deliver(const sp<AMessage>& msg) {
    sp<AHandler> handler = LooperRoster::get().handlerFor(msg->target());
    if (handler == nullptr) {
        ALOGW("dropping message '%s' for unregistered handler %d",
              FourCCToString(msg->what()).c_str(), msg->target());
        msg->abandonReply(NAME_NOT_FOUND);
        return;
    }
    handler->deliverMessage(msg);
}

}  // namespace android
