// Live seeking on a fetcher whose MPD list the test builds: the target is
// kept inside the time-shift window, and the newest MPD that starts at or
// before it is the one played from. (Written, an availability start that
// never changed - every entry at offset 0, the common case - dropped every
// seek, and so did any target at or after the newest entry's start.)
#include <gtest/gtest.h>

#include <cmath>

#include "tests/dash/fetcher/FakeHost.h"
#include "tests/dash/fetcher/FetcherPeer.h"
#include "foundation/LooperClock.h"
#include "foundation/datasource/IMediaHTTPService.h"
#include "mpd/MpdDump.h"
#include "foundation/Properties.h"

using namespace android;

namespace {

sp<MpdParser> liveMpd(const char* timeShiftBufferDepth) {
    property_set(kMpdDumpPathKey, "");
    std::string xml = std::string(
            "<MPD xmlns='urn:mpeg:dash:schema:mpd:2011' profiles='urn:mpeg:dash:profile:isoff-live:2011' "
            "type='dynamic' availabilityStartTime='2020-01-01T00:00:00Z' minBufferTime='PT2S' ") +
            (timeShiftBufferDepth != nullptr ? std::string("timeShiftBufferDepth='") + timeShiftBufferDepth + "'" : "") +
            "><Period start='PT0S'><AdaptationSet mimeType='video/mp4'>"
            "<SegmentTemplate media='$Number$.m4s' initialization='init.m4s' duration='2' timescale='1'/>"
            "<Representation id='v' bandwidth='1000'/></AdaptationSet></Period></MPD>";
    return make_sp<MpdParser>(xml.data(), static_cast<int>(xml.size()));
}

struct LiveFetcher {
    sp<dashtest::FakeHost> host = new dashtest::FakeHost;
    sp<DASHPlaylistFetcher> fetcher = dashtest::makeFetcher(host, "http://127.0.0.1/live.mpd");
};

struct Case {
    const char* name;
    std::vector<int64_t> offsets;  // the list's entries
    const char* depth;             // time-shift buffer depth, null for none
    bool liveStarted;              // a live edge is known: 100 s
    double targetSecs;
    size_t entry;                  // the MPD chosen
    double withinSecs;             // the target within it
};

const Case kCases[] = {
        // The window is [70, 100].
        {"InsideTheWindow", {0}, "PT30S", true, 80, 0, 80},
        {"BeforeTheWindow", {0}, "PT30S", true, 10, 0, 70},
        {"BeyondTheLiveEdge", {0}, "PT30S", true, 500, 0, 100},
        {"FractionKept", {0}, "PT30S", true, 80.25, 0, 80.25},
        // Without a depth the whole presentation stays reachable.
        {"NoDepth", {0}, nullptr, true, 10, 0, 10},
        // Without a live edge yet nothing bounds the target.
        {"NoLiveEdgeYet", {0}, "PT30S", false, 500, 0, 500},
        // An availability start that never changed: the newest entry.
        {"SameStartEverywhere", {0, 0, 0}, "PT30S", true, 80, 2, 80},
        {"InTheFirstOfTwo", {0, 60}, "PT100S", true, 30, 0, 30},
        {"InTheNewest", {0, 60}, "PT100S", true, 75, 1, 15},
        {"AtTheNewestStart", {0, 60}, "PT100S", true, 60, 1, 0},
        {"BeforeTheWholeList", {10, 20}, nullptr, true, 5, 0, 0},
};

class LiveSeekTest : public ::testing::TestWithParam<Case> {};

TEST_P(LiveSeekTest, PlacesTheTargetInAnMpdOfTheList) {
    const Case& c = GetParam();
    // The fetcher reads the live time from the loopers' clock: held still,
    // the target is exact.
    ScopedProcessClock stillTime(std::make_shared<SteppedClock>(3600LL * 1000000));
    LiveFetcher live;
    DASHPlaylistFetcherTestPeer peer(live.fetcher);
    for (int64_t offset : c.offsets) peer.addMpd(liveMpd(c.depth), offset);
    ASSERT_TRUE(peer.isLive());
    if (c.liveStarted) peer.setLiveEdge(100);
    live.fetcher->seek(static_cast<int64_t>(std::llround(c.targetSecs * 1e6)));
    EXPECT_TRUE(peer.seeking());
    EXPECT_FALSE(peer.liveStartPending()) << "the seek replaces the live-edge placement";
    EXPECT_EQ(c.entry, peer.currentMpd());
    EXPECT_EQ(std::llround(c.withinSecs * 1e6), peer.seekTimeUs());
}

INSTANTIATE_TEST_SUITE_P(Lists, LiveSeekTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
