// Where a seek lands: the segment that contains the target, found from the
// segment table's own start times at the full precision of the target, and
// the period that holds it, however many periods there are.
#include <gtest/gtest.h>

#include <cmath>

#include "dash/fetcher/SeekIndex.h"

using namespace android;

namespace {

RepParams tableOf(const std::vector<double>& starts, double lastDuration = 2) {
    RepParams rep;
    for (size_t i = 0; i < starts.size(); ++i) {
        SegParams segment;
        segment.startTime = starts[i];
        segment.duration = i + 1 < starts.size() ? starts[i + 1] - starts[i] : lastDuration;
        rep.segParams.push_back(segment);
    }
    rep.segmentCount = static_cast<int32_t>(starts.size());
    rep.segmentDuration = 2;
    return rep;
}

// The written search moved left on an exact hit, never returned the last
// segment of its window and lost the target's fraction (9 s over segments
// at 0, 2, 4, 6, 8 started at 6 s).
TEST(SeekIndexTest, TheSegmentThatContainsTheTarget) {
    const RepParams rep = tableOf({0, 2, 4, 6, 8});
    const struct {
        double seekSecs;
        int32_t start, end;
        int32_t index;
    } cases[] = {
            {5, 0, 4, 2},           {4, 0, 4, 2},          {0, 0, 4, 0},       {9, 0, 4, 4},
            {8, 0, 4, 4},           {8.5, 0, 4, 4},        {7.999999, 0, 4, 3},  // a microsecond before
            {3.9999996, 0, 4, 2},   // a rounding of 4 s
            {1.999, 0, 4, 0},       {2.001, 0, 4, 1},      {-1, 0, 4, 0},      {100, 0, 4, 4},
            {5, 1, 4, 2},           {5, 0, 3, 2},          {5, 3, 3, 3},       {1, 3, 4, 3},  // before its window
            {5, 4, 2, -1},          {5, 0, 5, -1},         {5, -1, 3, -1},     // no such window
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.index, SeekIndex::getIndex(rep, c.seekSecs, c.start, c.end))
                << c.seekSecs << " in [" << c.start << ", " << c.end << "]";
    }
}

TEST(SeekIndexTest, StartTimesComeFromTheTableNotFromIndexTimesDuration) {
    // ffmpeg's first video segment of the template-time sample is 2.0214 s.
    const RepParams video = tableOf({0, 2.02140625, 4.02140625});
    const struct {
        double seekSecs;
        int32_t index;
    } cases[] = {{2.01, 0}, {2.0214, 0}, {2.02140625, 1}, {4.02, 1}, {4.03, 2}, {5.99, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.index, SeekIndex::segmentIndexAt(video, c.seekSecs, false)) << c.seekSecs;
    }
}

TEST(SeekIndexTest, SegmentsOfAFixedDuration) {
    RepParams rep;
    rep.segmentDuration = 2;
    rep.segmentCount = 4;  // 7 s: the last is partial
    RepParams fine;
    fine.segmentDuration = 0.2;
    fine.segmentCount = 100;
    const struct {
        const RepParams* rep;
        double seekSecs;
        bool live;
        int32_t index;
    } cases[] = {
            {&rep, 0, false, 0},    {&rep, 5.5, false, 2},  {&rep, 6, false, 3},  {&rep, 6.9, false, 3},
            {&rep, 100, false, 3},  // the last segment reachable
            {&rep, 100, true, 50},  // live: the segments go on
            {&rep, -3, false, 0},   {&fine, 0.6, false, 3},  // 0.6 / 0.2 is 2.9999999999999996
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.index, SeekIndex::segmentIndexAt(*c.rep, c.seekSecs, c.live))
                << c.seekSecs << (c.live ? " live" : "");
    }
    RepParams none;
    EXPECT_EQ(0, SeekIndex::segmentIndexAt(none, 5, false)) << "no duration";
}

std::vector<PeriodMeta> periodsOf(const std::vector<std::pair<double, double>>& startsAndDurations) {
    std::vector<PeriodMeta> periods;
    for (const auto& p : startsAndDurations) {
        PeriodMeta period;
        period.start = p.first;
        period.duration = p.second;
        periods.push_back(period);
    }
    return periods;
}

TEST(SeekIndexTest, ThePeriodThatHoldsTheTarget) {
    const std::vector<PeriodMeta> two = periodsOf({{0, 30}, {30, 30}});
    const struct {
        double target;
        double end;
        int32_t period;
        double into;
    } cases[] = {
            {40, 60, 1, 10}, {30, 60, 1, 0},   {29.5, 60, 0, 29.5}, {0, 60, 0, 0},
            {60, 60, -1, 0},  // the end
            {75, 60, -1, 0},  {75, 0, 1, 45},   // an unknown end bounds nothing
    };
    for (const auto& c : cases) {
        double into = -1;
        EXPECT_EQ(c.period, SeekIndex::periodAt(two, c.target, c.end, &into)) << c.target;
        if (c.period >= 0) {
            EXPECT_DOUBLE_EQ(c.into, into) << c.target;
        }
    }
    // More periods than an 8-bit counter holds.
    std::vector<std::pair<double, double>> many;
    for (int i = 0; i < 300; ++i) many.emplace_back(2.0 * i, 2.0);
    double into = -1;
    EXPECT_EQ(280, SeekIndex::periodAt(periodsOf(many), 561, 600, &into));
    EXPECT_DOUBLE_EQ(1, into);
    EXPECT_EQ(299, SeekIndex::periodAt(periodsOf(many), 599.5, 600, &into));
    EXPECT_EQ(-1, SeekIndex::periodAt({}, 1, 0, &into));
}

}  // namespace
