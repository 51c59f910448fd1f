// The arithmetic of the live timeline, case by case: the refresh grid,
// segment times of templates and of sliding timelines, and the segment a
// live presentation starts with.
#include <gtest/gtest.h>

#include <cmath>

#include "dash/timing/LiveTimeline.h"

using namespace android;
using namespace android::live;

namespace {

RepParams templated(double segmentSecs) {
    RepParams rep;
    rep.segmentDuration = segmentSecs;
    return rep;
}

// A timeline of `count` segments of `d` seconds, the first at `first`.
RepParams timeline(double first, double d, int count) {
    RepParams rep;
    rep.segmentDuration = d;
    for (int i = 0; i < count; ++i) rep.segParams.push_back({first + i * d, d});
    rep.segmentCount = count;
    return rep;
}

struct GridCase {
    const char* name;
    double liveSecs;
    double periodUs;
    int64_t delayUs;  // expected
};

// The next refresh lands on availabilityStart + k * period, whatever the
// phase of "now"; exact to the microsecond.
const GridCase kGrid[] = {
    {"TenSecondsPeriodTwentyFiveIn", 25.0, 10e6, 5000000},
    {"MidPeriod", 3.5, 2e6, 500000},
    {"FractionalLiveTime", 7.25, 1e6, 750000},
    {"BelowOneSecond", 10.2, 500000, 300000},
    {"ZeroPeriodIsFloored", 10.2, 0, 300000},
    {"BeforeTheAvailabilityStart", -3.2, 2e6, 1200000},
    {"OnAGridPointTheNextOne", 4.0, 2e6, 2000000},
    {"JustPastAGridPoint", 4.0000004, 2e6, 1999999},
    {"WithinAMillisecondOfAGridPointTakesTheNext", 3.9995, 2e6, 2000500},
};

class RefreshGridTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(RefreshGridTest, DelayToTheNextGridPoint) {
    const GridCase& c = GetParam();
    EXPECT_NEAR(refreshDelayUs(c.liveSecs, c.periodUs), c.delayUs, 1);
}

INSTANTIATE_TEST_SUITE_P(Grid, RefreshGridTest, ::testing::ValuesIn(kGrid),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RefreshGridTest, NoMinimumUpdatePeriodMeansNoRefresh) {
    EXPECT_EQ(refreshDelayUs(25.0, -1), -1);
    EXPECT_EQ(refreshDelayUs(NAN, 2e6), -1);
}

TEST(SegmentTimesTest, TemplateByDuration) {
    RepParams rep = templated(2.0);
    EXPECT_EQ(segmentAtSecs(rep, 25.0), 12);
    EXPECT_EQ(segmentAtSecs(rep, 24.0), 12);  // a start belongs to its segment
    EXPECT_EQ(segmentAtSecs(rep, 23.9999), 12) << "within the time tolerance";
    EXPECT_EQ(segmentAtSecs(rep, -5.0), 0);
    EXPECT_DOUBLE_EQ(segmentStartSecs(rep, 12), 24.0);
    // 1.92 s segments do not drift: segment 1000 starts at 1920 s exactly.
    EXPECT_DOUBLE_EQ(segmentStartSecs(templated(1.92), 1000), 1920.0);
    EXPECT_EQ(segmentAtSecs(templated(1.92), 1920.5), 1000);
}

TEST(SegmentTimesTest, SlidingTimelineFarFromZero) {
    RepParams rep = timeline(7200.0, 2.0, 5);  // 7200 .. 7210
    EXPECT_EQ(segmentAtSecs(rep, 7205.0), 2);
    EXPECT_EQ(segmentAtSecs(rep, 0.0), 0);
    // Beyond the table the last duration goes on, as makeURL counts.
    EXPECT_EQ(segmentAtSecs(rep, 7215.0), 7);
    EXPECT_DOUBLE_EQ(segmentStartSecs(rep, 7), 7214.0);
    EXPECT_DOUBLE_EQ(segmentDurationSecs(rep, 7), 2.0);
}

struct EdgeCase {
    const char* name;
    std::vector<PeriodTiming> periods;  // reps filled in by the test
    std::vector<RepParams> reps;
    double liveSecs;
    double delaySecs;
    size_t period;
    int64_t segment;
    double startSecs;
    bool available;
};

std::vector<EdgeCase> edgeCases() {
    return {
        // Target 19: the segment starting at 20 is complete at 25.
        {"TemplateWithinTheDelay", {{0, 0, nullptr}}, {templated(2.0)}, 25.0, 6.0, 0, 10, 20.0, true},
        // A delay shorter than a segment: the newest complete segment.
        {"DelayShorterThanASegment", {{0, 0, nullptr}}, {templated(2.0)}, 25.3, 1.0, 0, 11, 22.0, true},
        // The table of a sliding window starts far from 0: placed by its
        // own start times, 3 s behind (summing the durations from the first
        // entry would count from 0 and miss the window by an hour).
        {"SlidingTimeline", {{0, 0, nullptr}}, {timeline(3592.0, 1.0, 8)}, 3600.3, 3.0, 0, 6, 3598.0, true},
        // The MPD lags: the last announced segment, not one beyond.
        {"StaleTable", {{0, 0, nullptr}}, {timeline(3588.0, 1.0, 8)}, 3600.3, 3.0, 0, 7, 3595.0, true},
        // Two periods: the second holds the target.
        {"SecondPeriod", {{0, 30, nullptr}, {30, 0, nullptr}}, {templated(2.0), templated(2.0)}, 45.0, 6.0, 1, 5,
         40.0, true},
        // The target in the first period, near its end.
        {"FirstPeriodBeforeTheBoundary", {{0, 3600, nullptr}, {3600, 0, nullptr}}, {templated(1.0), templated(1.0)},
         3600.5, 3.0, 0, 3598, 3598.0, true},
        // Nothing is complete yet: the segment in progress, to wait for.
        {"NothingCompleteYet", {{0, 0, nullptr}}, {templated(2.0)}, 0.5, 6.0, 0, 0, 0.0, false},
        // A period this stream has no set in is passed over.
        {"PeriodWithoutTheSet", {{0, 10, nullptr}, {10, 0, nullptr}}, {RepParams(), templated(1.0)}, 20.0, 2.0, 1,
         8, 18.0, true},
    };
}

class LiveEdgeTest : public ::testing::TestWithParam<size_t> {};

TEST_P(LiveEdgeTest, StartsNoFurtherBehindThanTheDelay) {
    EdgeCase c = edgeCases()[GetParam()];
    for (size_t p = 0; p < c.periods.size(); ++p) {
        const bool none = c.reps[p].segParams.empty() && c.reps[p].segmentDuration == 0;
        c.periods[p].rep = none ? nullptr : &c.reps[p];
    }
    // Bounded periods count their segments as the MPD parser does.
    for (size_t p = 0; p < c.periods.size(); ++p) {
        if (c.periods[p].duration > 0 && c.reps[p].segParams.empty() && c.reps[p].segmentDuration > 0) {
            c.reps[p].segmentCount = static_cast<int32_t>(std::ceil(c.periods[p].duration / c.reps[p].segmentDuration));
        }
    }
    SegmentChoice choice;
    ASSERT_TRUE(chooseLiveEdge(c.periods, c.liveSecs, c.delaySecs, &choice)) << c.name;
    EXPECT_EQ(choice.period, c.period) << c.name;
    EXPECT_EQ(choice.segment, c.segment) << c.name;
    EXPECT_DOUBLE_EQ(choice.startSecs, c.startSecs) << c.name;
    EXPECT_EQ(choice.available, c.available) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Edge, LiveEdgeTest, ::testing::Range<size_t>(0, edgeCases().size()),
                         [](const auto& info) { return std::string(edgeCases()[info.param].name); });

TEST(LiveEdgeTest, NoSegmentAtAll) {
    SegmentChoice choice;
    EXPECT_FALSE(chooseLiveEdge({}, 10.0, 3.0, &choice));
    EXPECT_FALSE(chooseLiveEdge({{0, 0, nullptr}}, 10.0, 3.0, &choice));
}

// A position carried from one MPD to the next: the segment that starts
// where the last one ended, in the new MPD's own numbering.
TEST(SegmentAtTimeTest, FindsTheSameSegmentInTheNextTable) {
    RepParams older = timeline(3592.0, 1.0, 8), newer = timeline(3594.0, 1.0, 8);
    SegmentChoice choice;
    ASSERT_TRUE(segmentAtTime({{0, 0, &older}}, 3598.0, &choice));
    EXPECT_EQ(choice.segment, 6);
    ASSERT_TRUE(segmentAtTime({{0, 0, &newer}}, 3598.0, &choice));
    EXPECT_EQ(choice.segment, 4);
    EXPECT_DOUBLE_EQ(choice.startSecs, 3598.0);
    // A frame off either way (a duration the next MPD corrected): the
    // segment starting nearest, not the one holding the time.
    for (double at : {3597.98, 3598.02}) {
        ASSERT_TRUE(segmentStartingNear({{0, 0, &newer}}, at, &choice));
        EXPECT_EQ(choice.segment, 4) << at;
    }
}

TEST(PresentationDelayTest, SuggestedDelayElseThreeSegmentsAndTheMinimumBuffer) {
    struct Case {
        const char* attributes;
        double segmentSecs;
        double delay;
    } cases[] = {
        {"suggestedPresentationDelay=\"PT2S\" minBufferTime=\"PT4S\"", 2.0, 2.0},
        {"minBufferTime=\"PT4S\"", 2.0, 6.0},
        {"minBufferTime=\"PT10S\"", 2.0, 10.0},
        {"minBufferTime=\"PT1S\"", 0.5, 1.5},
    };
    for (const Case& c : cases) {
        std::string mpd = std::string("<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" profiles=\"urn:mpeg:dash:profile:isoff-live:2011\" type=\"dynamic\" ") +
                          "availabilityStartTime=\"2020-01-01T00:00:00Z\" " + c.attributes +
                          "><Period id=\"0\" start=\"PT0S\"><AdaptationSet mimeType=\"video/mp4\">"
                          "<Representation id=\"v\" bandwidth=\"1\"><SegmentTemplate media=\"$Number$.m4s\" "
                          "duration=\"2\"/></Representation></AdaptationSet></Period></MPD>";
        sp<MpdParser> parser = new MpdParser(mpd.data(), static_cast<int>(mpd.size()));
        ASSERT_TRUE(parser->isComplete()) << c.attributes;
        EXPECT_DOUBLE_EQ(presentationDelaySecs(parser, templated(c.segmentSecs)), c.delay) << c.attributes;
    }
}

TEST(AvailabilityStartTest, ExactWithItsFraction) {
    std::string mpd = "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" profiles=\"urn:mpeg:dash:profile:isoff-live:2011\" type=\"dynamic\" minBufferTime=\"PT1S\" "
                      "availabilityStartTime=\"2026-12-22T20:12:25.777Z\"><Period id=\"0\" start=\"PT0S\">"
                      "<AdaptationSet mimeType=\"video/mp4\"><Representation id=\"v\" bandwidth=\"1\">"
                      "<SegmentTemplate media=\"$Number$.m4s\" duration=\"2\"/></Representation>"
                      "</AdaptationSet></Period></MPD>";
    sp<MpdParser> parser = new MpdParser(mpd.data(), static_cast<int>(mpd.size()));
    double utc = 0;
    ASSERT_TRUE(availabilityStartUtc(parser, &utc));
    EXPECT_NEAR(utc, 1797970345.777, 1e-6);
}

}  // namespace
