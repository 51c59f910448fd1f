// Carries one request from its first attempt to its final result over a single libcurl handle. The
// engine calls prepareAttempt, libcurl then feeds onHeaderLine and onBody, and endAttempt or a
// timer check gives the verdict that planRetry may turn into another attempt; complete reports the
// end to the sink. mDelivered counts the bytes the sink accepted across attempts, and a retry asks
// for what follows them. Sink calls take the control's callbackLock and test its cancelled flag
// there, which keeps them in step with a cancel on another thread.
#define LOG_TAG "TransferEngine"
#include "foundation/datasource/TransferJob.h"

#include "foundation/datasource/CurlOptions.h"

#include <strings.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

#include "foundation/ALog.h"
#include "foundation/datasource/HTTPRange.h"
#include "foundation/datasource/TransferText.h"

namespace android {

namespace {

// Receive buffer of libcurl (fewer, larger socket reads). Bytes are handed
// on as each read returns, whatever this size.
// The rate must be measured over this much receiving before it may
// abandon a transfer as too slow.
constexpr int64_t kMinRateSampleUs = 300 * 1000;
// Longest pause between timer checks of a running attempt.
constexpr int64_t kTimerTickUs = 100 * 1000;
// Largest error page read to its end to keep the connection.
constexpr uint64_t kMaxErrorBody = 64 * 1024;

bool startsWithIgnoreCase(const std::string& s, const char* prefix) {
    size_t n = strlen(prefix);
    return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

std::string trim(const std::string& s) {
    size_t end = s.size();
    // libcurl passes header lines with their line ending, which has to go before values are
    // compared or parsed.
    while (end > 0 && (s[end - 1] == '\r' || s[end - 1] == '\n' || s[end - 1] == ' ' || s[end - 1] == '\t')) {
        --end;
    }
    size_t start = 0;
    while (start < end && (s[start] == ' ' || s[start] == '\t')) ++start;
    return s.substr(start, end - start);
}

std::string formatRate(double bytesPerSecond) {
    char text[64];
    snprintf(text, sizeof(text), "%.1f KB/s", bytesPerSecond / 1000.0);
    return text;
}

// The kind's rule with the request's own changes.
RetryRule ruleFor(const TransferSettings& settings, const TransferRequest& request) {
    RetryRule rule = settings.rule(request.kind);
    if (request.attempts > 0) rule.attempts = request.attempts;
    if (request.retryPauseMs >= 0) {
        // Setting the first pause and the cap to one value keeps every pause equal; planRetry also
        // drops the jitter in this case.
        rule.backoffMs = request.retryPauseMs;
        rule.backoffMaxMs = request.retryPauseMs;
    }
    return rule;
}

}  // namespace

TransferJob::TransferJob(TransferId id, TransferRequest request, int64_t first, int64_t last,
                         std::shared_ptr<TransferSink> sink, const TransferSettings& settings,
                         int64_t nowUs)
    : mId(id),
      mRequest(std::move(request)),
      mBase(first),
      mLast(last),
      mSink(std::move(sink)),
      mSettings(settings),
      mRule(ruleFor(settings, mRequest)),
      mLogURL(urlWithoutCredentials(mRequest.url)),
      mStartUs(nowUs),
      mMeter(settings.idleGapMs * 1000) {
    // The request's own absolute deadline wins. Otherwise the rule's counts from nowUs, so a
    // deadlineMs of 30000 ends 30,000,000 us after the job was made, across all attempts and
    // pauses. Both at zero leave the transfer without a deadline.
    mDeadlineUs = mRequest.deadlineUs;
    if (mDeadlineUs <= 0 && mRule.deadlineMs > 0) mDeadlineUs = nowUs + mRule.deadlineMs * 1000;
}

TransferJob::~TransferJob() {
    if (mEasy != nullptr) curl_easy_cleanup(mEasy);
}

bool TransferJob::init() {
    mEasy = curl_easy_init();
    if (mEasy == nullptr) return false;
    configureHandle();
    return true;
}

void TransferJob::configureHandle() {
    setCommonCurlOptions(mEasy, mSettings.connectTimeoutMs, mSettings.maxRedirects);
    // The engine's drainMessages gets the job back from a finished handle through this pointer.
    curl_easy_setopt(mEasy, CURLOPT_PRIVATE, this);
    // libcurl may write here until the handle is cleaned up, so the buffer lives in the job, whose
    // destructor frees the handle first.
    curl_easy_setopt(mEasy, CURLOPT_ERRORBUFFER, mErrorText);
    curl_easy_setopt(mEasy, CURLOPT_WRITEFUNCTION, &TransferJob::writeCallback);
    curl_easy_setopt(mEasy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(mEasy, CURLOPT_HEADERFUNCTION, &TransferJob::headerCallback);
    curl_easy_setopt(mEasy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(mEasy, CURLOPT_URL, mRequest.url.c_str());
}

// ---------------------------------------------------------------------------
// Attempts

bool TransferJob::prepareAttempt(int64_t nowUs) {
    // State of one attempt is reset here, while mDelivered, mExpectedEnd, mStrongETag and
    // mResponded carry over, because the next answer must continue the same body. Counting before
    // the request is sent makes mAttempts the number of the running attempt, 1 for the first.
    ++mAttempts;
    mStats.attempts = mAttempts;
    mAttemptStartUs = mLastProgressUs = nowUs;
    mAttemptStartDelivered = mDelivered;
    mHeadDone = mLimitReached = mPausedBySink = mSentIfRange = false;
    mAttemptFailure.reset();
    mSkip = 0;
    mDiscarded = 0;
    mDeliverRemaining = -1;
    mStatusLines = 0;
    mContentRange.clear();
    mETag.clear();
    mResponseHeaders.clear();
    mSawContentLength = mSawTransferEncoding = false;
    mErrorText[0] = '\0';
    if (mDelivered > 0) ++mStats.resumes;

    curl_slist* list = nullptr;
    bool ok = true;
    auto append = [&list, &ok](const std::string& line) {
        if (!ok) return;
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (next == nullptr) {
            ok = false;
            return;
        }
        list = next;
    };
    for (const auto& [name, value] : mRequest.headers) {
        // "Name;" is libcurl's way of sending a header with an empty value.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    // Continue where the body stands: nothing is delivered twice.
    int64_t first = mBase + mDelivered;
    // With mBase 1000, mLast 1999 and 400 bytes delivered this asks for "bytes=1400-1999". A whole
    // resource from byte 0 needs no Range.
    if (first > 0 || mLast >= 0) {
        std::string range = "Range: bytes=" + std::to_string(first) + "-";
        if (mLast >= 0) range += std::to_string(mLast);
        append(range);
    }
    if (mDelivered > 0 && !mStrongETag.empty()) {
        // A resource that changed since must not be spliced onto the old.
        append("If-Range: " + mStrongETag);
        // Lets evaluateHead read a 2xx answer other than 206 as a changed resource.
        mSentIfRange = true;
    }
    mHeaderList.reset(list);
    if (!ok) return false;
    return curl_easy_setopt(mEasy, CURLOPT_HTTPHEADER, mHeaderList.get()) == CURLE_OK;
}

void TransferJob::fail(status_t status, TransferFailure failure, bool transient, std::string detail) {
    if (mAttemptFailure) return;  // the first reason stands
    AttemptFailure f;
    f.status = status;
    f.failure = failure;
    f.transient = transient;
    f.httpStatus = mLastHTTPStatus;
    f.detail = std::move(detail);
    mAttemptFailure = std::move(f);
}

// Times are overwritten, so they describe the latest attempt, while newConnections adds up. TLS
// and first-byte times of 0, as without TLS or without an answer, are passed over and leave the
// earlier value.
void TransferJob::recordAttemptTimes() {
    curl_off_t value = 0;
    if (curl_easy_getinfo(mEasy, CURLINFO_CONNECT_TIME_T, &value) == CURLE_OK) mStats.connectUs = value;
    if (curl_easy_getinfo(mEasy, CURLINFO_APPCONNECT_TIME_T, &value) == CURLE_OK && value > 0) {
        mStats.tlsUs = value;
    }
    if (curl_easy_getinfo(mEasy, CURLINFO_STARTTRANSFER_TIME_T, &value) == CURLE_OK && value > 0) {
        mStats.timeToFirstByteUs = value;
    }
    long connects = 0;
    if (curl_easy_getinfo(mEasy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK) {
        mStats.newConnections += static_cast<int32_t>(connects);
    }
}

std::optional<AttemptFailure> TransferJob::endAttempt(CURLcode result, int64_t nowUs) {
    mMeter.stopInterval();
    recordAttemptTimes();
    // A reason noted by the callbacks comes first: they stop a transfer by returning a short
    // count, which libcurl reports merely as CURLE_WRITE_ERROR.
    if (mAttemptFailure) return mAttemptFailure;
    // onBody also stops a server that sends past the wanted range, and that write error is a
    // normal end.
    bool endedOnPurpose = result == CURLE_WRITE_ERROR && mLimitReached;
    if (result != CURLE_OK && !endedOnPurpose) {
        long code = 0;
        // The last answer seen, a redirect's included.
        if (curl_easy_getinfo(mEasy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code != 0) {
            mLastHTTPStatus = static_cast<int32_t>(code);
        }
        AttemptFailure f = classifyCurlResult(result, mErrorText);
        f.httpStatus = mLastHTTPStatus;
        if (result == CURLE_UNSUPPORTED_PROTOCOL && mStatusLines == 0 && mLastHTTPStatus == 0) {
            // What an answer without a status line (HTTP/0.9, garbage)
            // gives, as well as a redirect to another scheme.
            f.status = ERROR_MALFORMED;
            f.failure = TransferFailure::kMalformed;
        }
        if (f.failure == TransferFailure::kShortBody && mExpectedEnd >= 0) {
            f.detail = "body ended at byte " + std::to_string(mBase + mDelivered) + " of " +
                       std::to_string(mExpectedEnd);
        }
        return f;
    }
    if (!mHeadDone) {
        // No body came: judge the answer now.
        mHeadDone = true;
        // False without a failure means the transfer was cancelled; onAttemptEnded looks for that
        // before the missing failure could pass for success.
        if (!evaluateHead(nowUs)) return mAttemptFailure;
    }
    // With an expected end of 1000 and 700 bytes delivered from base 0 the attempt fails as
    // transient, and the next one asks for byte 700 onwards. An end of -1 means the answer gave no
    // length to compare with.
    if (mExpectedEnd >= 0 && mBase + mDelivered < mExpectedEnd) {
        // A body shorter than its Content-Length is never a success.
        fail(ERROR_IO, TransferFailure::kShortBody, true,
             "body ended at byte " + std::to_string(mBase + mDelivered) + " of " +
                     std::to_string(mExpectedEnd));
        return mAttemptFailure;
    }
    return std::nullopt;
}

// For an attempt ended by a timer: closes the books as endAttempt does, but gives no verdict,
// since checkTimers has already made it.
void TransferJob::abandonAttempt(int64_t /*nowUs*/) {
    mMeter.stopInterval();
    recordAttemptTimes();
}

int64_t TransferJob::limitUs() const {
    int64_t limit = mDeadlineUs;
    // Takes the earlier of the two times that are set; 0 or less means no limit.
    if (mRequest.finishByUs > 0) limit = limit > 0 ? std::min(limit, mRequest.finishByUs) : mRequest.finishByUs;
    return limit;
}

bool TransferJob::planRetry(const AttemptFailure& failure, int64_t nowUs, double unitRandom) {
    if (!failure.transient || cancelled()) return false;
    // mAttempts is also the number of the coming retry, since after the first attempt it is 1; a
    // rule of 3 attempts thus allows 2 retries.
    if (mAttempts >= mRule.attempts) return false;
    const int32_t jitter = mRequest.retryPauseMs >= 0 ? 0 : mSettings.jitterPercent;
    int64_t pauseMs = backoffMs(mRule, mAttempts, jitter, unitRandom);
    // Retry-After can lengthen the pause but not shorten it.
    if (failure.retryAfterMs >= 0) pauseMs = std::max(pauseMs, failure.retryAfterMs);
    int64_t limit = limitUs();
    // A pause of 2000 ms with 1500 ms left is refused here, which reports the failure at once
    // instead of after a useless wait.
    if (limit > 0 && pauseMs > (limit - nowUs) / 1000) {
        ALOGW("%s: no retry, the pause of %" PRId64 " ms would pass the deadline", mLogURL.c_str(), pauseMs);
        return false;
    }
    mRetryAtUs = nowUs + pauseMs * 1000;
    ALOGI("%s: %s, retry %d in %" PRId64 " ms", mLogURL.c_str(), failure.detail.c_str(), mAttempts, pauseMs);
    return true;
}

// ---------------------------------------------------------------------------
// Timers

std::optional<AttemptFailure> TransferJob::checkTimers(int64_t nowUs) const {
    // transient stays false for the deadline and finish-by verdicts, so planRetry ends the
    // transfer; only a stall may be tried again.
    AttemptFailure f;
    f.httpStatus = mLastHTTPStatus;
    f.status = TIMED_OUT;
    if (mDeadlineUs > 0 && nowUs >= mDeadlineUs) {
        f.failure = TransferFailure::kDeadline;
        f.detail = "not done within " + std::to_string((mDeadlineUs - mStartUs) / 1000) + " ms";
        return f;
    }
    if (mRequest.finishByUs > 0) {
        if (nowUs >= mRequest.finishByUs) {
            f.failure = TransferFailure::kTooSlow;
            f.detail = "not done by the time asked";
            return f;
        }
        double rate = mMeter.bytesPerSecond(kMinRateSampleUs);
        if (rate > 0 && mDeliverRemaining > 0) {
            // At 500,000 bytes per second 3,000,000 remaining bytes need 6 s; if the finish time
            // is 5 s away, the transfer is given up now. An unknown length (-1) skips this
            // estimate.
            double needUs = static_cast<double>(mDeliverRemaining) * 1e6 / rate;
            if (static_cast<double>(nowUs) + needUs > static_cast<double>(mRequest.finishByUs)) {
                f.failure = TransferFailure::kTooSlow;
                f.detail = "too slow (" + formatRate(rate) + ", " + std::to_string(mDeliverRemaining) +
                           " bytes to go)";
                return f;
            }
        }
    }
    // While the sink holds the transfer paused no bytes are handed on, so silence is not the
    // server's doing; the time limits above still count.
    if (!mPausedBySink && nowUs - mLastProgressUs >= mRule.stallMs * 1000) {
        f.failure = TransferFailure::kStalled;
        f.transient = true;
        f.detail = "no data for " + std::to_string((nowUs - mLastProgressUs) / 1000) + " ms";
        return f;
    }
    return std::nullopt;
}

std::optional<AttemptFailure> TransferJob::checkWaiting(int64_t nowUs) const {
    int64_t limit = limitUs();
    if (limit <= 0 || nowUs < limit) return std::nullopt;
    AttemptFailure f;
    f.status = TIMED_OUT;
    // Once past the limit, an overall deadline not yet reached leaves the finish-by time as the
    // cause.
    f.failure = nowUs >= mDeadlineUs && mDeadlineUs > 0 ? TransferFailure::kDeadline : TransferFailure::kTooSlow;
    f.httpStatus = mLastHTTPStatus;
    f.detail = "not done within the time allowed";
    return f;
}

int64_t TransferJob::nextEventUs(int64_t nowUs, bool attached) const {
    if (!attached) {
        int64_t next = mRetryAtUs;
        int64_t limit = limitUs();
        if (limit > 0) next = std::min(next, limit);
        return next;
    }
    // The rate estimate can change at any moment, so a running attempt is due a check every 100 ms
    // at the latest; that also covers finishByUs, which is not listed here.
    int64_t next = nowUs + kTimerTickUs;
    if (!mPausedBySink) next = std::min(next, mLastProgressUs + mRule.stallMs * 1000);
    if (mDeadlineUs > 0) next = std::min(next, mDeadlineUs);
    return next;
}

bool TransferJob::resumeFromSink(int64_t nowUs) {
    if (!mPausedBySink) return false;
    // Cleared before the engine unpauses the handle, because that can call onBody at once, which
    // may set it again. The stall clock restarts as well, or the pause itself would count as
    // silence.
    mPausedBySink = false;
    mLastProgressUs = nowUs;
    // Time spent paused is the sink's, not the network's.
    mMeter.startInterval(nowUs, mDeliverRemaining >= 0);
    return true;
}

// ---------------------------------------------------------------------------
// Answers

// The final answer's status line and headers, once the first body byte (or
// the end of the attempt) shows that no redirect follows.
bool TransferJob::evaluateHead(int64_t nowUs) {
    // Judges the answer and works out which of its bytes the sink gets. False means that
    // mAttemptFailure is set or the transfer was cancelled.
    long code = 0;
    curl_easy_getinfo(mEasy, CURLINFO_RESPONSE_CODE, &code);
    mLastHTTPStatus = static_cast<int32_t>(code);
    if (code == 416 && mDelivered > 0) {
        // Asked to continue past what the server now says the resource
        // holds: the earlier answer promised more than it had.
        fail(ERROR_IO, TransferFailure::kShortBody, false,
             "body ended at byte " + std::to_string(mBase + mDelivered) + " of " +
                     std::to_string(mExpectedEnd));
        return false;
    }
    if (code < 200 || code >= 300) {
        AttemptFailure f = classifyHTTPStatus(code, mRequest.retryNotFound);
#if LIBCURL_VERSION_NUM >= 0x074200
        // Seconds or an HTTP date, as libcurl parsed it.
        curl_off_t retryAfter = -1;
        if (curl_easy_getinfo(mEasy, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK && retryAfter > 0 &&
            (code == 429 || code == 503)) {
            // Compared before multiplying, so a huge value becomes INT32_MAX ms and cannot
            // overflow; 120 s becomes 120000 ms.
            f.retryAfterMs = retryAfter > INT32_MAX / 1000 ? INT32_MAX : retryAfter * 1000;
        }
#endif
        mAttemptFailure = std::move(f);
        return false;
    }
    curl_off_t contentLength = -1;
    curl_easy_getinfo(mEasy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &contentLength);
    if (mSawContentLength && !mSawTransferEncoding && contentLength < 0) {
        // libcurl drops a length it cannot represent and would read to the
        // end of the connection instead; such an answer is broken.
        fail(ERROR_MALFORMED, TransferFailure::kMalformed, false, "unusable Content-Length");
        return false;
    }

    const int64_t wanted = mBase + mDelivered;  // absolute offset of the next byte we want
    int64_t bodyStart = 0;
    int64_t bodyLength = contentLength;
    int64_t total = -1;
    if (code == 206) {
        ContentRange range;
        if (!parseContentRange(mContentRange, &range)) {
            fail(ERROR_MALFORMED, TransferFailure::kMalformed, false, "bad Content-Range '" + mContentRange + "'");
            return false;
        }
        bodyStart = range.first;
        bodyLength = range.last - range.first + 1;
        total = range.total;
        // A start beyond the wanted byte would leave a hole in the body. An earlier start is
        // accepted, and mSkip drops the surplus.
        if ((contentLength >= 0 && contentLength != bodyLength) || bodyStart > wanted) {
            fail(ERROR_MALFORMED, TransferFailure::kMalformed, false, "a range that does not match the request");
            return false;
        }
    } else {
        if (mSentIfRange) {
            // If-Range failed: the resource is not the one we began.
            fail(ERROR_MALFORMED, TransferFailure::kMalformed, false, "resource changed while resuming");
            return false;
        }
        total = contentLength;  // the whole resource, whatever we asked for
    }
    // A 206 that begins at the wanted byte gives 0. A 200 to a request for byte 1400 onwards
    // begins at 0, so 1400 bytes are dropped first.
    mSkip = wanted - bodyStart;

    // end is where this answer's useful bytes stop, exclusive, or -1 if it gives no length. For
    // mLast 1999 a 5000-byte resource gives 2000, and a 1500-byte one gives 1500, which counts as
    // complete. Without a length end stays -1 and only deliverEnd is set, to 2000.
    int64_t end = bodyLength >= 0 ? bodyStart + bodyLength : -1;
    if (mLast >= 0 && end >= 0) end = std::min(end, mLast + 1);
    int64_t deliverEnd = end;
    if (mLast >= 0 && deliverEnd < 0) deliverEnd = mLast + 1;
    if (!mResponded) {
        mExpectedEnd = end;
        // If-Range needs a strong tag; a weak one starts with W/ and fails the quote test, and the
        // size test leaves out an empty pair of quotes.
        if (mETag.size() > 2 && mETag[0] == '"') mStrongETag = mETag;
    } else if (end >= 0 && mExpectedEnd >= 0 && end != mExpectedEnd) {
        fail(ERROR_MALFORMED, TransferFailure::kMalformed, false, "resource changed while resuming");
        return false;
    }
    mDeliverRemaining = deliverEnd >= 0 ? std::max<int64_t>(0, deliverEnd - wanted) : -1;
    mMeter.startInterval(nowUs, bodyLength >= 0);
    if (mSkip > 0) {
        ALOGW("%s: the server ignored the range, skipping %" PRId64 " bytes", mLogURL.c_str(), mSkip);
    }

    // onResponse is called at most once per transfer; answers to resumed attempts go on with the
    // same body unseen by the sink.
    if (!mResponded) {
        mResponded = true;
        TransferResponse response;
        response.httpStatus = static_cast<int32_t>(code);
        const char* effective = nullptr;
        curl_easy_getinfo(mEasy, CURLINFO_EFFECTIVE_URL, &effective);
        response.effectiveURL = effective != nullptr ? effective : mRequest.url;
        response.contentLength = mDeliverRemaining;
        response.resourceLength = total;
        response.contentRange = mContentRange;
        response.headers = mResponseHeaders;
        deliverResponse(response);
    }
    return !cancelled();
}

// ---------------------------------------------------------------------------
// Sink calls: under the control's lock, never after a cancel.

void TransferJob::deliverResponse(const TransferResponse& response) {
    // Taken before the flag is read: cancel sets the flag and then waits for this lock, so no sink
    // call can start once cancel has returned.
    std::lock_guard<std::recursive_mutex> lock(mControl->callbackLock);
    if (mControl->cancelled.load()) return;
    mSink->onResponse(response);
}

TransferJob::Delivery TransferJob::deliverData(const uint8_t* data, size_t size) {
    std::lock_guard<std::recursive_mutex> lock(mControl->callbackLock);
    if (mControl->cancelled.load()) return Delivery::kCancelled;
    if (!mSink->onData(data, size)) return Delivery::kRefused;
    mFedThisTurn = true;
    // The sink may have cancelled from inside the call.
    return mControl->cancelled.load() ? Delivery::kCancelled : Delivery::kTaken;
}

void TransferJob::endTurn() {
    // One onTurnEnd covers all the chunks of a turn, and a turn without accepted bytes gives none.
    if (!mFedThisTurn) return;
    mFedThisTurn = false;
    std::lock_guard<std::recursive_mutex> lock(mControl->callbackLock);
    if (mControl->cancelled.load()) return;
    mSink->onTurnEnd();
}

void TransferJob::complete(const std::optional<AttemptFailure>& failure, int64_t nowUs) {
    TransferResult result;
    result.url = mLogURL;
    result.attempts = mAttempts;
    result.httpStatus = mLastHTTPStatus;
    mStats.totalUs = nowUs - mStartUs;
    mStats.activeUs = mMeter.activeUs();
    mStats.activeBytes = mMeter.activeBytes();
    result.stats = mStats;
    if (failure) {
        result.status = failure->status;
        result.failure = failure->failure;
        if (failure->httpStatus != 0) result.httpStatus = failure->httpStatus;
        result.message = transferFailureMessage(mRequest.kind, mRequest.url, failure->detail, mAttempts);
        ALOGW("%s", result.message.c_str());
    }
    std::lock_guard<std::recursive_mutex> lock(mControl->callbackLock);
    if (mControl->cancelled.load()) return;
    // Set before the call and under the lock, so that a cancel, even from inside onComplete,
    // returns false.
    mControl->completed = true;
    mSink->onComplete(result);
}

// ---------------------------------------------------------------------------
// libcurl callbacks (engine thread, inside curl_multi_perform)

size_t TransferJob::writeCallback(char* ptr, size_t size, size_t nmemb, void* self) {
    // libcurl takes any count other than the full size, apart from the pause value, as an order to
    // abort.
    return static_cast<TransferJob*>(self)->onBody(ptr, size * nmemb);
}

size_t TransferJob::headerCallback(char* ptr, size_t size, size_t nmemb, void* self) {
    static_cast<TransferJob*>(self)->onHeaderLine(ptr, size * nmemb);
    return size * nmemb;
}

void TransferJob::onHeaderLine(const char* data, size_t size) {
    mLastProgressUs = transferClockUs();
    std::string line(data, size);
    if (startsWithIgnoreCase(line, "HTTP/")) {
        // A new response (after a redirect or an interim answer).
        ++mStatusLines;
        mContentRange.clear();
        mETag.clear();
        mResponseHeaders.clear();
        mSawContentLength = false;
        mSawTransferEncoding = false;
        return;
    }
    size_t colon = line.find(':');
    // The blank line that ends a header block has no colon and leaves here.
    if (colon == std::string::npos || colon == 0) return;
    std::string name = line.substr(0, colon);
    std::string value = trim(line.substr(colon + 1));
    if (strcasecmp(name.c_str(), "Content-Length") == 0) {
        mSawContentLength = true;
    } else if (strcasecmp(name.c_str(), "Transfer-Encoding") == 0) {
        mSawTransferEncoding = true;  // its framing wins over any length
    } else if (strcasecmp(name.c_str(), "Content-Range") == 0) {
        mContentRange = value;
    } else if (strcasecmp(name.c_str(), "ETag") == 0) {
        mETag = value;
    }
    // A repeated header keeps its first value; callers ask for single-valued
    // ones (Date).
    mResponseHeaders.emplace(std::move(name), std::move(value));
}

size_t TransferJob::onBody(const char* data, size_t size) {
    const int64_t now = transferClockUs();
    mLastProgressUs = now;
    if (cancelled()) return 0;
    if (!mHeadDone) {
        mHeadDone = true;
        evaluateHead(now);
        if (cancelled()) return 0;
    }
    if (mAttemptFailure) {
        // An error page: read a small one to its end, so that the
        // connection stays open for the next request (a live edge polled
        // through 404s); drop the attempt otherwise.
        bool errorPage = mAttemptFailure->failure == TransferFailure::kHTTPStatus;
        // mDiscarded never passes kMaxErrorBody, so the subtraction cannot wrap. After 60 KB
        // another 8 KB chunk exceeds the 4 KB left, and the attempt is dropped.
        if (errorPage && static_cast<uint64_t>(size) <= kMaxErrorBody - mDiscarded) {
            mDiscarded += size;
            return size;
        }
        return 0;
    }

    // With mSkip 1400, a first chunk of 1000 bytes is dropped whole and leaves 400; of a second
    // such chunk 600 bytes can reach the sink.
    size_t skip = static_cast<size_t>(std::min<int64_t>(mSkip, static_cast<int64_t>(size)));
    size_t useful = size - skip;
    if (mDeliverRemaining >= 0) {
        useful = static_cast<size_t>(std::min<int64_t>(mDeliverRemaining, static_cast<int64_t>(useful)));
    }
    if (useful > 0) {
        Delivery d = deliverData(reinterpret_cast<const uint8_t*>(data) + skip, useful);
        if (d == Delivery::kCancelled) return 0;
        if (d == Delivery::kRefused) {
            // Nothing taken: libcurl hands the same bytes again once
            // unpaused, so nothing above may have been counted yet.
            mPausedBySink = true;
            return CURL_WRITEFUNC_PAUSE;
        }
    }
    mSkip -= static_cast<int64_t>(skip);
    mDelivered += static_cast<int64_t>(useful);
    mStats.bytes = mDelivered;
    // Counts skipped and surplus bytes too, unlike mStats.bytes, but no error pages, which
    // returned earlier.
    mStats.receivedBytes += static_cast<int64_t>(size);
    mMeter.addBytes(now, size);
    if (mDeliverRemaining >= 0) {
        mDeliverRemaining -= static_cast<int64_t>(useful);
        // A chunk that ends exactly on the last wanted byte is accepted in full, so that a server
        // that sends nothing more lets the transfer end normally and the connection can be used
        // again.
        if (mDeliverRemaining == 0 && useful < size - skip) {
            // The server sends past the range we want: stop here.
            mLimitReached = true;
            return 0;
        }
    }
    return size;
}

}  // namespace android
