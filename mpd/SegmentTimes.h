#pragma once
// The segments a SegmentTimeline describes, expanded once into runs of equal
// segments so that looking up one segment costs a binary search over the S
// entries, never a walk over the timeline, whatever the repeat counts.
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

private:
    struct Run {
        uint64_t firstIndex;
        uint64_t startTime;
        uint64_t duration;
    };
    const Run* runOf(uint64_t index) const;

    std::vector<Run> mRuns;  // entries with at least one segment
    uint64_t mCount = 0;
};

}  // namespace android
