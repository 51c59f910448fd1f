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

// How an entry's repeat ends.
enum class RepeatEnd { COUNTED, NEXT_ENTRY, PERIOD_END, LIVE_EDGE, NONE };

RepeatEnd repeatEndOf(const SegmentTimeline& timeline, size_t k, const SegmentTimes::Bounds& bounds) {
    if (timeline[k].r >= 0) return RepeatEnd::COUNTED;
    if (k + 1 < timeline.size() && timeline[k + 1].hasT) return RepeatEnd::NEXT_ENTRY;
    if (bounds.hasPeriodEnd) return RepeatEnd::PERIOD_END;
    if (bounds.hasLiveEdge) return RepeatEnd::LIVE_EDGE;
    return RepeatEnd::NONE;
}

// The number of segments of entry `k`, which starts at `start`.
uint64_t segmentsOf(const SegmentTimeline& timeline, size_t k, uint64_t start,
                    const SegmentTimes::Bounds& bounds) {
    const Segment& s = timeline[k];
    switch (repeatEndOf(timeline, k, bounds)) {
        case RepeatEnd::COUNTED:
            return saturate(static_cast<Wide>(s.r) + 1);
        case RepeatEnd::NEXT_ENTRY:
            return segmentsUpTo(start, s.d, timeline[k + 1].t, true);
        case RepeatEnd::PERIOD_END:
            return segmentsUpTo(start, s.d, bounds.periodEnd, true);
        case RepeatEnd::LIVE_EDGE:
            return segmentsUpTo(start, s.d, bounds.liveEdge, false);
        case RepeatEnd::NONE:
            break;
    }
    return 1;
}

}  // namespace

SegmentTimes::SegmentTimes(const SegmentTimeline& timeline, const Bounds& bounds) {
    uint64_t time = 0;
    for (size_t k = 0; k < timeline.size(); ++k) {
        const Segment& s = timeline[k];
        if (s.hasT) time = s.t;
        uint64_t segments = segmentsOf(timeline, k, time, bounds);
        // Only the last entry can follow the clock on its own: an open
        // entry before others moves them, and is counted to this edge only.
        if (k + 1 == timeline.size() && repeatEndOf(timeline, k, bounds) == RepeatEnd::LIVE_EDGE) {
            mOpenAtEdge = true;
            mOpenFirstIndex = mCount;
            mOpenStart = time;
            mOpenDuration = s.d;
        }
        append(time, s.d);
        time = saturate(static_cast<Wide>(time) + static_cast<Wide>(segments) * s.d);
        mCount = saturate(static_cast<Wide>(mCount) + segments);
        if (mCount == UINT64_MAX) break;  // no later index can be reached
    }
    mRuns.shrink_to_fit();
}

void SegmentTimes::append(uint64_t start, uint64_t duration) {
    if (!mRuns.empty()) {
        const Run& last = mRuns.back();
        const uint64_t n = mCount - last.firstIndex;
        const uint64_t end = saturate(static_cast<Wide>(last.startTime) + static_cast<Wide>(n) * last.duration);
        // An entry that continues the run with the same duration (an MPD
        // writing r="0" entries one after another) joins it.
        if (last.duration == duration && end == start) return;
        const uint64_t lastStart =
                saturate(static_cast<Wide>(last.startTime) + static_cast<Wide>(n - 1) * last.duration);
        if (start < lastStart) mOrdered = false;
    }
    mRuns.push_back({mCount, start, duration});
}

uint64_t SegmentTimes::segmentsIn(const Run& run) const {
    const Run* next = &run + 1;
    return (next != mRuns.data() + mRuns.size() ? next->firstIndex : mCount) - run.firstIndex;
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

uint64_t SegmentTimes::indexAt(uint64_t time) const {
    // Within one run: the last of its segments that starts by `time`; the
    // last run goes on past the timeline.
    auto within = [this, time](const Run& run) {
        const bool last = &run == &mRuns.back();
        const uint64_t n = segmentsIn(run);
        uint64_t offset = run.duration == 0 ? n - 1 : (time - run.startTime) / run.duration;
        if (!last || run.duration == 0) offset = std::min(offset, n - 1);
        return saturate(static_cast<Wide>(run.firstIndex) + offset);
    };
    if (mRuns.empty()) return 0;
    if (mOrdered) {
        auto after = std::upper_bound(mRuns.begin(), mRuns.end(), time,
                                      [](uint64_t t, const Run& run) { return t < run.startTime; });
        return after == mRuns.begin() ? 0 : within(*(after - 1));
    }
    uint64_t found = 0;
    for (const Run& run : mRuns) {
        if (run.startTime <= time) found = within(run);
    }
    return found;
}

uint64_t SegmentTimes::completeBy(uint64_t time) const {
    if (mRuns.empty()) return 0;
    const uint64_t k = indexAt(time);
    if (timeOf(k) > time) return 0;  // before every segment
    const Wide end = static_cast<Wide>(timeOf(k)) + durationOf(k);
    return end <= time ? saturate(static_cast<Wide>(k) + 1) : k;
}

uint64_t SegmentTimes::countAtLiveEdge(uint64_t liveEdge) const {
    if (!mOpenAtEdge) return mCount;
    return saturate(static_cast<Wide>(mOpenFirstIndex) + segmentsUpTo(mOpenStart, mOpenDuration, liveEdge, false));
}

}  // namespace android
