#pragma once
// The session's ClearKey license requests, on a thread of their own so that
// neither the player's thread nor the session's looper waits for a license
// server. Each request POSTs the W3C ClearKey JSON for its key IDs, with
// the player's headers, adds the keys of the answer to the session's key
// store and then posts its reply message, which carries what happened but
// never a key:
//   string "url"      the license URL without credentials
//   int32 "err"       OK, or the failure (ERROR_DRM_NO_LICENSE for an HTTP
//                     error status or an answer without usable keys, the
//                     transfer's status otherwise)
//   int32 "stream"    the streams (StreamType bits) the request is for
//   string "message"  for a failure: what failed ("HTTP 500", "not a JSON
//                     object", ...)
//   string "kids"     the key IDs asked for, 32 hex digits each, comma-separated
//   string "missing"  those the store still lacks afterwards
// Requests run one after another, in order.
//
// Threads: request() and cancel() from any thread; the worker is
// "LicenseRequester". Destruction cancels the request in progress and
// waits for the worker.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/AMessage.h"
#include "foundation/datasource/HTTPHeaders.h"
#include "piffss/KeyStore.h"

namespace android {

class LicenseRequester {
public:
    struct Request {
        std::string url;
        std::vector<KeyStore::KeyID> kids;
        HTTPHeaders headers;
        uint32_t streamMask = 0;
        sp<AMessage> reply;  // posted when the request has ended (not when cancelled)
    };

    LicenseRequester(std::shared_ptr<KeyStore> keys, int64_t timeoutMs);
    ~LicenseRequester();
    LicenseRequester(const LicenseRequester&) = delete;
    LicenseRequester& operator=(const LicenseRequester&) = delete;

    void request(Request request);
    // Ends the request in progress and drops those queued; their replies
    // are not posted. Later requests run again.
    void cancel();

private:
    void run();
    void perform(const Request& request);

    const std::shared_ptr<KeyStore> mKeys;
    const int64_t mTimeoutMs;
    std::mutex mLock;
    std::condition_variable mCondition;
    std::deque<Request> mQueue;
    bool mQuit = false;
    // Bumped by cancel(): the request in progress stops when it changed.
    std::atomic<uint64_t> mCancelGeneration{0};
    std::thread mThread;
};

}  // namespace android
