/*
 * Runs the loopback servers and builds the body bytes that the data-source tests rely on.
 * LoopbackServer and RawServer each serve from a background thread that their destructor stops and
 * joins, while RefusingPort only holds a socket. RawServer and RefusingPort both get their port
 * from boundSocket, and only RawServer goes on to listen.
 */
#include "TestServers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace android {
namespace testing_http {

// The low byte of i * 7 repeats every 256 bytes, so the shifted terms are there to make distant
// blocks differ. Bytes 0 and 256 are both 0, but byte 512 is 1 because 512 >> 9 is 1, which
// exposes data served from a wrong offset.
uint8_t patternByte(int64_t i) {
    return static_cast<uint8_t>((i * 7) ^ (i >> 9) ^ (i >> 17));
}

std::string patternBody(size_t size) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>(patternByte(static_cast<int64_t>(i)));
    return body;
}

namespace {

// Port 0 lets the kernel choose, and the choice is stored in *port. The socket is not yet
// listening and belongs to the caller. On failure the result is -1 and *port is left alone.
int boundSocket(int* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return -1;
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

LoopbackServer::LoopbackServer() {
    mServer.set_keep_alive_timeout(5);
}

LoopbackServer::~LoopbackServer() {
    mServer.stop();
    if (mThread.joinable()) mThread.join();
}

// Binding on the caller's thread fixes mPort before anything can call url(). The loop then holds
// the caller back until the server thread reports that it is running.
void LoopbackServer::start() {
    mPort = mServer.bind_to_any_port("127.0.0.1");
    mThread = std::thread([this] { mServer.listen_after_bind(); });
    while (!mServer.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string LoopbackServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
}

// Handlers run on the server's own threads, hence the lock. A kept-alive connection keeps its
// remote port, so three requests over one connection give requests() 3 and clientConnections() 1.
void LoopbackServer::noteClient(const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(mLock);
    mClientPorts.insert(req.remote_port);
    ++mRequests;
}

size_t LoopbackServer::clientConnections() {
    std::lock_guard<std::mutex> lock(mLock);
    return mClientPorts.size();
}

size_t LoopbackServer::requests() {
    std::lock_guard<std::mutex> lock(mLock);
    return mRequests;
}

RawServer::RawServer(std::string response, bool holdOpen)
    : mResponse(std::move(response)), mHoldOpen(holdOpen) {
    mListenFd = boundSocket(&mPort);
    ::listen(mListenFd, 8);
    mThread = std::thread([this] { run(); });
}

RawServer::~RawServer() {
    mStop.store(true);
    mThread.join();
    ::close(mListenFd);
}

std::string RawServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
}

void RawServer::run() {
    // Held sockets are closed only when the loop ends, which is what keeps holdOpen connections
    // alive until destruction.
    std::vector<int> held;
    while (!mStop.load()) {
        pollfd p{mListenFd, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        int fd = ::accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++mConnections;
        serve(fd);
        if (mHoldOpen) {
            held.push_back(fd);
        } else {
            ::close(fd);
        }
    }
    for (int fd : held) ::close(fd);
}

// Leaves fd open on every return, since run() decides whether to close or hold it. A client that
// sends no complete head still gets the response once the deadline passes.
void RawServer::serve(int fd) {
    // Read the request head (up to the blank line, or give up after 1 s).
    std::string request;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (request.find("\r\n\r\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline && !mStop.load()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) return;
        request.append(buf, static_cast<size_t>(n));
    }
    size_t sent = 0;
    while (sent < mResponse.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would
        // end the test process. A send may take only part of the data, so the loop resumes at
        // sent.
        ssize_t n = ::send(fd, mResponse.data() + sent, mResponse.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

// Keeping the descriptor bound also stops another socket from being given the port and answering
// on it.
RefusingPort::RefusingPort() {
    mFd = boundSocket(&mPort);
}

RefusingPort::~RefusingPort() {
    if (mFd >= 0) ::close(mFd);
}

std::string RefusingPort::url() const {
    return "http://127.0.0.1:" + std::to_string(mPort) + "/x";
}

}  // namespace testing_http
}  // namespace android
