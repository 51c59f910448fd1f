#pragma once
// Process-wide map from handler id to its handler and looper. Messages carry
// only a handler id; posting and delivery look the target up here, so a
// message for an unregistered or destroyed handler is dropped safely.
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "foundation/RefBase.h"

namespace android {

class AHandler;
class ALooper;

class LooperRoster {
public:
    static LooperRoster& get();

    int32_t registerHandler(const wp<ALooper>& looper, const ALooper* looperKey,
                            const sp<AHandler>& handler);
    void unregisterHandler(int32_t id);
    // Drops every handler registered on `looper`.
    void unregisterLooper(const ALooper* looper);

    sp<ALooper> looperFor(int32_t id);
    sp<AHandler> handlerFor(int32_t id);

private:
    struct Entry {
        wp<ALooper> looper;
        wp<AHandler> handler;
        const ALooper* looperKey;
    };
    std::mutex mLock;
    int32_t mNextId = 1;
    std::unordered_map<int32_t, Entry> mEntries;
    // The ids registered on each looper: a looper that goes drops its own
    // without a walk over every handler of the process (thousands, with
    // many sessions).
    std::unordered_map<const ALooper*, std::unordered_set<int32_t>> mByLooper;
};

}  // namespace android
