/*
 * Decides how often and for how long a request may be tried. TransferSettings starts from built-in
 * rules per transfer kind and lets properties override them field by field. When an attempt ends
 * badly, the two classify functions turn an HTTP status or a libcurl code into an AttemptFailure,
 * whose transient flag says whether a retry can help; backoffMs then gives the pause before that
 * retry. The functions keep no state between calls, so counting attempts and watching deadlines
 * stay with the caller.
 */
#include "foundation/datasource/RetryPolicy.h"

#include <algorithm>
#include <climits>
#include <string>

#include "foundation/Properties.h"

namespace android {

namespace {

int64_t readSetting(const std::string& key, int64_t fallback, int64_t minValue, int64_t maxValue) {
    return getDecimalProperty(key, fallback, minValue, maxValue);
}

AttemptFailure make(status_t status, TransferFailure failure, bool transient, std::string detail) {
    AttemptFailure f;
    f.status = status;
    f.failure = failure;
    f.transient = transient;
    f.detail = std::move(detail);
    return f;
}

}  // namespace

// These strings are part of the property names that fromProperties builds, so changing one
// disconnects settings already written under the old name.
const char* transferKindKey(TransferKind kind) {
    switch (kind) {
        case TransferKind::kMPD: return "mpd";
        case TransferKind::kInit: return "init";
        case TransferKind::kMedia: return "media";
        case TransferKind::kIndex: return "index";
        case TransferKind::kClock: return "clock";
    }
    return "media";
}

const char* transferKindLabel(TransferKind kind) {
    switch (kind) {
        case TransferKind::kMPD: return "MPD";
        case TransferKind::kInit: return "init segment";
        case TransferKind::kMedia: return "segment";
        case TransferKind::kIndex: return "segment index";
        case TransferKind::kClock: return "clock";
    }
    return "segment";
}

std::array<RetryRule, kTransferKindCount> TransferSettings::defaultRules() {
    // Each row follows the field order of RetryRule: attempts, deadline, stall, first pause,
    // longest pause, with times in milliseconds. For kMPD five attempts leave four pauses of 500,
    // 1000, 2000 and 4000 ms, 7.5 s in all before jitter, so its cap of 8000 is not reached unless
    // attempts is raised.
    std::array<RetryRule, kTransferKindCount> rules;
    // The MPD at start gives up within a minute; segments within what a
    // buffer usually holds (callers pass tighter deadlines from their own
    // buffer level); the clock is only worth a quick try.
    rules[static_cast<int>(TransferKind::kMPD)] = {5, 60000, 10000, 500, 8000};
    rules[static_cast<int>(TransferKind::kInit)] = {3, 30000, 10000, 250, 2000};
    rules[static_cast<int>(TransferKind::kMedia)] = {3, 30000, 10000, 250, 2000};
    rules[static_cast<int>(TransferKind::kIndex)] = {3, 30000, 10000, 250, 2000};
    rules[static_cast<int>(TransferKind::kClock)] = {2, 5000, 3000, 250, 1000};
    return rules;
}

TransferSettings TransferSettings::fromProperties() {
    TransferSettings s;
    // The current member value goes in as the fallback, so a property that is not set leaves the
    // default in place.
    s.connectTimeoutMs = readSetting("media.http.connect-timeout-ms", s.connectTimeoutMs, 1, INT32_MAX);
    s.maxRedirects = static_cast<int32_t>(readSetting("media.http.max-redirects", s.maxRedirects, 0, 50));
    s.jitterPercent = static_cast<int32_t>(readSetting("media.http.retry.jitter-percent", s.jitterPercent, 0, 100));
    s.idleGapMs = readSetting("media.http.idle-gap-ms", s.idleGapMs, 1, INT32_MAX);
    for (int k = 0; k < kTransferKindCount; ++k) {
        RetryRule& r = s.rules[k];
        const std::string prefix =
                std::string("media.http.retry.") + transferKindKey(static_cast<TransferKind>(k)) + ".";
        r.attempts = static_cast<int32_t>(readSetting(prefix + "attempts", r.attempts, 1, 1000));
        r.deadlineMs = readSetting(prefix + "deadline-ms", r.deadlineMs, 0, INT32_MAX);
        // Zero would mean "wait forever" for a silent server.
        r.stallMs = readSetting(prefix + "stall-ms", r.stallMs, 1, INT32_MAX);
        r.backoffMs = readSetting(prefix + "backoff-ms", r.backoffMs, 0, INT32_MAX);
        r.backoffMaxMs = readSetting(prefix + "backoff-max-ms", r.backoffMaxMs, 0, INT32_MAX);
        // Keeps the cap from undercutting the first pause: a backoff-ms of 5000 with a cap of 2000
        // ends up with a cap of 5000.
        r.backoffMaxMs = std::max(r.backoffMaxMs, r.backoffMs);
    }
    return s;
}

AttemptFailure classifyHTTPStatus(long code, bool retryNotFound) {
    std::string detail = "HTTP " + std::to_string(code);
    AttemptFailure f;
    if (code == 404) {
        // 404 keeps its own number as the status, and the request decides whether it is worth
        // repeating; the other codes map to shared error values.
        f = make(404, TransferFailure::kHTTPStatus, retryNotFound, detail);
    } else if (code == 408 || code == 429 || (code >= 500 && code <= 599)) {
        f = make(ERROR_IO, TransferFailure::kHTTPStatus, true, detail);
    } else if (code == 412 || code == 416) {
        f = make(ERROR_OUT_OF_RANGE, TransferFailure::kHTTPStatus, false, detail);
    } else {
        // Every other 4xx (401, 403 and 410 included), a redirect we did
        // not follow (no Location, 304) and nonsense: asking again gives
        // the same answer.
        f = make(ERROR_IO, TransferFailure::kHTTPStatus, false, detail);
    }
    f.httpStatus = static_cast<int32_t>(code);
    return f;
}

AttemptFailure classifyCurlResult(CURLcode code, const char* detail) {
    std::string text = curl_easy_strerror(code);
    if (detail != nullptr && detail[0] != '\0') text += std::string(" (") + detail + ")";
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            return make(ERROR_UNSUPPORTED, TransferFailure::kUnsupportedScheme, false, text);
        case CURLE_TOO_MANY_REDIRECTS:
            return make(ERROR_IO, TransferFailure::kRedirects, false, text);
        case CURLE_URL_MALFORMAT:
            return make(BAD_VALUE, TransferFailure::kBadRequest, false, text);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_USE_SSL_FAILED:
            return make(ERROR_IO, TransferFailure::kTLS, false, text);
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_RANGE_ERROR:
            return make(ERROR_MALFORMED, TransferFailure::kMalformed, false, text);
        case CURLE_PARTIAL_FILE:
            // Transient because the next attempt can ask for the rest from the byte reached.
            return make(ERROR_IO, TransferFailure::kShortBody, true, text);
        case CURLE_OPERATION_TIMEDOUT:
            return make(TIMED_OUT, TransferFailure::kNetwork, true, text);
        case CURLE_OUT_OF_MEMORY:
        case CURLE_FAILED_INIT:
            return make(UNKNOWN_ERROR, TransferFailure::kInternal, false, text);
        default:
            // Refused, reset, nothing received, name not resolved (DNS
            // hiccups pass), HTTP/2 stream errors: worth another try.
            return make(ERROR_IO, TransferFailure::kNetwork, true, text);
    }
}

// Doubles the first pause once per earlier retry and stops at the cap: 250 with a cap of 2000
// gives 250, 500, 1000, 2000, 2000. The loop ends as soon as the cap is reached, so a high retry
// number does not keep multiplying. With jitterPercent 50 and unitRandom 0.5 a pause of 1000 loses
// 250 and becomes 750; the result is never longer than the capped pause.
int64_t backoffMs(const RetryRule& rule, int32_t retry, int32_t jitterPercent, double unitRandom) {
    int64_t pause = rule.backoffMs;
    for (int32_t i = 1; i < retry && pause < rule.backoffMaxMs; ++i) pause *= 2;
    pause = std::min(pause, rule.backoffMaxMs);
    // Spread the retries of many clients that failed together.
    double cut = static_cast<double>(pause) * (jitterPercent / 100.0) * unitRandom;
    return pause - static_cast<int64_t>(cut);
}

}  // namespace android
