#pragma once
// Real servers on 127.0.0.1 for the data-source tests, run on threads of the
// test process.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace android {
namespace testing_http {

// Deterministic body bytes: byte i of every test resource.
uint8_t patternByte(int64_t i);
std::string patternBody(size_t size);

// cpp-httplib on a free port. Register handlers on server() before start().
class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    httplib::Server& server() { return mServer; }
    void start();
    std::string url(const std::string& path) const;
    // Distinct client connections seen by handlers that called noteClient().
    void noteClient(const httplib::Request& req);
    size_t clientConnections();
    size_t requests();

private:
    httplib::Server mServer;
    int mPort = 0;
    std::thread mThread;
    std::mutex mLock;
    std::set<int> mClientPorts;
    size_t mRequests = 0;
};

// A TCP server that answers every connection with fixed bytes, for answers
// no real HTTP server would give. After sending it either closes the
// connection or, with `holdOpen`, keeps it open (sending nothing more)
// until the server is destroyed.
class RawServer {
public:
    RawServer(std::string response, bool holdOpen);
    ~RawServer();
    std::string url(const std::string& path = "/") const;
    int connections() const { return mConnections.load(); }

private:
    void run();
    void serve(int fd);

    const std::string mResponse;
    const bool mHoldOpen;
    int mListenFd = -1;
    int mPort = 0;
    std::atomic<bool> mStop{false};
    std::atomic<int> mConnections{0};
    std::thread mThread;
};

// A port on 127.0.0.1 that refuses connections (bound, never listening)
// for as long as the object lives.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    std::string url() const;

private:
    int mFd = -1;
    int mPort = 0;
};

}  // namespace testing_http
}  // namespace android
