// The live placement on MPDs alone, its clock stepped by the test: when a
// segment may be asked for (availabilityTimeOffset, availabilityTimeComplete),
// where playback starts (the service's latency target, the setting, the
// delay), when the position must be re-anchored (the time-shift window,
// Latency@max) and how a run of failed segments is counted.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dash/fetcher/LivePlacement.h"
#include "dash/timing/LiveTimeline.h"
#include "mpd/MpdParser.h"

using namespace android;

namespace {

// 2 s segments of a template, an open period from 0.
struct LiveMpd {
    std::string templateExtra;  // more attributes of the SegmentTemplate
    std::string service;        // a ServiceDescription element, or ""
    std::string mpdExtra = "timeShiftBufferDepth=\"PT8S\"";

    sp<MpdParser> parser() const {
        const std::string text =
                "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" profiles=\"urn:mpeg:dash:profile:isoff-live:2011\" "
                "type=\"dynamic\" minBufferTime=\"PT1S\" availabilityStartTime=\"2020-01-01T00:00:00Z\" " +
                mpdExtra + ">" + service +
                "<Period id=\"p0\" start=\"PT0S\"><AdaptationSet mimeType=\"video/mp4\">"
                "<Representation id=\"v\" bandwidth=\"1000\"><SegmentTemplate timescale=\"1000\" duration=\"2000\" "
                "media=\"seg-$Number$.m4s\" initialization=\"init.m4s\" " + templateExtra +
                "/></Representation></AdaptationSet></Period></MPD>";
        sp<MpdParser> p = new MpdParser(text.data(), static_cast<int>(text.size()), "http://origin/live.mpd");
        EXPECT_TRUE(p->isComplete()) << text;
        return p;
    }
};

// The clock is given at monotonic time 0; `at` µs later is "now".
constexpr int64_t kSyncUs = 1000000000;

class LivePlacementTest : public ::testing::Test {
protected:
    void use(const LiveMpd& mpd, double liveSecsAtSync) {
        mParser = mpd.parser();
        long long durationUs = 0;
        bool live = false;
        mParser->getMetaData(&mPeriods, &durationUs, &live);
        ASSERT_TRUE(live);
        ASSERT_FALSE(mPeriods.empty());
        mPlacement.setClock(liveSecsAtSync, mParser, kSyncUs);
    }
    const RepParams& rep() const { return mPeriods[0].adaptationMetas[0].repParams[0]; }
    std::vector<live::PeriodTiming> timings() const {
        live::PeriodTiming t;
        t.start = mPeriods[0].start;
        t.duration = mPeriods[0].duration;
        t.rep = &rep();
        return {t};
    }
    static int64_t at(double secsAfterSync) { return kSyncUs + static_cast<int64_t>(std::llround(secsAfterSync * 1e6)); }

    sp<MpdParser> mParser;
    std::vector<PeriodMeta> mPeriods;
    LivePlacement mPlacement;
};

TEST_F(LivePlacementTest, TheClockRunsOnTheMonotonicClock) {
    use(LiveMpd(), 25.0);
    EXPECT_TRUE(mPlacement.hasClock());
    EXPECT_TRUE(mPlacement.startPending()) << "a clock makes a placement due";
    EXPECT_DOUBLE_EQ(mPlacement.liveSecondsOf(mParser, at(1.5)), 26.5);
    EXPECT_DOUBLE_EQ(mPlacement.serverUtcNowSecs(at(0)), 1577836800.0 + 25.0);
}

struct PaceCase {
    const char* name;
    const char* templateExtra;
    double liveSecs;   // when segment 10 (20 s to 22 s) is looked at
    bool due;
    double waitSecs;   // when not due
    bool growing;
};

// Segment 10 ends at 22 s. Without an offset it is asked for 50 ms after
// its end; an offset moves that earlier by itself (INF: at any time); with
// availabilityTimeComplete="false" it is asked for while it grows.
const PaceCase kPaces[] = {
    {"NoOffsetBeforeTheEnd", "", 21.0, false, 1.05, false},
    {"NoOffsetAfterTheEnd", "", 22.06, true, 0, false},
    {"OffsetBeforeItsTime", "availabilityTimeOffset=\"1.5\"", 20.0, false, 0.55, false},
    {"OffsetComplete", "availabilityTimeOffset=\"1.5\"", 20.6, true, 0, false},
    {"OffsetGrowing", "availabilityTimeOffset=\"1.5\" availabilityTimeComplete=\"false\"", 20.6, true, 0, true},
    {"InfiniteOffset", "availabilityTimeOffset=\"INF\"", 3.0, true, 0, false},
};

class PaceTest : public LivePlacementTest, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(PaceTest, ASegmentIsAskedForAtItsAvailabilityLessTheOffset) {
    const PaceCase& c = GetParam();
    LiveMpd mpd;
    mpd.templateExtra = c.templateExtra;
    use(mpd, c.liveSecs);
    const LivePlacement::Pace pace = mPlacement.pace(mParser, 0, rep(), 10, at(0));
    EXPECT_EQ(pace.due, c.due);
    if (!c.due) {
        EXPECT_NEAR(pace.waitSecs, c.waitSecs, 1e-6);
        return;
    }
    EXPECT_EQ(pace.growing, c.growing);
    EXPECT_DOUBLE_EQ(pace.endSecs, 22.0);
    EXPECT_EQ(pace.completeUs, 22000000) << "the download layer's time stays the segment's end";
}

// A segment asked for by its offset before its end is early: the fetcher
// hands what it has to the player first, and a 404 is retried only until
// half a second after the announced availability (here 20.04 s), for the
// origin may not keep its offset. After its end it is not early, nor is
// any segment without an offset.
TEST_F(LivePlacementTest, ASegmentAskedForBeforeItsEndIsEarly) {
    LiveMpd mpd;
    mpd.templateExtra = "availabilityTimeOffset=\"1.96\" availabilityTimeComplete=\"false\"";
    use(mpd, 20.1);
    LivePlacement::Pace pace = mPlacement.pace(mParser, 0, rep(), 10, at(0));
    ASSERT_TRUE(pace.due) << "segment 10 (20 s to 22 s) is available from 20.04 s";
    EXPECT_TRUE(pace.early);
    EXPECT_TRUE(pace.growing);
    EXPECT_EQ(pace.earlyUntilUs, 20600000) << "0.5 s after now, past the announced availability";
    EXPECT_EQ(pace.completeUs, 22000000);
    pace = mPlacement.pace(mParser, 0, rep(), 10, at(1.96));
    ASSERT_TRUE(pace.due);
    EXPECT_FALSE(pace.early) << "at 22.06 s segment 10 is complete";
    EXPECT_EQ(pace.earlyUntilUs, 0);
    use(LiveMpd(), 22.06);
    pace = mPlacement.pace(mParser, 0, rep(), 10, at(0));
    ASSERT_TRUE(pace.due);
    EXPECT_FALSE(pace.early);
    // Never past the segment's end.
    mpd.templateExtra = "availabilityTimeOffset=\"0.2\"";
    use(mpd, 21.9);
    pace = mPlacement.pace(mParser, 0, rep(), 10, at(0));
    ASSERT_TRUE(pace.due);
    EXPECT_TRUE(pace.early);
    EXPECT_EQ(pace.earlyUntilUs, 22000000);
}

// An origin that refused an early request serves segments only at their
// ends (it announces an offset, growing or complete, but writes each
// segment whole): segments are then paced by their ends.
TEST_F(LivePlacementTest, ARefusedOffsetPacesByTheEnd) {
    for (const char* extra : {"availabilityTimeOffset=\"1.96\"",
                              "availabilityTimeOffset=\"1.96\" availabilityTimeComplete=\"false\""}) {
        SCOPED_TRACE(extra);
        LiveMpd mpd;
        mpd.templateExtra = extra;
        use(mpd, 20.1);
        mPlacement = LivePlacement();
        mPlacement.setClock(20.1, mParser, kSyncUs);
        EXPECT_FALSE(mPlacement.offsetIsRefused());
        mPlacement.offsetRefused();
        LivePlacement::Pace pace = mPlacement.pace(mParser, 0, rep(), 10, at(0));
        EXPECT_FALSE(pace.due);
        EXPECT_NEAR(pace.waitSecs, 1.95, 1e-6) << "at 22.05 s, as without an offset";
        pace = mPlacement.pace(mParser, 0, rep(), 10, at(1.96));
        EXPECT_TRUE(pace.due);
        EXPECT_FALSE(pace.early);
        EXPECT_FALSE(pace.growing);
    }
}

INSTANTIATE_TEST_SUITE_P(Offsets, PaceTest, ::testing::ValuesIn(kPaces),
                         [](const auto& info) { return std::string(info.param.name); });

struct StartCase {
    const char* name;
    const char* service;
    const char* mpdExtra;  // the window
    int64_t settingMs;
    double liveSecs;
    int64_t segment;  // the start
    bool byTarget;
};

// At 25.3 s (segments of 2 s): a target of 3 s takes the segment holding
// 22.3 s (11); the setting applies without a ServiceDescription's target
// (7 s: 18.3 s, segment 9); neither: three segments back, the earliest
// complete one from 19.3 s (10). A target whose segment starts further back
// than Latency@max takes the next one (3 s, max 3.5 s at 25.9 s: 22.9 s is
// in segment 11 starting 3.9 s back, so 12).
constexpr const char* kWindow = "timeShiftBufferDepth=\"PT8S\"";
const StartCase kStarts[] = {
    {"ServiceTarget", "<ServiceDescription id=\"0\"><Latency target=\"3000\"/></ServiceDescription>", kWindow, 7000,
     25.3, 11, true},
    {"Setting", "", kWindow, 7000, 25.3, 9, true},
    {"ServiceWithoutTargetThenSetting", "<ServiceDescription id=\"0\"><Latency min=\"1000\"/></ServiceDescription>",
     kWindow, 7000, 25.3, 9, true},
    {"Neither", "", kWindow, 0, 25.3, 10, false},
    {"TargetWithinTheMax",
     "<ServiceDescription id=\"0\"><Latency target=\"3000\" max=\"3500\"/></ServiceDescription>", kWindow, 0,
     25.9, 12, true},
    // A window of 3 s: the delay of 6 s and the setting's 7 s are cut to
    // it (22.3 s: segment 11, inside the window; the delay's earliest
    // complete one from 22.3 s is 12, complete at 26 s: not yet, so the
    // latest complete, 11).
    {"DelayLongerThanTheWindow", "", "timeShiftBufferDepth=\"PT3S\"", 0, 25.3, 11, false},
    {"SettingLongerThanTheWindow", "", "timeShiftBufferDepth=\"PT3S\"", 7000, 25.3, 11, true},
};

class StartTest : public LivePlacementTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartTest, StartsAtTheLatencyTarget) {
    const StartCase& c = GetParam();
    LiveMpd mpd;
    mpd.service = c.service;
    mpd.mpdExtra = c.mpdExtra;
    use(mpd, c.liveSecs);
    const LivePlacement::Start start = mPlacement.chooseStart(mParser, timings(), false, 0, c.settingMs, at(0));
    ASSERT_EQ(start.kind, LivePlacement::Start::kPlace);
    EXPECT_EQ(start.choice.segment, c.segment);
    EXPECT_EQ(start.byTarget, c.byTarget);
    EXPECT_TRUE(mPlacement.startRecorded());
    EXPECT_NEAR(static_cast<double>(mPlacement.startUs()), kSyncUs - c.liveSecs * 1e6, 1) << "seek times' origin";
}

INSTANTIATE_TEST_SUITE_P(Targets, StartTest, ::testing::ValuesIn(kStarts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LivePlacementTest, APlacementWaitsForTheStartAndOnlyMovesForward) {
    use(LiveMpd(), -1.25);
    LivePlacement::Start start = mPlacement.chooseStart(mParser, timings(), false, 0, 0, at(0));
    EXPECT_EQ(start.kind, LivePlacement::Start::kWait);
    EXPECT_DOUBLE_EQ(start.waitSecs, 1.25);
    EXPECT_FALSE(mPlacement.startRecorded());
    // 30 s in, the stored position at 26 s is past the delay's choice.
    start = mPlacement.chooseStart(mParser, timings(), true, 26.0, 0, at(31.25));
    EXPECT_EQ(start.kind, LivePlacement::Start::kStay);
    start = mPlacement.chooseStart(mParser, timings(), true, 10.0, 0, at(31.25));
    EXPECT_EQ(start.kind, LivePlacement::Start::kPlace);
    EXPECT_GT(start.choice.startSecs, 10.0);
}

struct LagCase {
    const char* name;
    const char* service;
    double nextStart;  // the next segment's start (2 s long), live time 30 s
    LivePlacement::Lag lag;
};

// A window of 8 s: a segment is available until 8 s after its end. Latency@max
// counts from the next segment's start.
const LagCase kLags[] = {
    {"Inside", "", 22.0, LivePlacement::Lag::kInside},
    {"AtTheWindowsEdge", "", 20.0, LivePlacement::Lag::kInside},
    {"OutOfTheWindow", "", 19.0, LivePlacement::Lag::kOutOfWindow},
    {"PastTheMax", "<ServiceDescription id=\"0\"><Latency target=\"2000\" max=\"5000\"/></ServiceDescription>",
     24.0, LivePlacement::Lag::kPastMax},
    {"WithinTheMax", "<ServiceDescription id=\"0\"><Latency target=\"2000\" max=\"5000\"/></ServiceDescription>",
     25.0, LivePlacement::Lag::kInside},
};

class LagTest : public LivePlacementTest, public ::testing::WithParamInterface<LagCase> {};

TEST_P(LagTest, FallingBehindIsSeen) {
    const LagCase& c = GetParam();
    LiveMpd mpd;
    mpd.service = c.service;
    use(mpd, 30.0);
    double behind = 0;
    EXPECT_EQ(mPlacement.lagOf(mParser, c.nextStart, 2.0, at(0), &behind), c.lag);
    EXPECT_DOUBLE_EQ(behind, 30.0 - c.nextStart);
}

// A seek back is where the player asked to be: Latency@max no longer
// pulls it to the edge, the time-shift window still does; the next
// placement at the edge holds the maximum again.
TEST_F(LivePlacementTest, ASeekSuspendsTheMaximumLatencyUntilTheNextPlacement) {
    LiveMpd mpd;
    mpd.service = "<ServiceDescription id=\"0\"><Latency target=\"2000\" max=\"5000\"/></ServiceDescription>";
    use(mpd, 30.0);
    double behind = 0;
    mPlacement.seekApplied();
    EXPECT_FALSE(mPlacement.startPending());
    EXPECT_EQ(mPlacement.lagOf(mParser, 24.0, 2.0, at(0), &behind), LivePlacement::Lag::kInside);
    EXPECT_EQ(mPlacement.lagOf(mParser, 19.0, 2.0, at(0), &behind), LivePlacement::Lag::kOutOfWindow);
    mPlacement.chooseStart(mParser, timings(), false, 0, 0, at(0));
    EXPECT_EQ(mPlacement.lagOf(mParser, 24.0, 2.0, at(0), &behind), LivePlacement::Lag::kPastMax);
}

INSTANTIATE_TEST_SUITE_P(Lags, LagTest, ::testing::ValuesIn(kLags),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LivePlacementTest, WithoutAWindowNothingLeavesIt) {
    LiveMpd mpd;
    mpd.mpdExtra = "";
    use(mpd, 3600.0);
    double behind = 0;
    EXPECT_EQ(mPlacement.lagOf(mParser, 10.0, 2.0, at(0), &behind), LivePlacement::Lag::kInside);
}

TEST_F(LivePlacementTest, AnOutageIsAnnouncedOnceAndAReanchorOnce) {
    EXPECT_TRUE(mPlacement.segmentFailed()) << "the first of a run";
    EXPECT_FALSE(mPlacement.segmentFailed());
    EXPECT_EQ(mPlacement.failuresInARow(), 2);
    mPlacement.segmentDelivered();
    EXPECT_TRUE(mPlacement.segmentFailed()) << "a new outage";

    mPlacement.requestReanchor("behind");
    EXPECT_TRUE(mPlacement.startPending());
    EXPECT_TRUE(mPlacement.reanchorRequested());
    EXPECT_EQ(mPlacement.takeReanchor(), "behind");
    EXPECT_EQ(mPlacement.takeReanchor(), "");
}

}  // namespace
