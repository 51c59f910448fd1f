// The fetcher's position and its walk across periods, apart from the
// fetcher: what a stored position means on the presentation timeline, and
// which period a stream goes on in.
#include <gtest/gtest.h>

#include "dash/extract/SegmentExtractor.h"
#include "dash/fetcher/FetchPosition.h"
#include "dash/fetcher/PeriodWalk.h"
#include "dash/fetcher/SeekPlacement.h"
#include "dash/fetcher/TrackSwitch.h"
#include "dash/fetcher/StreamOutput.h"

using namespace android;

namespace {

// A representation of `count` segments: a table of the given durations
// (seconds) when there are any, else a template of `templateSecs` each.
RepParams repOf(const std::vector<double>& table, double templateSecs = 0, int32_t count = 0) {
    // Every representation counts in a 90 kHz timescale and is marked as video; periodOf overrides
    // the type for its audio set.
    RepParams rep;
    rep.timescale = 90000;
    rep.streamType = MIME_VIDEO;
    // Each entry starts where the one before it ends, so the table has no holes: durations 2, 2.5
    // and 3 give starts 0, 2 and 4.5.
    double start = 0;
    for (double d : table) {
        rep.segParams.push_back(SegParams{start, d});
        start += d;
    }
    rep.segmentDuration = templateSecs;
    // With a table the count is its size and the count argument is ignored; a template has no
    // entries to count, so the caller must give it.
    rep.segmentCount = table.empty() ? count : static_cast<int32_t>(table.size());
    return rep;
}

// A duration of 0 makes an open period. Audio, when asked for, is listed before video, so the
// video set has index 1 with audio and 0 without. An empty videoReps adds no video set at all,
// which is how the tests build a gap.
PeriodMeta periodOf(double start, double duration, const std::vector<RepParams>& videoReps,
                    bool withAudio = false) {
    PeriodMeta period;
    period.start = start;
    period.duration = duration;
    if (withAudio) {
        AdaptationMeta audio;
        RepParams rep = repOf({}, 2, 5);
        rep.streamType = MIME_AUDIO;
        audio.contentType = "audio";
        audio.repParams.push_back(rep);
        audio.bandwidths.push_back(1000);
        period.adaptationMetas.push_back(audio);
    }
    if (!videoReps.empty()) {
        AdaptationMeta video;
        video.contentType = "video";
        video.repParams = videoReps;
        // One bandwidth for each representation, in the same order: 1000, 2000 and so on.
        for (size_t i = 0; i < videoReps.size(); ++i) video.bandwidths.push_back(1000 * (i + 1));
        period.adaptationMetas.push_back(video);
    }
    return period;
}

// The step keeps a pointer to rep, not a copy, so the representation must outlive the step.
// Callers pass a named local or one stored in the position's periods, not a temporary.
DownloadStep stepOn(const RepParams& rep, int32_t segment) {
    DownloadStep step;
    step.rep = &rep;
    step.currentSegmentIndex = segment;
    return step;
}

// Where a segment starts on the presentation timeline: the "resumeUs" of a
// skipped segment's marker is the start of the one after it, which for the
// last segment of a table is the table's end.
TEST(FetchPositionTest, SegmentPresentationTimes) {
    const struct {
        const char* name;
        RepParams rep;
        int32_t index;
        int64_t us;
    } cases[] = {
            {"in the table", repOf({2, 2.5, 3}), 1, 10000000 + 2000000},
            {"the end of the table", repOf({2, 2.5, 3}), 3, 10000000 + 7500000},
            {"a template", repOf({}, 4, 10), 3, 10000000 + 12000000},
            {"a template's first", repOf({}, 4, 10), 0, 10000000},
    };
    for (const auto& c : cases) {
        FetchPosition position(0);
        position.periods().push_back(periodOf(10, 0, {c.rep}));
        const AdaptationMeta& set = position.periods()[0].adaptationMetas[0];
        EXPECT_EQ(position.segmentPresentationUs(stepOn(set.repParams[0], c.index), c.index), c.us) << c.name;
    }
    FetchPosition none(0);
    // A named local, because the step built from it points at it during the call.
    const RepParams rep = repOf({2});
    EXPECT_EQ(none.segmentPresentationUs(stepOn(rep, 0), 0), -1) << "no period: unknown";
}

TEST(FetchPositionTest, TheNextSegmentOfTheStoredPosition) {
    FetchPosition position(0);
    position.periods().push_back(periodOf(0, 6, {repOf({2, 2, 2})}));
    position.periods().push_back(periodOf(6, 0, {repOf({}, 3, 100)}));
    double secs = -1;
    // The period is set before stored() is used, since stored() gives the set of the period the
    // position is in.
    position.setPeriod(1);
    position.stored().currentSegmentIndex = 4;
    ASSERT_TRUE(position.nextSegmentStartSecs(&secs));
    // Four template segments of 3 s come before index 4, which is 12 s into a period that starts
    // at 6 s: 18 s on the timeline. The in-period value below leaves the 6 s out.
    EXPECT_DOUBLE_EQ(secs, 6 + 12);
    EXPECT_DOUBLE_EQ(position.nextSegmentInPeriodSecs(), 12);
    EXPECT_TRUE(position.periodOpen());
    EXPECT_TRUE(position.atLastPeriod());
    position.setPeriod(0);
    position.stored().currentSegmentIndex = 3;  // played to the end
    EXPECT_DOUBLE_EQ(position.nextSegmentInPeriodSecs(), 6) << "past the table: its end";
    EXPECT_FALSE(position.periodOpen());
    // Two periods have the indices 0 and 1, so 2 is the first index out of range, and no start
    // time can be given.
    position.setPeriod(2);
    EXPECT_FALSE(position.inRange());
    EXPECT_FALSE(position.nextSegmentStartSecs(&secs));
    // Back to a period that exists, so that the set index alone puts the position out of range.
    position.setPeriod(0);
    position.setAdaptation(1);
    EXPECT_FALSE(position.inRange()) << "a set the period does not have";
}

TEST(FetchPositionTest, ChunkTimingCarriesThePeriodsOffsetAndEnd) {
    FetchPosition position(0);
    RepParams rep = repOf({2, 2});
    rep.presentationTimeOffset = 90000 * 3;  // media time 3 s is the period's start
    position.periods().push_back(periodOf(10, 4, {rep}));
    position.periods().push_back(periodOf(14, 0, {repOf({}, 2, 10)}));
    // Taken after both periods are in the list: a push_back may move the vector's elements and
    // leave an earlier pointer to the representation dangling.
    const DownloadStep step = stepOn(position.periods()[0].adaptationMetas[0].repParams[0], 1);
    const ChunkInfo info = position.chunkInfoFor(step, AString("100-199"));
    // The period's start less its media offset: 10 s - 270000 / 90000 s = 7 s. Segment 1 has media
    // time 3 + 2 = 5 s, and adding 7 s puts it at 12 s, which is 2 s into the period.
    EXPECT_EQ(info.timeOffsetUs, 7000000);
    EXPECT_EQ(info.periodEndUs, 14000000);
    // Counted from the period's start, not on the presentation timeline, where this segment starts
    // at 12 s.
    EXPECT_DOUBLE_EQ(info.segStartSecs, 2);
    // The first byte of the range "100-199".
    EXPECT_EQ(info.segmentOffset, 100);
    EXPECT_DOUBLE_EQ(position.presentationEndSecs(0), 0) << "the last period is open";
}

// Periods without the stream are gaps; the walk finds the next period that
// has it, whatever the order of its sets.
TEST(PeriodWalkTest, TheNextPeriodWithTheStream) {
    const struct {
        const char* name;
        std::vector<bool> hasVideo;  // per period
        int32_t from;
        int32_t period;  // -1: none
    } cases[] = {
            {"this one", {true, true}, 0, 0},
            {"the next", {true, true}, 1, 1},
            {"over a gap", {true, false, false, true}, 1, 3},
            {"none left", {true, false}, 1, -1},
            {"past the end", {true}, 1, -1},
            {"a negative index starts at the first", {true}, -3, 0},
    };
    for (const auto& c : cases) {
        FetchPosition position(1);  // video is the second set where audio is listed
        // Each period lists audio, so a gap still has a set in it; a walk that took whatever set
        // it found would stop there instead of going on.
        for (size_t i = 0; i < c.hasVideo.size(); ++i) {
            position.periods().push_back(periodOf(i * 10.0, 10, c.hasVideo[i] ? std::vector<RepParams>{repOf({}, 2, 5)}
                                                                               : std::vector<RepParams>{},
                                                  true));
        }
        PeriodWalk walk;
        // The identity comes from the first period's second set, so each case has video in period
        // 0, even where the search starts later.
        walk.chooseAgain(&position);  // the identity, from the first period
        ASSERT_NE(walk.identity(), nullptr) << c.name;
        const PeriodWalk::Target target = walk.find(position, c.from);
        EXPECT_EQ(target.period, c.period) << c.name;
        if (c.period >= 0) {
            EXPECT_EQ(target.adaptation, 1) << c.name;
        }
    }
}

TEST(PeriodWalkTest, EnteringRestartsTheSetAndEndsPastTheLast) {
    FetchPosition position(0);
    position.periods().push_back(periodOf(0, 10, {repOf({}, 2, 5)}));
    position.periods().push_back(periodOf(10, 10, {}, true));  // audio only: a gap
    position.periods().push_back(periodOf(20, 10, {repOf({}, 2, 5)}, true));
    StreamOutput output(2, [] { return false; }, nullptr, nullptr);
    PeriodWalk walk;
    walk.chooseAgain(&position);
    ASSERT_EQ(walk.enter(&position, &output, 0).kind, PeriodWalk::Entry::kEntered);
    EXPECT_EQ(walk.mediaPeriod(), 0);
    // Leaves period 0 in the middle of its media, so the values checked after the crossing can't
    // be those of the set left behind.
    position.stored().currentSegmentIndex = 4;
    position.stored().currentRepIndex = 0;
    EXPECT_FALSE(walk.mustCross(position, true)) << "the period fed last";
    // This moves the position but not the media period, which is still 0; the difference between
    // the two is what calls for a crossing.
    position.setPeriod(2);
    EXPECT_TRUE(walk.mustCross(position, true));
    EXPECT_FALSE(walk.mustCross(position, false)) << "nothing fed yet";
    // The search starts at the index given, not at the position's own period: 1 has audio only, so
    // the walk goes on to 2.
    ASSERT_EQ(walk.enter(&position, &output, 1).kind, PeriodWalk::Entry::kEntered);
    EXPECT_EQ(position.period(), 2) << "over the gap";
    EXPECT_EQ(position.adaptation(), 1) << "the stream's set there";
    EXPECT_EQ(position.stored().currentSegmentIndex, 0);
    EXPECT_EQ(position.stored().currentRepIndex, -1) << "its own initialization first";
    EXPECT_EQ(walk.mediaPeriod(), 2);
    // Three periods end at index 2. With nothing left to enter, the position stays at 3, out of
    // range, rather than on the last period.
    EXPECT_EQ(walk.enter(&position, &output, 3).kind, PeriodWalk::Entry::kEnded);
    EXPECT_EQ(position.period(), 3) << "past the last";
}

TEST(PeriodWalkTest, TimingsFollowTheStreamsSetInEachPeriod) {
    FetchPosition position(0);
    position.periods().push_back(periodOf(0, 10, {repOf({}, 2, 5)}));
    position.periods().push_back(periodOf(10, 0, {repOf({}, 4, 5)}, true));
    PeriodWalk walk;
    walk.chooseAgain(&position);
    const std::vector<live::PeriodTiming> timings = walk.timings(position);
    ASSERT_EQ(timings.size(), 2u);
    ASSERT_NE(timings[1].rep, nullptr);
    // The audio set listed first there has segments of 2 s, so 4 shows that the set was picked by
    // the stream's identity and not by its old index 0.
    EXPECT_DOUBLE_EQ(timings[1].rep->segmentDuration, 4) << "the video set, listed second there";
    live::SegmentChoice choice;
    choice.period = 1;
    choice.segment = 3;
    // The choice is given a period and a segment but no set; the walk finds the set, at index 1 in
    // this period.
    walk.placeAt(&position, choice);
    EXPECT_EQ(position.period(), 1);
    EXPECT_EQ(position.adaptation(), 1);
    EXPECT_EQ(position.stored().currentSegmentIndex, 3);
}

// A switch to the other language's set: before anything was fetched it
// replaces the first set; afterwards it waits for the step, which moves the
// position to the new set at the segment where the old one stopped.
TEST(TrackSwitchTest, ASwitchMovesThePositionToTheNewSet) {
    FetchPosition position(0);
    PeriodMeta period = periodOf(0, 0, {repOf({2, 2, 2, 2})});
    period.adaptationMetas[0].lang = "en";
    // A copy that differs in language alone. Both sets have the same four segments, so an index in
    // one means the same time in the other.
    AdaptationMeta french = period.adaptationMetas[0];
    french.lang = "fr";
    period.adaptationMetas.push_back(french);
    position.periods().push_back(period);
    PeriodWalk walk;
    walk.chooseAgain(&position);
    StreamOutput output(2, [] { return false; }, nullptr, nullptr);
    SeekPlacement seek;
    TrackSwitch change;

    change.select(&position, &walk, 0, 1, 7);
    EXPECT_FALSE(change.pending()) << "nothing fetched yet";
    EXPECT_EQ(position.adaptation(), 1);
    // Goes back to the English set, so that the later switch to set 1 is a real change.
    change.select(&position, &walk, 0, 0, 6);
    ASSERT_EQ(walk.enter(&position, &output, 0).kind, PeriodWalk::Entry::kEntered);
    EXPECT_EQ(position.adaptation(), 0);
    change.select(&position, &walk, 0, 5, 9);
    EXPECT_FALSE(change.pending()) << "no such set";

    // Stands for a stream that has its initialization and two segments, with segment 2 (at 4 s)
    // next. From here on a switch has to wait for apply().
    position.stored().currentRepIndex = 0;
    position.stored().currentSegmentIndex = 2;
    change.select(&position, &walk, 0, 1, 7);
    ASSERT_TRUE(change.pending());
    EXPECT_EQ(change.apply(&position, &walk, &output, &seek).kind, TrackSwitch::Applied::kSwitched);
    EXPECT_FALSE(change.pending());
    EXPECT_EQ(position.adaptation(), 1);
    EXPECT_EQ(position.stored().currentRepIndex, -1) << "its own initialization first";
    // The old set stopped before segment 2, at 4 s, and the new table has a segment starting
    // there, so nothing is repeated or skipped.
    EXPECT_EQ(change.takeSegment(position.stored().repParams[0], false), 2) << "where the old set stopped";
    // The identity follows the switch; otherwise the walk would look for the English set again in
    // the next period.
    EXPECT_EQ(walk.identity()->lang, "fr");

    // Choosing the set already in use must not restart it, so apply() reports that nothing was
    // switched.
    change.select(&position, &walk, 0, 1, 7);
    EXPECT_EQ(change.apply(&position, &walk, &output, &seek).kind, TrackSwitch::Applied::kNone) << "the same set";
}

}  // namespace
