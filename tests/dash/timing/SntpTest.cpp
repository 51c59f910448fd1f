// The SNTP client against a misbehaving in-process server and against a
// real chronyd, all on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "FakeSntpServer.h"
#include "LogCapture.h"
#include "dash/timing/Sntp.h"
#include "dash/timing/SntpHost.h"
#include "dash/timing/SntpPacket.h"
#include "foundation/LooperClock.h"
#include "foundation/Properties.h"
#include "support/ChronyServer.h"

namespace android {
namespace {

using namespace testing_sntp;
using Clock = std::chrono::steady_clock;

// Exercises the SNTP client from its parts up to whole exchanges: the timestamp and packet
// arithmetic, the parsing and resolving of a server text, then queries over loopback. The fake
// server takes options for its clock offset, path delays and a fault, and each test compares the
// resulting sample or status with them. Where exact numbers matter, client and server share a
// stepped clock; elsewhere the checks allow for real time passing. Tests of get_current_time first
// point the default server setting at their own server, and a scoped object clears it again.
int64_t msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Points the default server setting somewhere for one test.
class DefaultServer {
public:
    explicit DefaultServer(const std::string& server) {
        property_set(kSntpServerProperty, server.c_str());
    }
    // Runs also when an ASSERT leaves the test early, so the setting cannot leak into
    // DefaultServerSetting, which expects the built-in server.
    ~DefaultServer() { property_set(kSntpServerProperty, nullptr); }
};

// ---------------------------------------------------------------------------
// Packet

TEST(SntpPacketTest, TimestampConversions) {
    // NTP counts seconds from 1900 in the upper 32 bits and fractions of 2^-32 s in the lower.
    // 0xE1000000 is 3774873600, less the 2208988800 seconds up to 1970 gives 1565884800. The
    // fourth case is the first second with the top bit set and lies before 1970, so its result is
    // negative.
    struct Case {
        uint64_t ntp;
        int64_t unixUs;
    } cases[] = {
            {0xE1000000ULL << 32, 1565884800LL * 1000000},                 // 2019-08-15
            {(0xE1000000ULL << 32) | 0x80000000ULL, 1565884800500000LL},  // half a second
            {2208988800ULL << 32, 0},                                     // the Unix epoch
            {0x80000000ULL << 32, (0x80000000LL - 2208988800LL) * 1000000},
            // Top bit clear: era 1, after 2036-02-07.
            {0x00000010ULL << 32, ((1LL << 32) + 16 - 2208988800LL) * 1000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ntpToUnixUs(c.ntp), c.unixUs) << std::hex << c.ntp;
        EXPECT_EQ(ntpToUnixUs(unixUsToNtp(c.unixUs)), c.unixUs) << c.unixUs;
    }
    const int64_t now = sntpSystemClockUs();
    // The trip there and back must be exact for any microsecond. One microsecond is about 4294.97
    // fraction units; if both directions cut off the remainder, 1 would become 4294 and come back
    // as 0.
    EXPECT_EQ(ntpToUnixUs(unixUsToNtp(now)), now);
}

TEST(SntpPacketTest, OffsetUsesTheRoundTrip) {
    // The server is 10 s ahead; 100 ms each way, 5 ms spent in the server.
    const int64_t t1 = 1000000000;
    // The stamps mix two clocks: t2 and t3 are the server's, t1 and t4 the client's. The offset is
    // the mean of t2 - t1 = 10100000 and t3 - t4 = 9900000, which is 10000000. The round trip is
    // the 205000 that passed at the client less the 5000 in the server.
    const int64_t t2 = t1 + 100000 + 10000000;
    const int64_t t3 = t2 + 5000;
    const int64_t t4 = t1 + 205000;
    EXPECT_EQ(sntpOffsetUs(t1, t2, t3, t4), 10000000);
    EXPECT_EQ(sntpRoundTripUs(t1, t2, t3, t4), 200000);
}

TEST(SntpPacketTest, RequestCarriesTheNonce) {
    uint8_t packet[kSntpPacketSize];
    buildSntpRequest(0x0102030405060708ULL, packet);
    EXPECT_EQ(packet[0], 0x1B);
    for (size_t i = 1; i < 40; ++i) EXPECT_EQ(packet[i], 0) << i;
    // The nonce fills the last eight bytes, highest byte first. That is the transmit timestamp,
    // which an NTP server copies into its reply as the originate timestamp, so the client can
    // match a reply to its request.
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(packet[40 + i], i + 1);
}

// ---------------------------------------------------------------------------
// Server text and address

TEST(SntpHostTest, ServerText) {
    // A text without a port gets 123. A given port must be all digits and lie in 1 to 65535, and a
    // text with more than one colon is refused, so IPv6 addresses are not taken.
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
            {"pool.ntp.org", true, "pool.ntp.org", 123},
            {"127.0.0.1:1123", true, "127.0.0.1", 1123},
            {"time.example:65535", true, "time.example", 65535},
            {"", false, "", 0},
            {":123", false, "", 0},
            {"host:", false, "", 0},
            {"host:0", false, "", 0},
            {"host:65536", false, "", 0},
            {"host:123456", false, "", 0},
            {"host:12a", false, "", 0},
            {"host:-1", false, "", 0},
            {"::1", false, "", 0},
            {"[::1]:123", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host;
        uint16_t port = 0;
        ASSERT_EQ(parseSntpServer(c.text, &host, &port), c.ok) << c.text;
        // For a refused text the outputs are not looked at.
        if (!c.ok) continue;
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}

// Only texts that never reach a DNS server: addresses, "localhost" (the
// hosts file) and texts that cannot be names.
TEST(SntpHostTest, Resolution) {
    struct Case {
        const char* host;
        const char* address;  // null: refused
    } cases[] = {
            {"127.0.0.1", "127.0.0.1"},
            {"192.0.2.1", "192.0.2.1"},
            {"127.1", "127.0.0.1"},  // inet_aton's short form
            {"localhost", "127.0.0.1"},
            {"999.1.1.1", nullptr},
            {"1.2.3.4.5", nullptr},
            {"bad host!", nullptr},
            {"a..b", nullptr},
            {"-leading.example", nullptr},
            {"", nullptr},
    };
    for (const Case& c : cases) {
        // A fresh capture for each host, so a message logged for an earlier one cannot satisfy the
        // check.
        LogCapture log("NTP_TIME");
        in_addr address{};
        const status_t err = resolveSntpHost(c.host, 1000, &address);
        if (c.address == nullptr) {
            EXPECT_EQ(err, NAME_NOT_FOUND) << c.host;
            EXPECT_TRUE(log.contains(std::string("Error invalid IP number ") + c.host)) << log.all();
            continue;
        }
        ASSERT_EQ(err, OK) << c.host;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address, text, sizeof(text));
        EXPECT_STREQ(text, c.address) << c.host;
    }
}

// ---------------------------------------------------------------------------
// Replies a client must refuse

struct RefusalCase {
    Fault fault;
    status_t status;
};

// googletest finds this by argument lookup and prints the fault's name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << faultName(c.fault);
}

class SntpRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SntpRefusalTest, RefusedAndNoTime) {
    FakeSntpOptions options;
    options.fault = GetParam().fault;
    FakeSntpServer server(options);
    SntpSample sample;
    const auto start = Clock::now();
    EXPECT_EQ(sntpQuery(server.server(), kSntpReceiveTimeoutMs, &sample), GetParam().status);
    const int64_t elapsedMs = msSince(start);
    EXPECT_LT(elapsedMs, 1500);
    if (GetParam().status == TIMED_OUT) {
        // Replies that are passed over must use up the full wait. The 20 ms are slack for timer
        // precision and for the cut to whole milliseconds.
        EXPECT_GE(elapsedMs, kSntpReceiveTimeoutMs - 20);
    }
    // Counted before the calls below, which query the same server again.
    EXPECT_EQ(server.requests(), 1);

    EXPECT_EQ(sntp_client_request(server.server().c_str()), 0u);
    DefaultServer setting(server.server());
    // A marker to show that a failed get_current_time leaves the caller's variable alone. Its
    // return value is 0 for failure and 1 for success.
    time_t seconds = 77;
    EXPECT_EQ(get_current_time(&seconds), 0);
    EXPECT_EQ(seconds, 77);
}

// The status tells two kinds of refusal apart. A datagram that is too short, comes from elsewhere
// or carries the wrong originate stamp is not taken as the reply, and the query ends in TIMED_OUT.
// One that matches the request but has unusable fields ends in ERROR_MALFORMED.
INSTANTIATE_TEST_SUITE_P(
        Faults, SntpRefusalTest,
        ::testing::Values(RefusalCase{Fault::WRONG_ORIGINATE, TIMED_OUT},
                          RefusalCase{Fault::MODE_CLIENT, ERROR_MALFORMED},
                          RefusalCase{Fault::STRATUM_0, ERROR_MALFORMED},
                          RefusalCase{Fault::STRATUM_16, ERROR_MALFORMED},
                          RefusalCase{Fault::LEAP_3, ERROR_MALFORMED},
                          RefusalCase{Fault::ZERO_TRANSMIT, ERROR_MALFORMED},
                          RefusalCase{Fault::SHORT_REPLY, TIMED_OUT},
                          RefusalCase{Fault::HEADER_ONLY, TIMED_OUT},
                          RefusalCase{Fault::NO_REPLY, TIMED_OUT},
                          RefusalCase{Fault::OTHER_PORT, TIMED_OUT},
                          RefusalCase{Fault::OTHER_HOST, TIMED_OUT}),
        [](const ::testing::TestParamInfo<RefusalCase>& info) {
            std::string name = faultName(info.param.fault);
            for (char& c : name) {
                // Test names may hold only letters, digits and underscores. The cast is needed
                // because isalnum is undefined for negative char values.
                if (!isalnum(static_cast<unsigned char>(c))) c = '_';
            }
            return name;
        });

TEST(SntpClientTest, NoReplyIsLoggedAndFallsBack) {
    FakeSntpOptions options;
    options.fault = Fault::NO_REPLY;
    FakeSntpServer server(options);
    DefaultServer setting(server.server());
    LogCapture log("NTP_TIME");
    time_t seconds = 0;
    EXPECT_EQ(get_current_time(&seconds), 0);
    // The spelling is that of the client's log message; a change on one side alone breaks the
    // match.
    EXPECT_TRUE(log.contains("Error receving sntp response")) << log.all();
    EXPECT_TRUE(log.contains("no time received")) << log.all();
}

TEST(SntpClientTest, ClosedPortFailsAtOnce) {
    // The connected socket hears the host's "port unreachable".
    uint16_t port = 0;
    {
        // Started only to obtain a port number. The server is gone at the end of the block, which
        // leaves the port closed for the query. The braces in the argument keep the line from
        // being read as a function declaration.
        FakeSntpServer gone(FakeSntpOptions{});
        port = static_cast<uint16_t>(atoi(gone.server().c_str() + strlen("127.0.0.1:")));
    }
    SntpSample sample;
    const auto start = Clock::now();
    EXPECT_EQ(sntpQuery("127.0.0.1:" + std::to_string(port), kSntpReceiveTimeoutMs, &sample),
              ERROR_IO);
    // Ending before the receive timeout shows that the error came from the host and not from
    // waiting in vain.
    EXPECT_LT(msSince(start), kSntpReceiveTimeoutMs);
}

TEST(SntpClientTest, BadServerTextGivesNoTime) {
    // Some of these fail while the text is parsed, such as port 0, and others when the host is
    // resolved, such as 999.1.1.1. The caller sees 0 either way.
    for (const char* text : {"", "host:0", "999.1.1.1:123", "bad host!"}) {
        EXPECT_EQ(sntp_client_request(text), 0u) << text;
    }
    EXPECT_EQ(sntp_client_request(nullptr), 0u);
}

// ---------------------------------------------------------------------------
// Replies a client must take

// The exchange is timed in real time also when a test has the loopers on a
// stepped clock: a clock that stands still would make the round trip 0 and
// the offset 80 ms off.
TEST(SntpClientTest, OffsetWithFractionAndRoundTrip) {
    for (bool steppedLoopers : {false, true}) {
        SCOPED_TRACE(steppedLoopers ? "loopers on a stepped clock" : "steady clock");
        std::unique_ptr<ScopedProcessClock> stepped;
        // The object is held for one pass of the loop, so only the second pass runs with the
        // loopers on a stepped clock.
        if (steppedLoopers) stepped = std::make_unique<ScopedProcessClock>(std::make_shared<SteppedClock>());
        FakeSntpOptions options;
        options.clockOffsetUs = 1250000;  // a fraction the bare seconds would lose
        options.inboundDelayUs = 80000;   // a slow path both ways
        options.outboundDelayUs = 80000;
        FakeSntpServer server(options);
        SntpSample sample;
        ASSERT_EQ(sntpQuery(server.server(), kSntpReceiveTimeoutMs, &sample), OK);
        // Trusting the transmit time alone would be 80 ms off.
        EXPECT_NEAR(sample.offsetUs, options.clockOffsetUs, 30000);
        // The two delays add up to 160 ms. The lower limit leaves a little slack, the upper one
        // room for a busy machine.
        EXPECT_GE(sample.roundTripUs, 150000);
        EXPECT_LT(sample.roundTripUs, 300000);
        EXPECT_EQ(sample.stratum, 2);
        // The server time belongs to the moment the reply came in, so it is compared with the
        // clock read just after the query.
        EXPECT_NEAR(sample.serverTimeUs, sntpSystemClockUs() + options.clockOffsetUs, 50000);
    }
}

// The exchange's arithmetic on real datagrams, exact: the server steps the
// client's clock by the path's delays instead of sleeping them. An
// asymmetric path is off by half the difference, as NTP is by design.
TEST(SntpClientTest, OffsetAndRoundTripAreExactOnASteppedClock) {
    struct Case {
        const char* name;
        int64_t offsetUs, inboundUs, outboundUs;
        int64_t expectedOffsetUs;
    };
    // For the slow way back the server's lead is 400000, so t2 - t1 is 410000 and t3 - t4 is
    // 270000. Their mean is 340000, which is 60000 too low, half of the difference between 130000
    // and 10000. The slow way there errs by the same amount upwards.
    const Case cases[] = {
        {"slow both ways", 1250000, 80000, 80000, 1250000},
        {"no delay", -3000000, 0, 0, -3000000},
        {"slow back", 400000, 10000, 130000, 400000 - 60000},
        {"slow there", 400000, 130000, 10000, 400000 + 60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t kStartUs = 1767225600LL * 1000000;  // 2026-01-01
        auto clock = std::make_shared<SteppedClock>(kStartUs);
        FakeSntpOptions options;
        options.clockOffsetUs = c.offsetUs;
        options.inboundDelayUs = c.inboundUs;
        options.outboundDelayUs = c.outboundUs;
        options.clock = clock;
        FakeSntpServer server(options);
        SntpClocks clocks;
        // The client gets plain pointers to the clock that the server also holds and steps. The
        // shared pointer above keeps it alive until the query is over.
        clocks.steady = clock.get();
        clocks.system = clock.get();
        SntpSample sample;
        ASSERT_EQ(sntpQuery(server.server(), kSntpReceiveTimeoutMs, &sample, clocks), OK);
        EXPECT_EQ(sample.offsetUs, c.expectedOffsetUs);
        EXPECT_EQ(sample.roundTripUs, c.inboundUs + c.outboundUs);
        // The arrival time on the client's clock plus the measured offset, so the error of an
        // asymmetric path carries over into the server time.
        EXPECT_EQ(sample.serverTimeUs, kStartUs + c.inboundUs + c.outboundUs + c.expectedOffsetUs);
        // Only the two path delays have moved the clock; the exchange itself adds nothing.
        EXPECT_EQ(clock->nowUs(), kStartUs + c.inboundUs + c.outboundUs);
    }
}

TEST(SntpClientTest, ForgedReplyIsSkipped) {
    FakeSntpOptions options;
    // The false reply comes first, so the query succeeds only if it goes on listening after a
    // datagram it rejects.
    options.fault = Fault::FORGED_THEN_GOOD;
    options.clockOffsetUs = -3000000;
    FakeSntpServer server(options);
    SntpSample sample;
    ASSERT_EQ(sntpQuery(server.server(), kSntpReceiveTimeoutMs, &sample), OK);
    EXPECT_NEAR(sample.offsetUs, options.clockOffsetUs, 50000);
}

TEST(SntpClientTest, UnixSecondsOfFixedTimes) {
    struct Case {
        uint64_t ntp;
        uint32_t seconds;
    } cases[] = {
            {0xE1000000ULL << 32, 1565884800u},
            {(0xE1000000ULL << 32) | 0x40000000ULL, 1565884800u},  // 0.25 s
            {0x00000010ULL << 32, 2085978512u},                    // era 1
    };
    for (const Case& c : cases) {
        FakeSntpOptions options;
        // A constant timestamp makes the answer independent of when the test runs, so the seconds
        // can be compared exactly.
        options.fixedTimestamp = c.ntp;
        FakeSntpServer server(options);
        EXPECT_EQ(sntp_client_request(server.server().c_str()), c.seconds) << std::hex << c.ntp;
    }
}

TEST(SntpClientTest, CurrentTimeFromTheDefaultServer) {
    FakeSntpOptions options;
    // An hour ahead, so a time taken from the local clock by mistake would fail.
    options.clockOffsetUs = 3600LL * 1000000;
    FakeSntpServer server(options);
    DefaultServer setting(server.server());
    EXPECT_EQ(sntpDefaultServer(), server.server());
    LogCapture log("NTP_TIME");
    time_t seconds = 0;
    ASSERT_EQ(get_current_time(&seconds), 1);
    // Both sides are whole seconds read at slightly different moments, so they can differ by one
    // when a second turns over in between.
    EXPECT_NEAR(static_cast<double>(seconds), static_cast<double>(time(nullptr) + 3600), 1.5);
    EXPECT_TRUE(log.contains("current time ")) << log.all();
}

TEST(SntpClientTest, DefaultServerSetting) {
    // Holds only while nothing has set the property or the variable, which is why the tests above
    // clear their setting.
    EXPECT_EQ(sntpDefaultServer(), kSntpDefaultServer);
    setenv("DASH_MEDIA_DASH_SNTP_SERVER", "127.0.0.1:4123", 1);
    EXPECT_EQ(sntpDefaultServer(), "127.0.0.1:4123");
    // The checks above are EXPECTs, so this line is reached even if they fail and the variable
    // does not stay behind for later tests.
    unsetenv("DASH_MEDIA_DASH_SNTP_SERVER");
}

// ---------------------------------------------------------------------------
// chronyd

TEST(SntpChronyTest, RealServerIsAccepted) {
    testing_support::ChronyServer chrony;
    std::string error;
    ASSERT_TRUE(chrony.start(&error)) << error;

    SntpSample sample;
    ASSERT_EQ(sntpQuery(chrony.server(), kSntpReceiveTimeoutMs, &sample), OK) << chrony.log();
    // chronyd serves this machine's clock.
    EXPECT_LT(std::llabs(sample.offsetUs), 1000000);
    EXPECT_EQ(sample.stratum, 10);
    EXPECT_GE(sample.roundTripUs, 0);

    const uint32_t seconds = sntp_client_request(chrony.server().c_str());
    EXPECT_NEAR(static_cast<double>(seconds), static_cast<double>(time(nullptr)), 1.0);

    DefaultServer setting(chrony.server());
    time_t now = 0;
    EXPECT_EQ(get_current_time(&now), 1);

    // With the daemon stopped the same call must fail. This shows that the time before came from
    // chronyd and that no earlier answer is reused.
    chrony.stop();
    EXPECT_EQ(get_current_time(&now), 0);
}

}  // namespace
}  // namespace android
