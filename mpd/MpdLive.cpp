// Mpd: which segments of a live presentation are available at a wall-clock
// time, answered from the shared segment positions.
#include <cmath>

#include "mpd/DateTime.h"
#include "mpd/Mpd.h"
#include "mpd/SegmentPositions.h"
#include "mpd/StringUtility.h"

namespace android {

namespace {

const RepParams* repOf(const std::vector<PeriodMeta>& metas, int p, int a, int r) {
    if (p < 0 || static_cast<size_t>(p) >= metas.size()) return nullptr;
    const std::vector<AdaptationMeta>& sets = metas[static_cast<size_t>(p)].adaptationMetas;
    if (a < 0 || static_cast<size_t>(a) >= sets.size() || r < 0) return nullptr;
    for (const RepParams& rep : sets[static_cast<size_t>(a)].repParams) {
        if (rep.repIndex == static_cast<uint32_t>(r)) return &rep;
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<const SegmentPositions> Mpd::getSegmentPositions(int aPeriodIndex, int aAdaptationIndex,
                                                                 int aRepresentationIndex) const {
    std::shared_ptr<const DerivedState> state = snapshot();
    const RepParams* rep = repOf(state->metas, aPeriodIndex, aAdaptationIndex, aRepresentationIndex);
    return rep != nullptr ? rep->positions : nullptr;
}

bool Mpd::getLiveSegments(int aPeriodIndex, int aAdaptationIndex, int aRepresentationIndex, double utcNow,
                          uint64_t* first, uint64_t* available) const {
    std::shared_ptr<const DerivedState> state = snapshot();
    const RepParams* rep = repOf(state->metas, aPeriodIndex, aAdaptationIndex, aRepresentationIndex);
    double availabilityStart = 0;
    if (rep == nullptr || rep->positions == nullptr || !std::isfinite(utcNow) ||
        !parseUtcDateTime(mpdInfo.availabilityStartTime, &availabilityStart)) {
        return false;
    }
    const SegmentPositions& positions = *rep->positions;
    // A segment is available from the moment it is complete, less the
    // availabilityTimeOffset; INF makes every described segment available.
    const double intoPeriod = utcNow - availabilityStart - state->metas[static_cast<size_t>(aPeriodIndex)].start;
    uint64_t count = 0;
    if (std::isinf(rep->availabilityTimeOffset)) {
        count = positions.unbounded() ? positions.completeByTicks(positions.ticksAt(intoPeriod)) : positions.count();
    } else {
        count = positions.availableAt(positions.ticksAt(intoPeriod + rep->availabilityTimeOffset));
    }
    // Without a time-shift buffer depth every segment stays available;
    // with one, those that ended more than that long ago are gone.
    uint64_t gone = 0;
    if (mpdInfo.timeShiftBufferDepth != nullptr) {
        const double depth = StringUtility::extractDuration(mpdInfo.timeShiftBufferDepth);
        gone = positions.completeByTicks(positions.ticksAt(intoPeriod - depth));
    }
    if (first != nullptr) *first = std::min(gone, count);
    if (available != nullptr) *available = count;
    return true;
}

}  // namespace android
