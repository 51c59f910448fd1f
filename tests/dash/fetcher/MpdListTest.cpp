// The fetcher's list of live MPDs and its live-edge placement, on a fetcher
// of the test's own (never registered on a looper): the position moves to
// a refreshed MPD by time, a new timeline is taken when the position
// reaches it, the list is pruned to the time-shift window and stays small
// however many refreshes come.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dash/fetcher/DASHPlaylistFetcher.h"
#include "foundation/ALog.h"
#include "foundation/AMessage.h"
#include "foundation/LooperClock.h"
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
    // The one Period's id and start, and elements before it (a
    // ServiceDescription).
    std::string periodId = "0";
    std::string periodStart = "PT0S";
    std::string before;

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
               "availabilityStartTime=\"" + availabilityStart + "\" " + extra + ">" + before +
               "<Period id=\"" + periodId + "\" start=\"" + periodStart + "\"><AdaptationSet mimeType=\"video/mp4\">"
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

    // Time stands still: a placement is exact to the millisecond, and the
    // test's own work (a dozen failures logged, say) must not move the live
    // edge under it.
    ScopedProcessClock mStillTime{std::make_shared<SteppedClock>(1000000000)};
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

struct TimelineCase {
    const char* name;
    std::string availabilityStart;  // of the refreshed MPD
    std::string periodId;
    std::string periodStart;
    bool reanchors;
};

// 1 s segments, a window of 8 s, placed 25 s after the availability start
// at the segment of 22 s. A refreshed MPD whose availability start is 10 s
// later still serves that moment (12 s on its timeline, 3 s behind its
// edge): the position goes on there. One whose availability start is now
// (an encoder restart: 22 s is before its timeline), or of the same start
// whose only Period is a new one from 24 s (the old one gone), cannot: the
// fetcher takes it at once and re-anchors at its live edge.
const TimelineCase kTimelines[] = {
    {"SameTimeline", "2020-01-01T00:00:00Z", "0", "PT0S", false},
    {"ShiftedWithinTheWindow", "2020-01-01T00:00:10Z", "0", "PT0S", false},
    {"EncoderRestart", "2020-01-01T00:00:24.500Z", "0", "PT0S", true},
    {"NewPeriodOldOneGone", "2020-01-01T00:00:00Z", "1", "PT24S", true},
};

class TimelineTest : public MpdListTest, public ::testing::WithParamInterface<TimelineCase> {};

TEST_P(TimelineTest, ARefreshOnANewTimelineReanchorsWhenThePositionCannotGoOn) {
    const TimelineCase& c = GetParam();
    MpdText a;
    a.count = 0;
    a.duration = 1.0;
    a.extra = "timeShiftBufferDepth=\"PT8S\" minimumUpdatePeriod=\"PT1S\"";
    MpdText b = a;
    b.availabilityStart = c.availabilityStart;
    b.periodId = c.periodId;
    b.periodStart = c.periodStart;
    mFetcher->updateMPDlist(nullptr, a.parser());
    mFetcher->updateMpd(25.0);
    ASSERT_TRUE(Peer::placeAtLiveEdge(mFetcher));
    ASSERT_EQ(Peer::set(mFetcher).currentSegmentIndex, 22);
    dashtest::LogCapture log(ANDROID_LOG_INFO);
    sp<MpdParser> refreshed = b.parser();
    mFetcher->updateMPDlist(Peer::currentParser(mFetcher), refreshed);
    EXPECT_EQ(log.contains("re-anchored at the new live edge"), c.reanchors);
    if (!c.reanchors) return;
    EXPECT_TRUE(Peer::liveStartPending(mFetcher));
    EXPECT_EQ(Peer::currentParser(mFetcher), refreshed) << "taken at once";
    ASSERT_TRUE(Peer::placeAtLiveEdge(mFetcher));
    EXPECT_TRUE(log.contains("re-anchored at the new live edge"));
    EXPECT_EQ(Peer::set(mFetcher).currentSegmentIndex, 0) << "its live edge: its first segment";
    EXPECT_EQ(Peer::set(mFetcher).currentRepIndex, -1) << "with its initialization segment";
}

INSTANTIATE_TEST_SUITE_P(Timelines, TimelineTest, ::testing::ValuesIn(kTimelines),
                         [](const auto& info) { return std::string(info.param.name); });

struct FetcherLagCase {
    const char* name;
    std::string service;
    int32_t position;  // the next segment (1 s each), live time 25 s
    int32_t placed;    // after the next placement
    const char* why;   // in the log; "" for none
};

// A window of 8 s: the segment of 5 s left it 11 s ago. With a
// ServiceDescription's Latency@max of 4 s, the segment of 18 s is 7 s
// behind: re-anchored at its target, 2 s (the segment of 23 s).
const FetcherLagCase kFetcherLags[] = {
    {"Inside", "", 20, 20, ""},
    {"OutOfTheWindow", "", 5, 22, "out of the time-shift window"},
    {"PastTheMax", "<ServiceDescription id=\"0\"><Latency target=\"2000\" max=\"4000\"/></ServiceDescription>", 18,
     23, "past the service's maximum latency"},
};

class FetcherLagTest : public MpdListTest, public ::testing::WithParamInterface<FetcherLagCase> {};

TEST_P(FetcherLagTest, AFetcherThatFellBehindReanchorsAtTheLiveEdge) {
    const FetcherLagCase& c = GetParam();
    MpdText a;
    a.count = 0;
    a.duration = 1.0;
    a.extra = "timeShiftBufferDepth=\"PT8S\"";
    a.before = c.service;
    mFetcher->updateMPDlist(nullptr, a.parser());
    mFetcher->updateMpd(25.0);
    ASSERT_TRUE(Peer::placeAtLiveEdge(mFetcher));
    Peer::setPosition(mFetcher, 0, 0, c.position);
    dashtest::LogCapture log(ANDROID_LOG_INFO);
    ASSERT_TRUE(Peer::placeAtLiveEdge(mFetcher));
    EXPECT_EQ(Peer::set(mFetcher).currentSegmentIndex, c.placed);
    if (*c.why != 0) {
        EXPECT_TRUE(log.contains(c.why));
    } else {
        EXPECT_FALSE(log.contains("re-anchored"));
    }
}

INSTANTIATE_TEST_SUITE_P(Lags, FetcherLagTest, ::testing::ValuesIn(kFetcherLags),
                         [](const auto& info) { return std::string(info.param.name); });

// Two Periods, "0" to 20 s and "1" from 20 s; the fetcher plays "1". A
// refresh drops "0": "1" is now the first of the list, and the period fed
// last is found there by its id and start (left at 1, the boundary after
// "1" would not be one).
TEST_F(MpdListTest, ThePeriodFedLastIsFoundByItsIdAfterARefreshDropsOldOnes) {
    auto periodXml = [](const char* id, const char* start, const char* duration) {
        return std::string("<Period id=\"") + id + "\" start=\"" + start + "\"" + duration +
               "><AdaptationSet mimeType=\"video/mp4\"><Representation id=\"v\" bandwidth=\"1000\">"
               "<SegmentTemplate timescale=\"1000\" duration=\"1000\" media=\"" + id + "-$Number$.m4s\" "
               "initialization=\"init.m4s\"/></Representation></AdaptationSet></Period>";
    };
    auto parse = [](const std::string& periods) {
        const std::string text = "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
                                 "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\" type=\"dynamic\" "
                                 "minBufferTime=\"PT1S\" availabilityStartTime=\"2020-01-01T00:00:00Z\">" +
                                 periods + "</MPD>";
        sp<MpdParser> p = new MpdParser(text.data(), static_cast<int>(text.size()), "http://origin/live.mpd");
        EXPECT_TRUE(p->isComplete()) << text;
        return p;
    };
    sp<MpdParser> both = parse(periodXml("0", "PT0S", " duration=\"PT20S\"") + periodXml("1", "PT20S", ""));
    sp<MpdParser> last = parse(periodXml("1", "PT20S", ""));
    mFetcher->updateMPDlist(nullptr, both);
    Peer::setLiveStartPending(mFetcher, false);
    Peer::setPosition(mFetcher, 1, 0, 3);  // 23 s
    Peer::setMediaPeriod(mFetcher, 1);
    mFetcher->updateMPDlist(both, last);
    EXPECT_EQ(Peer::currentParser(mFetcher), last);
    EXPECT_EQ(Peer::periodIndex(mFetcher), 0);
    EXPECT_EQ(Peer::mediaPeriod(mFetcher), 0) << "remapped by its id";
    EXPECT_EQ(Peer::set(mFetcher).currentSegmentIndex, 3);
    EXPECT_EQ(nextUrl(), "1-4.m4s");
}

// Placed at 22 s (1 s segments, a window of 8 s, 25 s in): segments that
// never come are skipped, however many in a row (the writer may come back),
// the first of the run announced; one that failed because it has left the
// window re-anchors at the live edge instead.
TEST_F(MpdListTest, AFailedLiveSegmentIsSkippedOrReanchors) {
    MpdText a;
    a.count = 0;
    a.duration = 1.0;
    a.extra = "timeShiftBufferDepth=\"PT8S\"";
    mFetcher->updateMPDlist(nullptr, a.parser());
    mFetcher->updateMpd(25.0);
    ASSERT_TRUE(Peer::placeAtLiveEdge(mFetcher));
    ASSERT_EQ(Peer::set(mFetcher).currentSegmentIndex, 22);
    {
        dashtest::LogCapture log(ANDROID_LOG_INFO);
        for (int i = 0; i < 12; ++i) {
            EXPECT_TRUE(Peer::liveSegmentFailed(mFetcher, 404, "http://origin/seg-23.m4s")) << "failure " << i;
        }
        size_t announced = 0;
        for (const std::string& line : log.lines()) {
            announced += line.find("segment http://origin/seg-23.m4s: HTTP 404, skipped: the live origin") !=
                         std::string::npos;
        }
        EXPECT_EQ(announced, 1u) << "one announcement for the outage";
        EXPECT_TRUE(log.contains("(12 in a row)"));
        EXPECT_TRUE(Peer::liveStartPending(mFetcher));
    }
    Peer::setLiveStartPending(mFetcher, false);
    Peer::setPosition(mFetcher, 0, 0, 5);
    dashtest::LogCapture log(ANDROID_LOG_INFO);
    EXPECT_TRUE(Peer::liveSegmentFailed(mFetcher, 404, "http://origin/seg-6.m4s"));
    EXPECT_TRUE(log.contains("behind the time-shift window"));
    EXPECT_FALSE(log.contains("skipped: the live origin"));
    ASSERT_TRUE(Peer::placeAtLiveEdge(mFetcher));
    EXPECT_TRUE(log.contains("out of the time-shift window: re-anchored at the live edge"));
    EXPECT_EQ(Peer::set(mFetcher).currentSegmentIndex, 22);
}

}  // namespace
