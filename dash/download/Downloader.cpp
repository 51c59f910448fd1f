// Downloader: fetchFile opens the resource (a local file, or the session's
// one HTTP connection with retries) and reads it: a manifest whole in one
// call, a segment one chunk per call, so that the fetcher demultiplexes
// each chunk as it arrives and the looper checks the quit flag between
// chunks. The session's downloads log under the session's tag.
#define LOG_TAG "DASHLiveSession"
#include "dash/download/Downloader.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "dash/download/ByteRangeSource.h"
#include "foundation/AMessage.h"
#include "dash/download/StatusText.h"
#include "foundation/ALog.h"
#include "foundation/ALooper.h"
#include "foundation/datasource/DataSourceFactory.h"
#include "foundation/datasource/FileSource.h"
#include "foundation/datasource/TransferEngine.h"
#include "foundation/datasource/TransferEngines.h"

namespace android {

namespace {

// A chunk of a segment whose size is known: 348 transport packets.
constexpr size_t kChunkSize = 65424;
// A chunk, and the first manifest buffer, when the size is not known.
constexpr size_t kUnknownSizeChunk = 65536;
// Live retries (see connectRetriesFor).
constexpr int64_t kLiveRetryPauseUs = 200000;
constexpr int64_t kLiveLateGraceUs = 2000000;
constexpr int32_t kLiveAttempts = 10;

bool hasScheme(const char* url, const char* scheme) {
    return strncasecmp(url, scheme, strlen(scheme)) == 0;
}

// Statuses that another attempt cannot change.
bool isFinalConnectStatus(status_t err) {
    return err == 404 || err == ERROR_OUT_OF_RANGE || err == BAD_VALUE || err == ERROR_UNSUPPORTED;
}

// A copy of `buffer`'s bytes in a buffer of `capacity`.
sp<ABuffer> grown(const sp<ABuffer>& buffer, size_t capacity) {
    sp<ABuffer> bigger = new ABuffer(capacity);
    memcpy(bigger->data(), buffer->data(), buffer->size());
    bigger->setRange(0, buffer->size());
    return bigger;
}

}  // namespace

Downloader::Downloader(const sp<HTTPDataSource>& http, const SessionSettings& settings)
    : mSettings(settings), mHTTPDataSource(http) {
    // One of the process's few engines, shared with the other sessions
    // that read the same transfer settings.
    mEngine = TransferEngines::shared(TransferSettings::fromProperties());
    if (mEngine == nullptr) ALOGE("the transfer engine did not start: downloads block the looper");
}

Downloader::~Downloader() {
    std::map<TransferId, std::shared_ptr<ManifestLoad>> loads;
    {
        std::lock_guard<std::mutex> lock(mLoadsLock);
        loads.swap(mLoads);
    }
    if (mEngine == nullptr) return;
    for (auto& entry : loads) mEngine->cancel(entry.first);
}

namespace {

// What a transfer says of the path: a resource that grew while it was read
// (a low-latency segment) by its bursts only (the waits for the origin's
// writer say nothing of the path); any other whole, the time to the first
// byte included, as the blocking connection counts its transfers.
void pathSample(const TransferStats& stats, int64_t* bytes, int64_t* us) {
    if (stats.activeBytes > 0 && stats.activeUs > 0 && stats.activeBytes < stats.bytes) {
        *bytes = stats.activeBytes;
        *us = stats.activeUs;
        return;
    }
    *bytes = stats.bytes;
    *us = stats.totalUs;
}

}  // namespace

void Downloader::noteTransfer(const TransferStats& stats) {
    noteDownload(static_cast<size_t>(std::max<int64_t>(stats.bytes, 0)), stats.totalUs);
    if (mHTTPDataSource == nullptr || stats.bytes <= 0) return;
    int64_t bytes = 0, us = 0;
    pathSample(stats, &bytes, &us);
    mHTTPDataSource->noteTransfer(bytes, us);
}

void Downloader::noteTransfer(const TransferStats& stats, const std::string& key) {
    noteTransfer(stats);
    if (stats.bytes <= 0) return;
    int64_t bytes = 0, us = 0;
    pathSample(stats, &bytes, &us);
    mEstimates.note(key, bytes, us, ALooper::GetNowUs());
}

void Downloader::noteAbandoned(const TransferStats& stats, const std::string& key) {
    noteAbandoned(stats);
    mEstimates.noteAbandoned(key, stats.bytes, std::max<int64_t>(stats.totalUs, 1), ALooper::GetNowUs());
}

void Downloader::noteAbandoned(const TransferStats& stats) {
    noteDownload(static_cast<size_t>(std::max<int64_t>(stats.bytes, 0)), stats.totalUs);
    if (mHTTPDataSource != nullptr) mHTTPDataSource->lowerEstimate(stats.bytes, std::max<int64_t>(stats.totalUs, 1));
}

int64_t Downloader::liveWindowEndUs(int64_t elapsedUs, int64_t retryUntilUs) const {
    if (!mIsLive.load() || elapsedUs < 1) return 0;
    const int64_t untilUs = retryUntilUs >= 1 ? retryUntilUs : elapsedUs + kLiveLateGraceUs;
    return mSyncTimeUs.load() + untilUs - mUTCDiffUs.load();
}

void Downloader::setLiveClock(int64_t syncTimeUs, int64_t utcDiffUs) {
    mSyncTimeUs.store(syncTimeUs);
    mUTCDiffUs.store(utcDiffUs);
}

status_t Downloader::fetchFile(const char* url, sp<ABuffer>* out, const AString& range,
                               bool* inProgress, int64_t* offset, int64_t elapsedUs, int64_t retryUntilUs) {
    out->clear();
    if (url == nullptr) return BAD_VALUE;
    const int64_t startUs = ALooper::GetNowUs();
    // A manifest is read whole, a segment chunk by chunk.
    bool wholeResource = strstr(url, ".mpd") != nullptr;
    sp<DataSource> source;
    status_t err = open(url, range, *inProgress, elapsedUs, retryUntilUs, &source);
    if (err == OK) {
        if (!wholeResource) *inProgress = true;
        err = read(source, wholeResource, inProgress, offset, out);
    }
    noteDownload(*out != nullptr ? (*out)->size() : 0, ALooper::GetNowUs() - startUs);
    return err;
}

void Downloader::noteDownload(size_t bytes, int64_t us) {
    std::lock_guard<std::mutex> lock(mStatsLock);
    mStats.bytes += static_cast<int64_t>(bytes);
    mStats.timeUs += us;
}

Downloader::Stats Downloader::stats() const {
    std::lock_guard<std::mutex> lock(mStatsLock);
    return mStats;
}

// The source to read from: the file or HTTP connection left open by the
// previous call of a chunked download, or a new one.
status_t Downloader::open(const char* url, const AString& range, bool inProgress,
                          int64_t elapsedUs, int64_t retryUntilUs, sp<DataSource>* source) {
    bool isFile = hasScheme(url, "file://");
    if (!isFile && !hasScheme(url, "http://") && !hasScheme(url, "https://")) {
        ALOGE("unsupported URL scheme: %s", url);
        return ERROR_UNSUPPORTED;
    }
    if (inProgress && mDownloadSource != nullptr) {
        *source = mDownloadSource;
        return OK;
    }
    mDownloadSource.clear();
    if (!isFile) {
        status_t err = connectWithRetries(url, range, elapsedUs, retryUntilUs);
        if (err != OK) return err;
        mDownloadSource = mHTTPDataSource;
        *source = mDownloadSource;
        return OK;
    }
    std::string path;
    if (!fileURLToPath(url, &path)) {
        ALOGE("not a local file URL: %s", url);
        return ERROR_UNSUPPORTED;
    }
    sp<DataSource> file = new FileSource(path);
    status_t err = file->initCheck();
    if (err == NAME_NOT_FOUND) return 404;  // as a server would say it
    if (err != OK) return err;
    if (!range.empty()) {
        ByteRange window;
        if (!parseSegmentRange(range.str(), &window)) {
            ALOGE("bad byte range '%s' for %s", range.c_str(), url);
            return ERROR_MALFORMED;
        }
        file = new ByteRangeSource(file, window);
    }
    mDownloadSource = file;
    *source = mDownloadSource;
    return OK;
}

// The retries of a connection, by case:
//   static presentation (and the first MPD of any): the settings' attempts,
//     each the settings' pause from the start of the previous one;
//   live media segment (elapsedUs >= 1): one attempt, extended every
//     kLiveRetryPauseUs while the segment may still be coming: until
//     kLiveLateGraceUs after it is complete on the server's clock (a 404
//     then means "not yet");
//   live manifest or initialization segment: kLiveAttempts, no pause (a
//     failed refresh is tried again later by the refresh chain).
// A live media segment asked for early ends its window at retryUntilUs.
Downloader::ConnectRetries Downloader::connectRetriesFor(int64_t elapsedUs, int64_t retryUntilUs) const {
    ConnectRetries retries;
    if (!mIsLive.load()) {
        retries.attempts = mSettings.connectAttempts;
        retries.pauseUs = mSettings.connectRetryPauseUs;
    } else if (elapsedUs >= 1) {
        retries.pauseUs = kLiveRetryPauseUs;
        // The monotonic time at which the segment is complete on the server.
        const int64_t untilUs = retryUntilUs >= 1 ? retryUntilUs : elapsedUs + kLiveLateGraceUs;
        retries.windowEndUs = mSyncTimeUs.load() + untilUs - mUTCDiffUs.load();
        ALOGI("uptoTime:%lld, retryInterval:%lld elapsed:%lld",
              static_cast<long long>(retries.windowEndUs), static_cast<long long>(kLiveRetryPauseUs),
              static_cast<long long>(elapsedUs));
    } else {
        retries.attempts = kLiveAttempts;
    }
    return retries;
}

status_t Downloader::connectWithRetries(const std::string& url, const AString& range,
                                        int64_t elapsedUs, int64_t retryUntilUs) {
    HTTPHeaders headers = mHeaders;
    if (!range.empty()) {
        for (auto it = headers.begin(); it != headers.end();) {
            it = strcasecmp(it->first.c_str(), "Range") == 0 ? headers.erase(it) : std::next(it);
        }
        headers["Range"] = "bytes=" + range.str();
    }
    const ConnectRetries retries = connectRetriesFor(elapsedUs, retryUntilUs);
    for (int32_t attempt = 1;; ++attempt) {
        if (mNeedToQuit.load()) {
            ALOGI("Need to Quit");
            return WOULD_BLOCK;
        }
        int64_t startUs = ALooper::GetNowUs();
        status_t err = mHTTPDataSource->connect(url, headers.empty() ? nullptr : &headers, 0);
        if (err == OK) return OK;
        if (mNeedToQuit.load()) continue;  // reported at the top
        const int64_t nowUs = ALooper::GetNowUs();
        if (retries.windowEndUs > 0 && nowUs < retries.windowEndUs &&
            (err == 404 || !isFinalConnectStatus(err))) {
            ALOGI("err is %d, cur_time:%lld ,after 200 msec, DO Retry %d", err,
                  static_cast<long long>(nowUs), attempt + 1);
            sleepUnlessQuit(std::min(retries.pauseUs, retries.windowEndUs - nowUs));
            continue;
        }
        if (retries.windowEndUs > 0 || isFinalConnectStatus(err) || attempt >= retries.attempts) {
            ALOGE("fetchfile Not OK by mHTTPDataSource->connect - %d : %s", err, statusText(err));
            return err;
        }
        int64_t waitUs = retries.pauseUs - (nowUs - startUs);
        if (waitUs > 0) {
            ALOGI("err is %d, after %.2f sec, DO Retry", err, waitUs / 1e6);
            sleepUnlessQuit(waitUs);
        }
    }
}

void Downloader::sleepUnlessQuit(int64_t us) {
    std::unique_lock<std::mutex> lock(mQuitLock);
    mQuitCondition.wait_for(lock, std::chrono::microseconds(us), [this] { return mNeedToQuit.load(); });
}

status_t Downloader::read(const sp<DataSource>& source, bool wholeResource, bool* inProgress,
                          int64_t* offset, sp<ABuffer>* out) {
    int64_t size = -1;
    if (source->getSize(&size) != OK) size = -1;
    const int64_t maxWhole = mSettings.maxManifestBytes;
    if (wholeResource && size > maxWhole) {
        ALOGE("manifest of %lld bytes is larger than the limit of %lld bytes", (long long)size,
              (long long)maxWhole);
        return ERROR_MALFORMED;
    }
    size_t capacity = kUnknownSizeChunk;
    if (size >= 0) {
        capacity = !wholeResource ? kChunkSize
                                  : static_cast<size_t>(size > *offset ? size - *offset : 0);
    }
    sp<ABuffer> buffer = new ABuffer(capacity);
    buffer->setRange(0, 0);
    for (;;) {
        if (mNeedToQuit.load()) {
            ALOGI("Need to Quit");
            return WOULD_BLOCK;
        }
        ssize_t n = 0;
        if (buffer->size() == buffer->capacity() && size >= 0) {
            n = 0;  // the whole resource is in
        } else {
            if (buffer->size() == buffer->capacity()) {
                // A manifest of unknown size: grow geometrically, so that a
                // large one costs linear time, up to one byte past the
                // limit (which tells a manifest of exactly the limit from a
                // larger one).
                const int64_t held = static_cast<int64_t>(buffer->size());
                if (held > maxWhole) {
                    ALOGE("manifest larger than the limit of %lld bytes", (long long)maxWhole);
                    return ERROR_MALFORMED;
                }
                buffer = grown(buffer, static_cast<size_t>(std::min<int64_t>(held * 2, maxWhole + 1)));
            }
            n = source->readAt(*offset, buffer->data() + buffer->size(),
                               buffer->capacity() - buffer->size());
        }
        if (n == 404) {
            ALOGE("fetchFile 404 Not Found");
            return 404;
        }
        if (n == ERROR_OUT_OF_RANGE) {
            ALOGE("PreCondition error received, this happens in MBMS so handle it");
            return ERROR_OUT_OF_RANGE;
        }
        if (n < 0) {
            status_t err = mNeedToQuit.load() ? WOULD_BLOCK : static_cast<status_t>(n);
            ALOGE("fetchFile Not OK by mHTTPDataSource->readAt - %d : %s", err, statusText(err));
            return err;
        }
        if (n == 0) {
            *offset = 0;
            *inProgress = false;
            *out = buffer;
            return OK;
        }
        buffer->setRange(0, buffer->size() + static_cast<size_t>(n));
        *offset += n;
        if (*inProgress) {
            buffer->meta()->setInt32("SEGMENT_SIZE", size >= 0 && size <= INT32_MAX ? static_cast<int32_t>(size) : 0);
            *out = buffer;
            return OK;
        }
    }
}

status_t Downloader::fetchWhole(const char* url, sp<ABuffer>* out, std::string* documentUrl) {
    out->clear();
    bool inProgress = false;
    int64_t offset = 0;
    sp<DataSource> source;
    const int64_t startUs = ALooper::GetNowUs();
    status_t err = open(url, AString(), false, -1, 0, &source);
    if (err == OK) err = read(source, true, &inProgress, &offset, out);
    noteDownload(*out != nullptr ? (*out)->size() : 0, ALooper::GetNowUs() - startUs);
    const bool fromHttp = mDownloadSource != nullptr && mDownloadSource == mHTTPDataSource;
    mDownloadSource.clear();
    if (err != OK) {
        out->clear();
        return err;
    }
    // Relative URLs in the MPD count from where it came from, after any
    // redirect.
    *documentUrl = fromHttp ? mHTTPDataSource->getUri() : std::string(url);
    if (documentUrl->empty()) *documentUrl = url;
    return OK;
}

Downloader::Transfer Downloader::transfer(const char* url, const AString& initialRange, int64_t elapsedUs,
                                          const ChunkSink& sink, bool rangePastEndIsEnd, int64_t retryUntilUs) {
    Transfer result;
    AString range = initialRange;
    bool retrying = false;
    mInProgress = false;
    mReadOffset = 0;
    for (;;) {
        sp<ABuffer> chunk;
        status_t err = fetchFile(url, &chunk, range, &mInProgress, &mReadOffset, elapsedUs, retryUntilUs);
        if (err == OK) {
            if (chunk->size() > 0) {
                err = sink(chunk);
                if (err != OK) {
                    result.end = Transfer::kSinkFailed;
                    result.err = err;
                    return result;
                }
                result.received += static_cast<int64_t>(chunk->size());
            }
            if (!mInProgress) return result;
            continue;
        }
        mInProgress = false;
        mReadOffset = 0;
        if (err == WOULD_BLOCK) {
            ALOGI("NuPlayer thread is waiting, Need to Quit");
            result.end = Transfer::kQuit;
            result.err = err;
            return result;
        }
        if (err == ERROR_OUT_OF_RANGE && result.received == 0 && rangePastEndIsEnd) return result;
        std::string resumed;
        if (retrying || isFinalConnectStatus(err) || !resumedRange(range.str(), 0, &resumed)) {
            result.end = Transfer::kFailed;
            result.err = err;
            return result;
        }
        ALOGE("[onDownloadNext] - Error while fetching a segment, err : %d, Retry!", err);
        resumedRange(range.str(), result.received, &resumed);
        range = AString(resumed);
        ALOGE("resuming after %lld bytes", static_cast<long long>(result.received));
        ALOGE("urlRange : %s", range.c_str());
        retrying = true;
    }
}

void Downloader::disconnect() {
    mHTTPDataSource->disconnect();
    mDownloadSource.clear();
}

void Downloader::requestQuit() {
    {
        std::lock_guard<std::mutex> lock(mQuitLock);
        mNeedToQuit.store(true);
        mQuitTaken.store(false);
    }
    mQuitCondition.notify_all();
    mHTTPDataSource->interrupt();
    // The MPD loads in progress end too (each answers WOULD_BLOCK).
    cancelManifestsForQuit();
}

bool Downloader::nudgeQuit() {
    std::lock_guard<std::mutex> lock(mQuitLock);
    if (!mNeedToQuit.load() || mQuitTaken.load()) return false;
    mHTTPDataSource->interrupt();
    return true;
}

void Downloader::takeQuit() {
    std::lock_guard<std::mutex> lock(mQuitLock);
    mQuitTaken.store(true);
}

void Downloader::clearQuit() {
    std::lock_guard<std::mutex> lock(mQuitLock);
    mNeedToQuit.store(false);
}

}  // namespace android
