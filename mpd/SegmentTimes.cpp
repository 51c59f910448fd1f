#include "mpd/SegmentTimes.h"

#include <algorithm>

namespace android {

namespace {

using Wide = unsigned __int128;

uint64_t saturate(Wide value) {
    return value > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(value);
}

// Segments of `duration` ticks from `start` up to `end`: those that begin
// before it when `partial` (a period end or the next entry cuts the last one
// short), those complete by it otherwise (the live edge). At least one, the
// entry's own.
uint64_t segmentsUpTo(uint64_t start, uint64_t duration, uint64_t end, bool partial) {
    if (duration == 0 || end <= start) return 1;
    uint64_t span = end - start;
    uint64_t whole = span / duration;
    if (partial && span % duration != 0) ++whole;
    return std::max<uint64_t>(whole, 1);
}

// The number of segments of entry `k`, which starts at `start`.
uint64_t segmentsOf(const SegmentTimeline& timeline, size_t k, uint64_t start,
                    const SegmentTimes::Bounds& bounds) {
    const Segment& s = timeline[k];
    if (s.r >= 0) return saturate(static_cast<Wide>(s.r) + 1);
    if (k + 1 < timeline.size() && timeline[k + 1].hasT) {
        return segmentsUpTo(start, s.d, timeline[k + 1].t, true);
    }
    if (bounds.hasPeriodEnd) return segmentsUpTo(start, s.d, bounds.periodEnd, true);
    if (bounds.hasLiveEdge) return segmentsUpTo(start, s.d, bounds.liveEdge, false);
    return 1;
}

}  // namespace

SegmentTimes::SegmentTimes(const SegmentTimeline& timeline, const Bounds& bounds) {
    mRuns.reserve(timeline.size());
    uint64_t time = 0;
    for (size_t k = 0; k < timeline.size(); ++k) {
        const Segment& s = timeline[k];
        if (s.hasT) time = s.t;
        uint64_t segments = segmentsOf(timeline, k, time, bounds);
        mRuns.push_back({mCount, time, s.d});
        time = saturate(static_cast<Wide>(time) + static_cast<Wide>(segments) * s.d);
        mCount = saturate(static_cast<Wide>(mCount) + segments);
        if (mCount == UINT64_MAX) break;  // no later index can be reached
    }
}

const SegmentTimes::Run* SegmentTimes::runOf(uint64_t index) const {
    if (mRuns.empty()) return nullptr;
    auto after = std::upper_bound(mRuns.begin(), mRuns.end(), index,
                                  [](uint64_t i, const Run& run) { return i < run.firstIndex; });
    return &*(after - 1);  // firstIndex of the first run is 0
}

uint64_t SegmentTimes::timeOf(uint64_t index) const {
    const Run* run = runOf(index);
    if (run == nullptr) return 0;
    return saturate(static_cast<Wide>(run->startTime) +
                    static_cast<Wide>(index - run->firstIndex) * run->duration);
}

uint64_t SegmentTimes::durationOf(uint64_t index) const {
    const Run* run = runOf(index);
    return run != nullptr ? run->duration : 0;
}

}  // namespace android
