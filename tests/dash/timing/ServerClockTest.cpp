// The server clock of live presentations against real time sources on
// loopback: cpp-httplib answering the http schemes, the fake SNTP server
// and chronyd for the ntp ones.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "FakeSntpServer.h"
#include "LogCapture.h"
#include "TestServers.h"
#include "dash/timing/ServerClock.h"
#include "dash/timing/Sntp.h"
#include "dash/timing/SntpPacket.h"
#include "foundation/Properties.h"
#include "foundation/datasource/CurlHTTPService.h"
#include "support/ChronyServer.h"

namespace android {
namespace {

using namespace testing_sntp;
using Clock = std::chrono::steady_clock;

// Hands lists of time sources, each a scheme and a value, to ServerClock::measure and checks the
// reading that comes back: which source answered, from which origin, the offset from the local
// clock and its uncertainty. The fixture runs an HTTP server on loopback whose time handlers run
// ahead of this machine by a fixed offset, so a right answer can be told from the plain system
// clock. Other tests add fake SNTP servers, a stalled raw server or chronyd. The default SNTP
// server is a process-wide property, which SetUp and TearDown reset around each test and a test
// may set in between.
constexpr const char* kXsdate = "urn:mpeg:dash:utc:http-xsdate:2014";
constexpr const char* kIso = "urn:mpeg:dash:utc:http-iso:2014";
constexpr const char* kDirect = "urn:mpeg:dash:utc:direct:2014";
constexpr const char* kHead = "urn:mpeg:dash:utc:http-head:2014";
constexpr const char* kNtp = "urn:mpeg:dash:utc:ntp:2014";
constexpr const char* kSntp = "urn:mpeg:dash:utc:sntp:2014";

constexpr int64_t kS = 1000000;
// The clock the test servers keep: an hour and a quarter second ahead.
constexpr int64_t kServerOffsetUs = 3600 * kS + 250000;

// Measured on the steady clock, so that a change of the system time during a test cannot distort a
// time limit. Parts of a millisecond are cut off.
int64_t msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

enum class TimeFormat { XSDATE, ISO_BASIC, HTTP_DATE };

// The server's time now in one of the formats the sources answer with.
std::string serverTime(TimeFormat format, int64_t offsetUs = kServerOffsetUs) {
    // Read anew on each call, so a handler answers with the time of the request and not with that
    // of the setup.
    const int64_t us = ServerClock::systemTimeUs() + offsetUs;
    const time_t seconds = static_cast<time_t>(us / kS);
    tm t{};
    gmtime_r(&seconds, &t);
    char text[64];
    switch (format) {
        case TimeFormat::XSDATE:
            strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &t);
            // Adding 1000000 and dropping the first digit keeps the leading zeros of the fraction:
            // 250 microseconds become 1000250 and then 000250. Without this the text would read
            // .250, a quarter of a second.
            return std::string(text) + "." + std::to_string(1000000 + us % kS).substr(1) + "Z";
        case TimeFormat::ISO_BASIC: {
            // Written in UTC+01:00.
            const time_t shifted = seconds + 3600;
            // The hour added here is taken back by the zone +0100 in the text, so the instant
            // stays the same. A reader that ignored the zone would be an hour off.
            gmtime_r(&shifted, &t);
            strftime(text, sizeof(text), "%Y%m%dT%H%M%S", &t);
            // Only milliseconds are sent, with the same padding trick: 25 becomes 1025 and then
            // 025. The cut is why the table of EachHttpScheme gives this form a resolution of 1000
            // microseconds.
            return std::string(text) + "," + std::to_string(1000 + (us % kS) / 1000).substr(1) +
                   "+0100";
        }
        case TimeFormat::HTTP_DATE:
            // The fraction is lost, so the text can lie almost a second behind the instant it was
            // made from. Taken literally it could miss the 600 ms that the head cases allow.
            strftime(text, sizeof(text), "%a, %d %b %Y %H:%M:%S GMT", &t);
            return text;
    }
    // Reached only with a value outside the enumerators, as each case above returns.
    return "";
}

class ServerClockTest : public ::testing::Test {
protected:
    // The handlers are registered before the server starts, so no request can arrive while the
    // routes are still being added.
    void SetUp() override {
        // Unless a test says otherwise, no default SNTP server.
        property_set(kSntpServerProperty, "");
        auto& http = mHttp.server();
        http.Get("/xsdate", [](const httplib::Request&, httplib::Response& res) {
            // The line end is deliberate: the xsdate cases pass only if the client puts up with
            // white space after the time.
            res.set_content(serverTime(TimeFormat::XSDATE) + "\n", "text/plain");
        });
        http.Get("/iso", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(serverTime(TimeFormat::ISO_BASIC), "text/plain");
        });
        http.Get("/head", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Date", serverTime(TimeFormat::HTTP_DATE));
            // The time is in the header; the large body is ballast that a client of this scheme
            // has no use for.
            res.set_content(std::string(200000, 'x'), "application/octet-stream");
        });
        http.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
            // Only the final response's Date counts.
            res.set_header("Date", "Mon, 01 Jan 2001 00:00:00 GMT");
            // The address is built when the request comes in, by which time the server has been
            // started.
            res.set_redirect(url("/head"));
        });
        http.Get("/ntp", [](const httplib::Request&, httplib::Response& res) {
            const uint64_t ntp = unixUsToNtp(ServerClock::systemTimeUs() + kServerOffsetUs);
            std::string body;
            // Writes the 64-bit timestamp with the highest byte first, the order NTP uses on the
            // wire. The bytes are appended one by one, so zero bytes stay part of the body.
            for (int shift = 56; shift >= 0; shift -= 8) body += static_cast<char>((ntp >> shift) & 0xFF);
            res.set_content(body, "application/octet-stream");
        });
        http.Get("/nodate", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("no date header here", "text/plain");
        });
        http.Get("/garbage", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("Thursday at noon", "text/plain");
        });
        http.Get("/long", [](const httplib::Request&, httplib::Response& res) {
            // Begins with a valid time, and /xsdate shows that a little trailing white space is
            // accepted, so what must lead to the refusal here is the 4096 spaces.
            res.set_content(serverTime(TimeFormat::XSDATE) + std::string(4096, ' '), "text/plain");
        });
        mHttp.start();
    }

    // The property outlives the fixture, so it is cleared here to keep one test's server out of
    // the next.
    void TearDown() override { property_set(kSntpServerProperty, nullptr); }

    std::string url(const char* path) const { return mHttp.url(path); }

    // The limit applies to an attempt, not to the whole list. StalledSourceIsBounded passes a
    // short one to keep its waits brief.
    ServerClock makeClock(int64_t attemptTimeoutMs = 2000) const {
        return ServerClock(make_sp<CurlHTTPService>(), attemptTimeoutMs);
    }

    testing_http::LoopbackServer mHttp;
};

TEST_F(ServerClockTest, EachHttpScheme) {
    struct Case {
        const char* scheme;
        const char* path;
        ServerClock::Source source;
        int64_t toleranceUs;
        // The resolution of the time sent: the least uncertainty.
        int64_t resolutionUs;
    } cases[] = {
            {kXsdate, "/xsdate", ServerClock::SOURCE_HTTP_XSDATE, 100000, 1},
            {kIso, "/iso", ServerClock::SOURCE_HTTP_ISO, 100000, 1000},
            // A Date has whole seconds.
            {kHead, "/head", ServerClock::SOURCE_HTTP_HEAD, 600000, 500000},
            {kHead, "/moved", ServerClock::SOURCE_HTTP_HEAD, 600000, 500000},
            {"urn:mpeg:dash:utc:http-xsdate:2012", "/xsdate", ServerClock::SOURCE_HTTP_XSDATE, 100000, 1},
            {"URN:MPEG:DASH:UTC:HTTP-ISO:2014", "/iso", ServerClock::SOURCE_HTTP_ISO, 100000, 1000},
            {"urn:mpeg:dash:utc:http-ntp:2014", "/ntp", ServerClock::SOURCE_HTTP_NTP, 100000, 0},
    };
    // One clock serves all the cases, so a measurement must not depend on the one before it.
    ServerClock clock = makeClock();
    for (const Case& c : cases) {
        // The list has a single entry, so a failure cannot hide behind another source of the list;
        // it would show as a different source.
        ServerClock::Reading reading = clock.measure({{c.scheme, url(c.path)}});
        EXPECT_EQ(reading.source, c.source) << c.scheme;
        // The origin is the URL from the list. For /moved that is the address asked first, not the
        // one the redirect led to.
        EXPECT_EQ(reading.origin, url(c.path));
        EXPECT_NEAR(reading.offsetUs, kServerOffsetUs, c.toleranceUs) << c.scheme;
        // The uncertainty: the resolution plus half a loopback round trip,
        // and the offset within it of the truth.
        EXPECT_GE(reading.uncertaintyUs, c.resolutionUs) << c.scheme;
        // Leaves 100 ms for half the round trip, so a reading that reports a needlessly wide bound
        // fails as well.
        EXPECT_LT(reading.uncertaintyUs, c.resolutionUs + 100000) << c.scheme;
        EXPECT_LE(std::llabs(reading.offsetUs - kServerOffsetUs), reading.uncertaintyUs + 1000) << c.scheme;
    }
}

TEST_F(ServerClockTest, DirectValueAgainstTheDocumentTime) {
    ServerClock clock = makeClock();
    const int64_t documentUs = 1410436080LL * kS;  // 2014-09-11T11:48:00Z
    // The value is 10.5 s after the document time, so the offset is exactly 10500000, with no
    // clock read that could blur it. The blank in front and the line end behind must be trimmed.
    ServerClock::Reading reading =
            clock.measure({{kDirect, " 2014-09-11T11:48:10.5Z\n"}}, documentUs);
    EXPECT_EQ(reading.source, ServerClock::SOURCE_DIRECT);
    EXPECT_EQ(reading.offsetUs, 10500000);
    EXPECT_EQ(reading.uncertaintyUs, -1) << "when the MPD was written is not known";

    // Without a document time: against now.
    reading = clock.measure({{kDirect, serverTime(TimeFormat::XSDATE)}});
    EXPECT_EQ(reading.source, ServerClock::SOURCE_DIRECT);
    EXPECT_NEAR(reading.offsetUs, kServerOffsetUs, 100000);
}

TEST_F(ServerClockTest, FailingSourcesFallBackInDocumentOrder) {
    FakeSntpOptions silent;
    silent.fault = Fault::NO_REPLY;
    FakeSntpServer deadNtp(silent);
    LogCapture log("ServerClock");
    ServerClock clock = makeClock();
    // The fifth entry must win. The last one works too, so a clock that did not follow the order
    // of the list could return it and would fail the check of the source.
    ServerClock::Reading reading = clock.measure({
            {kXsdate, url("/missing")},                     // 404
            {"urn:mpeg:dash:utc:http-ntp:2014", url("/iso")},  // a time text is no NTP timestamp
            {kDirect, "yesterday"},
            {kNtp, deadNtp.server()},
            {kHead, url("/nodate") + " " + url("/head")},  // the second URL of the list answers
            {kXsdate, url("/xsdate")},
    });
    EXPECT_EQ(reading.source, ServerClock::SOURCE_HTTP_HEAD);
    // Only the URL that answered is reported, not the whole list of the entry.
    EXPECT_EQ(reading.origin, url("/head"));
    EXPECT_NEAR(reading.offsetUs, kServerOffsetUs, 600000);
    EXPECT_TRUE(log.contains("server clock from http-head " + url("/head"))) << log.all();
}

TEST_F(ServerClockTest, BadAnswersAreRefused) {
    ServerClock clock = makeClock();
    for (const char* path : {"/garbage", "/long", "/missing"}) {
        // Neither is a text an 8-byte NTP timestamp.
        EXPECT_EQ(clock.measure({{"urn:mpeg:dash:utc:http-ntp:2014", url(path)}}).source,
                  ServerClock::SOURCE_SYSTEM) << path;
        ServerClock::Reading reading = clock.measure({{kXsdate, url(path)}});
        EXPECT_EQ(reading.source, ServerClock::SOURCE_SYSTEM) << path;
        // After a refusal no part of the bad answer may linger in the offset.
        EXPECT_EQ(reading.offsetUs, 0) << path;
    }
    // An xs:dateTime server is not an ISO basic one, and the reverse.
    EXPECT_EQ(clock.measure({{kXsdate, url("/iso")}}).source, ServerClock::SOURCE_SYSTEM);
    EXPECT_EQ(clock.measure({{kHead, url("/nodate")}}).source, ServerClock::SOURCE_SYSTEM);
    EXPECT_EQ(clock.measure({{kXsdate, "file:///etc/hostname"}}).source,
              ServerClock::SOURCE_SYSTEM);
}

TEST_F(ServerClockTest, StalledSourceIsBounded) {
    // Servers that go quiet before their headers, and in the body.
    for (const char* answer : {"", "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n2014-09-11"}) {
        // The second answer promises 40 bytes and sends 10, so the client is left waiting in the
        // middle of the body.
        testing_http::RawServer stalled(answer, /*holdOpen=*/true);
        ServerClock clock = makeClock(300);
        const auto start = Clock::now();
        ServerClock::Reading reading = clock.measure({{kXsdate, stalled.url("/")}, {kIso, url("/iso")}});
        // The limit covers the 300 ms given to the stalled source and the good fetch after it. It
        // lies below the default of 2000 ms, so it also shows that the shorter timeout took
        // effect.
        EXPECT_LT(msSince(start), 1500) << answer;
        EXPECT_EQ(reading.source, ServerClock::SOURCE_HTTP_ISO) << answer;
        // A source that stalled is not tried a second time.
        EXPECT_EQ(stalled.connections(), 1);
    }
}

TEST_F(ServerClockTest, AttemptsAreCapped) {
    const std::string missing = url("/missing");
    // Fills the whole allowance with failing entries, so the good one added behind them is one
    // attempt too far.
    ServerClock::UTCTimingList timings(ServerClock::kMaxAttempts, {kXsdate, missing});
    timings.push_back({kXsdate, url("/xsdate")});
    ServerClock clock = makeClock();
    EXPECT_EQ(clock.measure(timings).source, ServerClock::SOURCE_SYSTEM);
    // With one failure fewer the good entry becomes the last attempt allowed. The two checks
    // together catch a cap that is off by one in either direction.
    timings.erase(timings.begin());
    EXPECT_EQ(clock.measure(timings).source, ServerClock::SOURCE_HTTP_XSDATE);
}

TEST_F(ServerClockTest, NtpEntriesAndTheDefaultServer) {
    FakeSntpOptions options;
    options.clockOffsetUs = kServerOffsetUs;
    FakeSntpServer ntp(options);
    FakeSntpOptions otherOptions;
    // Far from the offset of the other server, so an answer from the wrong one shows in the offset
    // and not only in the source.
    otherOptions.clockOffsetUs = -7 * kS;
    FakeSntpServer defaultServer(otherOptions);
    property_set(kSntpServerProperty, defaultServer.server().c_str());

    ServerClock clock = makeClock();
    for (const char* scheme : {kNtp, kSntp}) {
        ServerClock::Reading reading = clock.measure({{scheme, ntp.server()}});
        EXPECT_EQ(reading.source, ServerClock::SOURCE_NTP) << scheme;
        EXPECT_NEAR(reading.offsetUs, kServerOffsetUs, 50000) << scheme;
        // Half the exchange's network time: small on loopback.
        EXPECT_GE(reading.uncertaintyUs, 0) << scheme;
        EXPECT_LT(reading.uncertaintyUs, 50000) << scheme;
    }
    // Nothing in the MPD answers: the default server.
    ServerClock::Reading reading = clock.measure({{kXsdate, url("/missing")}});
    EXPECT_EQ(reading.source, ServerClock::SOURCE_SNTP_DEFAULT);
    EXPECT_EQ(reading.origin, defaultServer.server());
    EXPECT_NEAR(reading.offsetUs, -7 * kS, 50000);
    // An empty list goes straight to the default server.
    EXPECT_EQ(clock.measure({}).source, ServerClock::SOURCE_SNTP_DEFAULT);
}

TEST_F(ServerClockTest, EverythingFailingGivesTheSystemClock) {
    FakeSntpOptions silent;
    silent.fault = Fault::NO_REPLY;
    FakeSntpServer deadDefault(silent);
    property_set(kSntpServerProperty, deadDefault.server().c_str());
    LogCapture log("ServerClock");
    ServerClock::Reading reading = makeClock().measure({{kXsdate, url("/missing")}});
    EXPECT_EQ(reading.source, ServerClock::SOURCE_SYSTEM);
    EXPECT_EQ(reading.offsetUs, 0);
    EXPECT_TRUE(reading.origin.empty());
    EXPECT_EQ(reading.uncertaintyUs, -1) << "the system clock: no bound";
    // The default server is asked once and not again after its silence. This is checked before the
    // last measurement below, which can ask it once more.
    EXPECT_EQ(deadDefault.requests(), 1);
    EXPECT_TRUE(log.contains("server clock from the system clock")) << log.all();

    // No HTTP service: the http schemes are skipped.
    ServerClock withoutHttp(nullptr);
    EXPECT_EQ(withoutHttp.measure({{kXsdate, url("/xsdate")}}).source, ServerClock::SOURCE_SYSTEM);
}

TEST_F(ServerClockTest, ChronyAsTheNtpSource) {
    testing_support::ChronyServer chrony;
    std::string error;
    ASSERT_TRUE(chrony.start(&error)) << error;
    ServerClock::Reading reading = makeClock().measure({{kNtp, chrony.server()}});
    EXPECT_EQ(reading.source, ServerClock::SOURCE_NTP);
    // chronyd hands out this machine's own time, so the offset is near 0 here and not near
    // kServerOffsetUs.
    EXPECT_LT(std::llabs(reading.offsetUs), kS);
}

}  // namespace
}  // namespace android
