#include "mpd/SegmentTimes.h"

#include <algorithm>

namespace android {

SegmentTimes::SegmentTimes(const SegmentTimeline& timeline) {
    mRuns.reserve(timeline.size());
    int64_t time = 0;
    for (const Segment& s : timeline) {
        if (s.hasT) time = s.t;
        uint64_t segments = static_cast<uint32_t>(s.r + 1u);
        if (segments == 0) continue;
        mRuns.push_back({mCount, time, static_cast<int64_t>(s.d)});
        // At most 2^32 entries of 2^32 segments of 2^32 ticks: the sums fit
        // in 64 bits only up to a point, so wrap explicitly (unsigned) rather
        // than overflow a signed value.
        time = static_cast<int64_t>(static_cast<uint64_t>(time) + segments * s.d);
        mCount += segments;
    }
}

int64_t SegmentTimes::timeOf(uint64_t index) const {
    if (mRuns.empty()) return 0;
    auto after = std::upper_bound(mRuns.begin(), mRuns.end(), index,
                                  [](uint64_t i, const Run& run) { return i < run.firstIndex; });
    const Run& run = *(after - 1);  // firstIndex of the first run is 0
    uint64_t offset = index - run.firstIndex;
    return static_cast<int64_t>(static_cast<uint64_t>(run.startTime) +
                                offset * static_cast<uint64_t>(run.duration));
}

}  // namespace android
