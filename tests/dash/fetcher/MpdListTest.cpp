// The fetcher's list of live MPDs and its live-edge placement, on a fetcher
// of the test's own (never registered on a looper): the position moves to
// a refreshed MPD by time, a new timeline is taken when the position
// reaches it, the list is pruned to the time-shift window and stays small
// however many refreshes come.
#include <gtest/gtest.h>

#include <string>

#include "dash/fetcher/DASHPlaylistFetcher.h"
#include "foundation/ALog.h"
#include "foundation/AMessage.h"
#include "support/Settings.h"
#include "tests/dash/fetcher/FakeHost.h"
#include "tests/dash/fetcher/LivePeer.h"

using namespace android;
using Peer = DASHLiveTestPeer;

namespace {

struct MpdText {
    std::string availabilityStart = "2020-01-01T00:00:00Z";
    // A sliding timeline of 1 s segments: `count` of them from `first` s,
    // numbered from `startNumber`; or, with count 0, a template of
    // `duration` s segments.
    int first = 0;
    int count = 8;
    int startNumber = 1;
    double duration = 0;
    std::string extra;  // more attributes of the MPD element
    // Instead of the even timeline: these S elements, at this timescale.
    std::string entries;
    int timescale = 1000;

    std::string text() const {
        std::string segments;
        if (!entries.empty()) {
            segments = "<SegmentTemplate timescale=\"" + std::to_string(timescale) +
                       "\" media=\"seg-$Number$.m4s\" initialization=\"init.m4s\" startNumber=\"" +
                       std::to_string(startNumber) + "\"><SegmentTimeline>" + entries +
                       "</SegmentTimeline></SegmentTemplate>";
        } else if (count > 0) {
            segments = "<SegmentTemplate timescale=\"1000\" media=\"seg-$Number$.m4s\" initialization=\"init.m4s\" "
                       "startNumber=\"" + std::to_string(startNumber) + "\"><SegmentTimeline><S t=\"" +
                       std::to_string(first * 1000) + "\" d=\"1000\" r=\"" + std::to_string(count - 1) +
                       "\"/></SegmentTimeline></SegmentTemplate>";
        } else {
            segments = "<SegmentTemplate timescale=\"1000\" media=\"seg-$Number$.m4s\" initialization=\"init.m4s\" "
                       "startNumber=\"" + std::to_string(startNumber) + "\" duration=\"" +
                       std::to_string(static_cast<int>(duration * 1000)) + "\"/>";
        }
        return "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" profiles=\"urn:mpeg:dash:profile:isoff-live:2011\" type=\"dynamic\" minBufferTime=\"PT1S\" "
               "availabilityStartTime=\"" + availabilityStart + "\" " + extra +
               "><Period id=\"0\" start=\"PT0S\"><AdaptationSet mimeType=\"video/mp4\">"
               "<Representation id=\"v\" bandwidth=\"1000\">" + segments +
               "</Representation></AdaptationSet></Period></MPD>";
    }
    sp<MpdParser> parser() const {
        std::string t = text();
        sp<MpdParser> p = new MpdParser(t.data(), static_cast<int>(t.size()), "http://origin/live.mpd");
        EXPECT_TRUE(p->isComplete()) << t;
        return p;
    }
};

class MpdListTest : public ::testing::Test {
protected:
    void SetUp() override {
        mFetcher = dashtest::makeFetcher(mHost, "http://origin/live.mpd");
    }
    // The URL of the next segment of the stored position.
    std::string nextUrl() {
        AString url, range;
        const AdaptationMeta& set = Peer::set(mFetcher);
        EXPECT_TRUE(Peer::currentParser(mFetcher)->makeURL(Peer::periodIndex(mFetcher), 0, 0,
                                                           set.currentSegmentIndex, &url, &range));
        return url.str().substr(url.str().rfind('/') + 1);
    }

    dashtest::ScopedSetting mNoDump{"media.dash.mpd-dump-path", ""};
    sp<dashtest::FakeHost> mHost = new dashtest::FakeHost;
    sp<DASHPlaylistFetcher> mFetcher;
};

TEST_F(MpdListTest, TheConnectionStartsTheList) {
    sp<MpdParser> first = MpdText().parser();
    mFetcher->updateMPDlist(nullptr, first);
    EXPECT_EQ(Peer::offsets(mFetcher), std::vector<int64_t>{0});
    EXPECT_EQ(Peer::current(mFetcher), 0);
    EXPECT_TRUE(Peer::isLive(mFetcher));
    EXPECT_EQ(Peer::reference(mFetcher), first);
    EXPECT_EQ(Peer::periodCount(mFetcher), 1u);
}

// The window slides by two segments between the MPDs: the segment that
// comes next keeps its number (104) in the new MPD, where it has another
// index. Restarting at the new MPD's first segment would fetch 103 a
// second time.
TEST_F(MpdListTest, ARefreshOfTheSameTimelineCarriesThePositionByTime) {
    MpdText a;
    a.first = 100;
    a.startNumber = 101;
    MpdText b = a;
    b.first = 102;
    b.startNumber = 103;
    mFetcher->updateMPDlist(nullptr, a.parser());
    Peer::setLiveStartPending(mFetcher, false);
    Peer::setPosition(mFetcher, 0, 0, 3);
    ASSERT_EQ(nextUrl(), "seg-104.m4s");
    sp<MpdParser> newer = b.parser();
    mFetcher->updateMPDlist(Peer::currentParser(mFetcher), newer);
    EXPECT_EQ(Peer::currentParser(mFetcher), newer);
    EXPECT_EQ(nextUrl(), "seg-104.m4s");
    EXPECT_EQ(Peer::set(mFetcher).currentSegmentIndex, 1);
    EXPECT_EQ(Peer::set(mFetcher).currentRepIndex, 0) << "same content: no new initialization segment";
    EXPECT_FALSE(Peer::liveStartPending(mFetcher));
    EXPECT_EQ(Peer::listSize(mFetcher), 1u) << "the older MPD of the same timeline is superseded";
}

// ffmpeg lists its newest audio segment with a duration a frame short and
// corrects it in the next MPD: segment 9 is 95232 ticks (1.984 s) long in
// the first MPD and 96256 in the second. Where the first MPD's segment 9
// ends (17.984 s) the second MPD's 9 is still going on; the segment that
// comes next is 10, a frame later, not 9 again.
TEST_F(MpdListTest, ACorrectedDurationOfTheNewestSegmentIsNotFetchedTwice) {
    MpdText a;
    a.timescale = 48000;
    a.startNumber = 9;
    a.entries = "<S t=\"768000\" d=\"95232\"/>";
    MpdText b = a;
    b.entries = "<S t=\"768000\" d=\"96256\" r=\"1\"/>";
    mFetcher->updateMPDlist(nullptr, a.parser());
    Peer::setLiveStartPending(mFetcher, false);
    Peer::setPosition(mFetcher, 0, 0, 1);  // 9 fetched, 10 next
    ASSERT_EQ(nextUrl(), "seg-10.m4s");
    mFetcher->updateMPDlist(Peer::currentParser(mFetcher), b.parser());
    EXPECT_EQ(nextUrl(), "seg-10.m4s");
}

// An MPD with an availability start 10 s later starts a new timeline: the
// list notes it at offset 10, and the fetcher moves to it only once its
// position reaches that start. A further MPD of the new timeline is again
// at offset 10.
TEST_F(MpdListTest, ANewAvailabilityStartIsTakenWhenThePositionReachesIt) {
    MpdText a;
    a.first = 0;
    MpdText b = a;
    b.availabilityStart = "2020-01-01T00:00:10Z";
    mFetcher->updateMPDlist(nullptr, a.parser());
    Peer::setLiveStartPending(mFetcher, false);
    Peer::setPosition(mFetcher, 0, 0, 8);  // 8 s into the first timeline
    mFetcher->updateMPDlist(Peer::currentParser(mFetcher), b.parser());
    mFetcher->updateMPDlist(b.parser(), b.parser());
    EXPECT_EQ(Peer::offsets(mFetcher), (std::vector<int64_t>{0, 10}));
    EXPECT_EQ(Peer::current(mFetcher), 0) << "8 s is before the next timeline";

    Peer::setPosition(mFetcher, 0, 0, 10);  // reaches it
    Peer::selectMPDfromList(mFetcher);
    EXPECT_EQ(Peer::current(mFetcher), 1);
    EXPECT_EQ(Peer::set(mFetcher).currentSegmentIndex, 0) << "10 s on the old timeline is 0 on the new";
    EXPECT_EQ(Peer::set(mFetcher).currentRepIndex, -1) << "a new timeline starts with its initialization";
    EXPECT_TRUE(Peer::liveStartPending(mFetcher)) << "the newest MPD: placed at the live edge if behind";
}

// Depth 30 s, entries added 80, 60, 40 and 10 s ago, the newest in use:
// the window starts 30 s ago, so the entries of 80 and 60 s go, the one of
// 40 s (which covers the window's start) stays.
TEST_F(MpdListTest, PrunedToTheTimeShiftWindowOfTheNewestMpd) {
    std::vector<sp<MpdParser>> parsers;
    for (int i = 0; i < 4; ++i) {
        MpdText t;
        t.availabilityStart = "2020-01-01T00:00:0" + std::to_string(i) + "Z";
        t.extra = "timeShiftBufferDepth=\"PT30S\"";
        parsers.push_back(t.parser());
    }
    mFetcher->updateMPDlist(nullptr, parsers[0]);
    Peer::setLiveStartPending(mFetcher, false);
    Peer::setPosition(mFetcher, 0, 0, 20);
    for (int i = 1; i < 4; ++i) mFetcher->updateMPDlist(parsers[i - 1], parsers[i]);
    ASSERT_EQ(Peer::listSize(mFetcher), 4u) << "each has a timeline of its own";
    ASSERT_EQ(Peer::current(mFetcher), 3);
    EXPECT_EQ(Peer::reference(mFetcher), parsers[3]);
    Peer::setAges(mFetcher, {80000000, 60000000, 40000000, 10000000});
    Peer::removeOldMPDs(mFetcher);
    EXPECT_EQ(Peer::offsets(mFetcher), (std::vector<int64_t>{2, 3}));
}

// A long live session: a thousand refreshes leave one MPD in the list (the
// list without a reference MPD kept every one).
TEST_F(MpdListTest, StaysSmallOverAThousandRefreshes) {
    MpdText t;
    t.first = 100;
    t.startNumber = 101;
    sp<MpdParser> previous = t.parser();
    mFetcher->updateMPDlist(nullptr, previous);
    Peer::setLiveStartPending(mFetcher, false);
    Peer::setPosition(mFetcher, 0, 0, 6);
    for (int i = 1; i <= 1000; ++i) {
        t.first = 100 + i;
        t.startNumber = 101 + i;
        sp<MpdParser> next = t.parser();
        mFetcher->updateMPDlist(previous, next);
        previous = next;
        // The fetcher plays on: one segment per refresh.
        Peer::set(mFetcher).currentSegmentIndex += 1;
    }
    EXPECT_EQ(Peer::listSize(mFetcher), 1u);
    EXPECT_EQ(Peer::currentParser(mFetcher), previous);
    EXPECT_EQ(nextUrl(), "seg-1107.m4s") << "segment 106 then one per refresh";
}

// An open repeat (r = -1) counts to the wall clock given with the bytes:
// an hour after the availability start, 1 s segments, 3600 of them; never
// first to the system clock, years later (the table would be cut at a
// million entries, built and dropped with every refresh).
TEST_F(MpdListTest, AnOpenRepeatCountsToTheClockItIsParsedWith) {
    MpdText t;
    t.entries = "<S t=\"0\" d=\"1000\" r=\"-1\"/>";
    const std::string text = t.text();
    sp<MpdParser> parser = new MpdParser(text.data(), static_cast<int>(text.size()), "http://origin/live.mpd",
                                         1577836800.0 + 3600.5);
    std::vector<PeriodMeta> periods;
    bool live = false;
    parser->getMetaData(&periods, nullptr, &live);
    ASSERT_EQ(periods.size(), 1u);
    EXPECT_EQ(periods[0].adaptationMetas[0].repParams[0].segParams.size(), 3600u);
}

TEST_F(MpdListTest, ALiveMpdWithoutAvailabilityStartIsRefused) {
    std::string live = "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" profiles=\"urn:mpeg:dash:profile:isoff-live:2011\" type=\"dynamic\" minBufferTime=\"PT1S\">"
                       "<Period id=\"0\" start=\"PT0S\"><AdaptationSet mimeType=\"video/mp4\">"
                       "<Representation id=\"v\" bandwidth=\"1\"><SegmentTemplate media=\"$Number$.m4s\" "
                       "duration=\"2\"/></Representation></AdaptationSet></Period></MPD>";
    std::string stat = live;
    stat.replace(stat.find("dynamic"), 7, "static\" mediaPresentationDuration=\"PT10S");
    sp<MpdParser> liveParser = new MpdParser(live.data(), static_cast<int>(live.size()));
    sp<MpdParser> staticParser = new MpdParser(stat.data(), static_cast<int>(stat.size()));
    dashtest::LogCapture log(ANDROID_LOG_ERROR);
    EXPECT_EQ(mFetcher->getMpdMeta(liveParser), 0);
    EXPECT_TRUE(log.contains("no AvailabilityStartTime "));
    EXPECT_NE(mFetcher->getMpdMeta(staticParser), 0);
}

// Placement by the session's clock, 25 s after the availability start, 2 s
// segments: the segment in progress, 12 (24 to 26 s), is
// not complete until 26 s; the delay of three segments starts at 20 s.
TEST_F(MpdListTest, PlacedAtACompleteSegmentWithinTheDelay) {
    MpdText t;
    t.count = 0;
    t.duration = 2.0;
    mFetcher->updateMPDlist(nullptr, t.parser());
    mFetcher->updateMpd(25.0);
    ASSERT_TRUE(Peer::placeAtLiveEdge(mFetcher));
    EXPECT_EQ(Peer::set(mFetcher).currentSegmentIndex, 10);
    EXPECT_DOUBLE_EQ(Peer::segmentEnd(mFetcher), 20.0) << "exact seconds";
    EXPECT_FALSE(Peer::liveStartPending(mFetcher));
}

TEST_F(MpdListTest, BeforeTheAvailabilityStartThePlacementWaits) {
    mFetcher->updateMPDlist(nullptr, MpdText().parser());
    mFetcher->updateMpd(-2.5);
    EXPECT_FALSE(Peer::placeAtLiveEdge(mFetcher));
    EXPECT_TRUE(Peer::liveStartPending(mFetcher));
}

}  // namespace
