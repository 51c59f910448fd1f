/*
 * Hands out handler ids and resolves them back to strong references, with one lock guarding both
 * maps. Registering and unregistering update mEntries and mByLooper together, so a departing
 * looper finds exactly its own ids. Entries hold weak references, so registration keeps neither
 * object alive.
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
    auto old = mEntries.find(id);  // only after the ids wrapped around
    // A reused id must leave its former looper's set; otherwise unregistering that looper would
    // erase the new handler's entry.
    if (old != mEntries.end()) {
        auto ids = mByLooper.find(old->second.looperKey);
        if (ids != mByLooper.end()) ids->second.erase(id);
    }
    mEntries[id] = Entry{looper, handler, looperKey};
    mByLooper[looperKey].insert(id);
    return id;
}

void LooperRoster::unregisterHandler(int32_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mEntries.find(id);
    if (it == mEntries.end()) return;
    // The stored raw pointer serves only as a key, so this works even after the looper is
    // destroyed.
    auto ids = mByLooper.find(it->second.looperKey);
    if (ids != mByLooper.end()) {
        ids->second.erase(id);
        if (ids->second.empty()) mByLooper.erase(ids);
    }
    mEntries.erase(it);
}

void LooperRoster::unregisterLooper(const ALooper* looper) {
    std::lock_guard<std::mutex> lock(mLock);
    auto ids = mByLooper.find(looper);
    if (ids == mByLooper.end()) return;
    for (int32_t id : ids->second) mEntries.erase(id);
    mByLooper.erase(ids);
}

sp<ALooper> LooperRoster::looperFor(int32_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mEntries.find(id);
    // Null means either an unknown id or a looper already destroyed.
    return it == mEntries.end() ? sp<ALooper>() : it->second.looper.promote();
}

sp<AHandler> LooperRoster::handlerFor(int32_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mEntries.find(id);
    return it == mEntries.end() ? sp<AHandler>() : it->second.handler.promote();
}

}  // namespace android
