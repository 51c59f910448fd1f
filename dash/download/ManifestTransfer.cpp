// Downloader::fetchManifest and fetchBlocking: one resource over the transfer
// engine, waited for on the calling thread. The sink gathers the body (bounded by the manifest
// size limit) and wakes the waiter at the end; the waiter also wakes for a
// quit request, which cancels the transfer.
#define LOG_TAG "DASHLiveSession"
#include <strings.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "dash/download/Downloader.h"
#include "foundation/ALog.h"
#include "foundation/Properties.h"
#include "foundation/datasource/TransferEngine.h"

namespace android {

namespace {

// How often a waiting load looks at the quit flag.
constexpr auto kQuitPoll = std::chrono::milliseconds(20);

class ManifestSink : public TransferSink {
public:
    explicit ManifestSink(int64_t maxBytes) : mMaxBytes(maxBytes) {}

    void onResponse(const TransferResponse& response) override {
        std::lock_guard<std::mutex> lock(mLock);
        mEffectiveURL = response.effectiveURL;
        if (response.contentLength > mMaxBytes) mTooLarge = true;
    }

    bool onData(const uint8_t* data, size_t size) override {
        std::lock_guard<std::mutex> lock(mLock);
        if (mTooLarge || static_cast<int64_t>(size) > mMaxBytes - static_cast<int64_t>(mBody.size())) {
            mTooLarge = true;
            mCondition.notify_all();
            return true;  // dropped: the waiter cancels
        }
        mBody.insert(mBody.end(), data, data + size);
        return true;
    }

    void onComplete(const TransferResult& result) override {
        std::lock_guard<std::mutex> lock(mLock);
        mResult = result;
        mDone = true;
        mCondition.notify_all();
    }

    // Waits up to `wait` for the end or an oversized body.
    bool waitFor(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(mLock);
        return mCondition.wait_for(lock, wait, [this] { return mDone || mTooLarge; });
    }

    std::mutex mLock;
    std::condition_variable mCondition;
    const int64_t mMaxBytes;
    std::vector<uint8_t> mBody;
    std::string mEffectiveURL;
    TransferResult mResult;
    bool mDone = false;
    bool mTooLarge = false;
};

bool isHttp(const char* url) {
    return strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0;
}

}  // namespace

status_t Downloader::fetchManifest(const char* url, sp<ABuffer>* out, std::string* documentUrl,
                                   std::string* message) {
    out->clear();
    message->clear();
    if (url == nullptr) return BAD_VALUE;
    if (mEngine == nullptr || !isHttp(url)) return fetchWhole(url, out, documentUrl);
    TransferRequest request;
    request.url = url;
    request.kind = TransferKind::kMPD;
    // The player's own connection settings, where it gave them.
    if (hasProperty("media.dash.connect-attempts")) request.attempts = mSettings.connectAttempts;
    if (hasProperty("media.dash.connect-retry-ms")) request.retryPauseMs = mSettings.connectRetryPauseUs / 1000;
    std::vector<uint8_t> body;
    std::string effectiveURL;
    status_t err = fetchBlocking(request, mSettings.maxManifestBytes, &body, &effectiveURL, message);
    if (err != OK) return err;
    sp<ABuffer> buffer = new ABuffer(body.size());
    if (!body.empty()) memcpy(buffer->data(), body.data(), body.size());
    *out = buffer;
    // Relative URLs in the MPD count from where it came from, after any
    // redirect.
    *documentUrl = effectiveURL.empty() ? std::string(url) : effectiveURL;
    return OK;
}

status_t Downloader::fetchBlocking(TransferRequest request, int64_t maxBytes, std::vector<uint8_t>* body,
                                   std::string* effectiveURL, std::string* message) {
    body->clear();
    message->clear();
    if (mEngine == nullptr) return NO_INIT;
    request.headers = mHeaders;
    for (auto it = request.headers.begin(); it != request.headers.end();) {
        it = strcasecmp(it->first.c_str(), "Range") == 0 ? request.headers.erase(it) : std::next(it);
    }
    auto sink = std::make_shared<ManifestSink>(maxBytes);
    TransferId id = kInvalidTransferId;
    status_t err = mEngine->start(request, sink, &id);
    if (err != OK) {
        ALOGE("%s cannot be requested: %d", transferKindLabel(request.kind), err);
        return err;
    }
    while (!sink->waitFor(kQuitPoll)) {
        if (mNeedToQuit.load()) {
            mEngine->cancel(id);
            ALOGI("Need to Quit");
            std::lock_guard<std::mutex> lock(sink->mLock);
            body->swap(sink->mBody);  // what came, for a load that goes on later
            return WOULD_BLOCK;
        }
    }
    mEngine->cancel(id);  // an oversized body ends here; a finished one is unknown to it
    std::lock_guard<std::mutex> lock(sink->mLock);
    if (sink->mTooLarge) {
        ALOGE("%s larger than the limit of %lld bytes", transferKindLabel(request.kind),
              static_cast<long long>(maxBytes));
        return ERROR_MALFORMED;
    }
    noteTransfer(sink->mResult.stats);
    if (sink->mResult.status != OK) {
        *message = sink->mResult.message;
        ALOGE("%s", message->c_str());
        return sink->mResult.status;
    }
    body->swap(sink->mBody);
    *effectiveURL = sink->mEffectiveURL;
    return OK;
}

}  // namespace android
