#pragma once
// The fault injector: an in-process HTTP (or HTTPS, with a self-signed
// certificate) server on a loopback port that serves the files of a folder
// as a real server would (byte ranges answered with 206) and breaks the
// requests a test names in its rules.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace dashtest {

enum class Fault {
    kNone,
    kNotFound,      // 404
    kResetAfter,    // send `bytes` of the body, then close the connection
    kStall,         // send `bytes`, then nothing until the server goes away
    kThrottle,      // send at `bytesPerSecond`
    kRedirect,      // 302 to `target` (relative or absolute)
    kTruncate,      // serve only the first `bytes` of the file as if whole
    kReplace,       // serve `body` instead of the file
    kStatus,        // answer with HTTP status `status` and no body
    kLongLength,    // announce `bytes` more than the body, send the body, close
};

struct FaultRule {
    // Matched against the end of the request path; empty matches every path.
    std::string pathSuffix;
    Fault fault = Fault::kNone;
    int64_t bytes = 0;
    int64_t bytesPerSecond = 0;
    std::string target;
    std::string body;
    int status = 0;
    // Requests it applies to before it is used up; -1 for every one.
    int remaining = -1;
    // Matching requests let through untouched before the rule applies.
    int after = 0;
    // Send the body without a length (chunked transfer coding).
    bool chunked = false;
    // Answer a range request with 200 and the whole file.
    bool ignoreRanges = false;
    // Only requests whose Range starts within [rangeFirst, rangeLast]
    // (one segment of a file of byte ranges, its resumed requests too);
    // rangeFirst -1 for any request.
    int64_t rangeFirst = -1;
    int64_t rangeLast = -1;

    static FaultRule make(const std::string& suffix, Fault fault) {
        FaultRule rule;
        rule.pathSuffix = suffix;
        rule.fault = fault;
        return rule;
    }
    static FaultRule none(const std::string& suffix = "") { return make(suffix, Fault::kNone); }
    static FaultRule notFound(const std::string& suffix) { return make(suffix, Fault::kNotFound); }
    static FaultRule resetAfter(const std::string& suffix, int64_t n) { return make(suffix, Fault::kResetAfter).withBytes(n); }
    static FaultRule stall(const std::string& suffix, int64_t n) { return make(suffix, Fault::kStall).withBytes(n); }
    static FaultRule truncate(const std::string& suffix, int64_t n) { return make(suffix, Fault::kTruncate).withBytes(n); }
    static FaultRule throttle(const std::string& suffix, int64_t bytesPerSecond) {
        FaultRule rule = make(suffix, Fault::kThrottle);
        rule.bytesPerSecond = bytesPerSecond;
        return rule;
    }
    static FaultRule redirect(const std::string& suffix, const std::string& target) {
        FaultRule rule = make(suffix, Fault::kRedirect);
        rule.target = target;
        return rule;
    }
    static FaultRule statusCode(const std::string& suffix, int code) {
        FaultRule rule = make(suffix, Fault::kStatus);
        rule.status = code;
        return rule;
    }
    static FaultRule longLength(const std::string& suffix, int64_t extra) {
        return make(suffix, Fault::kLongLength).withBytes(extra);
    }
    static FaultRule replace(const std::string& suffix, const std::string& body) {
        FaultRule rule = make(suffix, Fault::kReplace);
        rule.body = body;
        return rule;
    }

    FaultRule withBytes(int64_t n) const { FaultRule r = *this; r.bytes = n; return r; }
    FaultRule times(int n) const { FaultRule r = *this; r.remaining = n; return r; }
    FaultRule once() const { return times(1); }
    FaultRule afterRequests(int n) const { FaultRule r = *this; r.after = n; return r; }
    FaultRule withoutLength() const { FaultRule r = *this; r.chunked = true; return r; }
    FaultRule ignoringRanges() const { FaultRule r = *this; r.ignoreRanges = true; return r; }
    FaultRule inRange(int64_t first, int64_t last) const {
        FaultRule r = *this;
        r.rangeFirst = first;
        r.rangeLast = last;
        return r;
    }
};

struct SeenRequest {
    std::string path;
    std::string range;  // the Range header, empty without one
    std::string header; // the value of the header the server was told to note
    int64_t atUs = 0;   // steady clock, when it came
};

class FaultServer {
public:
    // Serves `root`. With `https`, over TLS with a certificate that no
    // authority signed, made for the occasion.
    explicit FaultServer(const std::string& root, bool https = false);
    ~FaultServer();

    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    bool ok() const { return mPort > 0; }
    // The first matching rule that is not used up applies to a request.
    void addRule(const FaultRule& rule);
    std::string url(const std::string& path) const;

    // Every request so far, in order.
    std::vector<SeenRequest> requests() const;
    // Notes the value of request header `name` with every request.
    void noteHeader(const std::string& name);
    // Requests whose path ends with `suffix`.
    size_t requestCount(const std::string& suffix) const;

private:
    struct Response;
    void handle(const SeenRequest& request, Response* response);

    const std::string mRoot;
    const bool mHttps;
    std::unique_ptr<httplib::Server> mServer;
    int mPort = 0;
    std::thread mThread;
    mutable std::mutex mLock;
    std::vector<FaultRule> mRules;
    std::vector<SeenRequest> mRequests;
    std::string mNotedHeader;
    // Set before the server stops, so that stalled answers give up.
    std::shared_ptr<std::atomic<bool>> mStopping = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace dashtest
