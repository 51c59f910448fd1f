#pragma once
// The segments a SegmentTimeline describes, kept as runs of equal segments
// (one run per S entry, or fewer where consecutive entries continue each
// other with the same duration), so that every query costs a binary search
// over the runs, never a walk over the segments, whatever the repeat counts.
// Nothing is stored per segment: a timeline of one S with r="-1" counted
// over 27 years of 2 s segments costs one run.
//
// Times are media times in ticks of the timescale, as S@t writes them (the
// values $Time$ takes). An S entry stands for r + 1 segments of d ticks; it
// starts at its t, or where the previous entry ended when it has none (0 for
// the first). A negative r repeats the entry up to the next entry's t, else
// up to the end of the period, else, in a live presentation, up to the live
// edge (the segments complete by then); without any of these it stands for
// its one segment.
//
// Every sum and product is carried in 128 bits and saturates at 2^64 - 1, so
// hostile values give large times, never wrapped ones.
//
// Immutable once built; any thread.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mpd/MpdTypes.h"

namespace android {

class SegmentTimes {
public:
    // Where an open repeat (r < 0) may end, in ticks of the timeline's
    // media time (presentationTimeOffset included).
    struct Bounds {
        bool hasPeriodEnd = false;
        uint64_t periodEnd = 0;
        bool hasLiveEdge = false;
        uint64_t liveEdge = 0;
    };

    SegmentTimes() = default;
    SegmentTimes(const SegmentTimeline& timeline, const Bounds& bounds);

    // Number of segments the timeline describes (saturating).
    uint64_t count() const { return mCount; }

    // Start time of segment `index` (from 0). Beyond the timeline the last
    // entry's duration is repeated; an empty timeline gives 0.
    uint64_t timeOf(uint64_t index) const;
    // Duration of segment `index`, the last entry's beyond the timeline; 0
    // for an empty timeline.
    uint64_t durationOf(uint64_t index) const;
    // d of the first entry that stands for a segment; 0 when none does.
    uint64_t firstDuration() const { return mRuns.empty() ? 0 : mRuns.front().duration; }

    // The segment that holds media time `time`: the highest index whose
    // start is at or before it, counting on past the timeline as timeOf
    // does (so a time in a gap gives the segment before the gap). 0 when
    // the time lies before every segment, and for an empty timeline.
    uint64_t indexAt(uint64_t time) const;
    // How many segments, from the first, are complete by media time `time`
    // (start + duration <= time), counting on past the timeline.
    uint64_t completeBy(uint64_t time) const;

    // The last entry repeats up to the live edge (r < 0 with nothing else
    // to bound it): its count follows the clock.
    bool endsAtLiveEdge() const { return mOpenAtEdge; }
    // The number of segments with the live edge at `liveEdge` (ticks) in
    // place of the one the timeline was counted to; count() when the last
    // entry does not end at the live edge.
    uint64_t countAtLiveEdge(uint64_t liveEdge) const;

    // Runs kept (a measure of the cost of the queries and of memory).
    size_t runCount() const { return mRuns.size(); }

private:
    struct Run {
        uint64_t firstIndex;
        uint64_t startTime;
        uint64_t duration;
    };
    // The run holding segment `index` (the last run beyond the timeline).
    const Run* runOf(uint64_t index) const;
    uint64_t segmentsIn(const Run& run) const;
    // Adds an entry's segments, which start at `start`, before mCount grows.
    void append(uint64_t start, uint64_t duration);

    std::vector<Run> mRuns;  // entries with at least one segment
    uint64_t mCount = 0;
    // Segment starts never go back (S@t in order, as the MPD requires):
    // indexAt can search the runs. A hostile timeline is scanned instead.
    bool mOrdered = true;
    // The open entry at the live edge: where its segments begin.
    bool mOpenAtEdge = false;
    uint64_t mOpenFirstIndex = 0;
    uint64_t mOpenStart = 0;
    uint64_t mOpenDuration = 0;
};

}  // namespace android
