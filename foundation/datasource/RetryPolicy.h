#pragma once
// How often and for how long the transfer engine tries a request, per kind,
// and which failures are worth another try.
//
// Settings (foundation/Properties; clean decimal numbers, anything else is
// ignored), with KIND one of mpd, init, media, index, clock:
//   media.http.retry.KIND.attempts      requests in all, >= 1
//   media.http.retry.KIND.deadline-ms   default overall deadline, 0 = none
//   media.http.retry.KIND.stall-ms      no bytes for this long fails the attempt
//   media.http.retry.KIND.backoff-ms    pause before the first retry
//   media.http.retry.KIND.backoff-max-ms  the pause doubles up to this
//   media.http.retry.jitter-percent     each pause is shortened by a random
//                                       share of up to this many percent
//   media.http.connect-timeout-ms, media.http.max-redirects (as for the
//   blocking connection), media.http.idle-gap-ms (see TransferStats).
#include <array>
#include <cstdint>

#include <curl/curl.h>

#include "foundation/datasource/TransferRequest.h"

namespace android {

struct RetryRule {
    int32_t attempts = 3;
    int64_t deadlineMs = 0;
    int64_t stallMs = 10000;
    int64_t backoffMs = 500;
    int64_t backoffMaxMs = 4000;
};

inline bool operator==(const RetryRule& a, const RetryRule& b) {
    return a.attempts == b.attempts && a.deadlineMs == b.deadlineMs && a.stallMs == b.stallMs &&
           a.backoffMs == b.backoffMs && a.backoffMaxMs == b.backoffMaxMs;
}

struct TransferSettings {
    int64_t connectTimeoutMs = 10000;
    int32_t maxRedirects = 5;
    int32_t jitterPercent = 50;
    int64_t idleGapMs = 50;
    std::array<RetryRule, kTransferKindCount> rules = defaultRules();

    const RetryRule& rule(TransferKind kind) const { return rules[static_cast<int>(kind)]; }
    RetryRule& rule(TransferKind kind) { return rules[static_cast<int>(kind)]; }

    static std::array<RetryRule, kTransferKindCount> defaultRules();
    // The defaults above, overridden by the settings named at the top.
    static TransferSettings fromProperties();
};

// Equal settings may share an engine (TransferEngines.h); a field added
// above belongs here too.
inline bool operator==(const TransferSettings& a, const TransferSettings& b) {
    return a.connectTimeoutMs == b.connectTimeoutMs && a.maxRedirects == b.maxRedirects &&
           a.jitterPercent == b.jitterPercent && a.idleGapMs == b.idleGapMs && a.rules == b.rules;
}

// A failure of one attempt, as the retry decision sees it.
struct AttemptFailure {
    status_t status = OK;
    TransferFailure failure = TransferFailure::kNone;
    bool transient = false;
    int32_t httpStatus = 0;
    int64_t retryAfterMs = -1;  // the server's Retry-After, -1 without
    std::string detail;         // "HTTP 503", "connection reset", ...
};

// The verdict on a final answer with an error status `code` (not 2xx).
AttemptFailure classifyHTTPStatus(long code, bool retryNotFound);

// The verdict on a libcurl failure `code` (never CURLE_OK); `detail` is
// libcurl's error text when it gave one.
AttemptFailure classifyCurlResult(CURLcode code, const char* detail);

// The pause before retry number `retry` (1 for the first retry), before
// jitter; `unitRandom` in [0, 1) takes off up to jitterPercent of it.
int64_t backoffMs(const RetryRule& rule, int32_t retry, int32_t jitterPercent, double unitRandom);

}  // namespace android
