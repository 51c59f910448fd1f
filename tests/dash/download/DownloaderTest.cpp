// The Downloader on its own, as a fetcher uses it for one resource: a
// download that breaks is resumed once from the first byte not received,
// whatever was asked for; a second break, a missing resource, a sink that
// refuses a chunk and a quit request each end it with what was taken so far
// and nothing taken twice.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dash/download/Downloader.h"
#include "foundation/datasource/IMediaHTTPService.h"
#include "foundation/datasource/MediaHTTP.h"
#include "support/FaultServer.h"
#include "support/NginxServer.h"
#include "support/ReferenceTables.h"
#include "support/Settings.h"

using namespace android;
using namespace dashtest;

namespace {

sp<Downloader> makeDownloader() {
    SessionSettings settings;
    settings.connectAttempts = 1;  // a refused connection is no case here
    return new Downloader(new MediaHTTP(IMediaHTTPService::createDefault()->makeHTTPConnection()), settings);
}

struct Case {
    const char* name;
    std::vector<FaultRule> rules;
    const char* range;               // asked for; empty for the whole file
    Downloader::Transfer::End end;
    int64_t firstByte;               // of the file, where what the sink took starts
    int64_t received;                // bytes the sink took; -1: to the end of the file
    std::vector<std::string> ranges;  // the Range headers sent, in order
};

const std::string kFile = "rep0-1.ts";  // 162620 bytes

std::vector<Case> cases() {
    return {
        {"Whole", {}, "", Downloader::Transfer::kComplete, 0, -1, {""}},
        {"BrokenOnceIsResumedFromTheByteReached", {FaultRule::resetAfter(kFile, 100000).once()}, "",
         Downloader::Transfer::kComplete, 0, -1, {"", "bytes=100000-"}},
        {"ARangeBrokenOnceIsResumedInsideIt", {FaultRule::resetAfter(kFile, 70000).once()}, "1000-150999",
         Downloader::Transfer::kComplete, 1000, 150000, {"bytes=1000-150999", "bytes=71000-150999"}},
        {"BrokenTwiceFailsWithWhatWasTaken", {FaultRule::resetAfter(kFile, 60000).times(2)}, "",
         Downloader::Transfer::kFailed, 0, 60000 + 60000, {"", "bytes=60000-"}},
        {"MissingIsNotAskedForAgain", {FaultRule::notFound(kFile)}, "", Downloader::Transfer::kFailed, 0, 0, {""}},
    };
}

class DownloaderTransferTest : public ::testing::TestWithParam<Case> {};

TEST_P(DownloaderTransferTest, TakesEveryByteOnce) {
    const Case& c = GetParam();
    FaultServer server(fixtureDir() + "/ts");
    ASSERT_TRUE(server.ok());
    for (const FaultRule& rule : c.rules) server.addRule(rule);
    const std::string file = readFile(fixtureDir() + "/ts/" + kFile);
    sp<Downloader> downloader = makeDownloader();
    std::string taken;
    Downloader::Transfer t = downloader->transfer(server.url("/" + kFile).c_str(), AString(c.range), -1,
                                                  [&](const sp<ABuffer>& chunk) {
                                                      taken.append(reinterpret_cast<const char*>(chunk->data()),
                                                                   chunk->size());
                                                      return OK;
                                                  });
    EXPECT_EQ(t.end, c.end);
    const int64_t expected = c.received >= 0 ? c.received : static_cast<int64_t>(file.size()) - c.firstByte;
    EXPECT_EQ(t.received, expected);
    EXPECT_EQ(static_cast<int64_t>(taken.size()), t.received);
    EXPECT_EQ(taken, file.substr(static_cast<size_t>(c.firstByte), static_cast<size_t>(expected)))
            << "nothing lost or taken twice";
    // A transfer that completed reports OK, also after a resumption.
    if (c.end == Downloader::Transfer::kComplete) {
        EXPECT_EQ(t.err, OK);
    }
    if (c.end == Downloader::Transfer::kFailed) {
        EXPECT_NE(t.err, OK);
    }
    std::vector<std::string> ranges;
    for (const SeenRequest& r : server.requests()) ranges.push_back(r.range);
    EXPECT_EQ(ranges, c.ranges);
    EXPECT_EQ(downloader->stats().bytes, static_cast<int64_t>(taken.size()));
}

INSTANTIATE_TEST_SUITE_P(Transfers, DownloaderTransferTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(DownloaderTest, ASinkThatRefusesEndsTheTransferWithItsStatus) {
    FaultServer server(fixtureDir() + "/ts");
    ASSERT_TRUE(server.ok());
    sp<Downloader> downloader = makeDownloader();
    int chunks = 0;
    Downloader::Transfer t = downloader->transfer(server.url("/" + kFile).c_str(), AString(), -1,
                                                  [&](const sp<ABuffer>&) {
                                                      return ++chunks == 2 ? ERROR_MALFORMED : OK;
                                                  });
    EXPECT_EQ(t.end, Downloader::Transfer::kSinkFailed);
    EXPECT_EQ(t.err, ERROR_MALFORMED);
    EXPECT_EQ(chunks, 2) << "no chunk after the refusal";
    EXPECT_EQ(server.requestCount(kFile), 1u) << "a refusal is not a broken download";
}

TEST(DownloaderTest, AQuitRequestEndsTheTransferBeforeAnyRequest) {
    FaultServer server(fixtureDir() + "/ts");
    ASSERT_TRUE(server.ok());
    sp<Downloader> downloader = makeDownloader();
    downloader->requestQuit();
    Downloader::Transfer t = downloader->transfer(server.url("/" + kFile).c_str(), AString(), -1,
                                                  [](const sp<ABuffer>&) { return OK; });
    EXPECT_EQ(t.end, Downloader::Transfer::kQuit);
    EXPECT_EQ(t.err, WOULD_BLOCK);
    EXPECT_EQ(t.received, 0);
    EXPECT_EQ(server.requestCount(kFile), 0u);
    // Once the quit is taken back, the same downloader works again.
    downloader->clearQuit();
    t = downloader->transfer(server.url("/" + kFile).c_str(), AString(), -1, [](const sp<ABuffer>&) { return OK; });
    EXPECT_EQ(t.end, Downloader::Transfer::kComplete);
}

}  // namespace

namespace {

// The MPD over the transfer engine: the body whole, the URL it came from,
// the size limit, and the quit request, which ends a load that is still
// retrying at once.
struct ManifestCase {
    const char* name;
    std::vector<FaultRule> rules;
    status_t expected;
    size_t bodySize;          // of a body served in place of the file; 0: the file
    const char* documentTail;  // how the URL it came from ends
};

std::vector<ManifestCase> manifestCases() {
    return {
        {"Whole", {}, OK, 0, "/ts/single.mpd"},
        {"Redirected", {FaultRule::redirect("/ts/moved.mpd", "/ts/single.mpd")}, OK, 0, "/ts/single.mpd"},
        {"AtTheLimit", {FaultRule::replace("/ts/moved.mpd", std::string(65536, 'x'))}, OK, 65536, "/ts/moved.mpd"},
        {"OverTheLimit", {FaultRule::replace("/ts/moved.mpd", std::string(65537, 'x'))}, ERROR_MALFORMED, 0, ""},
        {"OverTheLimitWithoutALength",
         {FaultRule::replace("/ts/moved.mpd", std::string(65537, 'x')).withoutLength()}, ERROR_MALFORMED, 0, ""},
        {"Forbidden", {FaultRule::statusCode("/ts/moved.mpd", 403)}, ERROR_IO, 0, ""},
    };
}

class ManifestTest : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestTest, ComesWholeOrFailsWithTheReason) {
    const ManifestCase& c = GetParam();
    ScopedSetting limit("media.dash.max-manifest-bytes", "65536");
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    for (const FaultRule& rule : c.rules) server.addRule(rule);
    SessionSettings settings = SessionSettings::fromProperties();
    sp<Downloader> downloader =
            new Downloader(new MediaHTTP(IMediaHTTPService::createDefault()->makeHTTPConnection()), settings);
    const std::string url = server.url(c.rules.empty() ? "/ts/single.mpd" : "/ts/moved.mpd");
    sp<ABuffer> out;
    std::string documentUrl, message;
    EXPECT_EQ(downloader->fetchManifest(url.c_str(), &out, &documentUrl, &message), c.expected);
    if (c.expected != OK) {
        EXPECT_EQ(out, nullptr);
        if (c.expected == ERROR_IO) {
            EXPECT_NE(message.find("MPD .../moved.mpd: HTTP 403"), std::string::npos) << message;
        }
        return;
    }
    ASSERT_NE(out, nullptr);
    const size_t expectedSize = c.bodySize > 0 ? c.bodySize : readFile(fixtureDir() + "/ts/single.mpd").size();
    EXPECT_EQ(out->size(), expectedSize);
    const std::string tail = c.documentTail;
    EXPECT_EQ(documentUrl.substr(documentUrl.size() - tail.size()), tail);
    EXPECT_TRUE(message.empty());
}

INSTANTIATE_TEST_SUITE_P(Manifests, ManifestTest, ::testing::ValuesIn(manifestCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ManifestQuitTest, AQuitRequestEndsALoadThatIsRetrying) {
    ScopedSetting backoff("media.http.retry.mpd.backoff-ms", "5000");
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    server.addRule(FaultRule::statusCode("/ts/single.mpd", 503));
    sp<Downloader> downloader = makeDownloader();
    std::thread quitter([&] {
        while (server.requestCount("single.mpd") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        downloader->requestQuit();
    });
    const auto start = std::chrono::steady_clock::now();
    sp<ABuffer> out;
    std::string documentUrl, message;
    EXPECT_EQ(downloader->fetchManifest(server.url("/ts/single.mpd").c_str(), &out, &documentUrl, &message),
              WOULD_BLOCK);
    quitter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "not the 5 s pause";
    EXPECT_EQ(server.requestCount("single.mpd"), 1u);
}

}  // namespace

// The estimate the bandwidth choice reads: a whole transfer counts with
// its waits, a segment that grew while it was read only by its bursts (its
// waits were the origin's writer, not the path).
TEST(DownloaderEstimateTest, AGrowingSegmentCountsOnlyItsBursts) {
    struct Case {
        const char* name;
        android::TransferStats stats;
        int32_t expectedBps;
    };
    android::TransferStats whole;
    whole.bytes = whole.activeBytes = 1000000;
    whole.activeUs = 1900000;
    whole.totalUs = 2000000;
    android::TransferStats growing;
    growing.bytes = 1000000;
    growing.activeBytes = 900000;
    growing.activeUs = 90000;
    growing.totalUs = 2000000;
    const Case cases[] = {
            {"whole", whole, 4000000},       // 1 MB in 2 s
            {"growing", growing, 80000000},  // 0.9 MB in 90 ms of bursts
    };
    for (const Case& c : cases) {
        sp<MediaHTTP> http = new MediaHTTP(IMediaHTTPService::createDefault()->makeHTTPConnection());
        sp<Downloader> downloader = new Downloader(http, SessionSettings::fromProperties());
        downloader->noteTransfer(c.stats);
        int32_t bps = 0;
        ASSERT_TRUE(http->estimateBandwidth(&bps)) << c.name;
        EXPECT_NEAR(bps, c.expectedBps, c.expectedBps / 100) << c.name;
    }
}
