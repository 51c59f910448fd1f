/*
 * Serves one generated body per registered path over loopback HTTP and damages the answer in a
 * chosen way for the first requests of that path. Paths are added first, then the server is
 * started, and the tests drive it with their own requests. Each request is logged and counted
 * under mLock, and the count decides between the proper answer and the fault. Faulty bodies are
 * written by callbacks that run after the handler has returned, and some of them block on
 * mCondition until release, shutdown or a timeout.
 */
#include "FaultServer.h"

#include <chrono>
#include <thread>

namespace android {
namespace testing_http {

namespace {

// The first and last byte a request asks for, within a body of `size`.
void requestedSpan(const httplib::Request& req, size_t size, size_t* first, size_t* last) {
    *first = 0;
    *last = size - 1;
    if (req.ranges.empty()) return;
    // Not clamped to the body, so a start at or past `size` comes through; the kLongLength case
    // tests for it.
    if (req.ranges[0].first >= 0) *first = static_cast<size_t>(req.ranges[0].first);
    // With size 5000, "bytes=4000-9999" gives 4000 to 4999; an open end arrives negative and keeps
    // the last byte.
    if (req.ranges[0].second >= 0) *last = std::min(static_cast<size_t>(req.ranges[0].second), size - 1);
}

// Answers the request ourselves: the server must not cut the body to the
// Range again, nor answer it at all for a server that has no ranges.
void dropRanges(const httplib::Request& req) {
    // Call this only after the span and `ranged` have been taken from the request, since both are
    // read from the list cleared here.
    const_cast<httplib::Request&>(req).ranges.clear();
}

}  // namespace

FaultServer::FaultServer() = default;

FaultServer::~FaultServer() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        mStopping = true;
    }
    mCondition.notify_all();
}

void FaultServer::add(const std::string& path, const FaultSpec& spec) {
    mSpecs[path] = spec;
    mServer.server().Get(path, [this, path](const httplib::Request& req, httplib::Response& res) {
        handle(path, req, res);
    });
}

void FaultServer::start() {
    mServer.server().Get("/.warm-up", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    mServer.start();
    // One request before the tests' own: cpp-httplib sets up state on its
    // first request that ThreadSanitizer, which does not see into the
    // library, reports as a race when several first requests come at once.
    std::string base = mServer.url("");
    httplib::Client client(base);
    // Bypasses handle(), so it shows up in neither requests() nor ranges().
    client.Get("/.warm-up");
}

size_t FaultServer::requests(const std::string& path) {
    std::lock_guard<std::mutex> lock(mLock);
    // A path never requested gets an empty entry here and counts as 0; this lookup can modify the
    // map, so it needs the lock too.
    return mRanges[path].size();
}

std::vector<std::string> FaultServer::ranges(const std::string& path) {
    std::lock_guard<std::mutex> lock(mLock);
    return mRanges[path];
}

void FaultServer::release() {
    {
        // Setting the flag under the lock keeps a waiter from missing the wake-up between its
        // check and its sleep. Nothing resets the flag, so later waits return at once.
        std::lock_guard<std::mutex> lock(mLock);
        mReleased = true;
    }
    mCondition.notify_all();
}

bool FaultServer::waitReleased(int ms) {
    std::unique_lock<std::mutex> lock(mLock);
    mCondition.wait_for(lock, std::chrono::milliseconds(ms), [this] { return mReleased || mStopping; });
    return mReleased && !mStopping;
}

void FaultServer::handle(const std::string& path, const httplib::Request& req, httplib::Response& res) {
    FaultSpec spec;
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mRanges[path].push_back(req.get_header_value("Range"));
        // Includes this request: with times = 2, requests 1 and 2 are faulty and the third is
        // served properly.
        count = mRanges[path].size();
        spec = mSpecs[path];
    }
    mServer.noteClient(req);
    // Shared, because the content providers below still read it after this method has returned.
    auto body = std::make_shared<std::string>(patternBody(spec.size));
    const bool faulty = spec.times == kAlways || count <= static_cast<size_t>(spec.times);
    if (!faulty || spec.fault == Fault::kNone) {
        if (spec.fault == Fault::kResetIgnoringRange) dropRanges(req);
        res.set_content(*body, "application/octet-stream");
        return;
    }

    size_t first = 0;
    size_t last = 0;
    requestedSpan(req, spec.size, &first, &last);
    const bool ranged = !req.ranges.empty();
    // Both ends are inclusive: 100 to 199 is 100 bytes.
    const size_t length = last - first + 1;
    auto answerSpan = [&] {
        if (!ranged) return;
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                std::to_string(spec.size));
    };

    switch (spec.fault) {
        case Fault::kNone:
            break;
        case Fault::kStatus:
            res.status = spec.status;
            if (spec.retryAfterSeconds >= 0) res.set_header("Retry-After", std::to_string(spec.retryAfterSeconds));
            res.set_content("fault", "text/plain");
            break;
        case Fault::kResetMidBody:
        case Fault::kResetIgnoringRange:
        case Fault::kStall: {
            answerSpan();
            const bool stall = spec.fault == Fault::kStall;
            dropRanges(req);
            res.set_content_provider(length, "application/octet-stream",
                                     [this, body, first, length, stall](size_t, size_t, httplib::DataSink& sink) {
                // The headers promise `length` bytes: for 1000 to 1999, only 1000 to 1499 are
                // sent.
                sink.write(body->data() + first, length / 2);
                // Release only ends the wait: the second half is never sent, and the connection
                // closes as in the reset cases.
                if (stall) waitReleased(30000);
                return false;  // closes the connection mid-body
            });
            break;
        }
        case Fault::kTrickle:
            answerSpan();
            dropRanges(req);
            res.set_content_provider(length, "application/octet-stream",
                                     [this, body, first, length](size_t offset, size_t, httplib::DataSink& sink) {
                // `offset` counts from the start of the span, hence `first +` below. A span of
                // 2500 bytes goes out as 1000, 1000 and 500.
                size_t n = std::min<size_t>(1000, length - offset);
                if (!sink.write(body->data() + first + offset, n)) return false;
                {
                    std::unique_lock<std::mutex> lock(mLock);
                    // Waits on the condition instead of sleeping so that shutdown cuts it short;
                    // release() does not speed it up.
                    mCondition.wait_for(lock, std::chrono::milliseconds(100), [this] { return mStopping; });
                    if (mStopping) return false;
                }
                return sink.is_writable();
            });
            break;
        case Fault::kLongLength:
            // With size 5000 the announced length is 6000, so a client resuming after the real
            // bytes asks for "bytes=5000-" and lands here.
            if (ranged && first >= spec.size) {
                dropRanges(req);
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(spec.size));
                break;
            }
            dropRanges(req);
            res.set_content_provider(spec.size + 1000, "application/octet-stream",
                                     [body](size_t, size_t, httplib::DataSink& sink) {
                sink.write(body->data(), body->size());
                return false;
            });
            break;
        case Fault::kRedirectLoop:
            res.set_redirect(path);
            break;
        case Fault::kRedirectToFile:
            res.set_redirect("file:///etc/passwd");
            break;
        case Fault::kGrowing:
            // `offset` is the number of bytes sent so far and serves as the state: 0, then 3000,
            // then 8000, which ends the body. The body must hold at least those 8000 bytes.
            res.set_chunked_content_provider("application/octet-stream",
                                             [this, body](size_t offset, httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write(body->data(), kFirstChunk);
                    return true;
                }
                if (offset == kFirstChunk) {
                    waitReleased(5000);
                    std::this_thread::sleep_for(std::chrono::milliseconds(kGrowingPauseMs));
                    // Set before the write, so a client that has received bytes of the second
                    // chunk finds the flag already true.
                    mSecondChunkWritten.store(true);
                    sink.write(body->data() + kFirstChunk, kSecondChunk);
                    return true;
                }
                sink.done();
                return true;
            });
            break;
    }
}

}  // namespace testing_http
}  // namespace android
