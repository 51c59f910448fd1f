// On-demand presentations played through the session over loopback
// servers: every unit as ffprobe printed it, one request for the
// initialization and index of each representation chosen and then one
// ranged request per segment, switches in both directions, broken
// downloads resumed at the byte reached, and a file without an index
// played whole.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "IndexRewriter.h"
#include "PlaybackSupport.h"
#include "dash/download/ByteRangeSource.h"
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
using dashtest::SeenRequest;
using dashtest::TestPlayer;

namespace {

struct Presentation {
    const char* folder;
    PlayedRep v0, v1, audio;
};

Presentation loadPresentation(const char* folder) {
    return {folder, loadRep(folder, 0, 0, "v0"), loadRep(folder, 0, 1, "v1"), loadRep(folder, 1, 0, "a")};
}

void expectOnlyPrepared(const TestPlayer& player) {
    for (const dashtest::Notification& n : player.notifications()) {
        EXPECT_EQ(n.what, DASHLiveSession::kWhatPrepared) << "err " << n.err;
    }
}

// Of the requests for `rep`'s file: the head once, first, then only
// segments. Returns the segments.
std::vector<int> segmentsOf(const std::vector<SeenRequest>& seen, const PlayedRep& rep, bool used) {
    std::vector<int> segments = segmentsRequested(seen, rep);
    if (!used) {
        EXPECT_TRUE(segments.empty()) << rep.file;
        return segments;
    }
    EXPECT_FALSE(segments.empty()) << rep.file;
    if (segments.empty()) return segments;
    EXPECT_EQ(-1, segments[0]) << rep.file << ": initialization and index in one request, first";
    segments.erase(segments.begin());
    for (int s : segments) EXPECT_GE(s, 0) << rep.file << ": a request that is no segment";
    return segments;
}

class OndemandPlaybackTest : public ::testing::TestWithParam<const char*> {};

// The session chooses by the rate it measures, so either video
// representation may play each segment; the server counts the requests.
TEST_P(OndemandPlaybackTest, EveryUnitAsFfprobeSaysWithOneRequestPerSegment) {
    const Presentation p = loadPresentation(GetParam());
    ASSERT_NE(nullptr, p.v0.table);
    ASSERT_NE(nullptr, p.v1.table);
    NginxServer nginx(fixturePath(""));
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    TestPlayer player;
    ASSERT_TRUE(player.play(nginx.url(std::string("/") + p.folder + "/ondemand.mpd")));
    EXPECT_TRUE(player.session()->isSeekable());

    dashtest::expectUnitsOfAnyRepresentation(player.video(), {p.v0.packets.video, p.v1.packets.video}, true,
                                             "video");
    dashtest::expectSameUnits(player.audio(), p.audio.packets.audio, false, "audio");
    EXPECT_EQ(ERROR_END_OF_STREAM, player.video().finalStatus);
    EXPECT_EQ(ERROR_END_OF_STREAM, player.audio().finalStatus);
    expectOnlyPrepared(player);

    const std::vector<SeenRequest> seen = parseAccessLog(nginx.accessLog());
    std::vector<int> video = segmentsOf(seen, p.v0, segmentsRequested(seen, p.v0).size() > 0);
    const std::vector<int> v1 = segmentsOf(seen, p.v1, segmentsRequested(seen, p.v1).size() > 0);
    video.insert(video.end(), v1.begin(), v1.end());
    std::sort(video.begin(), video.end());
    std::vector<int> everySegment(p.v0.table->size());
    for (size_t i = 0; i < everySegment.size(); ++i) everySegment[i] = static_cast<int>(i);
    EXPECT_EQ(everySegment, video) << "each video segment once, from one representation";
    std::vector<int> audio = segmentsOf(seen, p.audio, true);
    everySegment.resize(p.audio.table->size());
    for (size_t i = 0; i < everySegment.size(); ++i) everySegment[i] = static_cast<int>(i);
    EXPECT_EQ(everySegment, audio);
}

INSTANTIATE_TEST_SUITE_P(Muxers, OndemandPlaybackTest, ::testing::Values("dashmux", "mp4mux"));

// Units [start, start + count) of `track` are packets [start, start +
// count) of `rep`.
void expectSegmentUnits(const PlayedTrack& track, size_t start, size_t count, const PlayedRep& rep,
                        const std::string& what) {
    std::vector<dashtest::PlayedUnit> units = track.units;
    // The fragment parser puts the new parameter sets in front of the
    // first sample after a format change.
    for (const PlayedTrack::Marker& m : track.markers) {
        if (m.beforeUnit < units.size()) units[m.beforeUnit] = dashtest::withoutLeadingParameterSets(units[m.beforeUnit]);
    }
    EXPECT_EQ(0u, dashtest::compareUnits(units, start, count, rep.packets.video, start, true, what));
}

// Segment 0 from v0, segment 1 from v1, the rest from v0 again: the
// switch back feeds the kept initialization and asks for no index. The
// cap changes while a throttled segment downloads, before the next choice.
TEST(OndemandSwitchTest, UpAndBackDownAtSegmentBoundaries) {
    const Presentation p = loadPresentation("dashmux");
    ASSERT_NE(nullptr, p.v0.table);
    ASSERT_EQ(5u, p.v0.table->size());
    dashtest::TempDir dir;
    FaultServer server(folderWithTinyBandwidths(dir.path(), "dashmux"));
    ASSERT_TRUE(server.ok());
    server.addRule(FaultRule::throttle("/v0.mp4", 20000).afterRequests(1).once());
    server.addRule(FaultRule::throttle("/v1.mp4", 40000).afterRequests(1).once());
    auto low = std::make_unique<ScopedSetting>("media.httplive.max-bw", "1000");

    TestPlayer player;
    ASSERT_EQ(OK, player.connect(server.url("/ondemand.mpd")));
    player.start();
    waitForRequests(server, "/v0.mp4", 2);  // segment 0, throttled
    low.reset();
    waitForRequests(server, "/v1.mp4", 2);  // segment 1, throttled
    low = std::make_unique<ScopedSetting>("media.httplive.max-bw", "1000");
    ASSERT_TRUE(player.waitForEnd());
    player.disconnect();

    const std::vector<SeenRequest> seen = server.requests();
    EXPECT_EQ((std::vector<int>{-1, 0, 2, 3, 4}), segmentsRequested(seen, p.v0));
    EXPECT_EQ((std::vector<int>{-1, 1}), segmentsRequested(seen, p.v1));

    const PlayedTrack& video = player.video();
    const std::vector<size_t> starts = segmentStarts(p.v0);
    ASSERT_EQ(p.v0.packets.video.size(), video.units.size());
    const size_t second = starts[1], third = starts[2];
    expectSegmentUnits(video, 0, second, p.v0, "segment 0 from v0");
    expectSegmentUnits(video, second, third - second, p.v1, "segment 1 from v1");
    expectSegmentUnits(video, third, video.units.size() - third, p.v0, "segments 2-4 from v0");
    ASSERT_EQ(2u, video.markers.size());
    EXPECT_EQ(second, video.markers[0].beforeUnit);
    EXPECT_EQ(third, video.markers[1].beforeUnit);
    ASSERT_EQ(3u, video.formats.size());
    int32_t widths[3] = {};
    for (size_t i = 0; i < 3; ++i) video.formats[i]->findInt32("width", &widths[i]);
    EXPECT_EQ(160, widths[0]);
    EXPECT_EQ(320, widths[1]);
    EXPECT_EQ(160, widths[2]);
    dashtest::expectSameUnits(player.audio(), p.audio.packets.audio, false, "audio");
    expectOnlyPrepared(player);
}

// v0 is cut every 2 s and v1 every second: a switch continues at the time
// reached, not at the same segment number. Into the finer one it is
// seamless; into the coarser one the segment that holds the time starts,
// and its first second comes a second time rather than being skipped.
struct UnalignedSwitch {
    const char* name;
    bool startLow;                 // v0 first, else v1
    std::vector<int> v0Segments;   // as the server saw them
    std::vector<int> v1Segments;
    size_t firstUnits;             // units of the first representation
    size_t secondFrom;             // packet of the second one they go on with
};

void PrintTo(const UnalignedSwitch& c, std::ostream* os) { *os << c.name; }

class UnalignedSwitchTest : public ::testing::TestWithParam<UnalignedSwitch> {};

TEST_P(UnalignedSwitchTest, ContinuesAtTheTimeReached) {
    const UnalignedSwitch& c = GetParam();
    const PlayedRep v0 = loadRep("unaligned", 0, 0, "v0"), v1 = loadRep("unaligned", 0, 1, "v1");
    ASSERT_NE(nullptr, v0.table);
    ASSERT_NE(nullptr, v1.table);
    ASSERT_EQ(3u, v0.table->size());
    ASSERT_EQ(5u, v1.table->size());
    dashtest::TempDir dir;
    FaultServer server(folderWithTinyBandwidths(dir.path(), "unaligned"));
    ASSERT_TRUE(server.ok());
    const char* first = c.startLow ? "/v0.mp4" : "/v1.mp4";
    server.addRule(FaultRule::throttle(first, 40000).afterRequests(1).once());
    std::unique_ptr<ScopedSetting> low;
    if (c.startLow) low = std::make_unique<ScopedSetting>("media.httplive.max-bw", "1000");

    TestPlayer player;
    ASSERT_EQ(OK, player.connect(server.url("/ondemand.mpd")));
    player.start();
    waitForRequests(server, first, 2);  // its segment 0, throttled
    if (c.startLow) {
        low.reset();
    } else {
        low = std::make_unique<ScopedSetting>("media.httplive.max-bw", "1000");
    }
    ASSERT_TRUE(player.waitForEnd());
    player.disconnect();

    const std::vector<SeenRequest> seen = server.requests();
    EXPECT_EQ(c.v0Segments, segmentsRequested(seen, v0));
    EXPECT_EQ(c.v1Segments, segmentsRequested(seen, v1));
    const PlayedRep& a = c.startLow ? v0 : v1;
    const PlayedRep& b = c.startLow ? v1 : v0;
    const PlayedTrack& video = player.video();
    const size_t rest = b.packets.video.size() - c.secondFrom;
    ASSERT_EQ(c.firstUnits + rest, video.units.size());
    std::vector<dashtest::PlayedUnit> units = video.units;
    units[c.firstUnits] = dashtest::withoutLeadingParameterSets(units[c.firstUnits]);
    EXPECT_EQ(0u, dashtest::compareUnits(units, 0, c.firstUnits, a.packets.video, 0, true, "before the switch"));
    EXPECT_EQ(0u, dashtest::compareUnits(units, c.firstUnits, rest, b.packets.video, c.secondFrom, true,
                                         "after the switch"));
    ASSERT_EQ(1u, video.markers.size());
    EXPECT_EQ(c.firstUnits, video.markers[0].beforeUnit);
    expectOnlyPrepared(player);
}

// 25 frames a second: v0's first segment holds 50 units, v1's 25.
const UnalignedSwitch kUnalignedSwitches[] = {
    {"IntoFinerSegments", true, {-1, 0}, {-1, 2, 3, 4}, 50, 50},
    {"IntoCoarserSegments", false, {-1, 0, 1, 2}, {-1, 0}, 25, 0},
};

INSTANTIATE_TEST_SUITE_P(Switches, UnalignedSwitchTest, ::testing::ValuesIn(kUnalignedSwitches),
                         [](const auto& info) { return std::string(info.param.name); });

// Two periods, each the whole presentation from the same files: each
// period loads its own index, and the second one's units follow the
// first's, shifted by the period start.
TEST(OndemandPeriodsTest, EachPeriodPlaysItsIndexInTurn) {
    const Presentation p = loadPresentation("dashmux");
    ASSERT_NE(nullptr, p.v0.table);
    dashtest::TempDir dir;
    ASSERT_TRUE(dashtest::copyFolder(fixturePath("dashmux"), dir.path()));
    std::string mpd = readText(dir.path() + "/ondemand.mpd");
    const size_t from = mpd.find("<Period"), to = mpd.find("</Period>") + strlen("</Period>");
    const std::string period = mpd.substr(from, to - from);
    std::string second = period;
    second.replace(0, strlen("<Period id=\"0\""), "<Period id=\"1\" duration=\"PT4.6S\"");
    mpd.insert(to, "\n" + second);
    mpd.replace(from, strlen("<Period id=\"0\""), "<Period id=\"0\" duration=\"PT4.6S\"");
    mpd.replace(mpd.find("PT4.6S"), 6, "PT9.2S");
    ASSERT_TRUE(dashtest::writeFile(dir.path() + "/two.mpd", mpd));
    ScopedSetting lowest("media.httplive.max-bw", "1");
    NginxServer nginx(dir.path());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    TestPlayer player;
    ASSERT_TRUE(player.play(nginx.url("/two.mpd")));

    for (const auto& [track, rep] : {std::pair<const PlayedTrack*, const PlayedRep*>{&player.video(), &p.v0},
                                     {&player.audio(), &p.audio}}) {
        const bool video = track == &player.video();
        std::vector<dashtest::RefPacket> twice = rep->stream();
        for (dashtest::RefPacket packet : rep->stream()) {
            packet.timeUs += 4600000;
            twice.push_back(packet);
        }
        std::vector<dashtest::PlayedUnit> units = track->units;
        if (video && units.size() > rep->stream().size()) {
            const size_t at = rep->stream().size();
            units[at] = dashtest::withoutLeadingParameterSets(units[at]);
        }
        ASSERT_EQ(twice.size(), units.size()) << (video ? "video" : "audio");
        EXPECT_EQ(0u, dashtest::compareUnits(units, 0, units.size(), twice, 0, video, video ? "video" : "audio"));
        EXPECT_EQ(ERROR_END_OF_STREAM, track->finalStatus);
    }
    expectOnlyPrepared(player);
    std::vector<int> expected = {-1, 0, 1, 2, 3, 4};
    expected.insert(expected.end(), {-1, 0, 1, 2, 3, 4});
    EXPECT_EQ(expected, segmentsRequested(parseAccessLog(nginx.accessLog()), p.v0));
}

// The other forms an MPD may give a single file's pieces in: each plays
// unit for unit, with the initialization and index in the requests the
// form needs and then one request per segment.
TEST(OndemandFormsTest, EveryFormPlaysWithItsRequests) {
    const PlayedRep v0 = loadRep("dashmux", 0, 0, "v0");
    ASSERT_NE(nullptr, v0.table);
    const Bytes file = readFile(fixturePath("dashmux/v0.mp4"));
    const FlatFile flat = splitFlat(file);
    ASSERT_EQ(v0.table->size(), flat.segments.size());
    // The index alone, in a resource of its own: its offsets count from the
    // start of the media file.
    SidxSpec apart = flatSpec(flat);
    apart.earliest = flat.earliest;
    apart.firstOffset = v0.table->segments()[0].offset;
    dashtest::TempDir dir;
    const auto put = [&](const std::string& name, const Bytes& bytes) {
        std::ofstream out(dir.path() + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    put("v.mp4", file);
    put("init.mp4", flat.init);
    put("v.sidx", sidxBox(apart));
    const std::string indexRange = "indexRange='" + std::to_string(flat.init.size()) + "-" +
                                   std::to_string(v0.table->segments()[0].offset - 1) + "'";
    const struct {
        const char* name;
        std::string elements;
        size_t headRequests;
    } cases[] = {
        {"an Initialization of its own", "<SegmentBase " + indexRange + "><Initialization sourceURL='init.mp4'/></SegmentBase>", 2},
        {"a RepresentationIndex of its own", "<SegmentBase><RepresentationIndex sourceURL='v.sidx'/></SegmentBase>", 2},
        {"no index in the MPD", "<SegmentBase/>", 1},
        {"no SegmentBase at all", "", 1},
    };
    NginxServer nginx(dir.path());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    for (const auto& c : cases) {
        ASSERT_TRUE(dashtest::writeFile(dir.path() + "/m.mpd", onDemandMpd(representation("v.mp4", c.elements))));
        const size_t before = parseAccessLog(nginx.accessLog()).size();
        TestPlayer player;
        ASSERT_TRUE(player.play(nginx.url("/m.mpd"))) << c.name;
        dashtest::expectSameUnits(player.video(), v0.packets.video, true, c.name);
        EXPECT_TRUE(player.session()->isSeekable()) << c.name;
        expectOnlyPrepared(player);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // nginx logs once it has answered
        const std::vector<SeenRequest> seen = parseAccessLog(nginx.accessLog());
        size_t segments = 0;
        for (size_t i = before; i < seen.size(); ++i) {
            for (const IndexedSegment& s : v0.table->segments()) {
                segments += seen[i].path == "/v.mp4" && seen[i].range == "bytes=" + s.rangeText().str();
            }
        }
        EXPECT_EQ(v0.table->size(), segments) << c.name;
        EXPECT_EQ(1 + c.headRequests + segments, seen.size() - before) << c.name << ": the MPD, the heads, the segments";
    }
}

// The ranges requested of `rep`'s file after its head, in order.
std::vector<ByteRange> piecesRequested(const std::vector<dashtest::SeenRequest>& seen, const PlayedRep& rep) {
    std::vector<ByteRange> pieces;
    const std::string head = "bytes=0-" + std::to_string(rep.headLast);
    for (const dashtest::SeenRequest& r : seen) {
        ByteRange range;
        if (r.path != "/nosidx/" + rep.file || r.range == head) continue;
        EXPECT_TRUE(r.range.rfind("bytes=", 0) == 0 && parseSegmentRange(r.range.substr(6), &range)) << r.range;
        pieces.push_back(range);
    }
    return pieces;
}

int64_t fileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return static_cast<int64_t>(in.tellg());
}

// Without an index the file plays whole from its first fragment, after one
// probe of its head, in ranged pieces that follow each other to the end of
// the file, and cannot be sought in. Piece sizes: one that leaves a short
// last piece, and one that divides the media exactly, so that the end is a
// request that starts past it.
TEST(OndemandWholeResourceTest, PlaysWholeInPiecesAndIsNotSeekable) {
    const PlayedRep v0 = loadRep("nosidx", 0, 0, "v0", "whole.mpd");
    ASSERT_NE(nullptr, v0.table);
    ASSERT_EQ(SegmentIndexTable::WHOLE_RESOURCE, v0.table->kind());
    const int64_t size = fileSize(fixturePath("nosidx/v0.mp4"));
    const int64_t media = static_cast<int64_t>(v0.table->segments()[0].offset);
    ASSERT_GE(size - media, 3 * 4096);
    for (int64_t piece : {int64_t{4096}, size - media}) {
        ScopedSetting pieces("media.dash.whole-piece-bytes", std::to_string(piece));
        NginxServer nginx(fixturePath(""));
        ASSERT_TRUE(nginx.ok()) << nginx.error();
        TestPlayer player;
        ASSERT_EQ(OK, player.connect(nginx.url("/nosidx/whole.mpd")));
        EXPECT_FALSE(player.session()->isSeekable()) << "known once prepared";
        player.start();
        ASSERT_TRUE(player.waitForEnd());
        player.disconnect();
        dashtest::expectSameUnits(player.video(), v0.packets.video, true, "video");
        EXPECT_EQ(ERROR_END_OF_STREAM, player.video().finalStatus);
        expectOnlyPrepared(player);
        const std::vector<dashtest::SeenRequest> seen = parseAccessLog(nginx.accessLog());
        ASSERT_FALSE(segmentsRequested(seen, v0).empty());
        EXPECT_EQ(-1, segmentsRequested(seen, v0).front()) << "the head first";
        const std::vector<ByteRange> ranges = piecesRequested(seen, v0);
        ASSERT_FALSE(ranges.empty());
        int64_t next = media;
        for (const ByteRange& r : ranges) {
            EXPECT_EQ(next, r.first) << "piece " << piece;
            EXPECT_EQ(piece, r.last - r.first + 1) << "piece " << piece;
            next = r.last + 1;
        }
        EXPECT_GE(next, size) << "pieces to the end of the file";
        if ((size - media) % piece == 0) {
            EXPECT_EQ(size, ranges.back().first) << "the end: a request that starts past it";
        } else {
            EXPECT_LT(ranges.back().first, size) << "the end: a short piece";
        }
    }
}

// A long file without an index is read only as far as the fetcher's
// buffer target while the player does not take its units: memory does not
// grow with the file. Released, it plays to its end with every unit.
TEST(OndemandWholeResourceTest, ALongFileIsReadOnlyAsFarAsTheBufferTarget) {
    const PlayedRep rep = loadRep("nosidx", 0, 0, "long", "long.mpd");
    ASSERT_NE(nullptr, rep.table);
    const int64_t size = fileSize(fixturePath("nosidx/long.mp4"));
    ScopedSetting pieces("media.dash.whole-piece-bytes", "8192");
    NginxServer nginx(fixturePath(""));
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    TestPlayer player;
    // The session runs, and nothing is taken from it yet.
    ASSERT_EQ(OK, player.connect(nginx.url("/nosidx/long.mpd")));
    player.session()->start();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int64_t requested = 0;
    for (const ByteRange& r : piecesRequested(parseAccessLog(nginx.accessLog()), rep)) {
        requested += r.last - r.first + 1;
    }
    DASHLiveSession::Stats stats;
    player.session()->getStats(&stats);
    EXPECT_GT(requested, 0);
    EXPECT_LT(requested, size / 2) << "60 s of media, a 10 s buffer target";
    // The 10 s target, plus what the fragment parser's thread had not yet
    // handed over when the target was looked at (up to 8 fragments of 1 s)
    // and one piece: bounded, whatever the file's length.
    EXPECT_LE(stats.bufferedUs[DASHLiveSession::STREAMTYPE_VIDEO], 20000000);
    player.start();
    ASSERT_TRUE(player.waitForEnd());
    player.disconnect();
    dashtest::expectSameUnits(player.video(), rep.packets.video, true, "video");
    EXPECT_EQ(ERROR_END_OF_STREAM, player.video().finalStatus);
}

}  // namespace
