#pragma once
// Non-blocking HTTP(S) downloads for every stream of a session at once:
// libcurl's multi interface driven by one thread of the engine's own. Each
// transfer is a request (TransferRequest) and a sink (TransferSink) that
// receives the response head, the body bytes as they arrive, and the final
// result; a slow or stuck transfer never holds up another.
//
// Per transfer the engine retries by the request kind's rule
// (RetryPolicy.h): transient failures (5xx, 408, 429, resets, stalls, 404
// where the request allows it) are tried again after an exponential,
// jittered pause, honouring Retry-After as long as the deadline allows;
// permanent ones (other 4xx, redirect loops, other schemes, TLS failures)
// fail at once. A body cut short continues by a Range request from the byte
// reached, so the sink never sees a byte twice, and a body shorter than its
// announced length is never reported as a success.
//
// Requests: GET with the caller's headers, "Range" for a byte range or a
// resumed body; certificate and host verification on; at most the
// settings' number of redirects, to http or https only. All transfers share
// the multi handle's connection cache, so requests to one host reuse its
// kept-alive connections.
//
// Threads: start, cancel and resume may be called from any thread, also
// from inside a sink callback. Sink callbacks run on the engine's thread,
// one at a time; they must return quickly.
//
// Cancel guarantee: when cancel(id) returns, no callback of that transfer
// is running or will run (it waits for one in progress to return, unless
// called from that very callback). A sink may be released once cancel()
// returned or onComplete() was called. Do not call cancel() while holding a
// lock that the sink's callbacks take.
//
// Destruction stops the thread; transfers still running end without a
// callback. Never destroy the engine from one of its callbacks.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "foundation/datasource/RetryPolicy.h"
#include "foundation/datasource/TransferRequest.h"

namespace android {

class TransferJob;
struct TransferControl;

class TransferEngine {
public:
    TransferEngine();
    explicit TransferEngine(const TransferSettings& settings);
    ~TransferEngine();
    TransferEngine(const TransferEngine&) = delete;
    TransferEngine& operator=(const TransferEngine&) = delete;

    // OK when libcurl and the thread are up.
    status_t initCheck() const;

    // Queues a transfer; `*id` names it for cancel and resume. Fails at
    // once, with no callback, for: a URL that is not http(s)
    // (ERROR_UNSUPPORTED); a URL or header holding CR, LF or NUL, a bad
    // header name, a "Range" header, a range that is not "first-last" or
    // "first-" (BAD_VALUE); a null sink (BAD_VALUE); an engine that is not
    // up (UNKNOWN_ERROR).
    status_t start(const TransferRequest& request, const std::shared_ptr<TransferSink>& sink,
                   TransferId* id);

    // Ends a transfer without a further callback (see above). True when it
    // was still running, false when it had completed or is unknown.
    bool cancel(TransferId id);

    // Continues a transfer whose sink refused bytes (onData gave false).
    void resume(TransferId id);

    // Transfers not yet completed or cancelled.
    size_t activeTransfers() const;

    // The clock of TransferRequest's times, microseconds.
    static int64_t nowUs();

private:
    struct Command {
        enum class Type { kCancel, kResume } type;
        TransferId id;
    };

    void threadLoop();
    void takeCommands(std::vector<std::unique_ptr<TransferJob>>* added, std::vector<Command>* commands,
                      bool* stopping);
    void launch(TransferJob* job, int64_t nowUs);
    void attach(TransferJob* job, int64_t nowUs);
    void detach(TransferJob* job);
    void onAttemptEnded(TransferJob* job, const std::optional<AttemptFailure>& failure, int64_t nowUs);
    void finish(TransferId id, const std::optional<AttemptFailure>& failure, int64_t nowUs);
    // Tells every attached transfer's sink that a turn of the network ended.
    void endTurn();
    void drainMessages();
    void runTimers(int64_t nowUs);
    int64_t nextWakeUs(int64_t nowUs) const;

    const TransferSettings mSettings;
    CURLM* mMulti = nullptr;
    std::thread mThread;

    // Guards the fields below it.
    mutable std::mutex mLock;
    bool mStopping = false;
    TransferId mNextId = 1;
    std::vector<std::unique_ptr<TransferJob>> mAdded;
    std::vector<Command> mCommands;
    std::map<TransferId, std::shared_ptr<TransferControl>> mControls;

    // Engine thread only.
    std::map<TransferId, std::unique_ptr<TransferJob>> mJobs;
    std::set<TransferId> mAttached;
    std::mt19937_64 mRandom{std::random_device{}()};
};

}  // namespace android
