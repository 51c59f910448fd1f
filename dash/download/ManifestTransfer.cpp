// Downloader::fetchManifest: the MPD over the transfer engine, waited for on
// the calling thread. The sink gathers the body (bounded by the manifest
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
    request.headers = mHeaders;
    for (auto it = request.headers.begin(); it != request.headers.end();) {
        it = strcasecmp(it->first.c_str(), "Range") == 0 ? request.headers.erase(it) : std::next(it);
    }
    // The player's own connection settings, where it gave them.
    if (hasProperty("media.dash.connect-attempts")) request.attempts = mSettings.connectAttempts;
    if (hasProperty("media.dash.connect-retry-ms")) request.retryPauseMs = mSettings.connectRetryPauseUs / 1000;
    auto sink = std::make_shared<ManifestSink>(mSettings.maxManifestBytes);
    TransferId id = kInvalidTransferId;
    status_t err = mEngine->start(request, sink, &id);
    if (err != OK) {
        ALOGE("the MPD of %s cannot be requested: %d", url, err);
        return err;
    }
    while (!sink->waitFor(kQuitPoll)) {
        if (mNeedToQuit.load()) {
            mEngine->cancel(id);
            ALOGI("Need to Quit");
            return WOULD_BLOCK;
        }
    }
    mEngine->cancel(id);  // an oversized body ends here; a finished one is unknown to it
    std::lock_guard<std::mutex> lock(sink->mLock);
    if (sink->mTooLarge) {
        ALOGE("manifest larger than the limit of %lld bytes", static_cast<long long>(mSettings.maxManifestBytes));
        return ERROR_MALFORMED;
    }
    TransferStats stats = sink->mResult.stats;
    noteTransfer(stats);
    if (sink->mResult.status != OK) {
        *message = sink->mResult.message;
        ALOGE("%s", message->c_str());
        return sink->mResult.status;
    }
    sp<ABuffer> body = new ABuffer(sink->mBody.size());
    if (!sink->mBody.empty()) memcpy(body->data(), sink->mBody.data(), sink->mBody.size());
    *out = body;
    // Relative URLs in the MPD count from where it came from, after any
    // redirect.
    *documentUrl = sink->mEffectiveURL.empty() ? std::string(url) : sink->mEffectiveURL;
    return OK;
}

}  // namespace android
