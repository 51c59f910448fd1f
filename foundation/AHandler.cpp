/*
 * Keeps a handler's registration under one lock: the looper writes id and weak looper reference
 * together, and looper() yields null once that looper is gone.
 */
#include "foundation/AHandler.h"

#include "foundation/ALooper.h"

namespace android {

int32_t AHandler::id() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mID;
}

sp<ALooper> AHandler::looper() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mLooper.promote();
}

void AHandler::setID(int32_t id, const wp<ALooper>& looper) {
    std::lock_guard<std::mutex> lock(mLock);
    mID = id;
    mLooper = looper;
}

}  // namespace android
