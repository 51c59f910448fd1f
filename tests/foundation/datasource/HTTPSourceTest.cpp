// MediaHTTP against a real HTTP server on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "TestServers.h"
#include "foundation/ALog.h"
#include "foundation/datasource/CurlHTTPConnection.h"
#include "foundation/datasource/CurlHTTPService.h"
#include "foundation/datasource/MediaHTTP.h"

namespace android {
namespace {

using namespace testing_http;
using Clock = std::chrono::steady_clock;

constexpr size_t kDataSize = 300000;
constexpr size_t kBigSize = 4 * 1024 * 1024;
constexpr size_t kChunkedSize = 100000;
constexpr size_t kReadSize = 65424;  // the session's chunk size

int64_t msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

sp<MediaHTTP> makeSource(int64_t stallMs = 2000) {
    CurlHTTPSettings settings;
    settings.connectTimeoutMs = 2000;
    settings.stallTimeoutMs = stallMs;
    return make_sp<MediaHTTP>(make_sp<CurlHTTPConnection>(settings));
}

// True when `data` holds the resource bytes starting at `offset`.
bool matchesPattern(const std::vector<uint8_t>& data, int64_t offset) {
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] != patternByte(offset + static_cast<int64_t>(i))) return false;
    }
    return true;
}

// Reads from `offset` until the end or an error; `*last` gets the final
// result (0 or the error).
std::vector<uint8_t> readToEnd(const sp<DataSource>& source, int64_t offset, ssize_t* last) {
    std::vector<uint8_t> all;
    std::vector<uint8_t> buffer(kReadSize);
    for (;;) {
        ssize_t n = source->readAt(offset, buffer.data(), buffer.size());
        if (n <= 0) {
            *last = n;
            return all;
        }
        all.insert(all.end(), buffer.begin(), buffer.begin() + n);
        offset += n;
    }
}

std::vector<uint8_t> readExactly(const sp<DataSource>& source, int64_t offset, size_t size,
                                 ssize_t* result) {
    std::vector<uint8_t> buffer(size);
    *result = source->readAt(offset, buffer.data(), size);
    buffer.resize(*result > 0 ? static_cast<size_t>(*result) : 0);
    return buffer;
}

class HTTPSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const std::string data = patternBody(kDataSize);
        static const std::string big = patternBody(kBigSize);
        auto& s = mServer.server();
        // set_content: the server itself answers Range requests with 206.
        s.Get("/data", [this](const httplib::Request& req, httplib::Response& res) {
            mServer.noteClient(req);
            res.set_content(data, "application/octet-stream");
        });
        s.Get("/big", [this](const httplib::Request& req, httplib::Response& res) {
            mServer.noteClient(req);
            res.set_content(big, "application/octet-stream");
        });
        s.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            mServer.noteClient(req);
            res.set_content(req.get_header_value("X-Test") + "|" + req.get_header_value("Range"),
                            "text/plain");
        });
        s.Get("/precondition", [](const httplib::Request&, httplib::Response& res) {
            res.status = 412;
        });
        s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/data");
        });
        s.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/loop");
        });
        s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [](size_t offset, httplib::DataSink& sink) {
                if (offset >= kChunkedSize) {
                    sink.done();
                    return true;
                }
                size_t n = std::min<size_t>(7000, kChunkedSize - offset);
                sink.write(data.data() + offset, n);
                return true;
            });
        });
        mServer.start();
    }

    LoopbackServer mServer;
};

TEST_F(HTTPSourceTest, ReadsWholeResourceSequentiallyOnOneConnection) {
    sp<MediaHTTP> source = makeSource();
    int32_t bps = 0;
    EXPECT_FALSE(source->estimateBandwidth(&bps));
    ASSERT_EQ(OK, source->connect(mServer.url("/data"), nullptr, 0));
    EXPECT_FALSE(source->estimateBandwidth(&bps)) << "no transfer measured yet";
    int64_t size = 0;
    ASSERT_EQ(OK, source->getSize(&size));
    EXPECT_EQ(static_cast<int64_t>(kDataSize), size);

    ssize_t last = 1;
    std::vector<uint8_t> all = readToEnd(source, 0, &last);
    EXPECT_EQ(0, last);
    EXPECT_EQ(kDataSize, all.size());
    EXPECT_TRUE(matchesPattern(all, 0));
    ASSERT_TRUE(source->estimateBandwidth(&bps));
    EXPECT_GT(bps, 0);

    // The next resource goes over the same (kept-alive) connection.
    ASSERT_EQ(OK, source->connect(mServer.url("/data"), nullptr, 0));
    all = readToEnd(source, 0, &last);
    EXPECT_EQ(kDataSize, all.size());
    EXPECT_EQ(2u, mServer.requests());
    EXPECT_EQ(1u, mServer.clientConnections());

    // So do segments fetched by byte range, as the session fetches them.
    for (const char* range : {"bytes=0-65423", "bytes=65424-130847", "bytes=130848-"}) {
        SCOPED_TRACE(range);
        HTTPHeaders headers = {{"Range", range}};
        ASSERT_EQ(OK, source->connect(mServer.url("/data"), &headers, 0));
        all = readToEnd(source, 0, &last);
        EXPECT_EQ(0, last);
        EXPECT_EQ(range[6] == '1' ? kDataSize - 130848 : 65424u, all.size());
    }
    EXPECT_EQ(5u, mServer.requests());
    EXPECT_EQ(1u, mServer.clientConnections());
}

// Ranges: the caller's "Range" header, the connect offset, and readAt at
// arbitrary offsets; every result is checked byte for byte.
TEST_F(HTTPSourceTest, Ranges) {
    struct Read {
        int64_t offset;
        size_t size;
        ssize_t expected;      // bytes returned
        int64_t patternStart;  // resource offset of the first byte returned
    };
    struct Case {
        const char* name;
        const char* range;  // caller's Range header, or null
        int64_t connectOffset;
        int64_t size;       // getSize
        std::vector<Read> reads;
    };
    const int64_t n = kDataSize;
    const std::vector<Case> cases = {
        {"whole", nullptr, 0, n,
         {{0, 100, 100, 0}, {100, 100, 100, 100}, {250000, 1000, 1000, 250000},
          {10, 5, 5, 10}, {n - 10, 100, 10, n - 10}, {n, 100, 0, 0}, {n + 50, 10, 0, 0}}},
        {"connect offset", nullptr, 1000, n, {{1000, 500, 500, 1000}, {1500, 10, 10, 1500}}},
        {"closed range", "bytes=5000-5999", 0, 1000,
         {{0, 2000, 1000, 5000}, {1000, 10, 0, 0}, {500, 10, 10, 5500}, {990, 100, 10, 5990}}},
        {"open range", "bytes=100-", 0, n - 100, {{0, 50, 50, 100}, {n - 101, 10, 1, n - 1}}},
        {"range and offset", "bytes=2000-2999", 100, 1000, {{100, 1000, 900, 2100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sp<MediaHTTP> source = makeSource();
        HTTPHeaders headers;
        if (c.range != nullptr) headers["Range"] = c.range;
        ASSERT_EQ(OK, source->connect(mServer.url("/data"), &headers, c.connectOffset));
        int64_t size = -1;
        EXPECT_EQ(OK, source->getSize(&size));
        EXPECT_EQ(c.size, size);
        for (const Read& r : c.reads) {
            SCOPED_TRACE(r.offset);
            ssize_t got = 0;
            std::vector<uint8_t> data = readExactly(source, r.offset, r.size, &got);
            ASSERT_EQ(r.expected, got);
            EXPECT_TRUE(matchesPattern(data, r.patternStart));
        }
    }
}

// A large body that fills the side buffer (the transfer pauses), then jumps
// around: the abandoned transfer must not leak bytes into the next one.
TEST_F(HTTPSourceTest, JumpsWithinLargeResource) {
    sp<MediaHTTP> source = makeSource();
    ASSERT_EQ(OK, source->connect(mServer.url("/big"), nullptr, 0));
    const std::vector<int64_t> offsets = {0, 3000000, 3000000 + kReadSize, 17, 2 * kReadSize,
                                          kBigSize - kReadSize};
    for (int64_t offset : offsets) {
        SCOPED_TRACE(offset);
        ssize_t got = 0;
        std::vector<uint8_t> data = readExactly(source, offset, kReadSize, &got);
        ASSERT_EQ(static_cast<ssize_t>(kReadSize), got);
        EXPECT_TRUE(matchesPattern(data, offset));
        // Let the server fill the socket so that the next read finds the
        // side buffer full and the transfer paused.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// What connect reports. 404 and ERROR_OUT_OF_RANGE (412) come from connect
// itself and are final: the session passes them on rather than retrying, so
// asking again must give the same answer.
TEST_F(HTTPSourceTest, StatusMapping) {
    RefusingPort refusing;
    struct Case {
        std::string url;
        status_t expected;
        bool final;  // the documented "do not retry" statuses
    };
    const std::vector<Case> cases = {
        {mServer.url("/missing"), 404, true},
        {mServer.url("/precondition"), ERROR_OUT_OF_RANGE, true},
        {mServer.url("/loop"), ERROR_IO, false},             // more redirects than allowed
        {mServer.url("/to-file"), ERROR_UNSUPPORTED, false},  // never follows to file://
        {"ftp://127.0.0.1/x", ERROR_UNSUPPORTED, false},
        {"file:///etc/passwd", ERROR_UNSUPPORTED, false},
        {refusing.url(), ERROR_IO, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        sp<MediaHTTP> source = makeSource();
        EXPECT_EQ(c.expected, source->connect(c.url, nullptr, 0));
        EXPECT_NE(OK, source->initCheck());
        uint8_t byte = 0;
        EXPECT_LT(source->readAt(0, &byte, 1), 0);
        if (c.final) {
            EXPECT_EQ(c.expected, source->connect(c.url, nullptr, 0)) << "final means stable";
        }
    }
}

// A resource that goes away while it is being read (a live segment leaving
// the server's window): the request readAt makes on its own to jump back
// meets the same final statuses, and readAt returns them as they are.
TEST_F(HTTPSourceTest, ReadAtReportsFinalStatusOfItsOwnRequest) {
    struct Case {
        int httpStatus;
        ssize_t expected;
    };
    for (const Case& c : {Case{404, 404}, Case{412, ERROR_OUT_OF_RANGE}}) {
        SCOPED_TRACE(c.httpStatus);
        std::atomic<int> served{0};
        const std::string body = patternBody(kDataSize);
        LoopbackServer server;  // after what its handlers use, so it stops first
        server.server().Get("/vanishing", [&](const httplib::Request&, httplib::Response& res) {
            if (served.fetch_add(1) == 0) {
                res.set_content(body, "application/octet-stream");
            } else {
                res.status = c.httpStatus;
            }
        });
        server.start();
        sp<MediaHTTP> source = makeSource();
        ASSERT_EQ(OK, source->connect(server.url("/vanishing"), nullptr, 0));
        ssize_t got = 0;
        readExactly(source, 0, 1000, &got);
        ASSERT_EQ(1000, got);
        readExactly(source, 0, 100, &got);  // behind the stream: a new request
        EXPECT_EQ(c.expected, got);
        EXPECT_EQ(2, served.load());
    }
}

// Offsets of readAt count from the first byte of the requested Range. A
// download cut mid-range resumes either with a new Range from the resume
// point and the read offset reset to 0, or with the old Range and the old
// offset; both give the rest of the range. Keeping the old offset with the
// new Range skips as many bytes again: exactly the contract the caller must
// follow.
TEST(HTTPSourceRangeTest, RangedRetryResumesMidRange) {
    constexpr int64_t kFirst = 10000;
    constexpr int64_t kLast = 89999;
    constexpr size_t kCutAfter = 30000;
    std::atomic<int> requests{0};
    const std::string body = patternBody(kDataSize);
    LoopbackServer server;  // after what its handlers use, so it stops first
    server.server().Get("/segment", [&](const httplib::Request&, httplib::Response& res) {
        bool cut = requests.fetch_add(1) == 0;
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [&, cut](size_t offset, size_t length, httplib::DataSink& sink) {
            size_t n = std::min(length, cut ? kCutAfter - std::min(kCutAfter, offset) : length);
            if (n == 0) return false;  // the first answer breaks off here
            sink.write(body.data() + offset, n);
            return true;
        });
    });
    server.start();
    const std::string range = "bytes=" + std::to_string(kFirst) + "-" + std::to_string(kLast);

    sp<MediaHTTP> source = makeSource();
    HTTPHeaders headers = {{"Range", range}};
    ASSERT_EQ(OK, source->connect(server.url("/segment"), &headers, 0));
    ssize_t last = 1;
    std::vector<uint8_t> got = readToEnd(source, 0, &last);
    ASSERT_EQ(ERROR_IO, last) << "the first answer must break off";
    const int64_t k = static_cast<int64_t>(got.size());
    ASSERT_GT(k, 0);
    ASSERT_LT(k, kLast - kFirst + 1);
    EXPECT_TRUE(matchesPattern(got, kFirst));

    struct Case {
        const char* name;
        int64_t resumeFirst;  // first byte of the new Range
        int64_t readOffset;   // where the resumed reads start
        int64_t expectFirst;  // resource offset of the first byte they give
    };
    const std::vector<Case> cases = {
        {"new range, offset reset", kFirst + k, 0, kFirst + k},
        {"old range, old offset", kFirst, k, kFirst + k},
        {"new range, stale offset", kFirst + k, k, kFirst + 2 * k},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPHeaders resume = {{"Range", "bytes=" + std::to_string(c.resumeFirst) + "-" +
                                                 std::to_string(kLast)}};
        ASSERT_EQ(OK, source->connect(server.url("/segment"), &resume, c.readOffset));
        int64_t size = 0;
        EXPECT_EQ(OK, source->getSize(&size));
        EXPECT_EQ(kLast + 1 - c.resumeFirst, size) << "getSize is the range's size";
        std::vector<uint8_t> rest = readToEnd(source, c.readOffset, &last);
        EXPECT_EQ(0, last);
        EXPECT_EQ(kLast + 1 - c.expectFirst, static_cast<int64_t>(rest.size()));
        EXPECT_TRUE(matchesPattern(rest, c.expectFirst));
        if (c.expectFirst == kFirst + k) {
            std::vector<uint8_t> whole = got;
            whole.insert(whole.end(), rest.begin(), rest.end());
            EXPECT_EQ(kLast - kFirst + 1, static_cast<int64_t>(whole.size()));
            EXPECT_TRUE(matchesPattern(whole, kFirst));
        }
    }
}

// The estimate covers the whole transfer: a throttled server that takes a
// while to answer and then sends 30 KB in pieces (about 480 kbit/s overall)
// must be estimated at the rate the caller saw, not at the rate of the reads
// after connect returned.
TEST(HTTPSourceBandwidthTest, CountsTimeToFirstByteAndBodyDuringConnect) {
    constexpr size_t kBody = 30 * 1024;
    constexpr size_t kPieces = 10;
    constexpr auto kFirstByteDelay = std::chrono::milliseconds(250);
    constexpr auto kPieceGap = std::chrono::milliseconds(25);
    // Declared before the server so that it outlives the server's threads:
    // the last piece may still be inside send() when the client has it all.
    const std::string body = patternBody(kBody);
    LoopbackServer server;
    server.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(kFirstByteDelay);
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [&](size_t offset, size_t length, httplib::DataSink& sink) {
            size_t n = std::min(length, kBody / kPieces);
            sink.write(body.data() + offset, n);
            if (offset + n < kBody) std::this_thread::sleep_for(kPieceGap);
            return true;
        });
    });
    server.start();

    sp<MediaHTTP> source = makeSource();
    auto start = Clock::now();
    ASSERT_EQ(OK, source->connect(server.url("/slow"), nullptr, 0));
    ssize_t last = 1;
    std::vector<uint8_t> all = readToEnd(source, 0, &last);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_EQ(0, last);
    ASSERT_EQ(kBody, all.size());

    const double seenBps = kBody * 8 / seconds;
    int32_t bps = 0;
    ASSERT_TRUE(source->estimateBandwidth(&bps));
    EXPECT_LE(bps, seenBps * 1.2) << "seen " << seenBps << " bit/s over " << seconds << " s";
    EXPECT_GE(bps, seenBps * 0.8) << "seen " << seenBps << " bit/s over " << seconds << " s";
}

// Credentials in a URL reach the server but never the log.
TEST_F(HTTPSourceTest, LogsNoURLCredentials) {
    std::mutex lock;
    std::string logged;
    setLogSink([&](int, const char*, const char* message) {
        std::lock_guard<std::mutex> guard(lock);
        logged += message;
        logged += "\n";
    });
    int previous = setLogLevel(ANDROID_LOG_VERBOSE);
    RefusingPort refusing;
    std::string url = refusing.url();
    url.insert(strlen("http://"), "user:s3cret@");
    sp<MediaHTTP> source = makeSource();
    EXPECT_EQ(ERROR_IO, source->connect(url, nullptr, 0));
    setLogLevel(previous);
    setLogSink(nullptr);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_NE(std::string::npos, logged.find("127.0.0.1")) << logged;
    EXPECT_EQ(std::string::npos, logged.find("s3cret")) << logged;
}

// A redirect is followed, and getUri names where it led: relative
// references in the resource resolve against that URL, not the one asked for.
TEST_F(HTTPSourceTest, FollowsRedirectAndReportsEffectiveUri) {
    sp<MediaHTTP> source = makeSource();
    EXPECT_EQ("", source->getUri()) << "nothing connected yet";
    ASSERT_EQ(OK, source->connect(mServer.url("/redirect"), nullptr, 0));
    EXPECT_EQ(mServer.url("/data"), source->getUri());
    ssize_t last = 1;
    std::vector<uint8_t> all = readToEnd(source, 0, &last);
    EXPECT_EQ(0, last);
    EXPECT_EQ(kDataSize, all.size());
    EXPECT_TRUE(matchesPattern(all, 0));

    // A failed connect keeps the last good one; the next good one replaces it.
    EXPECT_EQ(404, source->connect(mServer.url("/missing"), nullptr, 0));
    EXPECT_EQ(mServer.url("/data"), source->getUri());
    ASSERT_EQ(OK, source->connect(mServer.url("/echo?x=1"), nullptr, 0));
    EXPECT_EQ(mServer.url("/echo?x=1"), source->getUri());
}

TEST_F(HTTPSourceTest, ChunkedResponseHasUnknownSize) {
    sp<MediaHTTP> source = makeSource();
    ASSERT_EQ(OK, source->connect(mServer.url("/chunked"), nullptr, 0));
    int64_t size = 0;
    EXPECT_EQ(ERROR_UNSUPPORTED, source->getSize(&size));
    EXPECT_EQ(-1, size);
    ssize_t last = 1;
    std::vector<uint8_t> all = readToEnd(source, 0, &last);
    EXPECT_EQ(0, last);
    EXPECT_EQ(kChunkedSize, all.size());
    EXPECT_TRUE(matchesPattern(all, 0));
}

TEST_F(HTTPSourceTest, SendsCallerHeadersAndRejectsInjection) {
    sp<MediaHTTP> source = makeSource();
    HTTPHeaders headers = {{"X-Test", "hello world"}};
    ASSERT_EQ(OK, source->connect(mServer.url("/echo"), &headers, 0));
    ssize_t last = 1;
    std::vector<uint8_t> body = readToEnd(source, 0, &last);
    EXPECT_EQ("hello world|", std::string(body.begin(), body.end()));

    // An offset adds the Range header.
    ASSERT_EQ(OK, source->connect(mServer.url("/echo"), &headers, 3));
    size_t before = mServer.requests();

    const std::vector<HTTPHeaders> bad = {
        {{"X-Test", "a\r\nX-Injected: 1"}},
        {{"X-Test", "a\nb"}},
        {{"X-Te\rst", "a"}},
        {{"Host: evil", "a"}},
        {{"", "a"}},
    };
    for (const HTTPHeaders& h : bad) {
        EXPECT_EQ(BAD_VALUE, source->connect(mServer.url("/echo"), &h, 0));
    }
    EXPECT_EQ(before, mServer.requests()) << "a rejected request must not be sent";
}

TEST_F(HTTPSourceTest, ServiceMakesWorkingConnections) {
    sp<IMediaHTTPService> service = IMediaHTTPService::createDefault();
    ASSERT_NE(nullptr, service);
    sp<MediaHTTP> source = make_sp<MediaHTTP>(service->makeHTTPConnection());
    ASSERT_EQ(OK, source->connect(mServer.url("/data"), nullptr, 0));
    EXPECT_EQ(OK, source->initCheck());
    ssize_t got = 0;
    std::vector<uint8_t> data = readExactly(source, 0, 1000, &got);
    EXPECT_EQ(1000, got);
    source->disconnect();
    EXPECT_NE(OK, source->initCheck());
    EXPECT_LT(source->readAt(1000, data.data(), 10), 0);
}

// Servers that misbehave during the body: closing early, stalling. Neither
// may hang a reader; the bytes that did arrive are delivered first.
TEST(HTTPSourceFailureTest, ClosedMidBodyDeliversWhatArrivedThenError) {
    std::string body = patternBody(500);
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + body, false);
    sp<MediaHTTP> source = makeSource();
    ASSERT_EQ(OK, source->connect(server.url(), nullptr, 0));
    ssize_t last = 1;
    std::vector<uint8_t> all = readToEnd(source, 0, &last);
    EXPECT_EQ(500u, all.size());
    EXPECT_TRUE(matchesPattern(all, 0));
    EXPECT_EQ(ERROR_IO, last);
}

TEST(HTTPSourceFailureTest, StalledServerTimesOut) {
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + patternBody(1000), true);
    sp<MediaHTTP> source = makeSource(300);
    ASSERT_EQ(OK, source->connect(server.url(), nullptr, 0));
    auto start = Clock::now();
    ssize_t last = 1;
    std::vector<uint8_t> all = readToEnd(source, 0, &last);
    EXPECT_EQ(1000u, all.size());
    EXPECT_EQ(ERROR_IO, last);
    EXPECT_LT(msSince(start), 2000);

    // A server that accepts and never answers: connect times out the same way.
    RawServer silent("", true);
    start = Clock::now();
    EXPECT_EQ(ERROR_IO, source->connect(silent.url(), nullptr, 0));
    EXPECT_LT(msSince(start), 2000);
}

// interrupt() from another thread ends a blocked connect or read quickly.
TEST(HTTPSourceFailureTest, InterruptFromAnotherThread) {
    RawServer stalled("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + patternBody(10), true);
    RawServer silent("", true);
    struct Case {
        const char* name;
        bool duringRead;
        const RawServer* server;
    };
    for (const Case& c : {Case{"read", true, &stalled}, Case{"connect", false, &silent}}) {
        SCOPED_TRACE(c.name);
        sp<MediaHTTP> source = makeSource(10000);
        if (c.duringRead) {
            ASSERT_EQ(OK, source->connect(c.server->url(), nullptr, 0));
        }
        std::atomic<int64_t> interruptedAtMs{0};
        auto start = Clock::now();
        std::thread interrupter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            interruptedAtMs.store(msSince(start));
            source->interrupt();
        });
        status_t result;
        if (c.duringRead) {
            std::vector<uint8_t> buffer(kReadSize);
            ssize_t n = source->readAt(0, buffer.data(), buffer.size());
            // The ten bytes that arrived come first; the next read blocks.
            if (n == 10) n = source->readAt(10, buffer.data(), buffer.size());
            result = static_cast<status_t>(n);
        } else {
            result = source->connect(c.server->url(), nullptr, 0);
        }
        int64_t endMs = msSince(start);
        interrupter.join();
        EXPECT_EQ(WOULD_BLOCK, result);
        EXPECT_GE(endMs, interruptedAtMs.load());
        EXPECT_LT(endMs - interruptedAtMs.load(), 100 + 150) << "interrupt took too long";
        if (c.duringRead) {
            // Sticky until the next connect.
            uint8_t byte;
            EXPECT_EQ(WOULD_BLOCK, source->readAt(10, &byte, 1));
        }
    }
}

// A server that ignores the Range header and sends the whole body with
// 200: reading at an offset still gives the right bytes.
TEST(HTTPSourceFailureTest, ServerIgnoringRangeStillGivesRightBytes) {
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + patternBody(5000), false);
    sp<MediaHTTP> source = makeSource();
    ASSERT_EQ(OK, source->connect(server.url(), nullptr, 1234));
    ssize_t last = 1;
    std::vector<uint8_t> all = readToEnd(source, 1234, &last);
    EXPECT_EQ(0, last);
    EXPECT_EQ(5000u - 1234u, all.size());
    EXPECT_TRUE(matchesPattern(all, 1234));

    HTTPHeaders headers = {{"Range", "bytes=100-199"}};
    ASSERT_EQ(OK, source->connect(server.url(), &headers, 0));
    int64_t size = 0;
    EXPECT_EQ(OK, source->getSize(&size));
    EXPECT_EQ(100, size);
    all = readToEnd(source, 0, &last);
    EXPECT_EQ(0, last);
    EXPECT_EQ(100u, all.size());
    EXPECT_TRUE(matchesPattern(all, 100));
}

}  // namespace
}  // namespace android
