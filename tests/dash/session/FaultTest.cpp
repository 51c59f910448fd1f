// Servers that fail: every case ends with nothing lost or delivered twice
// and with the notification a player needs.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/FaultServer.h"
#include "support/NginxServer.h"
#include "support/ReferenceTables.h"
#include "support/Settings.h"
#include "support/TestPlayer.h"
#include "foundation/ALog.h"

using namespace android;
using namespace dashtest;

namespace {

using Notifications = std::vector<Notification>;

// Connection failures are retried twice, quickly.
class FaultTest : public ::testing::Test {
protected:
    ScopedSetting mAttempts{"media.dash.connect-attempts", "2"};
    ScopedSetting mPause{"media.dash.connect-retry-ms", "20"};
};

void waitFor(const std::function<bool()>& done, int64_t timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void expectNotifications(const TestPlayer& player, const Notifications& expected) {
    // A late one would come right after the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Notifications seen = player.notifications();
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].what, expected[i].what) << "notification " << i;
        EXPECT_EQ(seen[i].err, expected[i].err) << "notification " << i;
    }
}

// The TS presentation's representation 0: the tests play single.mpd, which
// has no other, so that they know which segments are fetched.
void expectWholeTransportStream(const TestPlayer& player) {
    RefTables tables = loadTables("ts", "0");
    ASSERT_FALSE(tables.video.empty());
    expectSameUnits(player.video(), tables.video, false, "video");
    expectSameUnits(player.audio(), tables.audio, false, "audio");
    EXPECT_EQ(player.video().finalStatus, ERROR_END_OF_STREAM);
    EXPECT_EQ(player.audio().finalStatus, ERROR_END_OF_STREAM);
}

// ---- The manifest -----------------------------------------------------------

TEST_F(FaultTest, RefusedManifestGivesOnePreparationFailureAfterTheAttempts) {
    ScopedSetting attempts("media.dash.connect-attempts", "3");
    ScopedSetting pause("media.dash.connect-retry-ms", "60");
    TestPlayer player;
    auto start = std::chrono::steady_clock::now();
    std::string url = "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/manifest.mpd";
    EXPECT_EQ(player.connect(url), ERROR_IO);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(120)) << "two pauses between three attempts";
    EXPECT_LT(took, std::chrono::seconds(3));
    expectNotifications(player, {{DASHLiveSession::kWhatPreparationFailed, ERROR_IO}});
}

TEST_F(FaultTest, DisconnectDuringConnectionRetriesReturnsAtOnce) {
    ScopedSetting attempts("media.dash.connect-attempts", "70");
    ScopedSetting pause("media.dash.connect-retry-ms", "2500");
    TestPlayer player;
    std::string url = "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/manifest.mpd";
    EXPECT_EQ(player.connect(url, nullptr, 300), TIMED_OUT);
    int64_t tookUs = 0;
    EXPECT_EQ(player.disconnect(&tookUs), OK);
    EXPECT_LT(tookUs, 200000);
    expectNotifications(player, {{DASHLiveSession::kWhatPreparationFailed, ERROR_IO}});
}

struct BadManifest {
    const char* name;
    FaultRule rule;
    status_t err;
};

class BadManifestTest : public FaultTest, public ::testing::WithParamInterface<BadManifest> {};

TEST_P(BadManifestTest, GivesOnePreparationFailure) {
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    server.addRule(GetParam().rule);
    TestPlayer player;
    EXPECT_EQ(player.connect(server.url("/ts/manifest.mpd")), GetParam().err);
    expectNotifications(player, {{DASHLiveSession::kWhatPreparationFailed, GetParam().err}});
}

const BadManifest kBadManifests[] = {
    {"Truncated", FaultRule::truncate("manifest.mpd", 300), ERROR_MALFORMED},
    {"NotXml", FaultRule::replace("manifest.mpd", "<html><body>Not here</body>"), ERROR_MALFORMED},
    {"Empty", FaultRule::replace("manifest.mpd", ""), ERROR_MALFORMED},
    {"NotFound", FaultRule::notFound("manifest.mpd"), ERROR_IO},
};

INSTANTIATE_TEST_SUITE_P(Manifests, BadManifestTest, ::testing::ValuesIn(kBadManifests),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultTest, SelfSignedHttpsIsRefusedWithAClearMessage) {
    FaultServer server(fixtureDir(), true);
    ASSERT_TRUE(server.ok());
    LogCapture log(android::ANDROID_LOG_ERROR);
    TestPlayer player;
    EXPECT_EQ(player.connect(server.url("/ts/manifest.mpd")), ERROR_IO);
    expectNotifications(player, {{DASHLiveSession::kWhatPreparationFailed, ERROR_IO}});
    EXPECT_TRUE(log.contains("unable to fetch mpd master playlist")) << "the session says what failed";
    EXPECT_TRUE(log.contains("certificate")) << "and the connection why";
    EXPECT_EQ(server.requests().size(), 0u) << "nothing sent to an unverified server";
}

// ---- Segments -----------------------------------------------------------------

// A segment that stays missing costs itself: after its tries it is
// skipped with a marker and a stream error, and the rest plays.
TEST_F(FaultTest, MissingSegmentIsSkippedAfterItsTriesWithAMarker) {
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    server.addRule(FaultRule::notFound("/ts/rep0-1.ts"));
    TestPlayer player;
    ASSERT_TRUE(player.play(server.url("/ts/single.mpd")));
    RefTables tables = loadTables("ts", "0");
    const PlayedTrack& video = player.video();
    EXPECT_EQ(video.units.size(), 100u) << "segments 0 and 2, two seconds each at 25 frames a second";
    EXPECT_EQ(compareUnits(video.units, 0, 50, tables.video, 0, false, "before the loss"), 0u);
    EXPECT_EQ(compareUnits(video.units, 50, 50, tables.video, 100, false, "after the loss"), 0u);
    for (const PlayedTrack* track : {&player.video(), &player.audio()}) {
        ASSERT_EQ(track->markers.size(), 1u);
        EXPECT_EQ(track->markers[0].loss, "skipped");
        EXPECT_EQ(track->finalStatus, ERROR_END_OF_STREAM);
    }
    EXPECT_EQ(video.markers[0].beforeUnit, 50u);
    EXPECT_EQ(server.requestCount("rep0-1.ts"), 3u) << "a missing segment is asked for three times";
    expectNotifications(player, {{DASHLiveSession::kWhatPrepared, 0}, {DASHLiveSession::kWhatStreamError, 404}});
    std::vector<Notification> seen = player.notifications();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[1].message.find(".../rep0-1.ts: HTTP 404 after 3 tries, skipped"), std::string::npos)
            << seen[1].message;
}

struct BrokenDownload {
    const char* name;
    const char* mpd;
    std::vector<FaultRule> rules;
    const char* brokenPath;  // the resource whose download breaks
    bool ranged;             // segments are byte ranges of one file per representation
    int64_t resumeAt;        // bytes of segment 1 received before the break; -1 for none
};

int64_t fileSize(const std::string& path) {
    return static_cast<int64_t>(readFile(path).size());
}

// The Range of the request that resumes segment 1 of representation 0
// (with nothing broken, that of segment 2).
std::string expectedRange(const BrokenDownload& c) {
    if (!c.ranged) return "bytes=" + std::to_string(c.resumeAt) + "-";
    int64_t size0 = fileSize(fixtureDir() + "/ts/rep0-0.ts");
    int64_t size1 = fileSize(fixtureDir() + "/ts/rep0-1.ts");
    if (c.resumeAt < 0) {
        int64_t size2 = fileSize(fixtureDir() + "/ts/rep0-2.ts");
        return "bytes=" + std::to_string(size0 + size1) + "-" + std::to_string(size0 + size1 + size2 - 1);
    }
    return "bytes=" + std::to_string(size0 + c.resumeAt) + "-" + std::to_string(size0 + size1 - 1);
}

class BrokenDownloadTest : public FaultTest, public ::testing::WithParamInterface<BrokenDownload> {};

TEST_P(BrokenDownloadTest, ResumesAtTheByteReachedAndLosesNothing) {
    const BrokenDownload& c = GetParam();
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    for (const FaultRule& rule : c.rules) server.addRule(rule);
    TestPlayer player;
    ASSERT_TRUE(player.play(server.url(c.mpd)));
    expectWholeTransportStream(player);
    expectNotifications(player, {{DASHLiveSession::kWhatPrepared, 0}});
    std::vector<std::string> ranges;
    for (const SeenRequest& seen : server.requests()) {
        if (seen.path == c.brokenPath) ranges.push_back(seen.range);
    }
    // With byte ranges: segment 0, segment 1 broken, its rest, segment 2.
    size_t resumed = c.ranged && c.resumeAt >= 0 ? 2 : ranges.size() - 1;
    ASSERT_GT(ranges.size(), resumed);
    EXPECT_EQ(ranges[resumed], expectedRange(c));
}

FaultRule resetOnce(const char* path, int64_t bytes, int after = 0) {
    return FaultRule::resetAfter(path, bytes).once().afterRequests(after);
}

// Segment 1 of representation 0 takes three chunks of 65424 bytes (65536
// without a length): the break comes in the second.
const BrokenDownload kBrokenDownloads[] = {
    {"WithoutRange", "/ts/single.mpd", {resetOnce("/ts/rep0-1.ts", 100000)}, "/ts/rep0-1.ts", false,
     100000},
    {"WithoutRangeOrLength", "/ts/single.mpd", {resetOnce("/ts/rep0-1.ts", 100000).withoutLength()},
     "/ts/rep0-1.ts", false, 100000},
    {"WithoutRangeServerIgnoresRanges", "/ts/single.mpd",
     {resetOnce("/ts/rep0-1.ts", 100000), FaultRule::none().ignoringRanges()}, "/ts/rep0-1.ts", false,
     100000},
    {"WithRange", "/ts-ranges/single.mpd", {resetOnce("/ts-ranges/rep0.ts", 100000, 1)},
     "/ts-ranges/rep0.ts", true, 100000},
    {"WithRangeNoLength", "/ts-ranges/single.mpd",
     {resetOnce("/ts-ranges/rep0.ts", 100000, 1).withoutLength()}, "/ts-ranges/rep0.ts", true, 100000},
    {"ServerIgnoresRanges", "/ts-ranges/single.mpd", {FaultRule::none().ignoringRanges()},
     "/ts-ranges/rep0.ts", true, -1},
};

INSTANTIATE_TEST_SUITE_P(Downloads, BrokenDownloadTest, ::testing::ValuesIn(kBrokenDownloads),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultTest, SegmentThatBreaksOnEveryTryIsSkipped) {
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    server.addRule(FaultRule::resetAfter("/ts/rep0-1.ts", 1000));
    TestPlayer player;
    ASSERT_TRUE(player.play(server.url("/ts/single.mpd")));
    EXPECT_EQ(server.requestCount("rep0-1.ts"), 3u) << "the first request and two resumed ones";
    EXPECT_EQ(player.video().finalStatus, ERROR_END_OF_STREAM);
    expectNotifications(player, {{DASHLiveSession::kWhatPrepared, 0}, {DASHLiveSession::kWhatStreamError, ERROR_IO}});
    RefTables tables = loadTables("ts", "0");
    ASSERT_EQ(player.video().units.size(), 100u);
    EXPECT_EQ(compareUnits(player.video().units, 0, 50, tables.video, 0, false, "before the loss"), 0u);
    EXPECT_EQ(compareUnits(player.video().units, 50, 50, tables.video, 100, false, "after the loss"), 0u);
    ASSERT_EQ(player.video().markers.size(), 1u);
    EXPECT_EQ(player.video().markers[0].loss, "skipped");
}

TEST_F(FaultTest, DisconnectDuringAStalledDownloadReturnsWithin200ms) {
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    server.addRule(FaultRule::stall("/ts/rep0-1.ts", 1000));
    TestPlayer player;
    ASSERT_EQ(player.connect(server.url("/ts/single.mpd")), OK);
    player.start();
    waitFor([&] { return server.requestCount("rep0-1.ts") > 0; });
    ASSERT_EQ(server.requestCount("rep0-1.ts"), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int64_t tookUs = 0;
    EXPECT_EQ(player.disconnect(&tookUs), OK);
    EXPECT_LT(tookUs, 200000);
    expectNotifications(player, {{DASHLiveSession::kWhatPrepared, 0}});
    expectPrefixOfTable(player.video(), loadTables("ts", "0").video, false, "video");
}

// ---- Where segments come from ----------------------------------------------------

TEST_F(FaultTest, PlayerHeadersGoWithEveryRequest) {
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    server.noteHeader("X-Dash-Test");
    TestPlayer player;
    HTTPHeaders headers = {{"X-Dash-Test", "hello"}};
    ASSERT_TRUE(player.play(server.url("/ts/single.mpd"), &headers));
    expectWholeTransportStream(player);
    std::vector<SeenRequest> requests = server.requests();
    EXPECT_EQ(requests.size(), 4u) << "the MPD and three segments";
    for (const SeenRequest& seen : requests) EXPECT_EQ(seen.header, "hello") << seen.path;
}

struct RelativeCase {
    const char* name;
    const char* mpdPath;  // where the MPD is served
    const char* baseURL;  // its BaseURL ("PORT" stands for the server's), or none
};

// The segments of /ts/ reached from an MPD elsewhere by each form of
// relative reference (RFC 3986).
const RelativeCase kRelativeCases[] = {
    {"AbsolutePath", "/a/b/manifest.mpd", "/ts/"},
    {"DotDot", "/a/manifest.mpd", "../ts/"},
    {"NetworkPath", "/a/manifest.mpd", "//127.0.0.1:PORT/ts/"},
    {"QueryWithSlash", "/ts/single.mpd?token=a/b/c", nullptr},
};

class RelativeURLTest : public FaultTest, public ::testing::WithParamInterface<RelativeCase> {};

TEST_P(RelativeURLTest, SegmentsResolveAgainstTheMPD) {
    const RelativeCase& c = GetParam();
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    std::string mpdPath = c.mpdPath;
    std::string path = mpdPath.substr(0, mpdPath.find('?'));
    if (c.baseURL != nullptr) {
        std::string base = c.baseURL;
        size_t port = base.find("PORT");
        if (port != std::string::npos) {
            std::string url = server.url("");
            base.replace(port, 4, url.substr(url.rfind(':') + 1));
        }
        std::string mpd = readFile(fixtureDir() + "/ts/single.mpd");
        mpd.insert(mpd.find("<Period"), "<BaseURL>" + base + "</BaseURL>\n");
        server.addRule(FaultRule::replace(path, mpd));
    }
    TestPlayer player;
    ASSERT_TRUE(player.play(server.url(mpdPath)));
    expectWholeTransportStream(player);
    for (const SeenRequest& seen : server.requests()) {
        if (seen.path != path) {
            EXPECT_EQ(seen.path.rfind("/ts/rep0-", 0), 0u) << seen.path;
        }
    }
}

TEST_F(FaultTest, RedirectedManifestGivesTheBaseOfItsSegments) {
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    server.addRule(FaultRule::redirect("/elsewhere/manifest.mpd", "/ts/single.mpd"));
    TestPlayer player;
    ASSERT_TRUE(player.play(server.url("/elsewhere/manifest.mpd")));
    expectWholeTransportStream(player);
    EXPECT_EQ(server.requestCount("/ts/rep0-0.ts"), 1u);
    EXPECT_EQ(server.requestCount("/elsewhere/rep0-0.ts"), 0u);
}

// A manifest's URL need not say ".mpd"; one larger than a chunk must still
// arrive whole.
TEST_F(FaultTest, LargeManifestWithoutMpdInItsURL) {
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    std::string mpd = readFile(fixtureDir() + "/ts/single.mpd");
    mpd.insert(mpd.find("<MPD"), "<!-- " + std::string(200000, 'x') + " -->\n");
    server.addRule(FaultRule::replace("/ts/manifest", mpd).withoutLength());
    TestPlayer player;
    ASSERT_TRUE(player.play(server.url("/ts/manifest?format=dash")));
    expectWholeTransportStream(player);
}

// Bytes between two packets of a segment (a broken muxer, a proxy's
// garbage) are skipped; the packets around them are not lost.
TEST_F(FaultTest, GarbageBetweenTransportPacketsIsSkipped) {
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    std::string segment = readFile(fixtureDir() + "/ts/rep0-1.ts");
    segment.insert(188 * 400, std::string(77, '\x5a'));
    server.addRule(FaultRule::replace("/ts/rep0-1.ts", segment));
    TestPlayer player;
    ASSERT_TRUE(player.play(server.url("/ts/single.mpd")));
    expectWholeTransportStream(player);
}

INSTANTIATE_TEST_SUITE_P(References, RelativeURLTest, ::testing::ValuesIn(kRelativeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
