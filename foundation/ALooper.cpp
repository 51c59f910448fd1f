#include "foundation/ALooper.h"

#include <pthread.h>

#include <chrono>
#include <vector>

#define LOG_TAG "ALooper"
#include "foundation/AHandler.h"
#include "foundation/ALog.h"
#include "foundation/AMessage.h"
#include "foundation/LooperRoster.h"

namespace android {

ALooper::ALooper() = default;

ALooper::~ALooper() {
    stop();
    LooperRoster::get().unregisterLooper(this);
}

void ALooper::setName(const char* name) {
    std::lock_guard<std::mutex> lock(mLock);
    mName = name ? name : "";
}

int64_t ALooper::GetNowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

status_t ALooper::start() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mRunning) return INVALID_OPERATION;
    if (mThread.joinable()) mThread.join();  // ended by a stop from its own thread
    mRunning = true;
    mStopRequested = false;
    mThread = std::thread([this] { loop(); });
    mThreadId = mThread.get_id();
    // pthread names are limited to 15 characters.
    pthread_setname_np(mThread.native_handle(), mName.substr(0, 15).c_str());
    return OK;
}

status_t ALooper::stop() {
    std::thread thread;
    std::multimap<int64_t, sp<AMessage>> dropped;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (!mRunning) return INVALID_OPERATION;
        mRunning = false;
        mStopRequested = true;
        dropped.swap(mEventQueue);
        mQueueChanged.notify_all();
        if (std::this_thread::get_id() != mThreadId) thread = std::move(mThread);
    }
    if (thread.joinable()) thread.join();
    for (auto& entry : dropped) entry.second->abandonReply(NAME_NOT_FOUND);
    return OK;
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
    std::lock_guard<std::mutex> lock(mLock);
    return std::this_thread::get_id() == mThreadId;
}

void ALooper::post(const sp<AMessage>& msg, int64_t delayUs) {
    int64_t whenUs = GetNowUs() + (delayUs > 0 ? delayUs : 0);
    std::lock_guard<std::mutex> lock(mLock);
    // upper_bound placement keeps posting order among equal due times.
    auto it = mEventQueue.emplace_hint(mEventQueue.upper_bound(whenUs), whenUs, msg);
    if (it == mEventQueue.begin()) mQueueChanged.notify_one();
}

void ALooper::loop() {
    std::unique_lock<std::mutex> lock(mLock);
    while (!mStopRequested) {
        if (mEventQueue.empty()) {
            mQueueChanged.wait(lock);
            continue;
        }
        auto first = mEventQueue.begin();
        int64_t nowUs = GetNowUs();
        if (first->first > nowUs) {
            mQueueChanged.wait_for(lock, std::chrono::microseconds(first->first - nowUs));
            continue;
        }
        sp<AMessage> msg = std::move(first->second);
        mEventQueue.erase(first);
        lock.unlock();
        deliver(msg);
        msg.clear();  // release outside the lock
        lock.lock();
    }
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
