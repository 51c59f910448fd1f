/*
 * Answers HTTP requests for the files of a folder and spoils chosen answers on the way out. The
 * constructor's handler turns a request into a SeenRequest; handle() logs it, picks a rule and
 * settles status, body and byte range; a BodyWriter then sends the bytes and acts out the faults
 * that depend on timing or length. Requests run on the server's threads, so the rules, the log and
 * the noted header share mLock. The stop flag is shared with the writers, and the destructor
 * raises it before stopping the server.
 */
#include "support/FaultServer.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>

#include "common/SelfSigned.h"
#include "support/NginxServer.h"

namespace dashtest {

namespace {

// Pieces a throttled or stalled body is written in.
constexpr size_t kPiece = 1024;

bool endsWith(const std::string& s, const std::string& suffix) {
    // The size test comes first so that the subtraction cannot wrap; an empty suffix matches every
    // string.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string contentType(const std::string& path) {
    if (endsWith(path, ".mpd")) return "application/dash+xml";
    if (endsWith(path, ".ts")) return "video/mp2t";
    return "video/mp4";
}

// "bytes=a-b" or "bytes=a-" against a body of `size` bytes; false when the
// range cannot be served.
bool parseRange(const std::string& header, size_t size, size_t* first, size_t* last) {
    if (header.rfind("bytes=", 0) != 0) return false;
    std::string spec = header.substr(6);
    size_t dash = spec.find('-');
    // No digits before the dash, as in "bytes=-500", is refused like a malformed range.
    if (dash == std::string::npos || dash == 0) return false;
    try {
        *first = std::stoull(spec.substr(0, dash));
        *last = dash + 1 < spec.size() ? std::stoull(spec.substr(dash + 1)) : size - 1;
    } catch (...) {
        return false;
    }
    // Refuses every range on an empty body too, where size - 1 above has wrapped. With 1000 bytes,
    // "900-5000" is cut to 900..999 below.
    if (*first >= size) return false;
    *last = std::min(*last, size - 1);
    return *first <= *last;
}

// A "bytes=a-..." header whose a lies in [first, last].
bool rangeStartsWithin(const std::string& header, int64_t first, int64_t last) {
    if (header.rfind("bytes=", 0) != 0) return false;
    try {
        // stoll stops at the dash, so "bytes=500-999" gives 500.
        const int64_t start = std::stoll(header.substr(6));
        return start >= first && start <= last;
    } catch (...) {
        return false;
    }
}

// A server object for plain HTTP, or for TLS with a fresh self-signed
// certificate for 127.0.0.1.
std::unique_ptr<httplib::Server> makeServer(bool https) {
    if (!https) return std::make_unique<httplib::Server>();
    testcerts::PKeyPtr key;
    testcerts::X509Ptr cert;
    // A null server makes the constructor return early, and ok() stays false.
    if (!testcerts::makeSelfSigned(&key, &cert)) return nullptr;
    return std::make_unique<httplib::SSLServer>(cert.get(), key.get());
}

// Writes one answer's body piece by piece, breaking it as its rule says.
class BodyWriter {
public:
    // `base` is where the served part starts in the body; later offsets, and the rule's byte
    // count, are relative to it. The throttle's clock starts here.
    BodyWriter(const FaultRule& rule, std::shared_ptr<std::string> body, size_t base, size_t length,
               std::shared_ptr<std::atomic<bool>> stopping)
        : mRule(rule), mBody(std::move(body)), mBase(base), mLength(length),
          mStopping(std::move(stopping)), mStart(std::chrono::steady_clock::now()) {}

    // Bytes from `offset` of the part served; false breaks the connection.
    bool write(size_t offset, size_t length, httplib::DataSink& sink) {
        if (offset >= mLength) return false;  // a length announced too long
        size_t n = std::min(length, mLength - offset);
        const size_t limit = static_cast<size_t>(std::max<int64_t>(mRule.bytes, 0));
        switch (mRule.fault) {
            case Fault::kResetAfter:
                // With a limit of 1500 the piece is cut to end at byte 1500, and the next call
                // breaks the connection. A body no longer than the limit goes out whole.
                if (offset >= limit) return false;
                n = std::min(n, limit - offset);
                break;
            case Fault::kStall:
                // Holds this server thread until the stop flag is raised; a client that gives up
                // does not end the wait.
                if (offset >= limit) {
                    while (!mStopping->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    return false;
                }
                n = std::min(n, limit - offset);
                break;
            // The rate must be above zero, as it divides. At 1024 bytes per second the piece at
            // offset 2048 is due 2 s after the start, while the first goes out at once.
            case Fault::kThrottle: {
                n = std::min(n, kPiece);
                // Wait until the rate allows what was sent so far.
                auto due = mStart + std::chrono::microseconds(static_cast<int64_t>(
                                            offset * 1e6 / static_cast<double>(mRule.bytesPerSecond)));
                while (std::chrono::steady_clock::now() < due && !mStopping->load()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                break;
            }
            default:
                break;
        }
        mSent = offset + n;
        return sink.write(mBody->data() + mBase + offset, n);
    }

    // The next piece of a body sent without a length.
    bool writeNext(httplib::DataSink& sink) {
        // Ends a chunked body properly. A reset or stall whose limit lies inside the body acts in
        // write() before this point is reached.
        if (mSent >= mLength) {
            sink.done();
            return true;
        }
        return write(mSent, std::min<size_t>(mLength - mSent, 16384), sink);
    }

private:
    const FaultRule mRule;
    const std::shared_ptr<std::string> mBody;
    const size_t mBase;
    const size_t mLength;
    const std::shared_ptr<std::atomic<bool>> mStopping;
    const std::chrono::steady_clock::time_point mStart;
    size_t mSent = 0;
};

}  // namespace

struct FaultServer::Response {
    int status = 200;
    std::string location;
    std::string contentRange;
    // Null means an answer of status and headers alone.
    std::shared_ptr<std::string> body;
    size_t offset = 0;  // of the part served
    size_t length = 0;
    FaultRule rule;     // the fault that applies (kNone for none)
};

FaultServer::FaultServer(const std::string& root, bool https)
    : mRoot(root), mHttps(https), mServer(makeServer(https)) {
    if (mServer == nullptr || !mServer->is_valid()) return;
    mServer->set_keep_alive_max_count(1000);
    // As nginx does: no small write waits for the client's delayed ACK.
    mServer->set_tcp_nodelay(true);
    std::shared_ptr<std::atomic<bool>> stopping = mStopping;
    mServer->Get(".*", [this, stopping](const httplib::Request& req, httplib::Response& res) {
        // The server's own range handling would hide the faults: every
        // answer below is made here.
        const_cast<httplib::Request&>(req).ranges.clear();
        Response r;
        SeenRequest seen;
        seen.path = req.path;
        seen.range = req.get_header_value("Range");
        seen.atUs = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
        {
            std::lock_guard<std::mutex> lock(mLock);
            if (!mNotedHeader.empty()) seen.header = req.get_header_value(mNotedHeader.c_str());
        }
        handle(seen, &r);
        res.status = r.status;
        if (!r.location.empty()) res.set_header("Location", r.location);
        if (!r.contentRange.empty()) res.set_header("Content-Range", r.contentRange);
        if (r.body == nullptr) return;
        // An empty body skips the writer, so a rule's length and timing faults have no effect on
        // it.
        if (r.length == 0) {
            res.set_content("", contentType(req.path));
            return;
        }
        auto body = std::make_shared<BodyWriter>(r.rule, r.body, r.offset, r.length, stopping);
        if (!r.rule.chunked) {
            // With 1000 bytes and a rule of 200 this announces 1200; write() then fails at offset
            // 1000, which leaves the client 200 short.
            const size_t announced = r.rule.fault == Fault::kLongLength
                                             ? r.length + static_cast<size_t>(std::max<int64_t>(r.rule.bytes, 0))
                                             : r.length;
            res.set_content_provider(announced, contentType(req.path),
                                     [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                         return body->write(offset, length, sink);
                                     });
            return;
        }
        res.set_chunked_content_provider(contentType(req.path), [body](size_t, httplib::DataSink& sink) {
            return body->writeNext(sink);
        });
    });
    mPort = mServer->bind_to_any_port("127.0.0.1");
    if (mPort <= 0) return;
    // Waiting for is_running() means a request sent right after construction finds the server
    // listening.
    mThread = std::thread([this] { mServer->listen_after_bind(); });
    while (!mServer->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FaultServer::~FaultServer() {
    // Raised first, or a stalled writer would keep its thread and the join would not return. After
    // the join no handler uses the object any more.
    mStopping->store(true);
    if (mServer != nullptr) mServer->stop();
    if (mThread.joinable()) mThread.join();
}

void FaultServer::addRule(const FaultRule& rule) {
    std::lock_guard<std::mutex> lock(mLock);
    mRules.push_back(rule);
}

std::string FaultServer::url(const std::string& path) const {
    return std::string(mHttps ? "https" : "http") + "://127.0.0.1:" + std::to_string(mPort) + path;
}

std::vector<SeenRequest> FaultServer::requests() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mRequests;
}

void FaultServer::noteHeader(const std::string& name) {
    std::lock_guard<std::mutex> lock(mLock);
    mNotedHeader = name;
}

size_t FaultServer::requestCount(const std::string& suffix) const {
    std::lock_guard<std::mutex> lock(mLock);
    return std::count_if(mRequests.begin(), mRequests.end(),
                         [&](const SeenRequest& seen) { return endsWith(seen.path, suffix); });
}

void FaultServer::handle(const SeenRequest& request, Response* r) {
    const std::string& path = request.path;
    const std::string& range = request.range;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Logged before a rule is chosen, so requests that fail are counted as well.
        mRequests.push_back(request);
        for (FaultRule& rule : mRules) {
            if (rule.remaining == 0 || !endsWith(path, rule.pathSuffix)) continue;
            if (rule.rangeFirst >= 0 && !rangeStartsWithin(range, rule.rangeFirst, rule.rangeLast)) continue;
            // A request let through here ends the search, so later rules do not see it. With
            // afterRequests(2).once(), matching requests 1 and 2 pass, the third gets the fault
            // and the fourth moves on to later rules.
            if (rule.after > 0) {
                --rule.after;
                break;
            }
            if (rule.remaining > 0) --rule.remaining;
            r->rule = rule;
            break;
        }
    }
    // kNone when no rule applied; faults not handled below act in BodyWriter or in the
    // constructor's handler.
    const Fault fault = r->rule.fault;
    if (fault == Fault::kNotFound || path.find("..") != std::string::npos) {
        r->status = 404;
        return;
    }
    if (fault == Fault::kStatus) {
        r->status = r->rule.status;
        return;
    }
    if (fault == Fault::kRedirect) {
        r->status = 302;
        r->location = r->rule.target;
        return;
    }
    auto body = std::make_shared<std::string>(fault == Fault::kReplace ? r->rule.body
                                                                       : readFile(mRoot + path));
    // An empty read is answered as a missing file, while a replacement may be empty.
    if (body->empty() && fault != Fault::kReplace) {
        r->status = 404;
        return;
    }
    // Cut before the range is read, so the totals and the 416 test use the shorter size: with 1000
    // bytes kept, "bytes=2000-" gets 416.
    if (fault == Fault::kTruncate) body->resize(std::min<size_t>(body->size(), r->rule.bytes));
    r->body = body;
    r->length = body->size();
    if (range.empty() || r->rule.ignoreRanges) return;
    size_t first = 0, last = 0;
    if (!parseRange(range, body->size(), &first, &last)) {
        r->status = 416;
        r->contentRange = "bytes */" + std::to_string(body->size());
        r->body.reset();
        return;
    }
    // "bytes=1000-1999" gives offset 1000 and length 1000; a reset after 500 then breaks before
    // file byte 1500.
    r->status = 206;
    r->offset = first;
    r->length = last - first + 1;
    r->contentRange = "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                      std::to_string(body->size());
}

}  // namespace dashtest
