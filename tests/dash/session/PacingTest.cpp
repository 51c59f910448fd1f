// How fast the session fetches: a consumer faster than real time is not
// held back by the fetchers' one-second poll, the queue target never stops
// below what the buffering gate waits for, and a slow server makes the
// choice drop to a representation its rate can carry.
#include <gtest/gtest.h>

#include <chrono>

#include "foundation/LooperClock.h"
#include "support/FaultServer.h"
#include "support/NginxServer.h"
#include "support/ReferenceTables.h"
#include "support/Settings.h"
#include "support/TestPlayer.h"

using namespace android;
using namespace dashtest;

namespace {

using Clock = std::chrono::steady_clock;

void expectWholeLongPresentation(const TestPlayer& player) {
    RefTables tables = loadTables("ts-long", "0");
    ASSERT_FALSE(tables.video.empty());
    expectSameUnits(player.video(), tables.video, false, "video");
    expectSameUnits(player.audio(), tables.audio, false, "audio");
    EXPECT_EQ(player.video().finalStatus, ERROR_END_OF_STREAM);
}

// 30 s of media in 2 s segments, with the queue target at what the gate
// waits for (4 s): the queues fill up again and again, and a fetcher that
// only polled once a second would wait up to a second every time. Woken
// by the dequeue that makes room, it does not wait at all: with the
// loopers' clock held still, so that no poll (no delayed message at all)
// ever comes due, the presentation still plays to the end.
TEST(PacingTest, AFastConsumerDoesNotWaitForThePoll) {
    ScopedProcessClock stillTime(std::make_shared<SteppedClock>(1000000));
    ScopedSetting target("media.dash.buffer-ahead-ms", "4000");
    NginxServer nginx(fixtureDir());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    TestPlayer player;
    ASSERT_EQ(player.connect(nginx.url("/ts-long/manifest.mpd")), OK);
    auto start = Clock::now();
    player.start();
    ASSERT_TRUE(player.waitForEnd(20000));
    auto took = Clock::now() - start;
    player.disconnect();
    expectWholeLongPresentation(player);
    // About a dozen polls would be waited for without the wake-up.
    EXPECT_LT(took, std::chrono::seconds(3));
}

struct TargetCase {
    const char* name;
    const char* bufferAheadMs;  // the setting
    const char* minBufferTime;  // the MPD's minBufferTime
};

// A target below what the gate waits for (the setting, or an MPD asking
// for more than 10 s) would leave the player waiting for ever.
const TargetCase kTargets[] = {
    {"SettingBelowTheGate", "500", "PT2.0S"},
    {"MinBufferTimeAboveTheTarget", "10000", "PT12.0S"},
};

class BufferTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(BufferTargetTest, StillPlaysToTheEnd) {
    ScopedSetting target("media.dash.buffer-ahead-ms", GetParam().bufferAheadMs);
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    std::string mpd = readFile(fixtureDir() + "/ts-long/manifest.mpd");
    mpd.replace(mpd.find("PT2.0S"), 6, GetParam().minBufferTime);
    server.addRule(FaultRule::replace("/ts-long/manifest.mpd", mpd));
    TestPlayer player;
    ASSERT_EQ(player.connect(server.url("/ts-long/manifest.mpd")), OK);
    player.start();
    ASSERT_TRUE(player.waitForEnd(20000));
    player.disconnect();
    expectWholeLongPresentation(player);
}

INSTANTIATE_TEST_SUITE_P(Targets, BufferTargetTest, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

// The ladder: video at 500 kb/s (representation 0) and 40 kb/s (1) in 1 s
// segments. The MPD comes fast and is padded to some 20 kB, so that the
// first choice is the top representation whatever the machine's load;
// then the server sends the second top segment at 150 kb/s, which carries
// the low representation but not the top one.
TEST(PacingTest, ASlowServerMakesTheChoiceStepDown) {
    FaultServer server(fixtureDir());
    ASSERT_TRUE(server.ok());
    std::string mpd = readFile(fixtureDir() + "/ladder/manifest.mpd");
    mpd.insert(mpd.find("<MPD"), "<!-- " + std::string(20000, 'x') + " -->\n");
    server.addRule(FaultRule::replace("/ladder/manifest.mpd", mpd));
    server.addRule(FaultRule::throttle("chunk-stream0-00002.m4s", 150000 / 8));
    TestPlayer player;
    ASSERT_TRUE(player.play(server.url("/ladder/manifest.mpd")));
    RefTables top = loadTables("ladder", "0"), low = loadTables("ladder", "1");
    ASSERT_EQ(top.video.size(), low.video.size());
    const PlayedTrack& video = player.video();
    expectUnitsOfAnyRepresentation(video, {top.video, low.video}, true, "video");
    expectSameUnits(player.audio(), loadTables("ladder", "2").audio, false, "audio");
    EXPECT_EQ(video.finalStatus, ERROR_END_OF_STREAM);
    ASSERT_FALSE(video.units.empty());
    // The first segment came at full speed and played the top
    // representation; the last one the low representation.
    EXPECT_EQ(containerMd5(withoutPrefix(video.units.front()), true), top.video.front().md5);
    EXPECT_EQ(containerMd5(video.units.back(), true), low.video.back().md5);
    EXPECT_GE(video.markers.size(), 1u) << "a format change where the choice dropped";
}

}  // namespace
