// The parts of a download step that decide where it goes, apart from the
// fetcher: the live seek's window and MPD, the segment a track switch goes
// on with, the segment of a single file that continues another
// representation, the representation after a failure, and the request a
// transfer is made with.
#include <gtest/gtest.h>

#include "dash/fetcher/IndexLoads.h"
#include "dash/fetcher/MpdList.h"
#include "dash/fetcher/RepresentationChoice.h"
#include "dash/fetcher/SeekPlacement.h"
#include "dash/fetcher/TrackSwitch.h"
#include "dash/fetcher/TransferStep.h"

using namespace android;

namespace {

// Each start is the sum of the durations before it, so {2, 3, 2} gives segments at 0, 2 and 5 s
// and a table that ends at 7 s. Segments of unequal length show whether an index comes from the
// table's starts or from a division.
RepParams tableOf(const std::vector<double>& durations) {
    RepParams rep;
    rep.timescale = 1000;
    double start = 0;
    for (double d : durations) {
        rep.segParams.push_back(SegParams{start, d});
        start += d;
    }
    rep.segmentCount = static_cast<int32_t>(durations.size());
    return rep;
}

// No segment table is filled in, so an index can only come from the duration and the count: 2 s
// and 5 segments cover 0 to 10 s. A duration of 0 is allowed and stands for a template that states
// none.
RepParams templateOf(double secs, int32_t count) {
    RepParams rep;
    rep.timescale = 1000;
    rep.segmentDuration = secs;
    rep.segmentCount = count;
    return rep;
}

TEST(SeekPlacementTest, ALiveTargetStaysInTheWindow) {
    // The window runs from the edge less the depth up to the edge, and never starts below 0: edge
    // 100 and depth 60 give [40, 100], so 10 becomes 40 and 120 becomes 100. Edge 30 with the same
    // depth would start at -30 and starts at 0 instead. An edge of -1 means none is known, and
    // then 500 passes unchanged.
    const struct {
        const char* name;
        double target, edge;
        bool hasDepth;
        int depth;
        double expected;
    } cases[] = {
            {"inside", 50, 100, true, 60, 50},
            {"before the window", 10, 100, true, 60, 40},
            {"past the edge", 120, 100, true, 60, 100},
            {"no depth: the whole presentation", 0, 100, false, 0, 0},
            {"a depth longer than the presentation", 0, 30, true, 60, 0},
            {"no edge yet: unbounded", 500, -1, true, 60, 500},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(SeekPlacement::intoWindow(c.target, c.edge, c.hasDepth, c.depth), c.expected) << c.name;
    }
}

TEST(SeekPlacementTest, ALiveTargetPlaysInTheNewestMpdThatStartsBeforeIt) {
    MpdList list;
    for (int64_t offset : {0, 10, 30}) {
        MPDInformation entry;
        entry.startOffsetSecs = offset;
        list.entries().push_back(entry);
    }
    // With entries at 0, 10 and 30, a target of 29.5 has two that start at or before it; the later
    // one, 10, is taken and leaves 19.5 s within it. A target of -2 precedes them all: it falls to
    // the first entry, at 0 and not at -2.
    const struct {
        double target;
        int64_t offset;  // of the MPD chosen
        double within;
    } cases[] = {{5, 0, 5}, {10, 10, 0}, {29.5, 10, 19.5}, {45, 30, 15}, {-2, 0, 0}};
    for (const auto& c : cases) {
        // No case expects -1, so an output that was left unwritten fails the comparison.
        double within = -1;
        const auto chosen = SeekPlacement::mpdFor(&list, c.target, &within);
        EXPECT_EQ(chosen->startOffsetSecs, c.offset) << c.target;
        EXPECT_DOUBLE_EQ(within, c.within) << c.target;
    }
}

TEST(SeekPlacementTest, ThePlacementIsMadeOnce) {
    // Two stages, each used up by its reader: request() is consumed by take(), placeAt() by
    // takeSegment(). A value that survived its reader would move the position again on a later
    // step.
    SeekPlacement seek;
    seek.request(-5);
    EXPECT_TRUE(seek.pending());
    EXPECT_EQ(seek.take(), 0) << "a negative target counts as 0";
    EXPECT_FALSE(seek.pending());
    const RepParams rep = templateOf(2, 10);
    EXPECT_EQ(seek.takeSegment(rep, false), -1) << "nothing to place";
    // 5.5 s in segments of 2 s lies in the one from 4 to 6 s, index 2.
    seek.placeAt(5.5);
    EXPECT_EQ(seek.takeSegment(rep, false), 2);
    EXPECT_EQ(seek.takeSegment(rep, false), -1);
    seek.placeAt(3);
    seek.request(10);
    EXPECT_FALSE(seek.placing()) << "a new request supersedes the placement";
}

// A switch goes on with the first segment of the new set that starts where
// the old one stopped; at a seek, with the segment that holds the target.
TEST(TrackSwitchTest, TheSegmentTheNewSetGoesOnWith) {
    // Without a seek the answer is the next start, so at 3 s in segments of 2 s it is index 2 (4
    // s); index 1 would bring back media from 2 s on. At 4.0005 s a strict comparison would pass
    // over the segment at 4 s, hence the tolerance. A static set that has run out gives its
    // segment count, one past the last index; a live template goes beyond its count, 7 s leading
    // to the segment at 8 s, index 4 of a counted 3.
    const struct {
        const char* name;
        RepParams rep;
        double at;
        bool atSeek, live;
        int32_t index;
    } cases[] = {
            {"on a boundary", tableOf({2, 2, 2}), 4, false, false, 2},
            {"a millisecond off counts as on it", tableOf({2, 2, 2}), 4.0005, false, false, 2},
            {"inside a segment: the next one", tableOf({2, 2, 2}), 3, false, false, 2},
            {"inside at a seek: the one that holds it", tableOf({2, 2, 2}), 3, true, false, 1},
            {"a template", templateOf(4, 10), 6, false, false, 2},
            {"past the end of a static set", tableOf({2, 2}), 3.5, false, false, 2},
            {"live goes on past the table", templateOf(2, 3), 7, false, true, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrackSwitch::segmentAt(c.rep, c.at, c.atSeek, c.live), c.index) << c.name;
    }
    TrackSwitch change;
    const RepParams rep = tableOf({2, 2, 2});
    EXPECT_EQ(change.takeSegment(rep, false), -1);
    // Placed with false, 3 s leads to the next start, index 2, and not to index 1, which holds it.
    change.placeAt(3, false);
    EXPECT_EQ(change.takeSegment(rep, false), 2);
    EXPECT_EQ(change.takeSegment(rep, false), -1) << "placed once";
}

// A single file's segments do not share the boundaries of another
// representation: the one that holds the time reached goes on.
TEST(IndexLoadsTest, TheSegmentThatHoldsATime) {
    // The table {2, 3, 2} starts its segments at 0, 2 and 5 s. 4.9995 s counts as 5 s, since times
    // converted between timescales can fall just short of a start, and index 1 would then be
    // fetched for half a millisecond. Past the end the result is the segment count: 40 s in a
    // template of five 2 s segments gives 5, not 20. A duration of 0 must give 0 without a
    // division.
    const struct {
        const char* name;
        RepParams rep;
        double t;
        int32_t index;
    } cases[] = {
            {"on a start", tableOf({2, 3, 2}), 5, 2},
            {"just before a start (other timescale)", tableOf({2, 3, 2}), 4.9995, 2},
            {"inside", tableOf({2, 3, 2}), 3, 1},
            {"past the end", tableOf({2, 3, 2}), 7, 3},
            {"a template", templateOf(2, 5), 4.5, 2},
            {"a template past its end", templateOf(2, 5), 40, 5},
            {"a template without a duration", templateOf(0, 5), 3, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(IndexLoads::segmentHolding(c.rep, c.t), c.index) << c.name;
    EXPECT_DOUBLE_EQ(IndexLoads::boundaryOf(tableOf({2, 3}), 1), 2);
    // One past the last segment there is no start to report; the boundary is infinite, not the
    // table's end at 5 s.
    EXPECT_TRUE(std::isinf(IndexLoads::boundaryOf(tableOf({2, 3}), 2)));
}

TEST(RepresentationChoiceTest, FailedInitializationsAndTheCap) {
    // One object carries its state through the whole test, so the order of the calls matters: each
    // expectation rests on the caps and failures recorded above it.
    RepresentationChoice choice;
    EXPECT_EQ(choice.entryFor(7, 4, 0), 0) << "out of range: the first";
    EXPECT_EQ(choice.entryFor(-1, 4, 0), 0);
    choice.capBelow(2);
    EXPECT_EQ(choice.entryFor(3, 4, 0), 1) << "below the one that was too slow";
    EXPECT_EQ(choice.entryFor(3, 4, 0), 3) << "the cap holds for one choice";
    // The arguments are the period, the entry that failed and the number of entries; the result
    // tells whether an entry is left to try.
    EXPECT_TRUE(choice.initFailed(0, 2, 4));
    EXPECT_EQ(choice.entryFor(2, 4, 0), 1) << "the nearest below first";
    EXPECT_TRUE(choice.initFailed(0, 1, 4));
    EXPECT_TRUE(choice.initFailed(0, 0, 4));
    EXPECT_EQ(choice.entryFor(2, 4, 0), 3) << "then above";
    EXPECT_TRUE(choice.initFailed(0, 0, 4)) << "the same entry twice is one failure";
    EXPECT_FALSE(choice.initFailed(0, 3, 4)) << "every entry failed";
    // Entry 2 failed in period 0 only, so asking for it in period 1 returns it unchanged.
    EXPECT_EQ(choice.entryFor(2, 4, 1), 2) << "another period starts afresh";
}

// The request a step is made with: the deadlines of a media segment come
// from the queued media and the segment's own duration, a live one is
// asked for every 200 ms until its window ends.
TEST(TransferStepTest, TheRequestAndItsDeadlines) {
    const RepParams table = tableOf({4, 4});
    const RepParams tmpl = templateOf(0.5, 10);
    // The finish time is the largest of the queued media, the segment's duration and 1 s; the
    // deadline adds the duration again, at least 1 s. With 10 s queued and a 4 s segment that is
    // 10 s and 14 s; with 0.5 s segments and nothing queued, 1 s and 2 s. A live window of 5 s
    // holds 25 intervals of 200 ms, which with the first request makes 26 attempts. Zeros mean
    // that the step sets nothing.
    const struct {
        const char* name;
        const RepParams* rep;
        int32_t segmentIndex;  // -1: initialization
        bool piece;
        int64_t bufferedUs, windowEndUs;
        int64_t finishByUs, deadlineUs;  // after now
        int32_t attempts;
    } cases[] = {
            {"its own duration when little is queued", &table, 1, false, 1000000, 0, 4000000, 8000000, 0},
            {"what is queued when more", &table, 0, false, 10000000, 0, 10000000, 14000000, 0},
            {"at least a second", &tmpl, 3, false, 0, 0, 1000000, 2000000, 0},
            {"live: asked for until the window ends", &table, 0, false, 0, 5000000, 4000000, 8000000, 26},
            {"a piece keeps the rule's", &table, 0, true, 0, 0, 0, 0, 0},
            {"an initialization keeps the rule's", &table, -1, false, 0, 0, 0, 0, 0},
    };
    // Far from 0, because the request's times are absolute and 0 in them means none.
    const int64_t nowUs = 1000000000;
    HTTPHeaders headers = {{"range", "bytes=0-"}, {"User-Agent", "player"}};
    for (const auto& c : cases) {
        InFlight entry;
        entry.url = "http://origin/seg.m4s";
        // The step holds a pointer, so the tables are declared outside the loop and outlive each
        // entry.
        entry.step.rep = c.rep;
        // Only entry.segmentIndex uses -1 for an initialization; the step's own index stays a
        // valid one.
        entry.step.currentSegmentIndex = std::max(c.segmentIndex, 0);
        entry.segmentIndex = c.segmentIndex;
        entry.piece = c.piece;
        const TransferRequest request = TransferStep::requestFor(entry, AString("100-"), headers, c.bufferedUs, nowUs,
                                                                 c.windowEndUs > 0 ? nowUs + c.windowEndUs : 0);
        EXPECT_EQ(request.range, "100-") << c.name;
        EXPECT_EQ(request.headers.count("range"), 0u) << c.name << ": the step's range, not the session's";
        EXPECT_EQ(request.headers.count("User-Agent"), 1u) << c.name;
        EXPECT_TRUE(request.retryNotFound) << c.name;
        // The kind follows from the segment index alone: a piece is still media, although it gets
        // no deadlines here.
        EXPECT_EQ(request.kind, c.segmentIndex < 0 ? TransferKind::kInit : TransferKind::kMedia) << c.name;
        EXPECT_EQ(request.finishByUs, c.finishByUs > 0 ? nowUs + c.finishByUs : 0) << c.name;
        EXPECT_EQ(request.deadlineUs, c.deadlineUs > 0 ? nowUs + c.deadlineUs : 0) << c.name;
        EXPECT_EQ(request.attempts, c.attempts) << c.name;
    }
}

}  // namespace
