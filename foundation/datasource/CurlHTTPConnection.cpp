#define LOG_TAG "MediaHTTP"
#include "foundation/datasource/CurlHTTPConnection.h"

#include "foundation/datasource/CurlOptions.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>

#include "foundation/ALog.h"
#include "foundation/CopyCount.h"
#include "foundation/Properties.h"
#include "foundation/datasource/HTTPRange.h"

namespace android {

namespace {

// Bytes kept beyond the caller's buffer before the transfer is paused.
constexpr size_t kSideCapacity = 512 * 1024;
// libcurl's receive buffer here: about what a read asks for (the session
// reads 64 KiB less a little), so that a socket read rarely runs far past
// the caller's buffer and little of each one waits in the side buffer.
constexpr long kReceiveBufferSize = 64 * 1024;
// Longest single wait, so that the stall clock is checked regularly.
constexpr int64_t kMaxPollMs = 1000;

int64_t nowMs() {
    using namespace std::chrono;
    // A steady clock is used so that a change of the wall clock cannot fake or hide a stall.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void initCurlOnce() {
    static std::once_flag once;
    // curl_global_init must run before other libcurl use and is not thread-safe in every version,
    // so connections created at once on several threads share one call.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool startsWithIgnoreCase(const std::string& s, const char* prefix) {
    size_t n = strlen(prefix);
    return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) {
        s.pop_back();
    }
    size_t start = 0;
    while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) ++start;
    return s.substr(start);
}

// The URL without a "user:password@" part, for logs.
std::string withoutUserInfo(const std::string& url) {
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    size_t hostStart = scheme + 3;
    // The search for '@' stops where the authority ends, so one in the path stays: after the
    // scheme, "u:p@q@host/a@b" becomes "host/a@b". Taking the last '@' also removes a password
    // that contains one.
    size_t hostEnd = url.find_first_of("/?#", hostStart);
    if (hostEnd == std::string::npos) hostEnd = url.size();
    size_t at = url.rfind('@', hostEnd - 1);
    if (at == std::string::npos || at < hostStart) return url;
    return url.substr(0, hostStart) + url.substr(at + 1);
}

}  // namespace

CurlHTTPSettings CurlHTTPSettings::fromProperties() {
    CurlHTTPSettings s;
    s.connectTimeoutMs = getDecimalProperty("media.http.connect-timeout-ms", s.connectTimeoutMs, 0, INT64_MAX);
    s.stallTimeoutMs = getDecimalProperty("media.http.stall-timeout-ms", s.stallTimeoutMs, 0, INT64_MAX);
    s.maxRedirects = static_cast<int32_t>(
            std::min<int64_t>(getDecimalProperty("media.http.max-redirects", s.maxRedirects, 0, INT64_MAX), 50));
    // Zero would mean "wait forever" to libcurl and to our stall check.
    if (s.connectTimeoutMs <= 0) s.connectTimeoutMs = CurlHTTPSettings().connectTimeoutMs;
    if (s.stallTimeoutMs <= 0) s.stallTimeoutMs = CurlHTTPSettings().stallTimeoutMs;
    return s;
}

CurlHTTPConnection::CurlHTTPConnection() : CurlHTTPConnection(CurlHTTPSettings::fromProperties()) {}

CurlHTTPConnection::CurlHTTPConnection(const CurlHTTPSettings& settings) : mSettings(settings) {
    initCurlOnce();
    mMulti = curl_multi_init();
    mEasy = curl_easy_init();
    if (mMulti != nullptr && mEasy != nullptr) configureHandle();
}

CurlHTTPConnection::~CurlHTTPConnection() {
    // The easy handle must leave the multi handle before either is cleaned up.
    detachTransfer();
    if (mEasy != nullptr) curl_easy_cleanup(mEasy);
    if (mMulti != nullptr) curl_multi_cleanup(mMulti);
}

status_t CurlHTTPConnection::initCheck() const {
    return (mMulti != nullptr && mEasy != nullptr) ? OK : UNKNOWN_ERROR;
}

void CurlHTTPConnection::configureHandle() {
    setCommonCurlOptions(mEasy, mSettings.connectTimeoutMs, mSettings.maxRedirects);
    curl_easy_setopt(mEasy, CURLOPT_ERRORBUFFER, mErrorText);
    curl_easy_setopt(mEasy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(mEasy, CURLOPT_WRITEFUNCTION, &CurlHTTPConnection::writeCallback);
    curl_easy_setopt(mEasy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(mEasy, CURLOPT_HEADERFUNCTION, &CurlHTTPConnection::headerCallback);
    curl_easy_setopt(mEasy, CURLOPT_HEADERDATA, this);
}

// ---------------------------------------------------------------------------
// Calling thread

status_t CurlHTTPConnection::connect(const std::string& url, const HTTPHeaders* headers,
                                     int64_t offset) {
    std::lock_guard<std::mutex> lock(mLock);
    // An earlier interrupt ends here, not in readAt(): until the next connect(), reads on an
    // interrupted connection return WOULD_BLOCK.
    mInterrupted.store(false);
    mConnected = false;
    mSize = -1;
    if (initCheck() != OK) return UNKNOWN_ERROR;
    if (offset < 0) return BAD_VALUE;
    status_t err = setRequestTarget(url, headers);
    if (err != OK) return err;
    if (mOpaqueRange && offset != 0) return ERROR_UNSUPPORTED;
    // Keeps mBase + offset in startRequest() from overflowing. mBase comes from the caller's own
    // Range header, and the offsets of connect() and readAt() count from it.
    if (offset > INT64_MAX - mBase) return BAD_VALUE;
    err = startRequest(offset);
    if (err == OK) err = awaitResponse();
    if (err == OK && mRangeNotSatisfiable) err = ERROR_OUT_OF_RANGE;
    if (err != OK) {
        ALOGW("connect to %s failed: %d", mLogURL.c_str(), err);
        detachTransfer();
        return err;
    }
    mConnected = true;
    const char* effective = nullptr;
    curl_easy_getinfo(mEasy, CURLINFO_EFFECTIVE_URL, &effective);
    mEffectiveURL = effective != nullptr ? effective : mURL;
    return OK;
}

status_t CurlHTTPConnection::setRequestTarget(const std::string& url, const HTTPHeaders* headers) {
    if (!startsWithIgnoreCase(url, "http://") && !startsWithIgnoreCase(url, "https://")) {
        return ERROR_UNSUPPORTED;
    }
    // Line breaks could split the request, and a NUL would cut the URL short at c_str(). The
    // explicit length 3 is needed for the NUL to be part of the set.
    if (url.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return BAD_VALUE;
    if (headers != nullptr && validateHTTPHeaders(*headers) != OK) {
        ALOGE("rejecting request headers with line breaks or bad names");
        return BAD_VALUE;
    }
    mURL = url;
    mLogURL = withoutUserInfo(url);
    mHeaders.clear();
    mBase = 0;
    mLast = -1;
    mOpaqueRange = false;
    mOpaqueRangeValue.clear();
    if (headers == nullptr) return OK;
    // A Range header is taken out of the list because startRequest() writes its own. A parsed one
    // becomes a window from mBase to mLast, where a negative mLast means no upper end: with
    // 100-499, offset 0 is byte 100 of the resource. One that cannot be parsed is kept verbatim
    // and rules out starting anywhere but at offset 0.
    for (const auto& [name, value] : *headers) {
        if (strcasecmp(name.c_str(), "Range") != 0) {
            mHeaders.emplace(name, value);
            continue;
        }
        ByteRange range;
        if (parseRangeRequest(value, &range)) {
            mBase = range.first;
            mLast = range.last;
        } else {
            mOpaqueRange = true;
            mOpaqueRangeValue = value;
        }
    }
    return OK;
}

status_t CurlHTTPConnection::startRequest(int64_t offset) {
    // This must come first: the handle may not be added twice, and the old header list is released
    // further down while a running transfer would still use it.
    detachTransfer();
    mHeadersDone = mFinished = mPaused = mLimitReached = mRangeNotSatisfiable = false;
    mResponseStatus = mTransferStatus = OK;
    mSkip = 0;
    mDeliverRemaining = -1;
    mRequestDelivered = 0;
    mStatusLines = 0;
    mContentRange.clear();
    mResponseHeaders.clear();
    mSawContentLength = mSawTransferEncoding = false;
    mSide.clear();
    mSideHead = 0;
    mPos = offset;
    mErrorText[0] = '\0';

    curl_slist* list = nullptr;
    auto append = [&list](const std::string& line) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (next == nullptr) return false;
        list = next;
        return true;
    };
    bool ok = true;
    for (const auto& [name, value] : mHeaders) {
        // "Name;" is libcurl's way of sending a header with an empty value.
        ok = ok && append(value.empty() ? name + ";" : name + ": " + value);
    }
    // With a window of 100-499, offset 50 asks for bytes=150-499; without a window, offset 0 sends
    // no Range at all and expects the whole resource.
    int64_t first = mBase + offset;
    if (mOpaqueRange) {
        ok = ok && append("Range: " + mOpaqueRangeValue);
    } else if (first > 0 || mLast >= 0) {
        std::string range = "Range: bytes=" + std::to_string(first) + "-";
        if (mLast >= 0) range += std::to_string(mLast);
        ok = ok && append(range);
    }
    // Ownership moves before ok is tested, so a partly built list is not lost. libcurl does not
    // copy the list, so it must live until the transfer is detached.
    mHeaderList.reset(list);
    if (!ok) return UNKNOWN_ERROR;

    curl_easy_setopt(mEasy, CURLOPT_URL, mURL.c_str());
    curl_easy_setopt(mEasy, CURLOPT_HTTPHEADER, mHeaderList.get());
    if (curl_multi_add_handle(mMulti, mEasy) != CURLM_OK) return UNKNOWN_ERROR;
    mAttached = true;
    return OK;
}

status_t CurlHTTPConnection::awaitResponse() {
    status_t err = pump(PumpUntil::kHeaders);
    if (err != OK) return err;
    // pump() returns OK for a failed request as well; the verdict is in mResponseStatus.
    return mResponseStatus;
}

void CurlHTTPConnection::disconnect() {
    std::lock_guard<std::mutex> lock(mLock);
    detachTransfer();
    mConnected = false;
    mSize = -1;
    mSide.clear();
    mSideHead = 0;
}

void CurlHTTPConnection::detachTransfer() {
    if (mPaused) {
        // The next transfer on this handle starts receiving at once.
        curl_easy_pause(mEasy, CURLPAUSE_CONT);
        mPaused = false;
    }
    if (mAttached) {
        // An unfinished transfer closes its connection; a finished one has
        // already gone back to the multi handle's cache for reuse.
        curl_multi_remove_handle(mMulti, mEasy);
        mAttached = false;
    }
}

int64_t CurlHTTPConnection::getSize() {
    std::lock_guard<std::mutex> lock(mLock);
    return mConnected ? mSize : -1;
}

std::string CurlHTTPConnection::getUri() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mEffectiveURL;
}

bool CurlHTTPConnection::getResponseHeader(const std::string& name, std::string* value) {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mConnected) return false;
    auto it = findHTTPHeader(mResponseHeaders, name);
    if (it == mResponseHeaders.end()) return false;
    *value = it->second;
    return true;
}

void CurlHTTPConnection::interrupt() {
    // No lock is taken, since the call to be stopped holds mLock throughout. The flag is set
    // before the wakeup, so that pump() finds it when the poll returns.
    mInterrupted.store(true);
    if (mMulti != nullptr) curl_multi_wakeup(mMulti);
}

ssize_t CurlHTTPConnection::readAt(int64_t offset, void* data, size_t size) {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mConnected) return INVALID_OPERATION;
    if (offset < 0 || data == nullptr) return BAD_VALUE;
    if (size == 0) return 0;
    if (mInterrupted.load()) return WOULD_BLOCK;
    size = std::min<size_t>(size, SSIZE_MAX);
    if (mSize >= 0 && offset >= mSize) return 0;
    if (offset > INT64_MAX - mBase) return 0;  // beyond any resource
    if (offset != mPos) {
        status_t err = reposition(offset);
        if (err != OK) return err;
    }
    if (mRangeNotSatisfiable) return 0;

    mDst = static_cast<uint8_t*>(data);
    mDstRoom = size;
    mDstFilled = 0;
    status_t err = OK;
    for (;;) {
        copyFromSide();
        if (mDstFilled == mDstRoom) break;
        if (mFinished || mDeliverRemaining == 0) {
            if (mTransferStatus != OK) {
                err = mTransferStatus;
                break;
            }
            // A server may answer a range with fewer bytes than asked: ask
            // again from where it stopped, as long as it makes progress.
            bool shortAnswer = mSize >= 0 && mPos < mSize && mRequestDelivered > 0;
            if (mDstFilled > 0 || !shortAnswer) break;
            err = startRequest(mPos);
            if (err == OK) err = awaitResponse();
            if (err != OK) break;
            continue;
        }
        err = pump(PumpUntil::kData);
        if (err != OK) break;
    }
    mDst = nullptr;
    size_t filled = mDstFilled;
    mDstRoom = mDstFilled = 0;
    settleCompleteTransfer();
    if (filled > 0) return static_cast<ssize_t>(filled);
    return err;
}

void CurlHTTPConnection::settleCompleteTransfer() {
    if (!mPaused || mFinished || !mAttached) return;
    const bool complete =
            mDeliverRemaining == 0 || (mSize >= 0 && mPos + static_cast<int64_t>(sideAvailable()) >= mSize);
    if (!complete) return;
    // Every byte has arrived, but receiving was paused before libcurl saw
    // the end: let it finish, so that its connection serves the next
    // request instead of being closed.
    mPaused = false;
    curl_easy_pause(mEasy, CURLPAUSE_CONT);
    int running = 0;
    if (curl_multi_perform(mMulti, &running) == CURLM_OK) drainMessages();
}

status_t CurlHTTPConnection::reposition(int64_t offset) {
    // Forward within what is already buffered: drop the bytes in between.
    if (offset > mPos && static_cast<uint64_t>(offset - mPos) <= sideAvailable()) {
        // From mPos 1000 with 300 bytes buffered, offset 1200 moves the head by 200, while 1400 or
        // an offset below 1000 needs a new request.
        mSideHead += static_cast<size_t>(offset - mPos);
        mPos = offset;
        return OK;
    }
    if (mOpaqueRange) return ERROR_UNSUPPORTED;
    status_t err = startRequest(offset);
    if (err == OK) err = awaitResponse();
    if (err == ERROR_OUT_OF_RANGE && mRangeNotSatisfiable) return OK;  // read gives 0
    return err;
}

void CurlHTTPConnection::copyFromSide() {
    size_t n = std::min(sideAvailable(), mDstRoom - mDstFilled);
    if (n == 0) return;
    memcpy(mDst + mDstFilled, mSide.data() + mSideHead, n);
    countCopy(CopySite::HTTP_SIDE_OUT, n);
    mDstFilled += n;
    mSideHead += n;
    mPos += static_cast<int64_t>(n);
    if (mSideHead == mSide.size()) {
        mSide.clear();
        mSideHead = 0;
    }
}

// ---------------------------------------------------------------------------
// Driving libcurl

bool CurlHTTPConnection::pumpSatisfied(PumpUntil until) const {
    if (mFinished) return true;
    if (until == PumpUntil::kHeaders) return mHeadersDone;
    // Waiting for data also ends on an exhausted range or a rejected response, as neither brings
    // further useful bytes.
    return mDstFilled == mDstRoom || mDeliverRemaining == 0 || mResponseStatus != OK;
}

status_t CurlHTTPConnection::pump(PumpUntil until) {
    int64_t lastProgressBytes = mProgressBytes;
    // The stall clock starts anew with each call, so time the caller spends between reads does not
    // count.
    int64_t lastProgressMs = nowMs();
    for (;;) {
        if (mInterrupted.load()) return WOULD_BLOCK;
        if (pumpSatisfied(until)) return OK;
        if (mPaused && sideAvailable() < kSideCapacity) {
            // Cleared before the call below, because onBody() may run inside it and set the flag
            // again.
            mPaused = false;
            // May deliver the held-back data right here, through onBody.
            curl_easy_pause(mEasy, CURLPAUSE_CONT);
        }
        int running = 0;
        CURLMcode mc = curl_multi_perform(mMulti, &running);
        if (mc != CURLM_OK) {
            ALOGE("transfer engine failed: %s", curl_multi_strerror(mc));
            // The failure is recorded and OK returned: awaitResponse() and readAt() look at the
            // status fields, and bytes already delivered are kept.
            failTransfer(ERROR_IO);
            return OK;
        }
        drainMessages();
        if (pumpSatisfied(until)) return OK;

        int64_t now = nowMs();
        if (mProgressBytes != lastProgressBytes) {
            lastProgressBytes = mProgressBytes;
            lastProgressMs = now;
        } else if (now - lastProgressMs >= mSettings.stallTimeoutMs) {
            ALOGE("no data from %s for %lld ms, giving up", mLogURL.c_str(),
                  static_cast<long long>(now - lastProgressMs));
            failTransfer(ERROR_IO);
            return OK;
        }
        int64_t waitMs = mSettings.stallTimeoutMs - (now - lastProgressMs);
        // With a 10000 ms limit and 9700 ms of silence the wait is 300 ms; after 2000 ms of
        // silence it is capped at 1000.
        waitMs = std::max<int64_t>(1, std::min(waitMs, kMaxPollMs));
        // Returns early on socket activity, libcurl's own timers, or
        // curl_multi_wakeup from interrupt().
        curl_multi_poll(mMulti, nullptr, 0, static_cast<int>(waitMs), nullptr);
    }
}

void CurlHTTPConnection::drainMessages() {
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(mMulti, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == mEasy) noteFinished(msg->data.result);
    }
}

void CurlHTTPConnection::noteFinished(CURLcode result) {
    mFinished = true;
    if (!mHeadersDone) {
        // No body arrived: judge the response now, or the failure.
        mHeadersDone = true;
        // An answer with an empty body ends up here, such as a 404 without text or a zero-length
        // resource.
        mResponseStatus = result == CURLE_OK ? evaluateResponse() : mapCurlError(result);
        if (result != CURLE_OK) {
            mTransferStatus = mResponseStatus;
            // Why no answer came (refused, name not found, certificate not
            // trusted): the status alone cannot tell the user.
            ALOGE("request to %s failed: %s (%s)", mLogURL.c_str(), curl_easy_strerror(result),
                  mErrorText);
        }
        return;
    }
    // onBody() stops a transfer by returning 0, which libcurl reports as a write error; that is an
    // intended end, not a failure.
    bool abortedOnPurpose =
            result == CURLE_WRITE_ERROR && (mLimitReached || mResponseStatus != OK);
    if (result != CURLE_OK && !abortedOnPurpose) {
        mTransferStatus = mapCurlError(result);
        ALOGE("transfer of %s failed: %s (%s)", mLogURL.c_str(), curl_easy_strerror(result),
              mErrorText);
    }
}

void CurlHTTPConnection::failTransfer(status_t status) {
    detachTransfer();
    mFinished = true;
    // Before the headers are in, the failure goes to both status fields; afterwards
    // mResponseStatus keeps its verdict and only mTransferStatus carries the error.
    if (!mHeadersDone) {
        mHeadersDone = true;
        mResponseStatus = status;
    }
    mTransferStatus = status;
}

status_t CurlHTTPConnection::mapCurlError(CURLcode code) const {
    switch (code) {
        case CURLE_OK:
            return OK;
        case CURLE_UNSUPPORTED_PROTOCOL:
            // Also what an answer without a valid status line (HTTP/0.9,
            // garbage) gives.
            return mStatusLines == 0 ? ERROR_MALFORMED : ERROR_UNSUPPORTED;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_RANGE_ERROR:
#if LIBCURL_VERSION_NUM >= 0x073100
        case CURLE_HTTP2:
#endif
            return ERROR_MALFORMED;
        case CURLE_URL_MALFORMAT:
            return BAD_VALUE;
        default:
            return ERROR_IO;
    }
}

// The final response's status line and headers, once the first body byte
// (or the end of the transfer) shows that no redirect follows.
status_t CurlHTTPConnection::evaluateResponse() {
    long code = 0;
    curl_easy_getinfo(mEasy, CURLINFO_RESPONSE_CODE, &code);
    // The HTTP code itself is passed on as a positive status, unlike the negative codes in
    // Errors.h, so a missing resource can be told apart.
    if (code == 404) return 404;
    if (code == 412) return ERROR_OUT_OF_RANGE;
    // This shares its status with 412, but the flag lets reposition() turn a read past the end
    // into 0 bytes.
    if (code == 416) {
        mRangeNotSatisfiable = true;
        return ERROR_OUT_OF_RANGE;
    }
    if (code < 200 || code >= 300) {
        ALOGE("%s answered HTTP %ld", mLogURL.c_str(), code);
        return ERROR_IO;
    }
    curl_off_t contentLength = -1;
    curl_easy_getinfo(mEasy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &contentLength);
    if (mSawContentLength && !mSawTransferEncoding && contentLength < 0) {
        // libcurl drops a length it cannot represent and would read to the
        // end of the connection instead; such an answer is broken.
        ALOGE("%s sent an unusable Content-Length", mLogURL.c_str());
        return ERROR_MALFORMED;
    }

    const int64_t wanted = mBase + mPos;  // absolute offset of the first byte we want
    int64_t bodyStart = 0;
    int64_t bodyLength = contentLength;
    int64_t total = -1;
    if (code == 206 && !mOpaqueRange) {
        ContentRange range;
        if (!parseContentRange(mContentRange, &range)) {
            ALOGE("%s sent a bad Content-Range '%s'", mLogURL.c_str(), mContentRange.c_str());
            return ERROR_MALFORMED;
        }
        bodyStart = range.first;
        bodyLength = range.last - range.first + 1;
        total = range.total;
        // A part that starts before the wanted byte is usable, since the surplus is skipped; one
        // that starts after it would leave a gap and is refused.
        if ((contentLength >= 0 && contentLength != bodyLength) || bodyStart > wanted) {
            ALOGE("%s answered a range that does not match the request", mLogURL.c_str());
            return ERROR_MALFORMED;
        }
    } else if (code == 206) {
        bodyStart = wanted;  // an opaque range: the body is what was asked for
    } else {
        total = contentLength;  // the whole resource, whatever we asked for
    }
    // With mBase 100, mPos 50 and a plain 200 answer, wanted is 150 and the body starts at 0, so
    // 150 bytes are skipped. A 206 that starts at 150 skips none.
    mSkip = wanted - bodyStart;

    int64_t end = total >= 0 ? total : (bodyLength >= 0 ? bodyStart + bodyLength : -1);
    // end is absolute and exclusive, hence mLast + 1: a 1000-byte resource with mBase 100 and
    // mLast 499 ends at 500 and gives mSize 400. With no known end, the mSize of an earlier
    // request is kept.
    if (mLast >= 0) end = end >= 0 ? std::min(end, mLast + 1) : mLast + 1;
    if (end >= 0) mSize = std::max<int64_t>(0, end - mBase);

    // This bounds the current body rather than the resource. With wanted at 150 and an end of 500,
    // 350 bytes remain; -1 means to deliver until the transfer ends.
    int64_t deliverEnd = bodyLength >= 0 ? bodyStart + bodyLength : -1;
    if (mLast >= 0) deliverEnd = deliverEnd >= 0 ? std::min(deliverEnd, mLast + 1) : mLast + 1;
    mDeliverRemaining = deliverEnd >= 0 ? std::max<int64_t>(0, deliverEnd - wanted) : -1;
    return OK;
}

// ---------------------------------------------------------------------------
// libcurl callbacks (on the calling thread, inside curl_multi_perform)

size_t CurlHTTPConnection::writeCallback(char* ptr, size_t size, size_t nmemb, void* self) {
    return static_cast<CurlHTTPConnection*>(self)->onBody(ptr, size * nmemb);
}

size_t CurlHTTPConnection::headerCallback(char* ptr, size_t size, size_t nmemb, void* self) {
    static_cast<CurlHTTPConnection*>(self)->onHeaderLine(ptr, size * nmemb);
    return size * nmemb;
}

void CurlHTTPConnection::onHeaderLine(const char* data, size_t size) {
    mProgressBytes += static_cast<int64_t>(size);
    std::string line(data, size);
    if (startsWithIgnoreCase(line, "HTTP/")) {
        // A new response (after a redirect or an interim answer).
        ++mStatusLines;
        mContentRange.clear();
        mResponseHeaders.clear();
        mSawContentLength = false;
        mSawTransferEncoding = false;
    } else if (startsWithIgnoreCase(line, "Content-Length:")) {
        mSawContentLength = true;
    } else if (startsWithIgnoreCase(line, "Transfer-Encoding:")) {
        mSawTransferEncoding = true;  // its framing wins over any length
    } else if (startsWithIgnoreCase(line, "Content-Range:")) {
        mContentRange = trim(line.substr(strlen("Content-Range:")));
    }
    size_t colon = line.find(':');
    if (colon != std::string::npos && colon > 0 && !startsWithIgnoreCase(line, "HTTP/")) {
        // A repeated header keeps its first value; the callers ask for
        // single-valued ones (Date).
        mResponseHeaders.emplace(line.substr(0, colon), trim(line.substr(colon + 1)));
    }
}

size_t CurlHTTPConnection::onBody(const char* data, size_t size) {
    mProgressBytes += static_cast<int64_t>(size);
    if (!mHeadersDone) {
        mHeadersDone = true;
        mResponseStatus = evaluateResponse();
    }
    if (mResponseStatus != OK) return 0;  // not a body we want: drop the transfer

    size_t skip = static_cast<size_t>(std::min<int64_t>(mSkip, static_cast<int64_t>(size)));
    size_t useful = size - skip;
    if (mDeliverRemaining >= 0) {
        useful = static_cast<size_t>(std::min<int64_t>(mDeliverRemaining, static_cast<int64_t>(useful)));
    }
    size_t directRoom = mDst != nullptr ? mDstRoom - mDstFilled : 0;
    if (useful > directRoom && sideAvailable() >= kSideCapacity) {
        // Nothing consumed: libcurl hands the same bytes again after
        // curl_easy_pause(CURLPAUSE_CONT).
        mPaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    mSkip -= static_cast<int64_t>(skip);
    const char* p = data + skip;
    size_t direct = std::min(useful, directRoom);
    if (direct > 0) {
        memcpy(mDst + mDstFilled, p, direct);
        countCopy(CopySite::HTTP_DIRECT, direct);
        mDstFilled += direct;
        mPos += static_cast<int64_t>(direct);
    }
    if (useful > direct) {
        if (mSideHead > 0 && mSideHead == mSide.size()) {
            mSide.clear();
            mSideHead = 0;
        } else if (mSideHead >= kSideCapacity) {
            mSide.erase(mSide.begin(), mSide.begin() + static_cast<ptrdiff_t>(mSideHead));
            mSideHead = 0;
        }
        mSide.insert(mSide.end(), p + direct, p + useful);
        countCopy(CopySite::HTTP_SIDE_IN, useful - direct);
    }
    mRequestDelivered += static_cast<int64_t>(useful);
    if (mDeliverRemaining >= 0) {
        mDeliverRemaining -= static_cast<int64_t>(useful);
        if (mDeliverRemaining == 0 && useful < size - skip) {
            // The server sends past the range we want: stop here.
            mLimitReached = true;
            return 0;
        }
    }
    const bool moreExpected =
            mDeliverRemaining != 0 && !(mSize >= 0 && mPos + static_cast<int64_t>(sideAvailable()) >= mSize);
    if (!mPaused && moreExpected && (mDst == nullptr || mDstFilled == mDstRoom)) {
        // Nobody to take more: receive nothing further until a read asks,
        // so that the next bytes go straight into that read's buffer and
        // only this delivery's remainder waits in the side buffer. (The
        // last bytes are not held up: the transfer finishes and its
        // connection can serve the next request.)
        mPaused = true;
        curl_easy_pause(mEasy, CURLPAUSE_RECV);
    }
    return size;
}

}  // namespace android
