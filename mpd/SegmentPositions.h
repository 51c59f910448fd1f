#pragma once
// Where the media segments of one representation lie in its period,
// computed on demand from its segment description: a SegmentTimeline's runs
// (SegmentTimes) or a fixed @duration. Nothing is kept per segment, so a
// query costs the same for ten segments as for a live timeline counted over
// decades, and copying the object means copying a pointer: the derived
// metadata hands it out through std::shared_ptr<const SegmentPositions>.
//
// Two time scales:
// - ticks: media time in the representation's timescale, exact, with the
//   presentationTimeOffset included (the values of S@t and of $Time$);
// - seconds: from the start of the period (ticks minus the offset, divided
//   by the timescale), as the fetchers schedule by.
//
// Segment indices count from 0 (the index makeURL takes). Queries beyond
// count() go on with the last segment's duration, as a live presentation
// keeps producing them.
//
// Immutable; any thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "mpd/SegParamsView.h"
#include "mpd/SegmentTimes.h"

namespace android {

class SegmentPositions {
public:
    // `count` segments of `duration` ticks each, from the period start;
    // without end when `unbounded` (a template in a live period that has no
    // end yet: count() is then 0 and availableAt follows the clock).
    static std::shared_ptr<const SegmentPositions> uniform(uint64_t count, uint64_t duration, uint32_t timescale,
                                                           uint64_t presentationTimeOffset, bool unbounded = false);
    // The segments of `times` (shared with other representations that
    // inherit the same timeline); `count` of them are described (a
    // SegmentList may list fewer or more entries than its timeline has).
    static std::shared_ptr<const SegmentPositions> timeline(std::shared_ptr<const SegmentTimes> times,
                                                            uint64_t count, uint32_t timescale,
                                                            uint64_t presentationTimeOffset);

    uint64_t count() const { return mCount; }
    bool unbounded() const { return mUnbounded; }
    uint32_t timescale() const { return mTimescale; }
    uint64_t presentationTimeOffset() const { return mOffset; }
    // The timeline's runs; null for a fixed duration.
    const SegmentTimes* times() const { return mTimes.get(); }

    // Exact, in ticks.
    uint64_t startTicks(uint64_t index) const;
    uint64_t durationTicks(uint64_t index) const;
    // The segment that holds media time `ticks`: the highest index whose
    // start is at or before it (a time in a gap gives the segment before
    // it); 0 for a time before the first segment.
    uint64_t indexAtTicks(uint64_t ticks) const;
    // The segments complete by media time `ticks`: the one holding it and
    // those before it, less that one while it is still running; 0 before
    // the first segment.
    uint64_t completeByTicks(uint64_t ticks) const;

    // In seconds from the period start.
    double startSecs(uint64_t index) const;
    double durationSecs(uint64_t index) const;
    uint64_t indexAtSecs(double secs) const;
    // startSecs and durationSecs together.
    SegParams segmentAt(uint64_t index) const;

    // Live presentations. `liveEdgeTicks` is the media time being produced
    // now (see liveEdgeTicks() below). The number of segments available
    // then: for a timeline whose last entry repeats to the live edge, as
    // many as are complete at that edge (not the count derived at parse
    // time); otherwise those of count() complete by then.
    uint64_t availableAt(uint64_t liveEdgeTicks) const;
    // The media time `secsIntoPeriod` seconds after the period start, in
    // ticks, exact for whole seconds of any size (the fraction is floored
    // to a tick); 0 for times before the media time 0.
    uint64_t ticksAt(double secsIntoPeriod) const;

    // The first min(count(), SegParamsView::kLegacyTableLimit) segments as
    // a vector, built on the first call and kept (for code written against
    // std::vector<SegParams>; see SegParamsView.h).
    const std::vector<SegParams>& legacyTable() const;

    SegmentPositions(const SegmentPositions&) = delete;
    SegmentPositions& operator=(const SegmentPositions&) = delete;

private:
    SegmentPositions() = default;

    std::shared_ptr<const SegmentTimes> mTimes;  // null: fixed duration
    uint64_t mCount = 0;
    uint64_t mDuration = 0;  // fixed duration, ticks
    uint32_t mTimescale = 1;
    uint64_t mOffset = 0;
    bool mUnbounded = false;
    mutable std::once_flag mLegacyOnce;
    mutable std::vector<SegParams> mLegacy;
};

// `secs` (not negative) in ticks of `timescale`, exact for the whole
// seconds and floored for the fraction, saturating. Doubles near 10^9
// seconds carry microseconds, which a product with the timescale would lose.
uint64_t secondsToTicksFloor(double secs, uint32_t timescale);

}  // namespace android
