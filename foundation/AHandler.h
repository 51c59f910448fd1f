#pragma once
// Base of every message-driven component. onMessageReceived runs on the
// thread of the looper the handler is registered on, one message at a time,
// so state touched only from there needs no lock.
//
// A handler that schedules by time reads the clock its delays are counted
// on: looper()->nowUs(), or ALooper::GetNowUs() when its looper keeps the
// process-wide clock. A test may step that clock (LooperClock.h, LooperPump.h).
#include <cstdint>
#include <mutex>

#include "foundation/RefBase.h"

namespace android {

class ALooper;
class AMessage;

class AHandler : public RefBase {
public:
    AHandler() = default;

    // 0 while not registered.
    int32_t id() const;
    // The looper this handler is registered on, or null.
    sp<ALooper> looper() const;

protected:
    virtual void onMessageReceived(const sp<AMessage>& msg) = 0;

private:
    friend class ALooper;
    void setID(int32_t id, const wp<ALooper>& looper);
    void deliverMessage(const sp<AMessage>& msg) { onMessageReceived(msg); }

    mutable std::mutex mLock;
    int32_t mID = 0;
    wp<ALooper> mLooper;
};

}  // namespace android
