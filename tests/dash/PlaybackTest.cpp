// Presentations played whole through the session, from a real nginx and
// from files, every unit compared with ffprobe's packet table.
#include <gtest/gtest.h>

#include "support/NginxServer.h"
#include "support/ReferenceTables.h"
#include "support/TestPlayer.h"

using namespace android;
using namespace dashtest;

namespace {

TEST(PlaybackTest, TransportStreamOverHttp) {
    NginxServer nginx(fixtureDir());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    TestPlayer player;
    ASSERT_TRUE(player.play(nginx.url("/ts/manifest.mpd")));
    RefTables tables = loadTables("ts", "0");
    ASSERT_FALSE(tables.video.empty());
    ASSERT_FALSE(tables.audio.empty());
    expectSameUnits(player.video(), tables.video, false, "video");
    expectSameUnits(player.audio(), tables.audio, false, "audio");
    EXPECT_EQ(player.video().finalStatus, ERROR_END_OF_STREAM);
    EXPECT_EQ(player.audio().finalStatus, ERROR_END_OF_STREAM);
}

}  // namespace
