// Multi-period presentations played from a real nginx: each period's units
// are its own presentation's packets as ffprobe lists them, moved by the
// period's start (less its presentation time offset), nothing lost or twice
// at a boundary; the new period's initialization segment is fetched and a
// format change marker announces it; a period without a stream is a gap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/NginxServer.h"
#include "support/ReferenceTables.h"
#include "support/TestPlayer.h"

using namespace android;
using namespace dashtest;

namespace {

// One period of a track: the table of its representation and where the
// period puts its packets.
struct Slice {
    std::string tables;  // folder of the packet tables
    std::string rep;
    int64_t shiftUs;     // period start less the presentation time offset
    int32_t period;      // its index in the MPD
    int64_t startUs;     // its start
    // Where the next period starts, when the media runs past it: the
    // packets from the first one at or past it on are not presented.
    int64_t endUs = INT64_MAX;
};

// The leading packets of `table` that start before `endUs` once moved by
// `shiftUs`: a period's units, in decode order, up to the first one at or
// past its end.
std::vector<RefPacket> before(std::vector<RefPacket> table, int64_t shiftUs, int64_t endUs) {
    auto past = std::find_if(table.begin(), table.end(),
                             [&](const RefPacket& p) { return p.timeUs + shiftUs >= endUs; });
    table.erase(past, table.end());
    return table;
}

std::vector<RefPacket> tableOf(const Slice& slice, bool video) {
    RefTables t = loadTables(slice.tables, slice.rep);
    return before(video ? t.video : t.audio, slice.shiftUs, slice.endUs);
}

const PlayedTrack::Marker* markerAt(const PlayedTrack& track, size_t unit, bool gap) {
    for (const PlayedTrack::Marker& m : track.markers) {
        if (m.beforeUnit == unit && m.gap == gap && m.seekTimeUs < 0) return &m;
    }
    return nullptr;
}

// The track is the slices one after the other, each after a format change
// marker naming its period (the first excepted), and then its end.
void expectSlices(const PlayedTrack& track, const std::vector<Slice>& slices, bool video, bool mp4,
                  const std::string& what) {
    ASSERT_TRUE(track.present) << what;
    size_t from = 0;
    for (size_t i = 0; i < slices.size(); ++i) {
        const Slice& slice = slices[i];
        std::vector<RefPacket> table = tableOf(slice, video);
        ASSERT_FALSE(table.empty()) << what << ": " << slice.tables;
        if (from > 0) {
            const PlayedTrack::Marker* boundary = markerAt(track, from, false);
            ASSERT_NE(boundary, nullptr) << what << ": no marker before period " << slice.period;
            EXPECT_EQ(boundary->type, video ? 4 : 2) << what << ": a format change";
            EXPECT_EQ(boundary->periodIndex, slice.period) << what;
            EXPECT_EQ(boundary->periodStartUs, slice.startUs) << what;
        }
        expectUnitsFromAnyRepresentation(track, from, table.size(), {table}, 0, slice.shiftUs, mp4 && video,
                                         what + " period " + std::to_string(slice.period));
        from += table.size();
    }
    EXPECT_EQ(track.units.size(), from) << what << ": units beyond the periods";
    EXPECT_EQ(track.finalStatus, ERROR_END_OF_STREAM) << what;
}

class PeriodPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mNginx.ok()) << mNginx.error(); }
    bool fetched(const std::string& path) const { return mNginx.accessLog().find(path) != std::string::npos; }
    NginxServer mNginx{fixtureDir()};
};

// The second period lists audio first and cuts 1 s segments: a fetcher
// that kept its first period's set index would fetch audio as video.
TEST_F(PeriodPlaybackTest, TwoPeriodsPlayAsOnePresentation) {
    TestPlayer player;
    ASSERT_TRUE(player.play(mNginx.url("/periods2/manifest.mpd")));
    expectSlices(player.video(), {{"periods2-p1", "0", 0, 0, 0}, {"periods2-p2", "0", 4000000, 1, 4000000}}, true,
                 true, "video");
    expectSlices(player.audio(), {{"periods2-p1", "1", 0, 0, 0}, {"periods2-p2", "1", 4000000, 1, 4000000}}, false,
                 true, "audio");
    // The second period's own initialization segments, and its format: the
    // same size, another encoding.
    EXPECT_TRUE(fetched("/periods2/p2/init-stream0.m4s"));
    EXPECT_TRUE(fetched("/periods2/p2/init-stream1.m4s"));
    ASSERT_EQ(player.video().formats.size(), 2u);
    AString first, second;
    ASSERT_TRUE(player.video().formats[0]->findString("mime", &first));
    int32_t w0 = 0, w1 = 0;
    player.video().formats[0]->findInt32("width", &w0);
    player.video().formats[1]->findInt32("width", &w1);
    EXPECT_EQ(w0, w1);
    EXPECT_EQ(player.audio().formats.size(), 2u);
}

// The middle period is audio only: video has a gap there (a marker that
// says where it goes on), audio plays through, and video resumes with the
// third period.
TEST_F(PeriodPlaybackTest, AGapWhereAPeriodHasNoVideo) {
    TestPlayer player;
    ASSERT_TRUE(player.play(mNginx.url("/periods3/manifest.mpd")));
    expectSlices(player.audio(),
                 {{"periods3-p1", "1", 0, 0, 0}, {"periods3-p2", "0", 4000000, 1, 4000000},
                  {"periods3-p3", "1", 7000000, 2, 7000000}},
                 false, true, "audio");
    expectSlices(player.video(), {{"periods3-p1", "0", 0, 0, 0}, {"periods3-p3", "0", 7000000, 2, 7000000}}, true,
                 true, "video");
    const size_t firstPeriod = tableOf({"periods3-p1", "0", 0, 0, 0}, true).size();
    const PlayedTrack::Marker* gap = markerAt(player.video(), firstPeriod, true);
    ASSERT_NE(gap, nullptr);
    EXPECT_EQ(gap->type, 1);
    EXPECT_EQ(gap->periodIndex, 1);
    EXPECT_EQ(gap->periodStartUs, 4000000);
    EXPECT_EQ(player.video().markers.size(), 2u) << "the gap, then the third period";
}

// A stream that only a later period has still gets its fetcher: video
// starts with a gap and plays from the second period on.
TEST_F(PeriodPlaybackTest, AStreamThatStartsInALaterPeriod) {
    TestPlayer player;
    ASSERT_EQ(player.connect(mNginx.url("/periods3/late-video.mpd")), OK);
    EXPECT_EQ(player.session()->getStreamMask(), 3u);
    player.start();
    ASSERT_TRUE(player.waitForEnd(20000));
    player.disconnect();
    expectSlices(player.audio(), {{"periods3-p2", "0", 0, 0, 0}, {"periods3-p3", "1", 3000000, 1, 3000000}}, false,
                 true, "audio");
    const PlayedTrack& video = player.video();
    ASSERT_FALSE(video.markers.empty());
    EXPECT_TRUE(video.markers[0].gap);
    EXPECT_EQ(video.markers[0].beforeUnit, 0u);
    std::vector<RefPacket> table = tableOf({"periods3-p3", "0", 0, 0, 0}, true);
    ASSERT_EQ(video.units.size(), table.size());
    expectUnitsFromAnyRepresentation(video, 0, table.size(), {table}, 0, 3000000, true, "video");
}

// TS alike: the second period's presentationTimeOffset (1.4 s, where the
// TS media times start) is taken away.
TEST_F(PeriodPlaybackTest, TransportStreamPeriodsOnThePresentationTimeline) {
    TestPlayer player;
    ASSERT_TRUE(player.play(mNginx.url("/ts-periods/manifest.mpd")));
    for (bool video : {true, false}) {
        // The first period has no presentationTimeOffset: its media runs
        // from 1.4 s to 7.4 s, past its end at 6 s, where the second
        // period's starts. What lies past the end is not delivered.
        const PlayedTrack& track = video ? player.video() : player.audio();
        const Slice first{"ts", "0", 0, 0, 0, 6000000};
        const RefTables whole = loadTables("ts", "0");
        ASSERT_LT(tableOf(first, video).size(), (video ? whole.video : whole.audio).size())
                << "the fixture's first period runs past its end";
        expectSlices(track, {first, {"ts", "0", 6000000 - 1400000, 1, 6000000}}, video, false,
                     video ? "video" : "audio");
        // (Video in decode order may step back by a reordered frame.)
        for (size_t i = 1; i < track.units.size(); ++i) {
            EXPECT_LE(track.units[i - 1].timeUs, track.units[i].timeUs + (video ? 100000 : 0))
                    << (video ? "video" : "audio") << " goes back in time at unit " << i;
        }
    }
}

// The first period ends at 3.5 s, half a second into its last segment:
// video and audio stop before 3.5 s and the second period's units follow
// from 3.5 s, so no time is delivered twice.
TEST_F(PeriodPlaybackTest, MediaPastTheEndOfAPeriodIsNotDelivered) {
    TestPlayer player;
    ASSERT_TRUE(player.play(mNginx.url("/periods2/cut.mpd")));
    for (bool video : {true, false}) {
        const std::string rep = video ? "0" : "1";
        const Slice first{"periods2-p1", rep, 0, 0, 0, 3500000};
        ASSERT_LT(tableOf(first, video).size(), tableOf({"periods2-p1", rep, 0, 0, 0}, video).size());
        expectSlices(video ? player.video() : player.audio(), {first, {"periods2-p2", rep, 3500000, 1, 3500000}},
                     video, true, video ? "video" : "audio");
    }
}

// More periods than an 8-bit count holds, played through and sought into.
TEST_F(PeriodPlaybackTest, TwoHundredSixtyPeriods) {
    constexpr int kPeriods = 260;
    const std::vector<SegmentCounts> counts = loadSegmentCounts("ts", "1");
    ASSERT_FALSE(counts.empty());
    TestPlayer player;
    ASSERT_TRUE(player.play(mNginx.url("/ts-many/manifest.mpd")));
    for (bool video : {true, false}) {
        const PlayedTrack& track = video ? player.video() : player.audio();
        std::vector<RefPacket> all = tableOf({"ts", "1", 0, 0, 0}, video);
        const size_t n = video ? counts[0].video : counts[0].audio;
        std::vector<RefPacket> first(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
        // Each period is the same 2 s segment; what of it lies past 2 s
        // belongs to the next period's time, except in the last.
        const size_t cut = before(first, -1400000, 2000000).size();
        ASSERT_EQ(track.units.size(), cut * (kPeriods - 1) + n) << (video ? "video" : "audio");
        for (int p = 0; p < kPeriods; ++p) {
            const size_t count = p + 1 < kPeriods ? cut : n;
            expectUnitsFromAnyRepresentation(track, cut * p, count, {first}, 0, 2000000LL * p - 1400000, false,
                                             "period " + std::to_string(p));
            if (HasFailure()) return;
        }
        EXPECT_EQ(track.markers.size(), static_cast<size_t>(kPeriods - 1));
        EXPECT_EQ(track.markers.back().periodIndex, kPeriods - 1);
    }

    TestPlayer seeking;
    ASSERT_EQ(seeking.connect(mNginx.url("/ts-many/manifest.mpd")), OK);
    seeking.seekAt(-1, 2000000LL * 255 + 1000000);
    seeking.start();
    ASSERT_TRUE(seeking.waitForEnd(20000));
    seeking.disconnect();
    const size_t n = counts[0].video;
    std::vector<RefPacket> all = tableOf({"ts", "1", 0, 0, 0}, true);
    std::vector<RefPacket> first(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
    ASSERT_EQ(seeking.video().units.size(), n * (kPeriods - 255));
    expectUnitsFromAnyRepresentation(seeking.video(), 0, n, {first}, 0, 2000000LL * 255 - 1400000, false,
                                     "period 255");
}

// Back from the second period into the first: the first period's own
// initialization segment again (the demuxer holds the second's), and its
// packets from the target's segment.
TEST_F(PeriodPlaybackTest, ASeekBackIntoAnEarlierPeriod) {
    TestPlayer player;
    ASSERT_EQ(player.connect(mNginx.url("/periods2/manifest.mpd")), OK);
    player.seekAt(5000000, 2500000);  // once the second period plays
    player.start();
    ASSERT_TRUE(player.waitForEnd(20000));
    player.disconnect();
    for (bool video : {true, false}) {
        const PlayedTrack& track = video ? player.video() : player.audio();
        const std::string rep = video ? "0" : "1";
        const PlayedTrack::Marker* seek = nullptr;
        for (const PlayedTrack::Marker& m : track.markers) {
            if (m.seekTimeUs >= 0) seek = &m;
        }
        ASSERT_NE(seek, nullptr);
        std::vector<RefPacket> first = tableOf({"periods2-p1", rep, 0, 0, 0}, video);
        std::vector<RefPacket> second = tableOf({"periods2-p2", rep, 0, 0, 0}, video);
        const size_t from = firstPacketOfSegment(loadSegmentCounts("periods2-p1", rep), 1, video);
        const size_t rest = first.size() - from;
        ASSERT_EQ(track.units.size() - seek->beforeUnit, rest + second.size()) << (video ? "video" : "audio");
        expectUnitsFromAnyRepresentation(track, seek->beforeUnit, rest, {first}, from, 0, video, "first period");
        expectUnitsFromAnyRepresentation(track, seek->beforeUnit + rest, second.size(), {second}, 0, 4000000, video,
                                         "second period");
    }
    const std::string log = mNginx.accessLog();
    size_t inits = 0;
    for (size_t at = log.find("/periods2/p1/init-stream0.m4s"); at != std::string::npos;
         at = log.find("/periods2/p1/init-stream0.m4s", at + 1)) {
        ++inits;
    }
    EXPECT_EQ(inits, 2u) << "the first period's initialization, again after the seek back";
}

// Seeks into later periods land in that period's segment.
TEST_F(PeriodPlaybackTest, SeeksIntoLaterPeriods) {
    const struct {
        const char* name;
        double target;
        // Per stream: the period's table, its shift, and the segment of it
        // that holds the target (-1: the stream has none there and goes on
        // with the next period's first).
        Slice video;
        int videoSegment;
        Slice audio;
        int audioSegment;
    } cases[] = {
            {"the last period", 9.5, {"periods3-p3", "0", 7000000, 2, 7000000}, 1,
             {"periods3-p3", "1", 7000000, 2, 7000000}, 1},
            {"the audio-only period", 5.5, {"periods3-p3", "0", 7000000, 2, 7000000}, 0,
             {"periods3-p2", "0", 4000000, 1, 4000000}, 1},
    };
    for (const auto& c : cases) {
        for (bool whilePlaying : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (whilePlaying ? " while playing" : " before any unit"));
            TestPlayer player;
            ASSERT_EQ(player.connect(mNginx.url("/periods3/manifest.mpd")), OK);
            player.seekAt(whilePlaying ? 1000000 : -1, std::llround(c.target * 1e6));
            player.start();
            ASSERT_TRUE(player.waitForEnd(20000));
            player.disconnect();
            for (bool video : {true, false}) {
                const PlayedTrack& track = video ? player.video() : player.audio();
                const Slice& slice = video ? c.video : c.audio;
                const int segment = video ? c.videoSegment : c.audioSegment;
                const PlayedTrack::Marker* seek = nullptr;
                for (const PlayedTrack::Marker& m : track.markers) {
                    if (m.seekTimeUs >= 0) seek = &m;
                }
                ASSERT_NE(seek, nullptr);
                EXPECT_EQ(seek->seekTimeUs, std::llround(c.target * 1e6));
                std::vector<RefPacket> table = tableOf(slice, video);
                const size_t first = firstPacketOfSegment(loadSegmentCounts(slice.tables, slice.rep),
                                                          static_cast<size_t>(segment), video);
                ASSERT_GE(track.units.size() - seek->beforeUnit, table.size() - first) << (video ? "video" : "audio");
                expectUnitsFromAnyRepresentation(track, seek->beforeUnit, table.size() - first, {table}, first,
                                                 slice.shiftUs, video, video ? "video" : "audio");
                EXPECT_EQ(track.finalStatus, ERROR_END_OF_STREAM);
            }
            // From the audio-only period the audio plays the rest: the third
            // period follows.
            if (c.audio.period == 1) {
                const size_t rest = tableOf({"periods3-p3", "1", 0, 0, 0}, false).size();
                const size_t second = tableOf(c.audio, false).size() -
                                      firstPacketOfSegment(loadSegmentCounts(c.audio.tables, c.audio.rep), 1, false);
                const PlayedTrack& audio = player.audio();
                size_t after = 0;
                for (const PlayedTrack::Marker& m : audio.markers) {
                    if (m.seekTimeUs >= 0) after = m.beforeUnit;
                }
                EXPECT_EQ(audio.units.size() - after, second + rest);
            }
        }
    }
}

}  // namespace
