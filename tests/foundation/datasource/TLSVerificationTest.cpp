// HTTPS keeps certificate verification on: a server whose certificate no
// trusted authority signed is refused before any request is sent.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "common/SelfSigned.h"
#include "foundation/datasource/CurlHTTPConnection.h"
#include "foundation/datasource/MediaHTTP.h"

namespace android {
namespace {

using testcerts::makeSelfSigned;
using testcerts::PKeyPtr;
using testcerts::X509Ptr;
using CtxPtr = std::unique_ptr<SSL_CTX, testcerts::Deleter<SSL_CTX, SSL_CTX_free>>;
using SSLPtr = std::unique_ptr<SSL, testcerts::Deleter<SSL, SSL_free>>;

// Listens on a loopback port and serves TLS clients one at a time on a single thread, using a
// certificate made on the spot. TCP connections and completed handshakes are counted separately,
// so a test can tell a client that never arrived from one that arrived and then refused the
// certificate.
class SelfSignedTLSServer {
public:
    SelfSignedTLSServer() {
        PKeyPtr key;
        X509Ptr cert;
        mCtx.reset(SSL_CTX_new(TLS_server_method()));
        // The context takes its own references to the certificate and key, so both locals may be
        // freed when the constructor ends.
        mReady = mCtx && makeSelfSigned(&key, &cert) &&
                 SSL_CTX_use_certificate(mCtx.get(), cert.get()) == 1 &&
                 SSL_CTX_use_PrivateKey(mCtx.get(), key.get()) == 1;
        mFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        // The port in addr is zero, so the kernel picks a free one and getsockname writes it back
        // into addr for mPort. A failed step skips the ones after it and leaves ready() false.
        mReady = mReady && ::bind(mFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
                 ::listen(mFd, 4) == 0 &&
                 ::getsockname(mFd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
        mPort = ntohs(addr.sin_port);
        // Started last, because run() uses mCtx and mFd from its first pass.
        if (mReady) mThread = std::thread([this] { run(); });
    }
    ~SelfSignedTLSServer() {
        // The flag has to be set before the join, or run() would never leave its loop. The
        // listener is closed only after the join, so the thread never polls a closed descriptor.
        mStop.store(true);
        if (mThread.joinable()) mThread.join();
        ::close(mFd);
    }
    bool ready() const { return mReady; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(mPort) + "/x"; }
    int handshakes() const { return mHandshakes.load(); }
    int connections() const { return mConnections.load(); }

private:
    void run() {
        while (!mStop.load()) {
            pollfd p{mFd, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            int fd = ::accept4(mFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++mConnections;
            SSLPtr ssl(SSL_new(mCtx.get()));
            SSL_set_fd(ssl.get(), fd);
            // The result is 1 only when the handshake completes; a client that aborts over the
            // certificate leaves mHandshakes unchanged.
            if (SSL_accept(ssl.get()) == 1) {
                ++mHandshakes;
                static const char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
                SSL_write(ssl.get(), kAnswer, sizeof(kAnswer) - 1);
                SSL_shutdown(ssl.get());
            }
            ::close(fd);
        }
    }

    CtxPtr mCtx;
    bool mReady = false;
    int mFd = -1;
    int mPort = 0;
    std::atomic<bool> mStop{false};
    std::atomic<int> mHandshakes{0};
    std::atomic<int> mConnections{0};
    std::thread mThread;
};

TEST(TLSVerificationTest, RefusesUntrustedCertificate) {
    SelfSignedTLSServer server;
    ASSERT_TRUE(server.ready());
    CurlHTTPSettings settings;
    settings.connectTimeoutMs = 2000;
    settings.stallTimeoutMs = 2000;
    sp<MediaHTTP> source = make_sp<MediaHTTP>(make_sp<CurlHTTPConnection>(settings));
    EXPECT_EQ(ERROR_IO, source->connect(server.url(), nullptr, 0));
    // One connection shows that ERROR_IO came after the server was reached, not from a failed TCP
    // connect, and that the client did not try again.
    EXPECT_EQ(1, server.connections());
    EXPECT_EQ(0, server.handshakes()) << "the client accepted a self-signed certificate";
}

}  // namespace
}  // namespace android
