#pragma once
// One transfer of the engine: its libcurl easy handle, the attempts made for
// it, the resume position, the timers and the statistics. Internal to
// TransferEngine: every method except those of TransferControl runs on the
// engine's thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "foundation/datasource/RetryPolicy.h"
#include "foundation/datasource/TransferMeter.h"
#include "foundation/datasource/TransferRequest.h"

namespace android {

// The part of a transfer that other threads touch: cancel() marks it and
// then takes `callbackLock`, which the engine holds around every sink
// callback, so that once cancel() returns no callback runs or will run.
// Recursive, so that a sink may cancel its own transfer from a callback.
struct TransferControl {
    std::recursive_mutex callbackLock;
    std::atomic<bool> cancelled{false};
    bool completed = false;  // under callbackLock: onComplete was called
};

class TransferJob {
public:
    TransferJob(TransferId id, TransferRequest request, int64_t first, int64_t last,
                std::shared_ptr<TransferSink> sink, const TransferSettings& settings,
                int64_t nowUs);
    ~TransferJob();
    TransferJob(const TransferJob&) = delete;
    TransferJob& operator=(const TransferJob&) = delete;

    // Makes the easy handle (any thread). False when libcurl cannot.
    bool init();

    TransferId id() const { return mId; }
    CURL* easy() const { return mEasy; }
    const std::shared_ptr<TransferControl>& control() const { return mControl; }
    bool cancelled() const { return mControl->cancelled.load(); }

    // Prepares the next attempt's request; false when libcurl refused.
    bool prepareAttempt(int64_t nowUs);
    // The attempt ended with `result` (libcurl's): nothing when the body is
    // complete, else what went wrong.
    std::optional<AttemptFailure> endAttempt(CURLcode result, int64_t nowUs);
    // The attempt is being dropped by the engine (timer, cancel).
    void abandonAttempt(int64_t nowUs);

    // A timer that ends the running attempt (stall, deadline, too slow).
    std::optional<AttemptFailure> checkTimers(int64_t nowUs) const;
    // The deadline while waiting for a retry.
    std::optional<AttemptFailure> checkWaiting(int64_t nowUs) const;
    // When checkTimers or the retry next needs to run.
    int64_t nextEventUs(int64_t nowUs, bool attached) const;

    // True when `failure` is retried: the next attempt is due at
    // retryAtUs(). False when it is final.
    bool planRetry(const AttemptFailure& failure, int64_t nowUs, double unitRandom);
    int64_t retryAtUs() const { return mRetryAtUs; }

    // Unpauses a transfer paused by its sink; false when it was not.
    bool resumeFromSink(int64_t nowUs);

    // Ends a turn of the network for the sink: onTurnEnd when the turn
    // handed it bytes (and it is not cancelled).
    void endTurn();

    // Delivers onComplete (unless cancelled) with `failure`, or success.
    void complete(const std::optional<AttemptFailure>& failure, int64_t nowUs);

    const std::string& logURL() const { return mLogURL; }
    int32_t attempts() const { return mAttempts; }

private:
    static size_t writeCallback(char* ptr, size_t size, size_t nmemb, void* self);
    static size_t headerCallback(char* ptr, size_t size, size_t nmemb, void* self);
    size_t onBody(const char* data, size_t size);
    void onHeaderLine(const char* data, size_t size);

    void configureHandle();
    bool evaluateHead(int64_t nowUs);
    void fail(status_t status, TransferFailure failure, bool transient, std::string detail);
    void recordAttemptTimes();
    int64_t limitUs() const;

    enum class Delivery { kTaken, kRefused, kCancelled };
    Delivery deliverData(const uint8_t* data, size_t size);
    void deliverResponse(const TransferResponse& response);

    const TransferId mId;
    const TransferRequest mRequest;
    const int64_t mBase;  // first byte of the requested range
    const int64_t mLast;  // its last byte, -1 when open
    const std::shared_ptr<TransferSink> mSink;
    const TransferSettings mSettings;
    const RetryRule mRule;
    const std::string mLogURL;
    const std::shared_ptr<TransferControl> mControl = std::make_shared<TransferControl>();

    CURL* mEasy = nullptr;
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> mHeaderList{nullptr, curl_slist_free_all};
    char mErrorText[CURL_ERROR_SIZE] = {};

    // Across attempts.
    const int64_t mStartUs;
    int64_t mDeadlineUs = 0;  // 0: none
    int32_t mAttempts = 0;
    int64_t mDelivered = 0;     // body bytes handed to the sink
    int64_t mExpectedEnd = -1;  // absolute end of the body, -1 unknown
    bool mResponded = false;    // onResponse was given
    bool mFedThisTurn = false;  // onData took bytes since the last endTurn
    std::string mStrongETag;    // of the first answer, for If-Range
    int64_t mRetryAtUs = 0;
    int32_t mLastHTTPStatus = 0;
    TransferMeter mMeter;
    TransferStats mStats;

    // The current attempt.
    int64_t mAttemptStartUs = 0;
    int64_t mLastProgressUs = 0;
    int64_t mAttemptStartDelivered = 0;
    bool mSentIfRange = false;
    bool mHeadDone = false;
    std::optional<AttemptFailure> mAttemptFailure;
    bool mLimitReached = false;  // aborted on purpose at the end of the range
    bool mPausedBySink = false;
    int64_t mSkip = 0;               // body bytes before the wanted offset
    uint64_t mDiscarded = 0;         // bytes of an error page read past
    int64_t mDeliverRemaining = -1;  // -1 unbounded
    int mStatusLines = 0;
    std::string mContentRange;
    std::string mETag;
    HTTPHeaders mResponseHeaders;
    bool mSawContentLength = false;
    bool mSawTransferEncoding = false;
};

}  // namespace android
