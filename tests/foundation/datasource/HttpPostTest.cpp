// The license request's POST against real servers on loopback: what it
// sends, what it refuses to send, redirects, deadlines and cancellation,
// bounded answers and certificate verification.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <httplib.h>

#include "common/SelfSigned.h"
#include "foundation/datasource/HttpPost.h"
#include "TestServers.h"

using namespace android;
using android::testing_http::LoopbackServer;
using android::testing_http::RawServer;

namespace {

// Sends license requests through httpPost to servers on loopback and compares the returned status
// with what the server saw. The fixture registers its routes and then starts the server; the
// /license handler copies each request into a shared record under a lock, on a server thread.
// Tests read that record back as a copy, so they can prove what arrived, or that nothing did. The
// deadline and certificate tests don't use the fixture and run servers of their own.
struct Echo {
    std::string body, contentType, token, method;
    int count = 0;
};

class HttpPostTest : public ::testing::Test {
protected:
    // Routes go in before start(), as LoopbackServer requires. gtest builds a new fixture for each
    // test, so the request count begins at zero every time.
    void SetUp() override {
        mServer.server().Post("/license", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mLock);
            mSeen.body = req.body;
            mSeen.contentType = req.get_header_value("Content-Type");
            mSeen.token = req.get_header_value("X-Token");
            ++mSeen.count;
            res.set_content("{\"keys\":[]}", "application/json");
        });
        mServer.server().Post("/fails", [](const httplib::Request&, httplib::Response& res) {
            res.status = 503;
            res.set_content("busy", "text/plain");
        });
        // The 4096 bytes are four times the 1024-byte limit that AnswersAreBounded sets.
        mServer.server().Post("/large", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(4096, 'x'), "text/plain");
        });
        mServer.server().Post("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.status = 307;
            res.set_header("Location", "file:///etc/passwd");
        });
        mServer.server().Post("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.status = 307;  // keeps the method and the body
            res.set_header("Location", "/license");
        });
        mServer.start();
    }
    Echo seen() {
        std::lock_guard<std::mutex> lock(mLock);
        return mSeen;
    }
    // Builds a request that would succeed as it stands. Tests then change one thing, so a refusal
    // can be put down to that change.
    HttpPostRequest request(const std::string& path) {
        HttpPostRequest r;
        r.url = mServer.url(path);
        r.body = "{\"kids\":[\"ERERERERERERERERERERER\"],\"type\":\"temporary\"}";
        r.timeoutMs = 5000;
        return r;
    }

    LoopbackServer mServer;
    std::mutex mLock;
    Echo mSeen;
};

TEST_F(HttpPostTest, SendsTheBodyAndTheHeaders) {
    HttpPostRequest r = request("/license");
    // The request's contentType stays at its default here, so the header list's text/evil competes
    // with it and must lose.
    r.headers = {{"X-Token", "abc"}, {"Content-Type", "text/evil"}};
    HttpPostResponse response;
    ASSERT_EQ(httpPost(r, &response), OK) << response.errorText;
    EXPECT_EQ(response.httpStatus, 200);
    EXPECT_EQ(response.body, "{\"keys\":[]}");
    const Echo echo = seen();
    EXPECT_EQ(echo.body, r.body);
    EXPECT_EQ(echo.contentType, "application/json") << "the caller's headers do not replace it";
    EXPECT_EQ(echo.token, "abc");
}

TEST_F(HttpPostTest, AnErrorStatusIsAnAnswer) {
    HttpPostResponse response;
    // The return code tells whether an answer came; what the server thought of the request is in
    // httpStatus. A 503 is therefore OK here.
    ASSERT_EQ(httpPost(request("/fails"), &response), OK);
    EXPECT_EQ(response.httpStatus, 503);
}

TEST_F(HttpPostTest, RedirectsStayOnHttp) {
    HttpPostResponse response;
    ASSERT_EQ(httpPost(request("/moved"), &response), OK) << response.errorText;
    EXPECT_EQ(response.httpStatus, 200);
    // The count covers /license only, so 1 means that the redirect was followed to its target
    // once.
    EXPECT_EQ(seen().count, 1);
    // A file: target reached through a redirect ends as ERROR_IO, while a file: URL given directly
    // is ERROR_UNSUPPORTED, as the next test shows.
    EXPECT_EQ(httpPost(request("/to-file"), &response), ERROR_IO);
}

TEST_F(HttpPostTest, RefusesWhatWouldInjectOrLeaveHttp) {
    struct Case {
        const char* what;
        HttpPostRequest request;
        status_t expected;
    };
    HttpPostRequest header = request("/license");
    // CR LF ends a header line, so this value would add a header of its own if it were sent as is.
    header.headers = {{"X-Token", "a\r\nX-Evil: 1"}};
    HttpPostRequest name = request("/license");
    name.headers = {{"X Token", "a"}};
    HttpPostRequest url = request("/license");
    url.url += "\r\nX-Evil: 1";
    HttpPostRequest type = request("/license");
    type.contentType = "application/json\r\nX-Evil: 1";
    HttpPostRequest file = request("/license");
    file.url = "file:///etc/passwd";
    const Case cases[] = {{"header value", header, BAD_VALUE},
                          {"header name", name, BAD_VALUE},
                          {"url", url, BAD_VALUE},
                          {"content type", type, BAD_VALUE},
                          {"scheme", file, ERROR_UNSUPPORTED}};
    for (const Case& c : cases) {
        HttpPostResponse response;
        EXPECT_EQ(httpPost(c.request, &response), c.expected) << c.what;
    }
    EXPECT_EQ(seen().count, 0) << "nothing was sent";
}

TEST_F(HttpPostTest, AnswersAreBounded) {
    HttpPostRequest r = request("/large");
    r.maxResponseBytes = 1024;
    HttpPostResponse response;
    EXPECT_EQ(httpPost(r, &response), ERROR_OUT_OF_RANGE);
    // An answer over the limit yields no body at all, not its first 1024 bytes.
    EXPECT_TRUE(response.body.empty());
}

// A server that accepts and never answers: the deadline ends the request,
// and a cancellation ends it sooner.
TEST(HttpPostDeadlineTest, DeadlineAndCancellation) {
    RawServer silent("", true);
    HttpPostRequest r;
    r.url = silent.url("/license");
    r.body = "{}";
    r.timeoutMs = 300;
    HttpPostResponse response;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(httpPost(r, &response), TIMED_OUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

    // With 30 s allowed, only the cancellation at about 200 ms can end the request inside the 5 s
    // bound below.
    r.timeoutMs = 30000;
    std::atomic<bool> stop{false};
    std::thread canceller([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.store(true);
    });
    start = std::chrono::steady_clock::now();
    // The callback is polled during the request. WOULD_BLOCK tells a cancellation from TIMED_OUT.
    EXPECT_EQ(httpPost(r, &response, [&stop] { return stop.load(); }), WOULD_BLOCK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    canceller.join();
}

TEST(HttpPostTlsTest, RefusesAnUntrustedCertificate) {
    testcerts::PKeyPtr key;
    testcerts::X509Ptr cert;
    ASSERT_TRUE(testcerts::makeSelfSigned(&key, &cert));
    httplib::SSLServer server(cert.get(), key.get());
    std::atomic<int> served{0};
    server.Post("/license", [&served](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_content("{}", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread thread([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    HttpPostRequest r;
    r.url = "https://127.0.0.1:" + std::to_string(port) + "/license";
    r.body = "{}";
    HttpPostResponse response;
    EXPECT_EQ(httpPost(r, &response), ERROR_IO);
    // The handshake fails first, so the license request never reaches the handler.
    EXPECT_EQ(served.load(), 0);
    // listen_after_bind() blocks its thread until stop(), so joining first would hang.
    server.stop();
    thread.join();
}

}  // namespace
