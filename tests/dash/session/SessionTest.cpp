// Connection and preparation: which adaptation sets get a fetcher, what the
// owner is told for each kind of manifest, and disconnection.
#include <gtest/gtest.h>


#include "foundation/LooperClock.h"
#include "foundation/LooperPump.h"
#include "support/FaultServer.h"
#include "support/NginxServer.h"
#include "support/ReferenceTables.h"
#include "support/TestPlayer.h"

using namespace android;
using namespace dashtest;

namespace {

// Representation 0 only, so that the segments fetched are known.
const std::string kTsMpd = "/ts/single.mpd";

std::string tsManifest() {
    return readFile(fixtureDir() + kTsMpd);
}

// The TS manifest with `from` replaced by `to` (first occurrence).
std::string edited(const std::string& from, const std::string& to) {
    std::string mpd = tsManifest();
    size_t at = mpd.find(from);
    if (at != std::string::npos) mpd.replace(at, from.size(), to);
    return mpd;
}

// The TS manifest with its adaptation set written twice.
std::string twoAdaptationSets() {
    std::string mpd = tsManifest();
    size_t start = mpd.find("<AdaptationSet");
    size_t end = mpd.find("</AdaptationSet>") + strlen("</AdaptationSet>");
    mpd.insert(end, "\n" + mpd.substr(start, end - start));
    return mpd;
}

const char* const kTextSet =
        "<AdaptationSet mimeType=\"text/vtt\"><SegmentTemplate media=\"t$Number$.vtt\" duration=\"2\" "
        "timescale=\"1\"/><Representation id=\"t\" mimeType=\"text/vtt\" bandwidth=\"1000\"/></AdaptationSet>\n";

// The loopers' clock in the test's hands, installed before the player is
// made: settle() lets ten seconds pass on the session's and the player's
// loopers (every fetcher poll and timer due in them included) and returns
// once all of it has been handled, so that "nothing more happened" is
// exact instead of "nothing happened in the few milliseconds waited".
struct SteppedTime {
    std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>(1000000);
    ScopedProcessClock installed{clock};

    void settle(const TestPlayer& player) {
        LooperPump pump(clock, {player.sessionLooper(), player.ownerLooper()});
        EXPECT_TRUE(pump.advanceAndSettle(10000000)) << "a looper stayed busy";
    }
};

struct ManifestCase {
    const char* name;
    std::string (*mpd)();
    status_t prepared;   // the result of connecting
    uint32_t mask;       // the streams fetched once prepared
};

const ManifestCase kManifests[] = {
    {"MuxedAudioAndVideo", [] { return tsManifest(); }, OK, 3},
    // A text set is not fetched; the rest plays.
    {"WithText", [] { return edited("<AdaptationSet", std::string(kTextSet) + "<AdaptationSet"); }, OK, 3},
    {"TextOnly",
     [] {
         std::string mpd = tsManifest();
         size_t start = mpd.find("<AdaptationSet");
         size_t end = mpd.find("</AdaptationSet>") + strlen("</AdaptationSet>");
         return mpd.replace(start, end - start, kTextSet);
     },
     // A sound MPD with nothing the session plays: unsupported, not broken.
     ERROR_UNSUPPORTED, 0},
    {"NoDuration", [] { return edited("mediaPresentationDuration=\"PT6.0S\"", ""); }, ERROR_MALFORMED, 0},
    // Live presentations prepare and play: tests/dash/live.
};

class ManifestTest : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestTest, PreparesAsTheManifestAllows) {
    SteppedTime time;
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    server.addRule(FaultRule::replace("/ts/variant.mpd", GetParam().mpd()));
    TestPlayer player;
    EXPECT_EQ(player.connect(server.url("/ts/variant.mpd")), GetParam().prepared);
    EXPECT_EQ(player.session()->getStreamMask(), GetParam().mask);
    time.settle(player);
    EXPECT_EQ(player.notifications().size(), 1u);
    EXPECT_EQ(server.requests().size(), 1u) << "preparation downloads the MPD only";
}

INSTANTIATE_TEST_SUITE_P(Manifests, ManifestTest, ::testing::ValuesIn(kManifests),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SessionTest, ASecondSetOfTheSameStreamsIsNotPlayedTwice) {
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    server.addRule(FaultRule::replace("/ts/variant.mpd", twoAdaptationSets()));
    TestPlayer player;
    ASSERT_TRUE(player.play(server.url("/ts/variant.mpd")));
    RefTables tables = loadTables("ts", "0");
    expectSameUnits(player.video(), tables.video, false, "video");
    expectSameUnits(player.audio(), tables.audio, false, "audio");
    EXPECT_EQ(server.requestCount("rep0-0.ts"), 1u);
}

TEST(SessionTest, SeparateAudioAndVideoSetsGetAFetcherEach) {
    SteppedTime time;
    FaultServer server(samplesDir());
    ASSERT_TRUE(server.ok());
    TestPlayer player;
    ASSERT_EQ(player.connect(server.url("/template-timeline/manifest.mpd")), OK);
    EXPECT_EQ(player.session()->getStreamMask(), 3u);
    int64_t durationUs = 0;
    player.session()->getDuration(&durationUs);
    EXPECT_EQ(durationUs, 8000000);
    int64_t minBufferUs = 0;
    player.session()->getMinimumBufferingTime(&minBufferUs);
    EXPECT_EQ(minBufferUs, 4000000);
    time.settle(player);
    EXPECT_EQ(player.notifications().size(), 1u);
}

// start() then pause() at once: the fetchers take both in order, so
// nothing is fetched until the next start(), which plays it all.
TEST(SessionTest, PausedFetchersFetchNothingUntilStarted) {
    SteppedTime time;
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    TestPlayer player;
    ASSERT_EQ(player.connect(server.url(kTsMpd)), OK);
    // Prepared fetchers wait for start(); a pause before it changes nothing,
    // however long it lasts. (A pause right after start() takes effect when
    // the looper gets to it, so a download may begin first: that ordering
    // is not asserted.)
    time.settle(player);
    player.session()->pause();
    time.settle(player);
    EXPECT_EQ(server.requests().size(), 1u) << "the MPD only";
    player.start();
    ASSERT_TRUE(player.waitForEnd());
    player.disconnect();
    RefTables tables = loadTables("ts", "0");
    expectSameUnits(player.video(), tables.video, false, "video");
    expectSameUnits(player.audio(), tables.audio, false, "audio");
}

TEST(SessionTest, OtherSchemesFailPreparation) {
    TestPlayer player;
    EXPECT_EQ(player.connect("ftp://127.0.0.1/manifest.mpd"), ERROR_IO);
}

TEST(SessionTest, DisconnectWithoutFetchersReturnsAtOnce) {
    TestPlayer player;
    EXPECT_EQ(player.connect("file:///nonexistent/manifest.mpd"), ERROR_IO);
    int64_t tookUs = 0;
    EXPECT_EQ(player.disconnect(&tookUs), OK);
    EXPECT_LT(tookUs, 50000);
}

TEST(SessionTest, DisconnectBeforeStartEndsTheStreams) {
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    TestPlayer player;
    ASSERT_EQ(player.connect(server.url(kTsMpd)), OK);
    EXPECT_EQ(player.disconnect(), OK);
    sp<ABuffer> unit;
    EXPECT_EQ(player.session()->dequeueAccessUnit(DASHLiveSession::STREAMTYPE_VIDEO, &unit),
              ERROR_END_OF_STREAM);
    EXPECT_EQ(server.requests().size(), 1u) << "nothing fetched before start";
}

}  // namespace
