#pragma once
// What a caller hands the transfer engine (a request and a sink) and what it
// gets back (the response head, the body bytes, the final result with its
// statistics). See TransferEngine.h for the threading rules.
#include <cstdint>
#include <string>

#include "foundation/Errors.h"
#include "foundation/datasource/HTTPHeaders.h"

namespace android {

// What a request fetches; each kind has its own retry rule.
enum class TransferKind : int {
    kMPD = 0,
    kInit = 1,
    kMedia = 2,
    kIndex = 3,
    kClock = 4,
};
constexpr int kTransferKindCount = 5;

// "mpd", "init", "media", "index", "clock": the word in the setting names.
const char* transferKindKey(TransferKind kind);
// "MPD", "init segment", "segment", "segment index", "clock": the word that
// starts a failure message.
const char* transferKindLabel(TransferKind kind);

using TransferId = uint64_t;
constexpr TransferId kInvalidTransferId = 0;

struct TransferRequest {
    std::string url;  // "http://" or "https://"
    // The player's headers, sent as given. No "Range" among them: the range
    // goes into `range`, so that a resumed request can move it.
    HTTPHeaders headers;
    // Byte range as the MPD writes it: "first-last" or "first-"; empty for
    // the whole resource.
    std::string range;
    TransferKind kind = TransferKind::kMedia;
    // A 404 is retried like a transient error (a live segment at the edge
    // that the origin has not written yet); otherwise it fails at once.
    bool retryNotFound = false;
    // Absolute times on the steady clock (TransferEngine::nowUs()); 0 means
    // none. At `deadlineUs` the transfer fails, retries included; without
    // one the kind's default deadline counts from the start. When the
    // measured rate and the bytes still to come say the transfer cannot end
    // by `finishByUs`, it is abandoned at once (and also when that time has
    // passed): the caller fetches something smaller instead.
    int64_t deadlineUs = 0;
    int64_t finishByUs = 0;
    // The kind's rule changed for this request: requests in all (0: the
    // rule's) and a fixed pause before each retry, without jitter (-1: the
    // rule's backoff). For a caller whose own settings say how often (a
    // live segment asked for until it is due, the player's connection
    // attempts).
    int32_t attempts = 0;
    int64_t retryPauseMs = -1;
};

// The final answer's head, given once per transfer before the first body
// byte (also when the body is empty). A resumed attempt continues the same
// body and does not repeat it.
struct TransferResponse {
    int32_t httpStatus = 0;
    // After redirects; may hold credentials the caller put in the URL, so
    // not for logs.
    std::string effectiveURL;
    // Body bytes the sink will receive in all, -1 when unknown (chunked).
    int64_t contentLength = -1;
    // Size of the whole resource when the answer gave it, else -1.
    int64_t resourceLength = -1;
    std::string contentRange;  // as sent, empty without one
    HTTPHeaders headers;       // of the final response, names as sent
};

// Time and bytes of one transfer, for bandwidth estimates.
struct TransferStats {
    int64_t bytes = 0;          // body bytes handed to the sink
    int64_t receivedBytes = 0;  // body bytes off the wire (skipped ones too)
    // Receiving time and the bytes it carried. On a body of unknown length
    // (a resource that may still grow) gaps longer than the idle gap setting
    // count as waiting for the origin, not as transfer time, and the bytes
    // that end such a gap are left out with it.
    int64_t activeUs = 0;
    int64_t activeBytes = 0;
    int64_t totalUs = 0;             // start to completion
    int64_t timeToFirstByteUs = -1;  // request to first body byte, last attempt
    int64_t connectUs = -1;          // TCP connect of the last attempt; 0 when reused
    int64_t tlsUs = -1;              // TLS handshake done, from the start, -1 without
    int32_t attempts = 0;
    int32_t resumes = 0;          // attempts that continued a body by range
    int32_t newConnections = 0;   // connections opened (0 when all were reused)

    // Bits per second over the active time, -1 when too little was measured.
    int64_t bitsPerSecond() const;
};

// Why a transfer failed.
enum class TransferFailure : int {
    kNone = 0,
    kHTTPStatus,         // an HTTP error status
    kNetwork,            // refused, reset, name not resolved, ...
    kStalled,            // no bytes for the stall time
    kDeadline,           // the deadline passed
    kTooSlow,            // could not finish by finishByUs
    kRedirects,          // a redirect loop or too many redirects
    kUnsupportedScheme,  // not http(s), or redirected elsewhere
    kTLS,                // certificate or handshake failure
    kShortBody,          // the body ended before its announced length
    kMalformed,          // an answer we cannot use
    kBadRequest,         // refused before sending (bad header, range)
    kInternal,           // libcurl could not be set up
};

struct TransferResult {
    // OK; 404 for a missing resource; ERROR_OUT_OF_RANGE for 412 and 416;
    // TIMED_OUT for stalls, deadlines and abandoned transfers;
    // ERROR_UNSUPPORTED for schemes; ERROR_MALFORMED for unusable answers;
    // ERROR_IO for the rest.
    status_t status = OK;
    TransferFailure failure = TransferFailure::kNone;
    int32_t httpStatus = 0;  // of the last answer, 0 when none came
    int32_t attempts = 0;
    std::string url;  // the request's, credentials removed
    // "segment .../chunk-stream0-00005.m4s: HTTP 404 after 3 tries"; empty
    // on success.
    std::string message;
    TransferStats stats;
};

// Receives one transfer's events on the engine's thread, in this order:
// onResponse once, onData any number of times, onComplete once; nothing
// after onComplete, and nothing at all once cancel() has returned. Callbacks
// must not block: they hold up every other transfer.
class TransferSink {
public:
    virtual ~TransferSink() = default;

    virtual void onResponse(const TransferResponse& response) = 0;

    // Body bytes as they arrive, in order, each byte once (also across
    // resumed attempts). `data` points into libcurl's receive buffer and is
    // valid during the call only: copy it straight to where the parser reads
    // it, so that no other copy is made. Return false to take none of them
    // now: the transfer pauses and the same bytes come again after
    // TransferEngine::resume().
    virtual bool onData(const uint8_t* data, size_t size) = 0;

    // The engine has handed over all that one turn of the network gave
    // this transfer (after its onData calls of the turn, before any
    // onComplete). A sink that gathers bytes across onData calls, to post
    // fewer and larger chunks, hands them on here, so gathering never
    // delays a byte past the turn that brought it.
    virtual void onTurnEnd() {}

    virtual void onComplete(const TransferResult& result) = 0;
};

}  // namespace android
