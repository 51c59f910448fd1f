#include "mpd/SegmentPositions.h"

#include <algorithm>
#include <cmath>

#include "mpd/SegmentInfo.h"

namespace android {

namespace {

using Wide = unsigned __int128;

uint64_t saturate(Wide value) {
    return value > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(value);
}

}  // namespace

uint64_t secondsToTicksFloor(double secs, uint32_t timescale) {
    if (!(secs > 0)) return 0;
    if (secs >= 18446744073709551615.0) return UINT64_MAX;
    const double whole = std::floor(secs);
    const uint64_t seconds = static_cast<uint64_t>(whole);
    // A fraction a hair below a tick boundary is that boundary: 0.3 s at
    // 10 ticks a second is 2.9999999999999996 ticks in binary.
    double fraction = (secs - whole) * timescale;
    const double nearest = std::round(fraction);
    if (std::fabs(fraction - nearest) < 1e-6) fraction = nearest;
    return saturate(static_cast<Wide>(seconds) * timescale + static_cast<uint64_t>(std::floor(fraction)));
}

std::shared_ptr<const SegmentPositions> SegmentPositions::uniform(uint64_t count, uint64_t duration,
                                                                  uint32_t timescale,
                                                                  uint64_t presentationTimeOffset, bool unbounded) {
    std::shared_ptr<SegmentPositions> p(new SegmentPositions());
    p->mCount = unbounded ? 0 : count;
    p->mDuration = duration;
    p->mTimescale = timescale != 0 ? timescale : 1;
    p->mOffset = presentationTimeOffset;
    p->mUnbounded = unbounded;
    return p;
}

std::shared_ptr<const SegmentPositions> SegmentPositions::timeline(std::shared_ptr<const SegmentTimes> times,
                                                                   uint64_t count, uint32_t timescale,
                                                                   uint64_t presentationTimeOffset) {
    if (times == nullptr) return nullptr;
    std::shared_ptr<SegmentPositions> p(new SegmentPositions());
    p->mTimes = std::move(times);
    p->mCount = count;
    p->mTimescale = timescale != 0 ? timescale : 1;
    p->mOffset = presentationTimeOffset;
    return p;
}

uint64_t SegmentPositions::startTicks(uint64_t index) const {
    if (mTimes != nullptr) return mTimes->timeOf(index);
    return saturate(static_cast<Wide>(mOffset) + static_cast<Wide>(index) * mDuration);
}

uint64_t SegmentPositions::durationTicks(uint64_t index) const {
    return mTimes != nullptr ? mTimes->durationOf(index) : mDuration;
}

uint64_t SegmentPositions::indexAtTicks(uint64_t ticks) const {
    if (mTimes != nullptr) return mTimes->indexAt(ticks);
    if (ticks < mOffset) return 0;
    if (mDuration == 0) return mCount > 0 ? mCount - 1 : 0;
    return (ticks - mOffset) / mDuration;
}

uint64_t SegmentPositions::completeByTicks(uint64_t ticks) const {
    if (mTimes != nullptr) return mTimes->completeBy(ticks);
    if (ticks < mOffset) return 0;
    if (mDuration == 0) return mCount;
    return (ticks - mOffset) / mDuration;
}

double SegmentPositions::startSecs(uint64_t index) const {
    const __int128 offset = static_cast<__int128>(startTicks(index)) - static_cast<__int128>(mOffset);
    return signedTicksToSeconds(offset, mTimescale);
}

double SegmentPositions::durationSecs(uint64_t index) const {
    return ticksToSeconds(durationTicks(index), mTimescale);
}

SegParams SegmentPositions::segmentAt(uint64_t index) const {
    SegParams segment;
    segment.startTime = startSecs(index);
    segment.duration = durationSecs(index);
    return segment;
}

const std::vector<SegParams>& SegmentPositions::legacyTable() const {
    std::call_once(mLegacyOnce, [this] {
        const uint64_t n = std::min<uint64_t>(mCount, SegParamsView::kLegacyTableLimit);
        mLegacy.reserve(static_cast<size_t>(n));
        for (uint64_t i = 0; i < n; ++i) mLegacy.push_back(segmentAt(i));
    });
    return mLegacy;
}

uint64_t SegmentPositions::ticksAt(double secsIntoPeriod) const {
    if (secsIntoPeriod >= 0) {
        return saturate(static_cast<Wide>(mOffset) + secondsToTicksFloor(secsIntoPeriod, mTimescale));
    }
    // Before the period start: ticks below the offset, rounded down.
    const uint64_t back = secondsToTicksFloor(-secsIntoPeriod, mTimescale);
    const double rest = -secsIntoPeriod * mTimescale - static_cast<double>(back);
    const uint64_t down = saturate(static_cast<Wide>(back) + (rest > 1e-6 ? 1 : 0));
    return down >= mOffset ? 0 : mOffset - down;
}

uint64_t SegmentPositions::indexAtSecs(double secs) const {
    return indexAtTicks(ticksAt(secs));
}

uint64_t SegmentPositions::availableAt(uint64_t liveEdgeTicks) const {
    if (mUnbounded) return completeByTicks(liveEdgeTicks);
    if (mTimes != nullptr && mTimes->endsAtLiveEdge()) {
        // The open entry is counted to this edge, not to the parse-time one.
        return std::min(mTimes->countAtLiveEdge(liveEdgeTicks), mTimes->completeBy(liveEdgeTicks));
    }
    return std::min(mCount, completeByTicks(liveEdgeTicks));
}

}  // namespace android
