#pragma once
// A loopback HTTP server whose resources misbehave on purpose, for the
// transfer engine's tests. Every resource is patternBody(size) (TestServers.h),
// so a client's bytes can be checked against it; a fault applies to the
// first `times` requests of its path (or all, with kAlways), after which the
// resource is served properly (ranges answered with 206).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "TestServers.h"

namespace android {
namespace testing_http {

enum class Fault {
    kNone,
    kStatus,             // answers `status` (with Retry-After when set)
    kResetMidBody,       // sends half of what it was asked for, then closes
    kResetIgnoringRange, // as kResetMidBody, and then ignores Range (200, whole body)
    kStall,              // sends half, then nothing until released
    kTrickle,            // 1000 bytes every 100 ms
    kLongLength,         // Content-Length 1000 more than the body, then closes;
                         // a range past the body gets 416
    kRedirectLoop,       // redirects to itself
    kRedirectToFile,     // redirects to file:///etc/passwd
    kGrowing,            // chunked: a first chunk, waits for release, a second
};

constexpr int kAlways = -1;

struct FaultSpec {
    Fault fault = Fault::kNone;
    int times = kAlways;
    size_t size = 0;
    int status = 0;
    int retryAfterSeconds = -1;
};

class FaultServer {
public:
    FaultServer();
    ~FaultServer();

    // Registers `path` before start().
    void add(const std::string& path, const FaultSpec& spec);
    void start();
    std::string url(const std::string& path) const { return mServer.url(path); }

    size_t requests(const std::string& path);
    // The Range header of each request of `path`, "" when none.
    std::vector<std::string> ranges(const std::string& path);
    size_t clientConnections() { return mServer.clientConnections(); }

    // Lets stalled and growing answers go on (growing: the second chunk).
    void release();
    // kGrowing: true once the first chunk was written; the time the
    // second is written is after release() or a 5 s timeout.
    bool secondChunkWritten() const { return mSecondChunkWritten.load(); }
    static constexpr size_t kFirstChunk = 3000;
    static constexpr size_t kSecondChunk = 5000;
    // Pause after release() before the second chunk.
    static constexpr int kGrowingPauseMs = 400;

private:
    void handle(const std::string& path, const httplib::Request& req, httplib::Response& res);
    bool waitReleased(int ms);

    LoopbackServer mServer;
    std::mutex mLock;
    std::condition_variable mCondition;
    bool mReleased = false;
    bool mStopping = false;
    std::map<std::string, FaultSpec> mSpecs;
    std::map<std::string, std::vector<std::string>> mRanges;
    std::atomic<bool> mSecondChunkWritten{false};
};

}  // namespace testing_http
}  // namespace android
