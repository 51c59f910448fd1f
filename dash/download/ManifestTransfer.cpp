// Downloader::fetchManifest and fetchBlocking: one resource over the transfer
// engine, waited for on the calling thread. The sink gathers the body (bounded by the manifest
// size limit) and wakes the waiter at the end; the waiter also wakes for a
// quit request, which cancels the transfer.
//
// Downloader::fetchManifestAsync: the same without a waiter; the sink
// posts the caller's reply message at the end instead.
#define LOG_TAG "DASHLiveSession"
#include <strings.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "dash/download/Downloader.h"
#include "dash/download/StatusText.h"
#include "foundation/ALog.h"
#include "foundation/AMessage.h"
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

// One fetchManifestAsync load: gathers the body, bounded by the manifest
// size limit, and posts the reply once: at the end, or when a quit request
// cancelled it, or when the body grew past the limit (then it cancels the
// transfer itself, which the engine allows from inside a callback).
class ManifestLoad : public TransferSink {
public:
    ManifestLoad(const sp<AMessage>& reply, const std::string& url, int64_t maxBytes,
                 const std::weak_ptr<TransferEngine>& engine)
        : mReply(reply), mUrl(url), mMaxBytes(maxBytes), mEngine(engine) {}

    // Known once start() returned; 0 before.
    void setId(TransferId id) {
        std::lock_guard<std::mutex> lock(mLock);
        mId = id;
    }
    TransferId id() {
        std::lock_guard<std::mutex> lock(mLock);
        return mId;
    }
    bool answered() const { return mAnswered.load(); }

    void onResponse(const TransferResponse& response) override {
        std::lock_guard<std::mutex> lock(mLock);
        mEffectiveURL = response.effectiveURL;
        if (response.contentLength > mMaxBytes) mTooLarge = true;
    }

    bool onData(const uint8_t* data, size_t size) override {
        TransferId cancelId = kInvalidTransferId;
        {
            std::lock_guard<std::mutex> lock(mLock);
            if (!mTooLarge && static_cast<int64_t>(size) <= mMaxBytes - static_cast<int64_t>(mBody.size())) {
                mBody.insert(mBody.end(), data, data + size);
                return true;
            }
            mTooLarge = true;
            mBody.clear();
            cancelId = mId;
        }
        // Dropped; the rest is not worth downloading. Without the id yet
        // (start() has not returned) the end reports it instead.
        std::shared_ptr<TransferEngine> engine = mEngine.lock();
        if (cancelId != kInvalidTransferId && engine != nullptr && engine->cancel(cancelId)) {
            answerTooLarge(nullptr);
        }
        return true;
    }

    void onComplete(const TransferResult& result) override {
        {
            std::lock_guard<std::mutex> lock(mLock);
            if (mTooLarge) {
                answerTooLarge(&result.stats);
                return;
            }
        }
        sp<AMessage> msg = mReply->dup();
        msg->setInt32("err", result.status);
        msg->setString("message", result.message.c_str());
        putStats(msg, result.stats);
        if (result.status == OK) {
            std::lock_guard<std::mutex> lock(mLock);
            sp<ABuffer> buffer = new ABuffer(mBody.size());
            if (!mBody.empty()) memcpy(buffer->data(), mBody.data(), mBody.size());
            msg->setObject("bytes", buffer);
            // Relative URLs in the MPD count from where it came from, after
            // any redirect.
            msg->setString("documentUrl", mEffectiveURL.empty() ? mUrl.c_str() : mEffectiveURL.c_str());
        }
        post(msg);
    }

    // A quit request cancelled the load.
    void answerQuit() {
        sp<AMessage> msg = mReply->dup();
        msg->setInt32("err", WOULD_BLOCK);
        post(msg);
    }

private:
    void answerTooLarge(const TransferStats* stats) {
        ALOGE("MPD larger than the limit of %lld bytes", static_cast<long long>(mMaxBytes));
        sp<AMessage> msg = mReply->dup();
        msg->setInt32("err", ERROR_MALFORMED);
        msg->setString("message", "MPD larger than the size limit");
        if (stats != nullptr) putStats(msg, *stats);
        post(msg);
    }
    static void putStats(const sp<AMessage>& msg, const TransferStats& stats) {
        msg->setInt64("statBytes", stats.bytes);
        msg->setInt64("statTotalUs", stats.totalUs);
        msg->setInt64("statActiveUs", stats.activeUs);
        msg->setInt64("statActiveBytes", stats.activeBytes);
    }
    // At most one answer, whichever end comes first.
    void post(const sp<AMessage>& msg) {
        if (mAnswered.exchange(true)) return;
        msg->post();
    }

    const sp<AMessage> mReply;
    const std::string mUrl;
    const int64_t mMaxBytes;
    const std::weak_ptr<TransferEngine> mEngine;
    std::atomic<bool> mAnswered{false};
    std::mutex mLock;
    TransferId mId = kInvalidTransferId;
    std::vector<uint8_t> mBody;
    std::string mEffectiveURL;
    bool mTooLarge = false;
};

HTTPHeaders Downloader::engineHeaders() const {
    HTTPHeaders headers = mHeaders;
    for (auto it = headers.begin(); it != headers.end();) {
        it = strcasecmp(it->first.c_str(), "Range") == 0 ? headers.erase(it) : std::next(it);
    }
    return headers;
}

status_t Downloader::fetchManifestAsync(const char* url, const sp<AMessage>& reply, TransferId* id) {
    *id = kInvalidTransferId;
    if (url == nullptr || reply == nullptr) return BAD_VALUE;
    if (mNeedToQuit.load()) {
        ALOGI("Need to Quit");
        return WOULD_BLOCK;
    }
    if (mEngine == nullptr || !isHttp(url)) {
        // A local file (or no engine): read at once, answered the same way.
        sp<ABuffer> buffer;
        std::string documentUrl;
        const status_t err = fetchWhole(url, &buffer, &documentUrl);
        sp<AMessage> msg = reply->dup();
        msg->setInt32("err", err);
        if (err == OK) {
            msg->setObject("bytes", buffer);
            msg->setString("documentUrl", documentUrl.c_str());
        } else {
            msg->setString("message", (std::string("MPD ") + statusText(err)).c_str());
        }
        msg->post();
        return OK;
    }
    TransferRequest request;
    request.url = url;
    request.kind = TransferKind::kMPD;
    request.headers = engineHeaders();
    auto load = std::make_shared<ManifestLoad>(reply, request.url, mSettings.maxManifestBytes, mEngine);
    TransferId started = kInvalidTransferId;
    const status_t err = mEngine->start(request, load, &started);
    if (err != OK) {
        ALOGE("MPD cannot be requested: %d", err);
        return err;
    }
    load->setId(started);
    {
        std::lock_guard<std::mutex> lock(mLoadsLock);
        sweepLoadsLocked();
        mLoads[started] = load;
    }
    // A quit request between the check above and the registration did not
    // see this load: it ends here (unless it ended already and answered).
    if (mNeedToQuit.load()) {
        cancelManifest(started);
        load->answerQuit();
        return OK;
    }
    *id = started;
    return OK;
}

void Downloader::sweepLoadsLocked() {
    for (auto it = mLoads.begin(); it != mLoads.end();) {
        it = it->second->answered() ? mLoads.erase(it) : std::next(it);
    }
}

void Downloader::cancelManifest(TransferId id) {
    if (id == kInvalidTransferId) return;
    std::shared_ptr<ManifestLoad> load;
    {
        std::lock_guard<std::mutex> lock(mLoadsLock);
        auto it = mLoads.find(id);
        if (it == mLoads.end()) return;
        load = it->second;
        mLoads.erase(it);
    }
    if (mEngine != nullptr) mEngine->cancel(id);
}

void Downloader::cancelManifestsForQuit() {
    std::map<TransferId, std::shared_ptr<ManifestLoad>> loads;
    {
        std::lock_guard<std::mutex> lock(mLoadsLock);
        loads.swap(mLoads);
    }
    for (auto& entry : loads) {
        // Still running: no callback follows, so the quit is its answer.
        // Ended meanwhile: it answered on its own.
        if (mEngine != nullptr && mEngine->cancel(entry.first)) entry.second->answerQuit();
    }
}

status_t Downloader::takeManifest(const sp<AMessage>& reply, sp<ABuffer>* out, std::string* documentUrl,
                                  std::string* message) {
    out->clear();
    message->clear();
    {
        std::lock_guard<std::mutex> lock(mLoadsLock);
        sweepLoadsLocked();
    }
    int32_t err = UNKNOWN_ERROR;
    if (!reply->findInt32("err", &err)) return UNKNOWN_ERROR;
    AString text;
    if (reply->findString("message", &text)) *message = text.c_str();
    TransferStats stats;
    if (reply->findInt64("statTotalUs", &stats.totalUs)) {
        reply->findInt64("statBytes", &stats.bytes);
        reply->findInt64("statActiveUs", &stats.activeUs);
        reply->findInt64("statActiveBytes", &stats.activeBytes);
        noteTransfer(stats);
    }
    if (err != OK) {
        if (err != WOULD_BLOCK && !message->empty()) ALOGE("%s", message->c_str());
        return err;
    }
    sp<RefBase> object;
    if (!reply->findObject("bytes", &object) || object == nullptr) return UNKNOWN_ERROR;
    *out = static_cast<ABuffer*>(object.get());
    AString effective;
    reply->findString("documentUrl", &effective);
    *documentUrl = effective.c_str();
    return OK;
}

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
    request.headers = engineHeaders();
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
