// Seeks played end to end from a real nginx, into every kind of sample:
// after the marker that carries the target, each stream gives exactly the
// packets ffprobe lists from the first of the segment that holds the
// target to the end, then end of stream.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "support/NginxServer.h"
#include "support/ReferenceTables.h"
#include "support/TestPlayer.h"

using namespace android;
using namespace dashtest;

namespace {

constexpr int kPastTheEnd = -1;

struct Target {
    double seconds;
    int video;  // the segment each stream must start from, or kPastTheEnd
    int audio;
};

struct SeekCase {
    const char* name;
    const char* path;    // of the MPD under the server's root
    const char* tables;  // folder of its packet tables
    std::vector<const char*> videoReps;
    std::vector<const char*> audioReps;
    bool mp4;
    std::vector<Target> targets;
};

// The segments' starts, from the MPDs:
//   template-timeline  video 0 2 4 6, audio 0 1.984 3.989 5.995 (8 s)
//   template-time      video 0 2.0214 4.0214, audio 0 2.0053 4.0107 6.016 (6 s)
//   template-number    every 2 s, the last partial (7 s)
//   segment-list       every 2 s (6 s, byte ranges)
//   ts, ts-ranges      every 2 s, audio and video in one stream (6 s)
const SeekCase kCases[] = {
        {"TemplateTimeline", "/samples/template-timeline/manifest.mpd", "template-timeline", {"0", "1"}, {"2"}, true,
         {{0, 0, 0},
          {1.99, 0, 1},  // the target's fraction decides
          {4, 2, 2},     // a segment's start: that segment
          {5, 2, 2},     // mid-segment
          {7, 3, 3},     // the last segment
          {8, kPastTheEnd, kPastTheEnd},
          {100, kPastTheEnd, kPastTheEnd}}},
        {"TemplateTime", "/samples/template-time/manifest.mpd", "template-time", {"0", "1"}, {"2"}, true,
         {{2.01, 0, 1}, {4.02, 1, 2}, {5.5, 2, 2}}},
        {"TemplateNumber", "/samples/template-number/manifest.mpd", "template-number", {"0", "1"}, {"2"}, true,
         {{3.5, 1, 1}, {6.5, 3, 3}}},
        {"SegmentList", "/samples/segment-list/manifest.mpd", "segment-list", {"0", "1"}, {"2"}, true,
         {{2, 1, 1}, {5.9, 2, 2}}},
        {"TransportStream", "/ts/manifest.mpd", "ts", {"0", "1"}, {"0", "1"}, false,
         {{0, 0, 0}, {3, 1, 1}, {4, 2, 2}, {6, kPastTheEnd, kPastTheEnd}}},
        {"TransportStreamByteRanges", "/ts-ranges/manifest.mpd", "ts", {"0", "1"}, {"0", "1"}, false,
         {{5, 2, 2}}},
};

// When the player seeks.
enum class When {
    kBeforeStart,  // prepared, not started (dashdump play --seek)
    kBuffering,    // started, the buffering gate still closed
    kPlaying,      // after 2.5 s of media
};

struct Param {
    const SeekCase* c;
    Target target;
    When when;
};

std::vector<Param> allParams() {
    std::vector<Param> params;
    for (const SeekCase& c : kCases) {
        for (const Target& t : c.targets) {
            for (When when : {When::kBeforeStart, When::kBuffering, When::kPlaying}) params.push_back({&c, t, when});
        }
    }
    return params;
}

int64_t toUs(double seconds) {
    return std::llround(seconds * 1e6);
}

// The last seek marker must be the target's; after it, exactly the stream's
// packets from the first of `segment` on, then the end.
void expectPlayedFrom(const PlayedTrack& track, const SeekCase& c, int64_t targetUs, int segment, bool video) {
    const std::string what = std::string(c.name) + (video ? " video" : " audio");
    const std::vector<const char*>& reps = video ? c.videoReps : c.audioReps;
    ASSERT_TRUE(track.present) << what;
    const PlayedTrack::Marker* seek = nullptr;
    for (const PlayedTrack::Marker& m : track.markers) {
        if (m.seekTimeUs >= 0) seek = &m;
    }
    ASSERT_NE(seek, nullptr) << what << ": no seek marker among " << track.markers.size() << ", "
                             << track.units.size() << " units";
    EXPECT_EQ(seek->seekTimeUs, targetUs) << what;
    EXPECT_EQ(seek->type & 1, 1) << what << ": a time discontinuity";
    EXPECT_EQ(track.finalStatus, ERROR_END_OF_STREAM) << what;
    const size_t from = seek->beforeUnit;
    if (segment == kPastTheEnd) {
        EXPECT_EQ(track.units.size(), from) << what << ": units after a seek past the end";
        return;
    }
    std::vector<std::vector<RefPacket>> tables;
    for (const char* rep : reps) {
        RefTables t = loadTables(c.tables, rep);
        tables.push_back(video ? t.video : t.audio);
        ASSERT_FALSE(tables.back().empty()) << what;
    }
    std::vector<SegmentCounts> counts = loadSegmentCounts(c.tables, reps[0]);
    ASSERT_FALSE(counts.empty()) << what;
    const size_t first = firstPacketOfSegment(counts, static_cast<size_t>(segment), video);
    const size_t expected = tables[0].size() - first;
    ASSERT_EQ(track.units.size() - from, expected) << what << ": units after the marker";
    expectUnitsFromAnyRepresentation(track, from, expected, tables, first, 0, c.mp4 && video, what);
}

void expectSeekResult(const TestPlayer& player, const SeekCase& c, const Target& target) {
    const int64_t targetUs = toUs(target.seconds);
    if (!c.videoReps.empty()) expectPlayedFrom(player.video(), c, targetUs, target.video, true);
    if (!c.audioReps.empty()) expectPlayedFrom(player.audio(), c, targetUs, target.audio, false);
    for (const Notification& n : player.notifications()) EXPECT_EQ(n.what, DASHLiveSession::kWhatPrepared);
}

class SeekTest : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override { ASSERT_TRUE(mNginx.ok()) << mNginx.error(); }
    NginxServer mNginx{fixtureDir(), {{"/samples/", samplesDir()}}};
};

TEST_P(SeekTest, PlaysFromTheSegmentThatHoldsTheTarget) {
    const Param& p = GetParam();
    const int64_t targetUs = toUs(p.target.seconds);
    TestPlayer player;
    ASSERT_EQ(player.connect(mNginx.url(p.c->path)), OK);
    switch (p.when) {
        case When::kBeforeStart: ASSERT_EQ(player.session()->seekTo(targetUs), OK); break;
        case When::kBuffering: player.seekAt(-1, targetUs); break;
        case When::kPlaying: player.seekAt(2500000, targetUs); break;
    }
    player.start();
    ASSERT_TRUE(player.waitForEnd(20000));
    player.disconnect();
    expectSeekResult(player, *p.c, p.target);
}

std::string nameOf(const ::testing::TestParamInfo<Param>& info) {
    const Param& p = info.param;
    static const char* const kWhen[] = {"BeforeStart", "Buffering", "Playing"};
    std::string at = std::to_string(toUs(p.target.seconds) / 1000) + "ms";
    return std::string(p.c->name) + "_" + at + "_" + kWhen[static_cast<int>(p.when)];
}

INSTANTIATE_TEST_SUITE_P(Samples, SeekTest, ::testing::ValuesIn(allParams()), nameOf);

// Seek after seek: the second comes before anything of the first was
// played, the third right after the second returned; only the last counts.
TEST_F(SeekTest, RepeatedSeeksEndWithTheLast) {
    const struct {
        const SeekCase* c;
        std::vector<std::pair<double, double>> seeks;  // (at, to) seconds; a negative "at": at once
        Target last;
    } cases[] = {
            {&kCases[0], {{2.5, 6}, {6.5, 1}, {-1, 4.5}}, {4.5, 2, 2}},
            {&kCases[4], {{-1, 4}, {-1, 0}, {5, 3}, {-1, 2}}, {2, 1, 1}},
    };
    for (const auto& c : cases) {
        TestPlayer player;
        ASSERT_EQ(player.connect(mNginx.url(c.c->path)), OK);
        for (const auto& seek : c.seeks) player.seekAt(seek.first < 0 ? -1 : toUs(seek.first), toUs(seek.second));
        player.start();
        ASSERT_TRUE(player.waitForEnd(20000)) << c.c->name;
        player.disconnect();
        EXPECT_EQ(player.seekDurationsUs().size(), c.seeks.size()) << c.c->name;
        expectSeekResult(player, *c.c, c.last);
    }
}

// A target before the start is the start: the marker says 0 and every
// packet follows.
TEST_F(SeekTest, ANegativeTargetSeeksToTheStart) {
    const SeekCase& c = kCases[0];
    TestPlayer player;
    ASSERT_EQ(player.connect(mNginx.url(c.path)), OK);
    player.seekAt(2500000, -5000000);
    player.start();
    ASSERT_TRUE(player.waitForEnd(20000));
    player.disconnect();
    expectSeekResult(player, c, {0, 0, 0});
}

// Seeks from another thread while the player drains, the fragment parser
// parses and the fetchers download: whatever each one interrupts, the last
// one's guarantees hold.
TEST_F(SeekTest, SeeksWhileEverythingRuns) {
    const SeekCase& c = kCases[0];
    TestPlayer player;
    ASSERT_EQ(player.connect(mNginx.url(c.path)), OK);
    player.hold(true);
    player.start();
    const double targets[] = {6, 0.5, 3, 7.5, 2, 5.2, 0, 4};
    for (double t : targets) {
        ASSERT_EQ(player.seekNow(toUs(t)), OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    player.hold(false);
    ASSERT_TRUE(player.waitForEnd(20000));
    player.disconnect();
    expectSeekResult(player, c, {4, 2, 2});
}

}  // namespace
