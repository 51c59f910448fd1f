#pragma once
// Start times, in timescale ticks, of the segments a SegmentTimeline
// describes, precomputed once so that looking up one segment costs a binary
// search over the S entries instead of a walk over the whole timeline.
//
// Each S entry stands for r + 1 segments of d ticks (r = 4294967295, written
// as -1, wraps to none). The running time starts at 0; an entry that carries
// "t" sets it to that value, as ISO/IEC 23009-1 defines.
#include <cstdint>
#include <vector>

#include "mpd/MpdTypes.h"

namespace android {

class SegmentTimes {
public:
    SegmentTimes() = default;
    explicit SegmentTimes(const SegmentTimeline& timeline);

    // Number of segments the timeline describes.
    uint64_t count() const { return mCount; }

    // Start time of segment `index` (from 0). Beyond the timeline the last
    // entry's duration is repeated; an empty timeline gives 0.
    int64_t timeOf(uint64_t index) const;

private:
    struct Run {
        uint64_t firstIndex;
        int64_t startTime;
        int64_t duration;
    };
    std::vector<Run> mRuns;  // entries with at least one segment
    uint64_t mCount = 0;
};

}  // namespace android
