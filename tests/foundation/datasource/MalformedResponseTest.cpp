// Answers no correct server gives: each must end in a negative status,
// promptly, without a crash.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "TestServers.h"
#include "foundation/datasource/CurlHTTPConnection.h"
#include "foundation/datasource/MediaHTTP.h"

namespace android {
namespace {

using namespace testing_http;

// Plays fixed raw answers to a real MediaHTTP over curl and judges only the final status, the byte
// count and the time taken. Both tests send their tables through connectAndDrain, which connects
// and then reads in order until the end or an error. A failure while connecting and one while
// reading come back the same way, so a row does not tell which step must notice the fault. Each
// row gets its own server and its own source, so no connection state carries over between rows.
struct Case {
    const char* name;
    std::string response;
};

// Connects and reads everything; the first negative status, or OK when the
// whole answer was accepted.
status_t connectAndDrain(const std::string& url, size_t* bytes) {
    // Short limits keep a row that stalls well inside the three seconds the failure test allows.
    CurlHTTPSettings settings;
    settings.connectTimeoutMs = 1000;
    settings.stallTimeoutMs = 500;
    sp<MediaHTTP> source = make_sp<MediaHTTP>(make_sp<CurlHTTPConnection>(settings));
    status_t err = source->connect(url, nullptr, 0);
    *bytes = 0;
    // The count is already zero here, so a failed connect reports no bytes.
    if (err != OK) return err;
    std::vector<uint8_t> buffer(4096);
    // Each read starts where the previous one ended: for "hello" a read of 5 moves the offset to
    // 5, and the next read returns 0 and ends the loop.
    for (int64_t offset = 0;;) {
        ssize_t n = source->readAt(offset, buffer.data(), buffer.size());
        if (n == 0) return OK;
        // Bytes delivered before the error stay counted in *bytes.
        if (n < 0) return static_cast<status_t>(n);
        offset += n;
        *bytes += static_cast<size_t>(n);
    }
}

// Answers that are odd but usable are read whole.
TEST(MalformedResponseTest, AcceptsUnusualButValidFraming) {
    // In the first row Content-Length says 3 but the chunk carries 5 bytes, so the count shows
    // which framing was used.
    const std::vector<Case> cases = {
        {"length and chunked (chunked wins)",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
         "5\r\nhello\r\n0\r\n\r\n"},
        {"no length, body to the close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nhello"},
        {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(c.response, false);
        size_t bytes = 0;
        EXPECT_EQ(OK, connectAndDrain(server.url(), &bytes));
        EXPECT_EQ(5u, bytes);
    }
}

TEST(MalformedResponseTest, GivesNegativeStatus) {
    // Some rows are wrong only when two fields are compared: 0-99/100 promises 100 bytes against a
    // length of 5, while 0-4/3 agrees with the length but runs past its total.
    const std::vector<Case> cases = {
        {"garbage status line", "SPLAT 200 fine\r\nContent-Length: 5\r\n\r\nhello"},
        {"no status code", "HTTP/1.1 OK\r\nContent-Length: 5\r\n\r\nhello"},
        {"empty answer", ""},
        {"headers never end", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"},
        {"letters in Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nhello"},
        {"negative Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nhello"},
        {"huge Content-Length",
         "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nhello"},
        {"two Content-Lengths",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 7\r\n\r\nhello"},
        {"Content-Length beyond the body", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nhello"},
        {"bad chunk size",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nZZ\r\nhello\r\n0\r\n\r\n"},
        {"partial without Content-Range",
         "HTTP/1.1 206 Partial Content\r\nContent-Length: 5\r\n\r\nhello"},
        {"reversed Content-Range",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 9-3/10\r\n"
         "Content-Length: 5\r\n\r\nhello"},
        {"Content-Range not matching the length",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-99/100\r\n"
         "Content-Length: 5\r\n\r\nhello"},
        {"Content-Range past its total",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-4/3\r\n"
         "Content-Length: 5\r\n\r\nhello"},
        {"server error", "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n"},
        {"redirect without Location", "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(c.response, false);
        // Started once the server exists, so the limit covers just connecting and reading.
        auto start = std::chrono::steady_clock::now();
        size_t bytes = 0;
        status_t err = connectAndDrain(server.url(), &bytes);
        // Stricter than "not OK": a positive status, like the 404 that connect can return, would
        // fail here too.
        EXPECT_LT(err, 0);
        // Guards against a reader that waits for bytes that never come, as when 50 are announced
        // and 5 are sent.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    }
}

}  // namespace
}  // namespace android
