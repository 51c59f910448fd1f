// Seeks in on-demand presentations, placed by the segment index's times:
// after the marker that carries the target, each stream gives exactly the
// packets ffprobe lists from the first of the segment that holds the
// target to the end. A load of an index that a seek interrupts goes on
// from the byte it reached; a file without an index refuses seeks.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "PlaybackSupport.h"
#include "support/NginxServer.h"
#include "support/Settings.h"
#include "support/TestPlayer.h"

using namespace android;
using namespace odtest;
using dashtest::FaultRule;
using dashtest::FaultServer;
using dashtest::NginxServer;
using dashtest::PlayedTrack;
using dashtest::ScopedSetting;
using dashtest::TestPlayer;

namespace {

constexpr int kPastTheEnd = -1;

struct Target {
    double seconds;
    int video;  // the segment each stream starts from, or kPastTheEnd
    int audio;
};

// The segments' starts, as the files' indexes give them (and ffprobe
// agrees): video every second in both; audio
//   dashmux  0 0.9288 1.9273 2.9257 3.9242 (4.6 s)
//   mp4mux   0 1.0217 2.0434 3.0650 4.0867
struct SeekCase {
    const char* folder;
    std::vector<Target> targets;
};

const SeekCase kCases[] = {
    {"dashmux", {{0, 0, 0}, {2, 2, 2}, {2.5, 2, 2}, {4.59, 4, 4}, {4.6, kPastTheEnd, kPastTheEnd}}},
    {"mp4mux", {{0, 0, 0}, {2, 2, 1}, {2.5, 2, 2}, {4.59, 4, 4}, {4.6, kPastTheEnd, kPastTheEnd}}},
};

struct Param {
    const SeekCase* c;
    Target target;
    bool playing;  // after 1 s of media, else before start
};

std::vector<Param> allParams() {
    std::vector<Param> params;
    for (const SeekCase& c : kCases) {
        for (const Target& t : c.targets) {
            for (bool playing : {false, true}) params.push_back({&c, t, playing});
        }
    }
    return params;
}

void PrintTo(const Param& p, std::ostream* os) { *os << p.c->folder << " to " << p.target.seconds << " s"; }

const PlayedTrack::Marker* lastSeekMarker(const PlayedTrack& track) {
    const PlayedTrack::Marker* seek = nullptr;
    for (const PlayedTrack::Marker& m : track.markers) {
        if (m.seekTimeUs >= 0) seek = &m;
    }
    return seek;
}

// After the last seek marker, which must carry the target: the packets of
// `reps` from the first of `segment` on.
void expectPlayedFrom(const PlayedTrack& track, int64_t targetUs, int segment,
                      const std::vector<const PlayedRep*>& reps, bool video, const std::string& what) {
    const PlayedTrack::Marker* seek = lastSeekMarker(track);
    ASSERT_NE(nullptr, seek) << what << ": no seek marker";
    EXPECT_EQ(targetUs, seek->seekTimeUs) << what;
    EXPECT_EQ(1, seek->type & 1) << what << ": a time discontinuity";
    EXPECT_EQ(ERROR_END_OF_STREAM, track.finalStatus) << what;
    const size_t from = seek->beforeUnit;
    if (segment == kPastTheEnd) {
        EXPECT_EQ(from, track.units.size()) << what << ": units after a seek past the end";
        return;
    }
    const std::vector<size_t> starts = segmentStarts(*reps[0]);
    ASSERT_LT(static_cast<size_t>(segment), starts.size()) << what;
    const size_t first = starts[static_cast<size_t>(segment)];
    std::vector<std::vector<dashtest::RefPacket>> tables;
    for (const PlayedRep* rep : reps) tables.push_back(rep->stream());
    const size_t expected = tables[0].size() - first;
    ASSERT_EQ(expected, track.units.size() - from) << what << ": units after the marker";
    dashtest::expectUnitsFromAnyRepresentation(track, from, expected, tables, first, 0, video, what);
}

class OndemandSeekTest : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override { ASSERT_TRUE(mNginx.ok()) << mNginx.error(); }
    NginxServer mNginx{fixturePath("")};
};

TEST_P(OndemandSeekTest, PlaysFromTheSegmentThatHoldsTheTarget) {
    const Param& p = GetParam();
    const std::string folder = p.c->folder;
    const PlayedRep v0 = loadRep(folder, 0, 0, "v0"), v1 = loadRep(folder, 0, 1, "v1"), a = loadRep(folder, 1, 0, "a");
    ASSERT_NE(nullptr, v0.table);
    const int64_t targetUs = std::llround(p.target.seconds * 1e6);
    TestPlayer player;
    ASSERT_EQ(OK, player.connect(mNginx.url("/" + folder + "/ondemand.mpd")));
    EXPECT_TRUE(player.session()->isSeekable());
    if (p.playing) {
        player.seekAt(1000000, targetUs);
    } else {
        ASSERT_EQ(OK, player.session()->seekTo(targetUs));
    }
    player.start();
    ASSERT_TRUE(player.waitForEnd(20000));
    player.disconnect();
    expectPlayedFrom(player.video(), targetUs, p.target.video, {&v0, &v1}, true, folder + " video");
    expectPlayedFrom(player.audio(), targetUs, p.target.audio, {&a}, false, folder + " audio");
    for (const dashtest::Notification& n : player.notifications()) EXPECT_EQ(DASHLiveSession::kWhatPrepared, n.what);
}

std::string nameOf(const ::testing::TestParamInfo<Param>& info) {
    const Param& p = info.param;
    return std::string(p.c->folder) + "_" + std::to_string(std::llround(p.target.seconds * 1000)) + "ms_" +
           (p.playing ? "Playing" : "BeforeStart");
}

INSTANTIATE_TEST_SUITE_P(Presentations, OndemandSeekTest, ::testing::ValuesIn(allParams()), nameOf);

// v1's index stalls after 500 bytes; a seek takes the looper back from its
// download, and the load goes on from byte 500 once v1 is chosen again.
TEST(OndemandSeekIndexTest, InterruptedIndexLoadGoesOnFromTheByteReached) {
    const PlayedRep v0 = loadRep("dashmux", 0, 0, "v0"), v1 = loadRep("dashmux", 0, 1, "v1");
    ASSERT_NE(nullptr, v1.table);
    dashtest::TempDir dir;
    FaultServer server(folderWithTinyBandwidths(dir.path(), "dashmux"));
    ASSERT_TRUE(server.ok());
    server.addRule(FaultRule::throttle("/v0.mp4", 20000).afterRequests(1).once());
    server.addRule(FaultRule::stall("/v1.mp4", 500).once());
    auto low = std::make_unique<ScopedSetting>("media.httplive.max-bw", "1000");

    TestPlayer player;
    ASSERT_EQ(OK, player.connect(server.url("/ondemand.mpd")));
    player.start();
    waitForRequests(server, "/v0.mp4", 2);  // v0's segment 0, throttled
    low.reset();
    waitForRequests(server, "/v1.mp4", 1);  // v1's index, stalled
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // its first 500 bytes arrive
    const int64_t targetUs = 3000000;
    ASSERT_EQ(OK, player.seekNow(targetUs));
    ASSERT_TRUE(player.waitForEnd(20000));
    player.disconnect();

    std::vector<std::string> ranges;
    for (const dashtest::SeenRequest& r : server.requests()) {
        if (r.path == "/v1.mp4") ranges.push_back(r.range);
    }
    const std::vector<std::string> expected = {
        "bytes=0-" + std::to_string(v1.headLast), "bytes=500-" + std::to_string(v1.headLast),
        "bytes=" + v1.table->segments()[3].rangeText().str(), "bytes=" + v1.table->segments()[4].rangeText().str()};
    EXPECT_EQ(expected, ranges);
    expectPlayedFrom(player.video(), targetUs, 3, {&v1}, true, "video");
    for (const dashtest::Notification& n : player.notifications()) EXPECT_EQ(DASHLiveSession::kWhatPrepared, n.what);
}

// A file without an index: seekTo refuses, and playback goes on as if it
// had not been asked.
TEST(OndemandSeekIndexTest, FileWithoutAnIndexRefusesSeeks) {
    const PlayedRep v0 = loadRep("nosidx", 0, 0, "v0", "whole.mpd");
    NginxServer nginx(fixturePath(""));
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    TestPlayer player;
    ASSERT_EQ(OK, player.connect(nginx.url("/nosidx/whole.mpd")));
    EXPECT_FALSE(player.session()->isSeekable());
    EXPECT_EQ(ERROR_UNSUPPORTED, player.session()->seekTo(2000000));
    player.start();
    ASSERT_TRUE(player.waitForEnd());
    EXPECT_EQ(ERROR_UNSUPPORTED, player.seekNow(1000000));
    player.disconnect();
    dashtest::expectSameUnits(player.video(), v0.packets.video, true, "video");
    EXPECT_EQ(nullptr, lastSeekMarker(player.video()));
    EXPECT_EQ(ERROR_END_OF_STREAM, player.video().finalStatus);
}

}  // namespace
