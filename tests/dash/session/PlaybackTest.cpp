// Presentations played whole through the session, from a real nginx and
// from files: every unit must equal ffprobe's packet table of the
// representation the session chose (time, size, MD5), nothing missing,
// nothing twice, and both streams must end with end of stream.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/WorkerPool.h"
#include "support/NginxServer.h"
#include "support/ReferenceTables.h"
#include "support/TestPlayer.h"

using namespace android;
using namespace dashtest;

namespace {

struct PlaybackCase {
    const char* name;
    const char* path;     // of the MPD, under the server's root ("/samples/..." for the samples)
    const char* tables;   // folder of the packet tables
    std::vector<const char*> videoReps;  // the representations that may play (none: no such stream)
    std::vector<const char*> audioReps;
    bool mp4;
};

// Over loopback the choice of each segment depends on the rate measured so
// far (for the first, that of the small MPD): any representation may play.
const PlaybackCase kHttpCases[] = {
    {"TransportStream", "/ts/manifest.mpd", "ts", {"0", "1"}, {"0", "1"}, false},
    {"TemplateTimeline", "/samples/template-timeline/manifest.mpd", "template-timeline", {"0", "1"}, {"2"}, true},
    {"TemplateNumber", "/samples/template-number/manifest.mpd", "template-number", {"0", "1"}, {"2"}, true},
    {"TemplateTime", "/samples/template-time/manifest.mpd", "template-time", {"0", "1"}, {"2"}, true},
    {"SegmentListByteRanges", "/samples/segment-list/manifest.mpd", "segment-list", {"0", "1"}, {"2"}, true},
    {"AudioOnly", "/audio-only/manifest.mpd", "audio-only", {}, {"0"}, true},
    {"VideoOnly", "/video-only/manifest.mpd", "video-only", {"0"}, {}, true},
};

// From files nothing is measured: the lowest representation plays.
const PlaybackCase kFileCases[] = {
    {"TransportStream", "/ts/manifest.mpd", "ts", {"1"}, {"1"}, false},
    {"SegmentListByteRanges", "/samples/segment-list/manifest.mpd", "segment-list", {"1"}, {"2"}, true},
    {"TemplateNumber", "/samples/template-number/manifest.mpd", "template-number", {"1"}, {"2"}, true},
};

std::string localPath(const std::string& path) {
    if (path.rfind("/samples/", 0) == 0) return samplesDir() + path.substr(8);
    return fixtureDir() + path;
}

void expectTrack(const PlayedTrack& track, const char* tables, const std::vector<const char*>& reps,
                 bool video, bool mp4) {
    if (reps.empty()) {
        EXPECT_FALSE(track.present);
        return;
    }
    ASSERT_TRUE(track.present);
    std::vector<std::vector<RefPacket>> packets;
    for (const char* rep : reps) {
        RefTables ref = loadTables(tables, rep);
        packets.push_back(video ? ref.video : ref.audio);
        ASSERT_FALSE(packets.back().empty()) << tables << "/" << rep;
    }
    expectUnitsOfAnyRepresentation(track, packets, mp4 && video,
                                   std::string(tables) + (video ? " video" : " audio"));
    EXPECT_EQ(track.finalStatus, ERROR_END_OF_STREAM);
    // One format, and one more for each switch of representation.
    EXPECT_EQ(track.formats.size(), track.markers.size() + 1);
    if (reps.size() == 1) {
        EXPECT_TRUE(track.markers.empty()) << "no format change";
    }
    for (const PlayedUnit& unit : track.units) EXPECT_FALSE(unit.damaged);
}

void playAndCheck(const PlaybackCase& c, const std::string& url, bool onSharedWorkers = false) {
    TestPlayer player(onSharedWorkers);
    ASSERT_TRUE(player.play(url)) << url;
    expectTrack(player.video(), c.tables, c.videoReps, true, c.mp4);
    expectTrack(player.audio(), c.tables, c.audioReps, false, c.mp4);
    for (const Notification& n : player.notifications()) {
        EXPECT_EQ(n.what, DASHLiveSession::kWhatPrepared) << "err " << n.err;
    }
}

class HttpPlaybackTest : public ::testing::TestWithParam<PlaybackCase> {};

TEST_P(HttpPlaybackTest, EveryUnitAsFfprobeSaysFromNginx) {
    NginxServer nginx(fixtureDir(), {{"/samples/", samplesDir()}});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    playAndCheck(GetParam(), nginx.url(GetParam().path));
}

INSTANTIATE_TEST_SUITE_P(Presentations, HttpPlaybackTest, ::testing::ValuesIn(kHttpCases),
                         [](const auto& info) { return std::string(info.param.name); });

class FilePlaybackTest : public ::testing::TestWithParam<PlaybackCase> {};

TEST_P(FilePlaybackTest, EveryUnitAsFfprobeSaysFromFiles) {
    playAndCheck(GetParam(), "file://" + localPath(GetParam().path));
}

INSTANTIATE_TEST_SUITE_P(Presentations, FilePlaybackTest, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Sessions whose loopers share the process's worker pool with their
// parsers, the pool at one thread: a session waiting for its parser, or
// for a reply from another looper of the pool, delivers that work itself,
// so that four sessions at once, over HTTP and from files, still play
// every unit (a wait that held the one thread would hang them all).
TEST(SharedWorkersPlaybackTest, SessionsOnOneWorkerThreadPlayEveryUnit) {
    ASSERT_EQ(OK, WorkerPool::setSharedThreadCount(1)) << "the pool was made before this test";
    NginxServer nginx(fixtureDir(), {{"/samples/", samplesDir()}});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    std::vector<std::thread> players;
    for (int i = 0; i < 2; ++i) {
        players.emplace_back([&] { playAndCheck(kHttpCases[1], nginx.url(kHttpCases[1].path), true); });
        players.emplace_back([&] { playAndCheck(kFileCases[0], "file://" + localPath(kFileCases[0].path), true); });
    }
    for (std::thread& player : players) player.join();
}

}  // namespace
