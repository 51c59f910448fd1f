#pragma once
// A thread that delivers posted messages to registered handlers.
//
// Ordering guarantees:
//  - a post never runs the handler synchronously, not even with no delay;
//  - a message is delivered no earlier than its delay;
//  - messages due at the same time are delivered in posting order, so equal
//    delays keep posting order and a longer delay never comes earlier than a
//    shorter one posted at the same time.
// stop() discards undelivered messages; senders waiting for a reply to one
// of them are released with NAME_NOT_FOUND.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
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

    void setName(const char* name);
    const std::string& getName() const { return mName; }

    // Starts the delivery thread. Starting a running looper is an error.
    status_t start();
    // Stops and joins the thread (or, called from the looper thread itself,
    // lets it end after the current message).
    status_t stop();

    // Registers `handler` on this looper; returns its id (> 0).
    handler_id registerHandler(const sp<AHandler>& handler);
    void unregisterHandler(handler_id id);

    // Monotonic clock in microseconds.
    static int64_t GetNowUs();

    // True on this looper's own thread.
    bool isCurrentThread() const;

private:
    friend class AMessage;
    ~ALooper() override;

    void post(const sp<AMessage>& msg, int64_t delayUs);
    void loop();
    void deliver(const sp<AMessage>& msg);

    std::string mName = "ALooper";
    mutable std::mutex mLock;
    std::condition_variable mQueueChanged;
    // Keyed by due time; multimap keeps insertion order among equal keys.
    std::multimap<int64_t, sp<AMessage>> mEventQueue;
    std::thread mThread;
    std::thread::id mThreadId;
    bool mRunning = false;
    bool mStopRequested = false;
};

}  // namespace android
