/*
 * Hands out handler ids and resolves them back to live objects, under one mutex. The entries hold
 * weak references, so registration keeps nothing alive, and a lookup returns null both for an
 * unknown id and for a target already destroyed.
 */
#include "foundation/LooperRoster.h"

#include "foundation/AHandler.h"
#include "foundation/ALooper.h"

namespace android {

LooperRoster& LooperRoster::get() {
    static LooperRoster* roster = new LooperRoster;  // never destroyed: loopers may outlive statics
    return *roster;
}

int32_t LooperRoster::registerHandler(const wp<ALooper>& looper, const ALooper* looperKey,
                                      const sp<AHandler>& handler) {
    std::lock_guard<std::mutex> lock(mLock);
    int32_t id = mNextId++;
    if (mNextId <= 0) mNextId = 1;
    mEntries[id] = Entry{looper, handler, looperKey};
    return id;
}

void LooperRoster::unregisterHandler(int32_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    mEntries.erase(id);
}

void LooperRoster::unregisterLooper(const ALooper* looper) {
    std::lock_guard<std::mutex> lock(mLock);
    for (auto it = mEntries.begin(); it != mEntries.end();) {
        // looperKey is compared by address and not dereferenced, so this works even while the
        // looper is being destroyed, when promote() would fail. erase() returns the next valid
        // iterator.
        it = it->second.looperKey == looper ? mEntries.erase(it) : std::next(it);
    }
}

sp<ALooper> LooperRoster::looperFor(int32_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mEntries.find(id);
    return it == mEntries.end() ? sp<ALooper>() : it->second.looper.promote();
}

sp<AHandler> LooperRoster::handlerFor(int32_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mEntries.find(id);
    return it == mEntries.end() ? sp<AHandler>() : it->second.handler.promote();
}

}  // namespace android
