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
    kIgnoreRanges,  // answer a range request with 200 and the whole file
    kStall,         // send `bytes`, then nothing until the server goes away
    kThrottle,      // send at `bytesPerSecond`
    kRedirect,      // 302 to `target` (relative or absolute)
    kTruncate,      // serve only the first `bytes` of the file as if whole
    kReplace,       // serve `body` instead of the file
};

struct FaultRule {
    // Matched against the end of the request path; empty matches every path.
    std::string pathSuffix;
    Fault fault = Fault::kNone;
    int64_t bytes = 0;
    int64_t bytesPerSecond = 0;
    std::string target;
    std::string body;
    // Requests it applies to before it is used up; -1 for every one.
    int times = -1;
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

    // "PATH RANGE" of every request so far ("-" without a range).
    std::vector<std::string> requests() const;
    // Requests whose path ends with `suffix`.
    size_t requestCount(const std::string& suffix) const;

private:
    struct Response;
    void handle(const std::string& path, const std::string& range, Response* response);

    const std::string mRoot;
    const bool mHttps;
    std::unique_ptr<httplib::Server> mServer;
    int mPort = 0;
    std::thread mThread;
    mutable std::mutex mLock;
    std::vector<FaultRule> mRules;
    std::vector<std::string> mRequests;
    // Set before the server stops, so that stalled answers give up.
    std::shared_ptr<std::atomic<bool>> mStopping = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace dashtest
