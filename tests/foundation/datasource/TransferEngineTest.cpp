// TransferEngine against loopback servers that misbehave on purpose.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>

#include "FaultServer.h"
#include "common/SelfSigned.h"
#include "TestServers.h"
#include "foundation/datasource/TransferEngine.h"
#include "foundation/datasource/TransferEngines.h"

namespace android {
namespace {

using namespace testing_http;
using Clock = std::chrono::steady_clock;

// Runs transfers against loopback servers and checks status, retries, timing and delivered bytes.
// A typical test registers a path on a FaultServer, starts it, starts a transfer with shortened
// settings, waits on a RecordingSink and compares its body with patternBody. The engine calls the
// sink on its own thread while the test reads it, so the sink keeps its state behind one lock. A
// table drives the fault cases; separate tests cover resuming, connection reuse, chunk delivery,
// pausing, cancelling, refused requests and shared engines. Tests that cancel call close() on the
// sink afterwards, which turns any later callback into a counted failure.
constexpr size_t kSize = 300000;

// Uses the steady clock, so a change of the system time can't disturb the bounds. The cast drops
// fractions: 999.9 ms counts as 999.
int64_t msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Comparing digests keeps a failure message at 32 hex digits where the bodies themselves would
// print hundreds of thousands of bytes.
std::string md5(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0xa7 gives 10 and then 7, written "a7".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

// Short pauses and stall times, so that every fault plays out in seconds.
TransferSettings testSettings() {
    TransferSettings s;
    // The connect timeout belongs to the settings as a whole, while the retry limits below are set
    // per kind of transfer.
    s.connectTimeoutMs = 2000;
    s.jitterPercent = 50;
    // Each kind gets the same rule, so the fault table can expect the same number of tries
    // whatever the kind. A test that needs something else changes its own copy through rule().
    for (RetryRule& r : s.rules) {
        r.attempts = 3;
        r.deadlineMs = 20000;
        // The table's lower time bounds rest on this value: one stall must take at least 900 ms
        // and three at least 2700 ms. Change them together.
        r.stallMs = 1000;
        r.backoffMs = 50;
        r.backoffMaxMs = 200;
    }
    return s;
}

// Records every callback; a callback after `closed` was set is a fault.
class RecordingSink : public TransferSink {
public:
    // Keeps the latest response and counts the calls, so a test can tell that a retried transfer
    // still announced itself no more than once.
    void onResponse(const TransferResponse& response) override {
        std::lock_guard<std::mutex> lock(mLock);
        noteCall();
        ++mResponses;
        mResponse = response;
    }
    // Records the bytes first and then asks the hook whether to accept them. Bytes that the hook
    // refuses are therefore in mBody as well, and appear again when the engine delivers them a
    // second time.
    bool onData(const uint8_t* data, size_t size) override {
        std::function<bool(size_t)> hook;
        {
            std::lock_guard<std::mutex> lock(mLock);
            noteCall();
            mBody.append(reinterpret_cast<const char*>(data), size);
            ++mDataCalls;
            // The hook is copied under the lock but called after it is released. A hook may call
            // close() on this sink, which takes the same non-recursive mutex and would deadlock
            // otherwise.
            hook = mOnData;
        }
        // Without a hook everything is accepted. Returning false makes the engine pause the
        // transfer until resume().
        return hook ? hook(size) : true;
    }
    // Notes how long the body is at this point and passes that length to the hook, again outside
    // the lock, so the hook may use the sink.
    void onTurnEnd() override {
        std::function<void(size_t)> hook;
        size_t bodySoFar = 0;
        {
            std::lock_guard<std::mutex> lock(mLock);
            noteCall();
            mTurnEnds.push_back(mBody.size());
            bodySoFar = mBody.size();
            hook = mOnTurnEnd;
        }
        if (hook) hook(bodySoFar);
    }
    void onComplete(const TransferResult& result) override {
        std::lock_guard<std::mutex> lock(mLock);
        noteCall();
        // Taken at the moment of completion, so bytes that arrived afterwards would show up as a
        // difference from the final body.
        mBodyAtCompletion = mBody.size();
        ++mCompletions;
        mResult = result;
        mCompletedAt = Clock::now();
        // Notified with the result already stored and the lock held, so a woken waiter sees the
        // complete result.
        mCondition.notify_all();
    }

    // The predicate looks at the count, so a transfer that completed before this call returns true
    // at once and a spurious wakeup is ignored. False means the time ran out.
    bool waitComplete(int ms) {
        std::unique_lock<std::mutex> lock(mLock);
        return mCondition.wait_for(lock, std::chrono::milliseconds(ms), [this] { return mCompletions > 0; });
    }
    // Polls every 5 ms, because onData doesn't signal the condition. It doesn't notice completion
    // either: a transfer that ends short of the wanted bytes uses up the whole wait and returns
    // false.
    bool waitBytes(size_t bytes, int ms) {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            if (body().size() >= bytes) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Set the hook before engine.start(), or the first bytes may arrive without it.
    void setOnData(std::function<bool(size_t)> hook) {
        std::lock_guard<std::mutex> lock(mLock);
        mOnData = std::move(hook);
    }
    void setOnTurnEnd(std::function<void(size_t)> hook) {
        std::lock_guard<std::mutex> lock(mLock);
        mOnTurnEnd = std::move(hook);
    }
    // The body's length at each turn end, and at onComplete.
    std::vector<size_t> turnEnds() {
        std::lock_guard<std::mutex> lock(mLock);
        return mTurnEnds;
    }
    size_t bodyAtCompletion() {
        std::lock_guard<std::mutex> lock(mLock);
        return mBodyAtCompletion;
    }
    // Call this once no further callback is allowed: after cancel() has returned, or inside a hook
    // right after it cancelled. Callbacks from then on are still recorded, but also counted by
    // lateCalls().
    void close() {
        std::lock_guard<std::mutex> lock(mLock);
        mClosed = true;
    }

    std::string body() {
        std::lock_guard<std::mutex> lock(mLock);
        return mBody;
    }
    TransferResult result() {
        std::lock_guard<std::mutex> lock(mLock);
        return mResult;
    }
    TransferResponse response() {
        std::lock_guard<std::mutex> lock(mLock);
        return mResponse;
    }
    int responses() {
        std::lock_guard<std::mutex> lock(mLock);
        return mResponses;
    }
    int completions() {
        std::lock_guard<std::mutex> lock(mLock);
        return mCompletions;
    }
    int lateCalls() {
        std::lock_guard<std::mutex> lock(mLock);
        return mLateCalls;
    }
    // Has a meaning only after waitComplete() returned true; before that it is the clock's default
    // time point.
    Clock::time_point completedAt() {
        std::lock_guard<std::mutex> lock(mLock);
        return mCompletedAt;
    }

private:
    // The caller must hold mLock. Every callback goes through here before it changes anything
    // else.
    void noteCall() {
        if (mClosed) ++mLateCalls;
    }

    std::mutex mLock;
    std::condition_variable mCondition;
    std::function<bool(size_t)> mOnData;
    std::function<void(size_t)> mOnTurnEnd;
    std::vector<size_t> mTurnEnds;
    size_t mBodyAtCompletion = 0;
    std::string mBody;
    TransferResponse mResponse;
    TransferResult mResult;
    Clock::time_point mCompletedAt;
    int mResponses = 0;
    int mDataCalls = 0;
    int mCompletions = 0;
    int mLateCalls = 0;
    bool mClosed = false;
};

// The kind selects the retry rule and the word that opens a failure message: kMedia gives
// "segment", kInit "init segment", kMPD "MPD" and kClock "clock".
TransferRequest requestFor(const std::string& url, TransferKind kind = TransferKind::kMedia) {
    TransferRequest r;
    r.url = url;
    r.kind = kind;
    return r;
}

// Uses EXPECT, since gtest's ASSERT macros can't be used in a function that returns a value. If
// start() fails, the test goes on with a sink that hears nothing, and its waitComplete() then
// times out.
std::shared_ptr<RecordingSink> startOrFail(TransferEngine& engine, const TransferRequest& request,
                                           TransferId* id = nullptr) {
    auto sink = std::make_shared<RecordingSink>();
    TransferId ignored = kInvalidTransferId;
    EXPECT_EQ(OK, engine.start(request, sink, id != nullptr ? id : &ignored));
    return sink;
}

// ---------------------------------------------------------------------------
// The fault table

struct FaultCase {
    // Serves as the path on the server and as the gtest name too, so it has to be unique and made
    // of letters, digits or underscores.
    const char* name;
    // The second value is how many answers are faulty before the server behaves: 1 means that the
    // second try succeeds, kAlways that none does.
    FaultSpec spec;
    TransferKind kind;
    // A 404 is final unless this is set, as for a segment at the live edge that may not exist yet.
    bool retryNotFound;
    std::string range;  // empty: the whole resource
    // A final 404 is reported as the number 404 itself, so callers can tell it apart. The other
    // HTTP errors in the table become ERROR_IO.
    status_t status;
    TransferFailure failure;
    // Counts the first try too, so 2 means one retry.
    int attempts;
    const char* messagePart;  // in the final message, "" for none
    // Can be true for a failed transfer: in LongContentLengthIsAShortRead all 300000 bytes arrive,
    // but 301000 were announced.
    bool wholeBody;           // the body delivered equals the resource (or its range)
    // Milliseconds from the start of the test; the test body turns them into an absolute time on
    // the engine's clock.
    int64_t finishByMs;       // 0: none
    int64_t deadlineMs;       // 0: the kind's
    // Set a little below the nominal time, such as 900 for a one-second stall or Retry-After.
    int minMs;                // the transfer took at least this long
    int maxMs;                // and at most this long (loaded machines included)
};

// gtest uses this to print the parameter; without it a failure would show the struct's raw bytes.
std::ostream& operator<<(std::ostream& os, const FaultCase& c) {
    return os << c.name;
}

// Some rows depend on how limits interact. With Retry-After 100 and a 5000 ms deadline, the wait
// can't fit, so the transfer fails after one try and inside 4000 ms. The trickled body has to be
// given up by 6000 ms, before its 8000 ms finish time, because the engine can tell that it won't
// make it. A short body gets 2 tries although the rule allows 3. Client errors such as 401, 403
// and 410 get one, while 429, 500 and 503 are retried.
const FaultCase kFaultCases[] = {
    {"NotFoundOnceFailsAtOnce", {Fault::kStatus, 1, kSize, 404}, TransferKind::kMedia, false, "",
     404, TransferFailure::kHTTPStatus, 1, "segment .../NotFoundOnceFailsAtOnce: HTTP 404 after 1 try", false,
     0, 0, 0, 5000},
    {"NotFoundOnceRetriedAtLiveEdge", {Fault::kStatus, 1, kSize, 404}, TransferKind::kMedia, true, "",
     OK, TransferFailure::kNone, 2, "", true, 0, 0, 0, 5000},
    {"NotFoundAlwaysAtLiveEdge", {Fault::kStatus, kAlways, kSize, 404}, TransferKind::kMedia, true, "",
     404, TransferFailure::kHTTPStatus, 3, "segment .../NotFoundAlwaysAtLiveEdge: HTTP 404 after 3 tries", false,
     0, 0, 0, 5000},
    {"ServerErrorOnce", {Fault::kStatus, 1, kSize, 500}, TransferKind::kMedia, false, "",
     OK, TransferFailure::kNone, 2, "", true, 0, 0, 0, 5000},
    {"ServerErrorAlways", {Fault::kStatus, kAlways, kSize, 500}, TransferKind::kInit, false, "",
     ERROR_IO, TransferFailure::kHTTPStatus, 3, "init segment .../ServerErrorAlways: HTTP 500 after 3 tries",
     false, 0, 0, 0, 5000},
    {"UnavailableOnceHonoursRetryAfter", {Fault::kStatus, 1, kSize, 503, 1}, TransferKind::kMedia, false, "",
     OK, TransferFailure::kNone, 2, "", true, 0, 0, 900, 8000},
    {"UnavailableRetryAfterBeyondDeadline", {Fault::kStatus, kAlways, kSize, 503, 100}, TransferKind::kMedia,
     false, "", ERROR_IO, TransferFailure::kHTTPStatus, 1, "HTTP 503 after 1 try", false, 0, 5000, 0, 4000},
    {"TooManyRequestsOnce", {Fault::kStatus, 1, kSize, 429}, TransferKind::kIndex, false, "",
     OK, TransferFailure::kNone, 2, "", true, 0, 0, 0, 5000},
    {"ForbiddenMPDFailsAtOnce", {Fault::kStatus, kAlways, kSize, 403}, TransferKind::kMPD, false, "",
     ERROR_IO, TransferFailure::kHTTPStatus, 1, "MPD .../ForbiddenMPDFailsAtOnce: HTTP 403 after 1 try", false,
     0, 0, 0, 5000},
    {"GoneMPDFailsAtOnce", {Fault::kStatus, kAlways, kSize, 410}, TransferKind::kMPD, false, "",
     ERROR_IO, TransferFailure::kHTTPStatus, 1, "HTTP 410 after 1 try", false, 0, 0, 0, 5000},
    {"UnauthorizedMPDFailsAtOnce", {Fault::kStatus, kAlways, kSize, 401}, TransferKind::kMPD, false, "",
     ERROR_IO, TransferFailure::kHTTPStatus, 1, "HTTP 401 after 1 try", false, 0, 0, 0, 5000},
    {"ResetMidBodyResumesByRange", {Fault::kResetMidBody, 1, kSize}, TransferKind::kMedia, false, "",
     OK, TransferFailure::kNone, 2, "", true, 0, 0, 0, 5000},
    {"ResetMidRangeResumesWithinRange", {Fault::kResetMidBody, 1, kSize}, TransferKind::kMedia, false,
     "1000-200999", OK, TransferFailure::kNone, 2, "", true, 0, 0, 0, 5000},
    {"ResetOnServerWithoutRanges", {Fault::kResetIgnoringRange, 1, kSize}, TransferKind::kMedia, false, "",
     OK, TransferFailure::kNone, 2, "", true, 0, 0, 0, 5000},
    {"StallOnceRetried", {Fault::kStall, 1, kSize}, TransferKind::kMedia, false, "",
     OK, TransferFailure::kNone, 2, "", true, 0, 0, 900, 8000},
    {"StallAlwaysFails", {Fault::kStall, kAlways, kSize}, TransferKind::kMedia, false, "",
     TIMED_OUT, TransferFailure::kStalled, 3, "no data for", false, 0, 0, 2700, 15000},
    {"TrickleAbandonedWhenItCannotFinish", {Fault::kTrickle, kAlways, 200000}, TransferKind::kMedia, false, "",
     TIMED_OUT, TransferFailure::kTooSlow, 1, "too slow", false, 8000, 0, 0, 6000},
    {"LongContentLengthIsAShortRead", {Fault::kLongLength, kAlways, kSize}, TransferKind::kMedia, false, "",
     ERROR_IO, TransferFailure::kShortBody, 2, "body ended at byte 300000 of 301000 after 2 tries", true, 0, 0, 0,
     5000},
    {"RedirectLoopFailsAtOnce", {Fault::kRedirectLoop, kAlways, kSize}, TransferKind::kMPD, false, "",
     ERROR_IO, TransferFailure::kRedirects, 1, "after 1 try", false, 0, 0, 0, 5000},
    {"RedirectToFileRefused", {Fault::kRedirectToFile, kAlways, kSize}, TransferKind::kMedia, false, "",
     ERROR_UNSUPPORTED, TransferFailure::kUnsupportedScheme, 1, "after 1 try", false, 0, 0, 0, 5000},
};

class TransferFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(TransferFaultTest, EndsAsTheTableSays) {
    const FaultCase& c = GetParam();
    const std::string path = std::string("/") + c.name;
    FaultServer server;
    server.add(path, c.spec);
    server.start();
    TransferEngine engine(testSettings());
    ASSERT_EQ(OK, engine.initCheck());

    TransferRequest request = requestFor(server.url(path), c.kind);
    request.retryNotFound = c.retryNotFound;
    request.range = c.range;
    auto start = Clock::now();
    // The request takes absolute microseconds: 8000 ms becomes nowUs() + 8000000. With 0 in the
    // table the field keeps its default.
    if (c.finishByMs > 0) request.finishByUs = TransferEngine::nowUs() + c.finishByMs * 1000;
    if (c.deadlineMs > 0) request.deadlineUs = TransferEngine::nowUs() + c.deadlineMs * 1000;
    auto sink = startOrFail(engine, request);
    // Waits 5 s beyond the row's limit, so a transfer that is merely late still completes and
    // fails on the elapsed time below, with its result available for the message.
    ASSERT_TRUE(sink->waitComplete(c.maxMs + 5000));
    // Taken before the checks, so that hashing the bodies doesn't count as transfer time.
    int64_t elapsed = msSince(start);

    TransferResult result = sink->result();
    EXPECT_EQ(c.status, result.status) << result.message;
    EXPECT_EQ(c.failure, result.failure) << result.message;
    EXPECT_EQ(c.attempts, result.attempts) << result.message;
    // A redirect loop is one attempt of 1 + max-redirects requests.
    const int perAttempt = c.spec.fault == Fault::kRedirectLoop ? 1 + testSettings().maxRedirects : 1;
    // The server's own count has to agree with the engine's: three tries of a stall are three
    // requests, while the single try of a redirect loop is one request plus each redirect
    // followed.
    EXPECT_EQ(c.attempts * perAttempt, static_cast<int>(server.requests(path)));
    EXPECT_EQ(server.url(path), result.url);
    if (c.messagePart[0] != '\0') {
        EXPECT_NE(std::string::npos, result.message.find(c.messagePart)) << result.message;
    }
    if (c.status == OK) {
        EXPECT_TRUE(result.message.empty());
    }
    if (c.spec.fault == Fault::kStatus) {
        // The status is that of the last answer: 200 when a retry succeeded, even though the first
        // try got a 404 or 503.
        EXPECT_EQ(c.status == OK ? 200 : c.spec.status, result.httpStatus);
    }

    std::string expected = patternBody(c.spec.size);
    // Ranges include both ends, so 1000-200999 is 200999 - 1000 + 1 = 200000 bytes from offset
    // 1000. These numbers fit the one range in the table; a row with another range needs its own.
    if (!c.range.empty()) expected = expected.substr(1000, 200000);
    if (c.wholeBody) {
        // A resume that repeated or skipped bytes would change the digest, so this also covers the
        // join between two tries.
        EXPECT_EQ(md5(expected), md5(sink->body()));
        EXPECT_EQ(static_cast<int64_t>(expected.size()), result.stats.bytes);
    } else {
        // Whatever arrived is a prefix of the resource, never anything else.
        std::string body = sink->body();
        EXPECT_LE(body.size(), expected.size());
        EXPECT_EQ(expected.substr(0, body.size()), body);
    }
    EXPECT_GE(elapsed, c.minMs);
    EXPECT_LE(elapsed, c.maxMs);
    // Retries stay hidden from the sink: it hears one completion, and at most one response. A
    // transfer that fails may end without any response.
    EXPECT_EQ(1, sink->completions());
    EXPECT_LE(sink->responses(), 1);
    server.release();
}

// The row's name becomes the last part of the test name, so a single fault can be run by filter,
// for example with *StallOnceRetried.
INSTANTIATE_TEST_SUITE_P(Faults, TransferFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// A resumed body continues from the byte reached: the second request asks
// for exactly the rest.
TEST(TransferEngineTest, ResumeAsksForTheRestOnly) {
    FaultServer server;
    // The two transfers use separate paths, since the server logs the Range headers per path.
    server.add("/r", {Fault::kResetMidBody, 1, kSize});
    server.add("/rr", {Fault::kResetMidBody, 1, kSize});
    server.start();
    TransferEngine engine(testSettings());
    auto whole = startOrFail(engine, requestFor(server.url("/r")));
    TransferRequest ranged = requestFor(server.url("/rr"));
    ranged.range = "1000-200999";
    auto part = startOrFail(engine, ranged);
    ASSERT_TRUE(whole->waitComplete(10000));
    ASSERT_TRUE(part->waitComplete(10000));
    // The connection breaks halfway through the body. The whole resource stops at 150000 of
    // 300000, so the rest starts there with an open end. The ranged one stops after 100000 of its
    // 200000 bytes, so it goes on at 1000 + 100000 = 101000 and keeps its end. The empty first
    // entry means that no Range header was sent.
    EXPECT_EQ(std::vector<std::string>({"", "bytes=150000-"}), server.ranges("/r"));
    EXPECT_EQ(std::vector<std::string>({"bytes=1000-200999", "bytes=101000-200999"}), server.ranges("/rr"));
    EXPECT_EQ(1, whole->result().stats.resumes);
    EXPECT_EQ(1, whole->responses());
    // The single response describes the transfer as a whole, so the length is 300000 and not the
    // 150000 of the resumed part.
    EXPECT_EQ(static_cast<int64_t>(kSize), whole->response().contentLength);
    EXPECT_EQ(200000, part->response().contentLength);
    // contentLength is the size of the range asked for, while resourceLength is the size of the
    // complete resource behind it.
    EXPECT_EQ(static_cast<int64_t>(kSize), part->response().resourceLength);
}

// Results are logged and shown: they never carry the URL's credentials.
TEST(TransferEngineTest, ResultsLeaveOutCredentials) {
    FaultServer server;
    server.add("/live/seg-7.m4s", {Fault::kStatus, kAlways, 100, 404});
    server.start();
    TransferEngine engine(testSettings());
    std::string url = server.url("/live/seg-7.m4s");
    std::string withCredentials = url;
    withCredentials.insert(withCredentials.find("://") + 3, "user:secret@");
    auto sink = startOrFail(engine, requestFor(withCredentials));
    ASSERT_TRUE(sink->waitComplete(5000));
    TransferResult result = sink->result();
    EXPECT_EQ(url, result.url);
    // The message names only the last part of the path; the host and the "live" directory are left
    // out.
    EXPECT_EQ("segment .../seg-7.m4s: HTTP 404 after 1 try", result.message);
    EXPECT_EQ(404, result.httpStatus);
}

TEST(TransferEngineTest, ConnectionRefusedIsRetriedThenFails) {
    RefusingPort port;
    TransferEngine engine(testSettings());
    auto start = Clock::now();
    // The refusal is a network failure, which is retried until the rule's three tries are used up.
    auto sink = startOrFail(engine, requestFor(port.url(), TransferKind::kClock));
    ASSERT_TRUE(sink->waitComplete(15000));
    TransferResult result = sink->result();
    EXPECT_EQ(ERROR_IO, result.status);
    EXPECT_EQ(TransferFailure::kNetwork, result.failure);
    EXPECT_EQ(3, result.attempts);
    // Zero stands for no HTTP answer at all.
    EXPECT_EQ(0, result.httpStatus);
    EXPECT_NE(std::string::npos, result.message.find("clock .../x: ")) << result.message;
    EXPECT_LE(msSince(start), 10000);
}

// An untrusted certificate is a permanent failure: no retry, no request.
TEST(TransferEngineTest, UntrustedCertificateFailsAtOnce) {
    testcerts::PKeyPtr key;
    testcerts::X509Ptr cert;
    ASSERT_TRUE(testcerts::makeSelfSigned(&key, &cert));
    httplib::SSLServer server(cert.get(), key.get());
    ASSERT_TRUE(server.is_valid());
    std::atomic<int> requests{0};
    server.Get("/x", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content("ok", "text/plain");
    });
    // Binding happens here, before the thread starts, so the port is known when the URL is built.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    TransferEngine engine(testSettings());
    auto sink = startOrFail(engine, requestFor("https://127.0.0.1:" + std::to_string(port) + "/x", TransferKind::kMPD));
    // The outcome is kept and asserted only after stop() and join(). A failing ASSERT returns from
    // the test at once, and destroying a thread that is still joinable would end the process.
    bool done = sink->waitComplete(10000);
    server.stop();
    thread.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(TransferFailure::kTLS, sink->result().failure) << sink->result().message;
    EXPECT_EQ(1, sink->result().attempts);
    // The certificate is rejected in the handshake, so neither the server's handler nor the sink's
    // onResponse runs.
    EXPECT_EQ(0, requests.load());
    EXPECT_EQ(0, sink->responses());
}

// Answers no HTTP server would give fail at once as malformed.
TEST(TransferEngineTest, BrokenAnswersFailAtOnce) {
    struct Case {
        const char* name;
        std::string answer;
    };
    // The first answer isn't HTTP, the second has a Content-Range that can't be parsed, the third
    // a valid one for bytes nobody asked for, and the last a length of 23 digits, which doesn't
    // fit in 64 bits.
    const Case cases[] = {
        {"no status line", "garbage without a status line\r\n\r\n"},
        {"bad Content-Range", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes x-y/z\r\n"
                              "Content-Length: 4\r\n\r\nabcd"},
        {"range other than asked", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 500-503/1000\r\n"
                                   "Content-Length: 4\r\n\r\nabcd"},
        {"Content-Length too large", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nab"},
    };
    // One engine serves all the cases, so a broken answer must also leave it fit for the next
    // transfer.
    TransferEngine engine(testSettings());
    for (const Case& c : cases) {
        RawServer server(c.answer, /*holdOpen=*/false);
        TransferRequest r = requestFor(server.url("/x"));
        // Asking for a range makes 206 a proper status here, so those cases fail on the
        // Content-Range and not on the status.
        r.range = "10-20";
        auto sink = startOrFail(engine, r);
        ASSERT_TRUE(sink->waitComplete(5000)) << c.name;
        EXPECT_EQ(ERROR_MALFORMED, sink->result().status) << c.name << ": " << sink->result().message;
        EXPECT_EQ(TransferFailure::kMalformed, sink->result().failure) << c.name;
        EXPECT_EQ(1, sink->result().attempts) << c.name;
        EXPECT_EQ(1, server.connections()) << c.name;
        // The headers are judged before any body is passed on: "abcd" was sent, but the sink must
        // not get it.
        EXPECT_TRUE(sink->body().empty()) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Many at once

TEST(TransferEngineTest, OneStalledTransferDoesNotHoldUpTheOthers) {
    FaultServer server;
    constexpr int kFiles = 8;
    // patternBody depends only on the byte's position, so equal sizes would give equal bodies.
    // Steps of 977 bytes, up to 206839 for the last file, let the digests catch answers that were
    // swapped.
    for (int i = 0; i < kFiles; ++i) server.add("/f" + std::to_string(i), {Fault::kNone, 0, static_cast<size_t>(200000 + 977 * i)});
    server.add("/stuck", {Fault::kStall, kAlways, kSize});
    server.start();
    TransferSettings settings = testSettings();
    // One try with a 3 s stall time keeps the stuck transfer alive long enough for the eight
    // others to finish, and ends it after a single stall.
    settings.rule(TransferKind::kMedia).attempts = 1;
    settings.rule(TransferKind::kMedia).stallMs = 3000;
    TransferEngine engine(settings);

    auto start = Clock::now();
    // Started first, so an engine that worked through its transfers in order would hold up all the
    // others behind it.
    auto stuck = startOrFail(engine, requestFor(server.url("/stuck")));
    std::vector<std::shared_ptr<RecordingSink>> sinks;
    for (int i = 0; i < kFiles; ++i) sinks.push_back(startOrFail(engine, requestFor(server.url("/f" + std::to_string(i)))));
    for (int i = 0; i < kFiles; ++i) {
        ASSERT_TRUE(sinks[i]->waitComplete(10000)) << i;
        TransferResult r = sinks[i]->result();
        EXPECT_EQ(OK, r.status) << r.message;
        EXPECT_EQ(md5(patternBody(200000 + 977 * i)), md5(sinks[i]->body())) << i;
    }
    ASSERT_TRUE(stuck->waitComplete(15000));
    EXPECT_EQ(TIMED_OUT, stuck->result().status);
    EXPECT_EQ(TransferFailure::kStalled, stuck->result().failure);
    // Every healthy transfer has to finish strictly before the stalled one gives up.
    for (const auto& sink : sinks) EXPECT_LT(sink->completedAt(), stuck->completedAt());
    EXPECT_LE(msSince(start), 12000);
    server.release();
}

TEST(TransferEngineTest, ReusesOneConnectionForSequentialTransfers) {
    FaultServer server;
    server.add("/a", {Fault::kNone, 0, 50000});
    server.start();
    TransferEngine engine(testSettings());
    for (int i = 0; i < 5; ++i) {
        auto sink = startOrFail(engine, requestFor(server.url("/a")));
        // Waiting inside the loop makes the transfers sequential; side by side they could need
        // several connections.
        ASSERT_TRUE(sink->waitComplete(5000));
        EXPECT_EQ(OK, sink->result().status);
        // Only the first transfer may connect. The server's count below confirms the same from the
        // other end.
        EXPECT_EQ(i == 0 ? 1 : 0, sink->result().stats.newConnections) << i;
    }
    EXPECT_EQ(1u, server.clientConnections());
}

// A live edge polled through 404s keeps its connection.
TEST(TransferEngineTest, ErrorAnswersKeepTheConnection) {
    FaultServer server;
    // Two 404 answers and then the resource, so the third try succeeds, the last one that the rule
    // allows.
    server.add("/edge", {Fault::kStatus, 2, 50000, 404});
    server.start();
    TransferEngine engine(testSettings());
    TransferRequest r = requestFor(server.url("/edge"));
    r.retryNotFound = true;
    auto sink = startOrFail(engine, r);
    ASSERT_TRUE(sink->waitComplete(5000));
    EXPECT_EQ(OK, sink->result().status) << sink->result().message;
    EXPECT_EQ(3, sink->result().attempts);
    EXPECT_EQ(md5(patternBody(50000)), md5(sink->body()));
    EXPECT_EQ(1u, server.clientConnections());
}

// ---------------------------------------------------------------------------
// Bytes as they arrive

TEST(TransferEngineTest, DeliversEachChunkOfAGrowingResourceAsItArrives) {
    FaultServer server;
    server.add("/growing", {Fault::kGrowing, kAlways, 8000});
    server.start();
    TransferEngine engine(testSettings());
    auto sink = std::make_shared<RecordingSink>();
    std::atomic<bool> firstBeforeSecond{false};
    std::atomic<size_t> seen{0};
    // The hook runs on the engine's thread while the server writes on another, hence the atomics.
    sink->setOnData([&](size_t size) {
        // fetch_add returns the old total, so adding size gives the new one. The test is true when
        // the first chunk is complete, however many pieces it came in, and only if the rest hasn't
        // been written yet.
        if (seen.fetch_add(size) + size == FaultServer::kFirstChunk && !server.secondChunkWritten()) {
            firstBeforeSecond.store(true);
            server.release();  // now the origin writes the rest
        }
        return true;
    });
    TransferId id;
    ASSERT_EQ(OK, engine.start(requestFor(server.url("/growing")), sink, &id));
    ASSERT_TRUE(sink->waitComplete(10000));
    TransferResult result = sink->result();
    EXPECT_EQ(OK, result.status) << result.message;
    EXPECT_TRUE(firstBeforeSecond.load());
    EXPECT_EQ(md5(patternBody(8000)), md5(sink->body()));
    // A growing resource has no announced length, which is reported as -1, not 0.
    EXPECT_EQ(-1, sink->response().contentLength);
    // The origin's pause is waiting, not transfer time.
    EXPECT_GE(result.stats.totalUs, FaultServer::kGrowingPauseMs * 1000);
    // Leaves 100 ms of tolerance. If the pause were 500 ms and the whole transfer took 520 ms, the
    // active time could be at most 520 - 400 = 120 ms.
    EXPECT_LE(result.stats.activeUs, result.stats.totalUs - (FaultServer::kGrowingPauseMs - 100) * 1000);
}

// A sink that gathers bytes across onData calls learns when a turn of the
// network has handed over all it brought: the first chunk of a growing
// resource ends a turn while the origin still holds back the rest, and the
// last turn ends before onComplete with the whole body.
TEST(TransferEngineTest, ATurnEndsWithTheBytesItBrought) {
    FaultServer server;
    server.add("/growing", {Fault::kGrowing, kAlways, 8000});
    server.start();
    TransferEngine engine(testSettings());
    auto sink = std::make_shared<RecordingSink>();
    std::atomic<bool> endedBeforeSecond{false};
    sink->setOnTurnEnd([&](size_t bodySoFar) {
        // Releasing the rest from inside the hook shows that the turn ended on the first chunk
        // alone and didn't wait for more data.
        if (bodySoFar == FaultServer::kFirstChunk && !server.secondChunkWritten()) {
            endedBeforeSecond.store(true);
            server.release();
        }
    });
    TransferId id;
    ASSERT_EQ(OK, engine.start(requestFor(server.url("/growing")), sink, &id));
    ASSERT_TRUE(sink->waitComplete(10000));
    EXPECT_EQ(OK, sink->result().status) << sink->result().message;
    EXPECT_TRUE(endedBeforeSecond.load());
    EXPECT_EQ(md5(patternBody(8000)), md5(sink->body()));
    const std::vector<size_t> ends = sink->turnEnds();
    ASSERT_FALSE(ends.empty());
    // The lengths must rise strictly; two equal ones would mean that a turn end was reported
    // without new bytes.
    for (size_t i = 1; i < ends.size(); ++i) EXPECT_LT(ends[i - 1], ends[i]) << "a turn that brought nothing";
    EXPECT_EQ(8000u, ends.back());
    // Together with the last turn end at 8000, this shows that all bytes were handed over before
    // onComplete.
    EXPECT_EQ(8000u, sink->bodyAtCompletion());
}

TEST(TransferEngineTest, MeasuresAKnownLengthTransfer) {
    FaultServer server;
    server.add("/big", {Fault::kNone, 0, 4 * 1024 * 1024});
    server.start();
    TransferEngine engine(testSettings());
    auto sink = startOrFail(engine, requestFor(server.url("/big")));
    ASSERT_TRUE(sink->waitComplete(10000));
    TransferStats stats = sink->result().stats;
    EXPECT_EQ(4 * 1024 * 1024, stats.bytes);
    // The two counts agree because a single try delivered everything, with nothing received twice
    // or thrown away.
    EXPECT_EQ(stats.bytes, stats.receivedBytes);
    EXPECT_GT(stats.activeUs, 0);
    EXPECT_LE(stats.activeUs, stats.totalUs);
    EXPECT_GT(stats.bitsPerSecond(), 0);
    // Zero is allowed, since connecting on loopback can take less than the clock resolves.
    EXPECT_GE(stats.timeToFirstByteUs, 0);
    EXPECT_GE(stats.connectUs, 0);
    EXPECT_EQ(1, stats.attempts);
}

// ---------------------------------------------------------------------------
// Back-pressure and cancel

TEST(TransferEngineTest, PausesWhileTheSinkRefusesAndResumes) {
    FaultServer server;
    server.add("/p", {Fault::kNone, 0, kSize});
    server.start();
    TransferEngine engine(testSettings());
    auto sink = std::make_shared<RecordingSink>();
    std::atomic<int> refusals{0};
    // Begins as true, so the very first delivery is refused and the transfer pauses before any
    // byte is accepted.
    std::atomic<bool> refusing{true};
    sink->setOnData([&](size_t) {
        if (refusing.load()) {
            ++refusals;
            return false;
        }
        return true;
    });
    TransferId id;
    ASSERT_EQ(OK, engine.start(requestFor(server.url("/p")), sink, &id));
    auto end = Clock::now() + std::chrono::seconds(5);
    while (refusals.load() == 0 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(refusals.load(), 0);
    // Paused longer than the stall time: a paused transfer is not stalled.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_EQ(0, sink->completions());
    // Has to come before resume(). In the other order the sink could refuse the repeated bytes
    // again, and no further resume() would follow.
    refusing.store(false);
    engine.resume(id);
    ASSERT_TRUE(sink->waitComplete(5000));
    EXPECT_EQ(OK, sink->result().status) << sink->result().message;
    // The refused bytes were recorded by the sink too; the delivered ones
    // follow them again, so compare what was taken.
    std::string body = sink->body();
    // Only accepted bytes count, so the refused delivery doesn't push the total above 300000.
    EXPECT_EQ(static_cast<int64_t>(kSize), sink->result().stats.bytes);
    EXPECT_EQ(1, sink->result().attempts);
    // Skips the refused bytes at the front. If 16000 were refused, the body is 316000 long and the
    // comparison starts at 16000.
    EXPECT_EQ(md5(patternBody(kSize)), md5(body.substr(body.size() - kSize)));
}

TEST(TransferEngineTest, CancelBeforeAnyAnswerReturnsPromptlyWithoutCallbacks) {
    RawServer silent("", /*holdOpen=*/true);
    TransferEngine engine(testSettings());
    TransferId id;
    auto sink = startOrFail(engine, requestFor(silent.url("/x")), &id);
    // Gives the engine time to connect and send its request, so the cancel meets a transfer that
    // is waiting for an answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto start = Clock::now();
    EXPECT_TRUE(engine.cancel(id));
    // Closed only after cancel() has returned: from that point on no callback is allowed.
    sink->close();
    EXPECT_LE(msSince(start), 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past the stall time
    EXPECT_EQ(0, sink->lateCalls());
    EXPECT_EQ(0, sink->completions());
    // The first cancel removed the transfer, so its id is no longer known and a second one reports
    // false.
    EXPECT_FALSE(engine.cancel(id));
    EXPECT_EQ(0u, engine.activeTransfers());
}

TEST(TransferEngineTest, CancelMidBodyStopsEveryCallback) {
    FaultServer server;
    server.add("/slow", {Fault::kTrickle, kAlways, 200000});
    server.start();
    TransferEngine engine(testSettings());
    TransferId id;
    auto sink = startOrFail(engine, requestFor(server.url("/slow")), &id);
    // Waits until data has arrived, so that the cancel falls in the middle of the trickled body.
    ASSERT_TRUE(sink->waitBytes(1000, 5000));
    auto start = Clock::now();
    EXPECT_TRUE(engine.cancel(id));
    sink->close();
    EXPECT_LE(msSince(start), 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(0, sink->lateCalls());
    EXPECT_EQ(0, sink->completions());
}

TEST(TransferEngineTest, SinkMayCancelItsOwnTransfer) {
    FaultServer server;
    server.add("/c", {Fault::kNone, 0, 4 * 1024 * 1024});
    server.start();
    TransferEngine engine(testSettings());
    auto sink = std::make_shared<RecordingSink>();
    TransferId id = kInvalidTransferId;
    std::atomic<bool> cancelled{false};
    sink->setOnData([&](size_t) {
        // exchange() lets only the first call cancel. This runs inside a callback on the engine's
        // thread, so cancel() must not wait there for that callback to finish.
        if (!cancelled.exchange(true)) {
            EXPECT_TRUE(engine.cancel(id));
            // Possible because RecordingSink calls the hook without holding its lock. Any callback
            // after this one counts as late.
            sink->close();
        }
        return true;
    });
    // start() writes the id before the engine thread can see the transfer.
    ASSERT_EQ(OK, engine.start(requestFor(server.url("/c")), sink, &id));
    auto end = Clock::now() + std::chrono::seconds(5);
    while (!cancelled.load() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(cancelled.load());
    // The 4 MiB body is far from finished when the first bytes arrive, so this pause gives a
    // wrongly continued transfer time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(0, sink->lateCalls());
    EXPECT_EQ(0, sink->completions());
    EXPECT_EQ(0u, engine.activeTransfers());
}

TEST(TransferEngineTest, CancelAfterCompletionReportsFalse) {
    FaultServer server;
    server.add("/d", {Fault::kNone, 0, 1000});
    server.start();
    TransferEngine engine(testSettings());
    TransferId id;
    auto sink = startOrFail(engine, requestFor(server.url("/d")), &id);
    ASSERT_TRUE(sink->waitComplete(5000));
    // False means that onComplete was delivered. A true result, as in the tests above, promises
    // that it won't be.
    EXPECT_FALSE(engine.cancel(id));
    EXPECT_EQ(1, sink->completions());
}

// ---------------------------------------------------------------------------
// Requests refused before anything is sent

TEST(TransferEngineTest, RefusesUnsafeOrMalformedRequests) {
    // No server is needed, because start() itself returns the error for these requests.
    TransferEngine engine(testSettings());
    struct Case {
        const char* name;
        std::string url;
        HTTPHeaders headers;
        std::string range;
        status_t expected;
    };
    // The NUL case gives its length because a plain literal would stop at the NUL: 18 characters,
    // the NUL and "y" make 20. The lower-case "range" shows that the header name is matched
    // without regard to case; a range belongs in the request's own field.
    const Case cases[] = {
        {"ftp scheme", "ftp://127.0.0.1/x", {}, "", ERROR_UNSUPPORTED},
        {"file scheme", "file:///etc/passwd", {}, "", ERROR_UNSUPPORTED},
        {"line break in URL", "http://127.0.0.1/x\r\nX-Evil: 1", {}, "", BAD_VALUE},
        {"NUL in URL", std::string("http://127.0.0.1/x\0y", 20), {}, "", BAD_VALUE},
        {"line break in value", "http://127.0.0.1/x", {{"X-Test", "a\r\nX-Evil: 1"}}, "", BAD_VALUE},
        {"colon in name", "http://127.0.0.1/x", {{"X:Test", "a"}}, "", BAD_VALUE},
        {"Range among headers", "http://127.0.0.1/x", {{"range", "bytes=0-1"}}, "", BAD_VALUE},
        {"range not a number", "http://127.0.0.1/x", {}, "a-b", BAD_VALUE},
        {"range backwards", "http://127.0.0.1/x", {}, "5-3", BAD_VALUE},
        {"several ranges", "http://127.0.0.1/x", {}, "0-1,5-6", BAD_VALUE},
    };
    for (const Case& c : cases) {
        TransferRequest r = requestFor(c.url);
        r.headers = c.headers;
        r.range = c.range;
        auto sink = std::make_shared<RecordingSink>();
        // Starts from a value that isn't the invalid id, so the check below proves that a refused
        // start() overwrites it.
        TransferId id = 99;
        EXPECT_EQ(c.expected, engine.start(r, sink, &id)) << c.name;
        EXPECT_EQ(kInvalidTransferId, id) << c.name;
    }
    TransferId id;
    // Without a sink there is nobody to report to, so this is refused although the URL is fine.
    EXPECT_EQ(BAD_VALUE, engine.start(requestFor("http://127.0.0.1/x"), nullptr, &id));
    EXPECT_EQ(0u, engine.activeTransfers());
}

TEST(TransferEngineTest, SendsThePlayersHeaders) {
    LoopbackServer server;
    server.server().Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("X-Test") + "|" + req.get_header_value("Range"), "text/plain");
    });
    server.start();
    TransferEngine engine(testSettings());
    TransferRequest r = requestFor(server.url("/echo"), TransferKind::kMPD);
    r.headers = {{"X-Test", "value 1"}};
    auto sink = startOrFail(engine, r);
    ASSERT_TRUE(sink->waitComplete(5000));
    // Nothing after the bar means that no Range header goes out when the request has no range.
    EXPECT_EQ("value 1|", sink->body());
    EXPECT_EQ(200, sink->result().httpStatus);
    EXPECT_EQ(server.url("/echo"), sink->response().effectiveURL);
}

// The process's shared engines: handed out in turn among those of equal
// settings, never mixed with other settings, gone with their last user.
TEST(TransferEnginesTest, HandsOutAFewEnginesInTurnPerSettings) {
    const size_t count = TransferEngines::engineCount();
    // Must hold before going on: with no engines the loop would not run and held.front() would
    // have no element.
    ASSERT_GE(count, 1u);
    TransferSettings settings = testSettings();
    settings.idleGapMs = 77;  // settings no other test uses
    // Keeps every engine alive during the count. An engine freed early could have its address
    // reused by a new one, and the map goes by address.
    std::vector<std::shared_ptr<TransferEngine>> held;
    std::map<TransferEngine*, int> uses;
    // With two engines this makes six calls, and each engine must come up three times.
    for (size_t i = 0; i < 3 * count; ++i) {
        held.push_back(TransferEngines::shared(settings));
        ASSERT_NE(nullptr, held.back());
        EXPECT_EQ(OK, held.back()->initCheck());
        ++uses[held.back().get()];
    }
    EXPECT_EQ(count, uses.size());
    for (const auto& entry : uses) EXPECT_EQ(3, entry.second) << "in turn";

    TransferSettings other = settings;
    // A single different retry count in one kind's rule is enough to make the settings unequal.
    other.rule(TransferKind::kMedia).attempts = 7;
    std::shared_ptr<TransferEngine> otherEngine = TransferEngines::shared(other);
    ASSERT_NE(nullptr, otherEngine);
    EXPECT_EQ(0u, uses.count(otherEngine.get())) << "other settings, other engines";

    // A weak pointer doesn't keep the engine alive, so it shows whether anything besides the users
    // in held still owns it.
    std::weak_ptr<TransferEngine> first = held.front();
    held.clear();
    EXPECT_TRUE(first.expired()) << "the users own the engines";
    // After the last user has gone, asking again must produce a working engine and not a reference
    // to the old one.
    std::shared_ptr<TransferEngine> again = TransferEngines::shared(settings);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(OK, again->initCheck());
}

// Two sessions on one shared engine: one going away (its transfer
// cancelled mid-body) neither stops nor corrupts the other's transfer, and
// hears nothing more of its own.
TEST(TransferEnginesTest, AUserLeavingASharedEngineLeavesTheOthersTransfersWhole) {
    FaultServer server;
    server.add("/slow", {Fault::kTrickle, kAlways, 200000});
    server.add("/whole", {Fault::kNone, 0, kSize});
    server.start();
    TransferSettings settings = testSettings();
    // Differs from the 77 in the test above, so the two tests don't share engines.
    settings.idleGapMs = 78;
    std::shared_ptr<TransferEngine> leaving = TransferEngines::shared(settings);
    // Copies the pointer, because a second call to shared() could hand out a different engine and
    // the two sessions would no longer meet.
    std::shared_ptr<TransferEngine> staying = leaving;
    ASSERT_NE(nullptr, leaving);
    TransferId leavingId = kInvalidTransferId;
    auto leavingSink = startOrFail(*leaving, requestFor(server.url("/slow")), &leavingId);
    auto stayingSink = startOrFail(*staying, requestFor(server.url("/whole")));
    ASSERT_TRUE(leavingSink->waitBytes(1000, 5000));
    EXPECT_TRUE(leaving->cancel(leavingId));
    leavingSink->close();
    // Drops one of the two references. The engine lives on through the other, with the second
    // transfer possibly still running.
    leaving.reset();
    ASSERT_TRUE(stayingSink->waitComplete(10000));
    EXPECT_EQ(OK, stayingSink->result().status) << stayingSink->result().message;
    EXPECT_EQ(md5(patternBody(kSize)), md5(stayingSink->body()));
    EXPECT_EQ(0, leavingSink->lateCalls());
    EXPECT_EQ(0, leavingSink->completions());
}

}  // namespace
}  // namespace android
