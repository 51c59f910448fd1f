#pragma once
// A thread that delivers posted messages to registered handlers.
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
// Lifecycle: messages posted before start() wait for it. stop() discards
// undelivered messages, and posts made after it are refused (until the next
// start()); every sender waiting for a reply to a message that will not be
// delivered is released with an error (see AMessage). A looper may be
// stopped or released on any thread, its own included: a handler may drop
// the last reference to its looper while it handles a message.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "foundation/Errors.h"
#include "foundation/RefBase.h"

namespace android {

class AHandler;
class AMessage;

class ALooper : public RefBase {
public:
    typedef int32_t handler_id;

    ALooper();

    // Names the thread; takes effect at the next start().
    void setName(const char* name);
    const std::string& getName() const { return mName; }

    // Starts the delivery thread. INVALID_OPERATION when already running.
    status_t start();
    // Stops the loop and, called from another thread, waits for the message
    // being handled and joins the thread. Called from the looper's own
    // thread it returns at once and the loop ends when the current message
    // returns. INVALID_OPERATION when the looper was not running (an
    // earlier stop from its own thread is still joined).
    status_t stop();

    // Registers `handler` on this looper; returns its id (> 0).
    handler_id registerHandler(const sp<AHandler>& handler);
    void unregisterHandler(handler_id id);

    // Monotonic clock in microseconds.
    static int64_t GetNowUs();

    // True on this looper's own thread while its loop runs.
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
    static void deliver(const sp<AMessage>& msg);

    std::string mName = "ALooper";
    const std::shared_ptr<Queue> mQueue;
    // The delivery thread; guarded by the queue's lock.
    std::thread mThread;
};

}  // namespace android
