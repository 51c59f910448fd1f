// Fetches ClearKey licenses one at a time on a worker thread that the first request starts.
// Callers put requests into a queue guarded by mLock; the worker takes the oldest, sends it
// without holding the lock, stores the returned keys in the shared KeyStore and posts a copy of
// the reply message with the outcome. Cancelling empties the queue and bumps a generation counter,
// which the transfer compares with the value it saw at its start.
#define LOG_TAG "DASHLiveSession"
#include "dash/session/LicenseRequester.h"

#include <pthread.h>

#include <algorithm>

#include <openssl/crypto.h>

#include "dash/session/ClearKeyLicense.h"
#include "foundation/ALog.h"
#include "foundation/datasource/HttpPost.h"
#include "foundation/datasource/TransferText.h"

namespace android {

namespace {

std::string hexList(const std::vector<KeyStore::KeyID>& kids) {
    std::string out;
    for (const KeyStore::KeyID& kid : kids) {
        // 32 hex digits and the terminating zero.
        char hex[33];
        keyIDToHex(kid.data(), hex);
        if (!out.empty()) out += ',';
        out += hex;
    }
    return out;
}

}  // namespace

LicenseRequester::LicenseRequester(std::shared_ptr<KeyStore> keys, int64_t timeoutMs)
    : mKeys(std::move(keys)), mTimeoutMs(timeoutMs) {}

LicenseRequester::~LicenseRequester() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Set under the lock so that the worker cannot miss it between testing its wait condition
        // and going to sleep.
        mQuit = true;
        mQueue.clear();
    }
    ++mCancelGeneration;
    mCondition.notify_all();
    // Joined with the lock released, since the worker needs it to see mQuit and return. Without
    // any request there is no thread to join.
    if (mThread.joinable()) mThread.join();
}

void LicenseRequester::request(Request request) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mQuit) return;
    mQueue.push_back(std::move(request));
    // Tested under mLock, so two first callers cannot both start a thread.
    if (!mThread.joinable()) mThread = std::thread([this] { run(); });
    mCondition.notify_all();
}

void LicenseRequester::cancel() {
    std::lock_guard<std::mutex> lock(mLock);
    mQueue.clear();
    ++mCancelGeneration;
}

void LicenseRequester::run() {
    pthread_setname_np(pthread_self(), "LicenseRequester");
    std::unique_lock<std::mutex> lock(mLock);
    for (;;) {
        mCondition.wait(lock, [this] { return mQuit || !mQueue.empty(); });
        // Tested before the queue is used: quitting wins over requests still waiting.
        if (mQuit) return;
        Request next = std::move(mQueue.front());
        mQueue.pop_front();
        // Released during the transfer, or request() and cancel() would block for as long as the
        // server takes.
        lock.unlock();
        perform(next);
        lock.lock();
    }
}

void LicenseRequester::perform(const Request& request) {
    const uint64_t generation = mCancelGeneration.load();
    auto cancelled = [this, generation] { return mCancelGeneration.load() != generation; };
    const std::string shownURL = urlWithoutCredentials(request.url);
    const std::string kids = hexList(request.kids);
    ALOGI("license request to %s for KIDs %s", shownURL.c_str(), kids.c_str());

    HttpPostRequest post;
    post.url = request.url;
    post.headers = request.headers;
    post.body = clearKeyRequestBody(request.kids);
    post.timeoutMs = mTimeoutMs;
    HttpPostResponse response;
    status_t err = httpPost(post, &response, cancelled);
    // The last point at which a cancel takes effect: even a complete answer is dropped, with no
    // key stored and no reply. A cancel after this no longer stops the keys or the reply.
    if (cancelled()) return;

    std::string message;
    size_t added = 0;
    if (err == ERROR_UNSUPPORTED) {
        message = "not an http or https URL";
    } else if (err == BAD_VALUE) {
        message = "refused: the URL or a header would break the request";
    } else if (err != OK) {
        message = response.errorText.empty() ? "transfer failed" : response.errorText;
    } else if (response.httpStatus < 200 || response.httpStatus > 299) {
        err = ERROR_DRM_NO_LICENSE;
        message = "HTTP " + std::to_string(response.httpStatus);
    } else {
        std::vector<ClearKeyPair> keys;
        if (!parseClearKeyResponse(response.body, &keys, &message)) {
            err = ERROR_DRM_NO_LICENSE;
        } else {
            for (ClearKeyPair& pair : keys) {
                mKeys->setKey(pair.first, pair.second);
                // Wipes this copy of the key once the store has been given it; the order matters,
                // as wiping first would store zeros.
                OPENSSL_cleanse(pair.second.data(), pair.second.size());
                ++added;
            }
        }
    }
    // Checked against the store, not the answer: a key held from an earlier license is not
    // missing, even if this request failed.
    std::vector<KeyStore::KeyID> missing;
    for (const KeyStore::KeyID& kid : request.kids) {
        if (!mKeys->hasKey(kid)) missing.push_back(kid);
    }
    // An incomplete license still reports OK, because the keys it brought are usable; "message"
    // and "missing" tell the receiver what is lacking.
    if (err == OK && !missing.empty() && message.empty()) message = "the license lacks keys asked for";
    if (err == OK) {
        ALOGI("license from %s: %zu keys", shownURL.c_str(), added);
    } else {
        ALOGW("license request to %s failed: %s (%d)", shownURL.c_str(), message.c_str(), err);
    }
    // The fields go into a duplicate, which leaves the caller's message as it was.
    sp<AMessage> reply = request.reply->dup();
    reply->setString("url", shownURL.c_str());
    reply->setInt32("err", err);
    reply->setInt32("stream", static_cast<int32_t>(request.streamMask));
    reply->setString("message", message.c_str());
    reply->setString("kids", kids.c_str());
    reply->setString("missing", hexList(missing).c_str());
    reply->post();
}

}  // namespace android
