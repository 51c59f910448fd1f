#pragma once
// Delivers posted messages to registered handlers, one at a time and in
// order: on a thread of its own (the default), or as a serial queue on a
// worker pool (setWorkerPool), where a thousand loopers share the pool's
// few threads. Both deliver with the same guarantees below.
//
// Ordering guarantees:
//  - a post never runs the handler synchronously, not even with no delay;
//  - a message is delivered no earlier than its delay;
//  - messages due at the same time are delivered in posting order, so equal
//    delays keep posting order and a longer delay never comes earlier than a
//    shorter one posted at the same time.
// Delays are clamped at 0 below, and due times saturate at the end of the
// clock: a delay too large to add to "now" means "never, in practice".
//
// Time: delays are counted on the looper's clock (see LooperClock.h): the
// process-wide clock unless setClock() gave it one of its own. On a
// SteppedClock a delayed message is delivered only once the clock has been
// stepped to its due time; each step wakes the loop.
//
// Tests drive a looper without sleeping through the pump calls below (or
// LooperPump, which steps a clock and settles several loopers): a looper
// that was never started runs its due messages on the calling thread
// (runDueMessages); a started one can be waited for until it is idle, no
// message being handled and none due (waitUntilIdle).
//
// On a worker pool: the looper takes a pool thread while it has due
// messages (up to a small batch, then it queues again behind the pool's
// other work) and none otherwise; a delayed message costs a timed task on
// the pool, a stepped clock's step wakes the looper as it would its
// thread. isCurrentThread() is true on the pool thread delivering its
// message. Its handlers must not block waiting for another looper or task
// of the same pool (see WorkerPool.h); the caller picks which loopers go
// on a pool by that rule.
//
// Lifecycle: messages posted before start() wait for it. stop() discards
// undelivered messages, and posts made after it are refused (until the next
// start()); every sender waiting for a reply to a message that will not be
// delivered is released with an error (see AMessage). A looper may be
// stopped or released on any thread, its own included: a handler may drop
// the last reference to its looper while it handles a message.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/Errors.h"
#include "foundation/RefBase.h"

namespace android {

class AHandler;
class AMessage;
class LooperClock;  // foundation/LooperClock.h
class WorkerPool;   // foundation/WorkerPool.h

class ALooper : public RefBase {
public:
    typedef int32_t handler_id;

    ALooper();

    // Names the thread; takes effect at the next start().
    void setName(const char* name);
    const std::string& getName() const { return mName; }

    // From the next start() on, delivers on `pool` instead of a thread of
    // its own; null goes back to its own thread. Any thread.
    void setWorkerPool(std::shared_ptr<WorkerPool> pool);
    // True while it delivers on a worker pool.
    bool onWorkerPool() const;

    // For a pool thread that waits for this looper's work (a reply to a
    // message, a parser finishing what it was fed): delivers the looper's
    // first due message on the calling thread, when the looper runs on a
    // pool and no other thread is delivering one of its messages, with the
    // same guarantees as its own delivery (one message at a time, in
    // order; isCurrentThread() true meanwhile; stop() waits for it). The
    // wait then never holds the pool thread the awaited work needs. False
    // when it delivered nothing.
    bool helpDeliverOne();

    // Starts the delivery thread (or the delivery on the pool).
    // INVALID_OPERATION when already running.
    status_t start();
    // Stops the loop and, called from another thread, waits for the message
    // being handled and joins the thread. Called from the looper's own
    // thread it returns at once and the loop ends when the current message
    // returns. INVALID_OPERATION when the looper was not running (an
    // earlier stop from its own thread is still joined). On a pool the
    // same: another thread's stop waits for the message in progress.
    status_t stop();

    // Registers `handler` on this looper; returns its id (> 0).
    handler_id registerHandler(const sp<AHandler>& handler);
    void unregisterHandler(handler_id id);

    // The process-wide clock in microseconds (LooperClock::process()): the
    // machine's steady clock unless a test installed another.
    static int64_t GetNowUs();

    // Counts this looper's delays on `clock` from now on; null goes back to
    // the process-wide clock. Any thread; messages already queued keep
    // their due times.
    void setClock(std::shared_ptr<const LooperClock> clock);
    // The time on this looper's clock.
    int64_t nowUs() const;

    // ---- Pump calls, for tests ----
    // Delivers, on the calling thread, every message due on a looper that
    // is not running, including those the handlers post meanwhile that are
    // due, until none is due; the handlers see isCurrentThread() true.
    // `handled` (optional) gets the number delivered. INVALID_OPERATION
    // while the looper runs on its own thread (and start() is refused while
    // the pump delivers). A handler that keeps posting itself without delay
    // keeps this call going.
    status_t runDueMessages(size_t* handled = nullptr);
    // Waits until the running looper is idle: no message being handled and
    // none due on its clock. False when `patienceUs` of real time passed
    // first (a handler waiting for something outside), when called on the
    // looper's own thread, or when the looper is not running and has a due
    // message (runDueMessages delivers those).
    bool waitUntilIdle(int64_t patienceUs);
    // The due time of the first queued message; false when none is queued.
    bool nextDueUs(int64_t* whenUs) const;
    // Messages delivered since construction (by the loop or the pump).
    uint64_t handledCount() const;

    // True on this looper's own thread while its loop runs, and on the
    // thread of runDueMessages while it delivers.
    bool isCurrentThread() const;

private:
    friend class AMessage;
    // The queue and its lock, shared with the delivery thread, so that the
    // thread may outlive the looper object when the looper is released on
    // its own thread.
    struct Queue;

    ~ALooper() override;

    // OK, or INVALID_OPERATION (message not queued) once the looper stopped.
    status_t post(const sp<AMessage>& msg, int64_t delayUs);
    static void loop(const std::shared_ptr<Queue>& queue, uint64_t run);
    static void wait(const std::shared_ptr<Queue>& queue, std::unique_lock<std::mutex>& lock,
                     const LooperClock& clock, int64_t leftUs);
    static void deliver(const sp<AMessage>& msg);

    std::string mName = "ALooper";
    const std::shared_ptr<Queue> mQueue;
    // The delivery thread, and the pool of the next start(); guarded by the
    // queue's lock.
    std::thread mThread;
    std::shared_ptr<WorkerPool> mPool;
};

}  // namespace android
