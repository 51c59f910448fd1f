// FetchPosition: the fetcher's place in the period metadata and what
// follows from it.
#include "dash/fetcher/FetchPosition.h"

#include <climits>
#include <cmath>

#include "dash/download/ByteRangeSource.h"
#include "dash/extract/SegmentExtractor.h"
#include "dash/fetcher/AdaptationChoice.h"
#include "dash/timing/LiveTimeline.h"

namespace android {

// Turns a pair of indices, period and adaptation set, into the set a download step works on and
// into times for the demuxer and for reports. A load refills the period records and then filters
// them, so references from stored() and representation pointers taken earlier must be looked up
// again. A step works on its own copy of the position, and store() writes it back into the set,
// from where the next-segment queries read it. Several methods index the records unchecked, so
// inRange() has to hold before they are called.
void FetchPosition::load(const sp<MpdParser>& parser) {
    long long durationUs = 0;
    parser->getMetaData(&mPeriods, &durationUs, &mIsLive);
    AdaptationChoice::keepPlayable(&mPeriods);
}

// Clamped before the cast, so a huge size cannot turn into a negative count.
int32_t FetchPosition::periodCount() const {
    return static_cast<int32_t>(std::min<size_t>(mPeriods.size(), INT32_MAX));
}

// Negative indices are ruled out before each cast, since -1 as size_t would be a huge number, and
// the period is checked before its sets are read.
bool FetchPosition::inRange() const {
    return mPeriodIndex >= 0 && static_cast<size_t>(mPeriodIndex) < mPeriods.size() && mAdaptationIndex >= 0 &&
           static_cast<size_t>(mAdaptationIndex) < mPeriods[static_cast<size_t>(mPeriodIndex)].adaptationMetas.size();
}

AdaptationMeta& FetchPosition::stored() {
    return mPeriods[static_cast<size_t>(mPeriodIndex)].adaptationMetas[static_cast<size_t>(mAdaptationIndex)];
}

const AdaptationMeta& FetchPosition::stored() const {
    return mPeriods[static_cast<size_t>(mPeriodIndex)].adaptationMetas[static_cast<size_t>(mAdaptationIndex)];
}

// Only the two indices are kept; the step's `rep` pointer and `repIdx` are not stored.
void FetchPosition::store(const DownloadStep& step) {
    AdaptationMeta& set = stored();
    set.currentRepIndex = step.currentRepIndex;
    set.currentSegmentIndex = step.currentSegmentIndex;
}

// Matches on `repIndex`, not on the place in the vector. The result points into `set` and lives no
// longer than its records.
const RepParams* FetchPosition::representationInUse(const AdaptationMeta& set) {
    for (const RepParams& rep : set.repParams) {
        if (static_cast<int32_t>(rep.repIndex) == set.currentRepIndex) return &rep;
    }
    return set.repParams.empty() ? nullptr : &set.repParams.front();
}

// `secs` is left untouched when the result is false, which includes a set without representations.
bool FetchPosition::nextSegmentStartSecs(double* secs) const {
    if (!inRange()) return false;
    const AdaptationMeta& set = stored();
    const RepParams* rep = representationInUse(set);
    if (rep == nullptr) return false;
    *secs = mPeriods[static_cast<size_t>(mPeriodIndex)].start + live::segmentStartSecs(*rep, set.currentSegmentIndex);
    return true;
}

// With segments starting at 0, 4 and 8 s, each 4 s long, index 3 gives 8 + 4 = 12 s. Without a
// table, the index times the nominal duration is used.
double FetchPosition::segmentBoundarySecs(const RepParams& rep, int32_t index) {
    if (!rep.segParams.empty()) {
        if (index >= 0 && static_cast<size_t>(index) < rep.segParams.size()) {
            return rep.segParams[static_cast<size_t>(index)].startTime;
        }
        const SegParams& last = rep.segParams.back();
        return last.startTime + last.duration;
    }
    return static_cast<double>(index) * rep.segmentDuration;
}

double FetchPosition::nextSegmentInPeriodSecs() const {
    const AdaptationMeta& set = stored();
    const RepParams* rep = representationInUse(set);
    return rep != nullptr ? segmentBoundarySecs(*rep, set.currentSegmentIndex) : 0;
}

// Written as a negation so that zero, negative and NaN durations all count as open.
bool FetchPosition::periodOpen() const {
    return !(mPeriods[static_cast<size_t>(mPeriodIndex)].duration > 0);
}

double FetchPosition::presentationEndSecs(int64_t durationUs) const {
    if (mIsLive || mPeriods.empty()) return 0;
    const PeriodMeta& last = mPeriods.back();
    // The last period's own end wins over the host's duration: start 60 and duration 30 give 90.
    if (last.duration > 0) return last.start + last.duration;
    return durationUs > 0 ? durationUs / 1e6 : 0;
}

double FetchPosition::segmentStartSecs(const RepParams& rep, int32_t segmentIndex) {
    if (segmentIndex >= 0 && static_cast<size_t>(segmentIndex) < rep.segParams.size()) {
        return rep.segParams[static_cast<size_t>(segmentIndex)].startTime;
    }
    return static_cast<double>(segmentIndex) * rep.segmentDuration;
}

// Needs a non-null `step.rep` and a valid period index; neither is checked here.
ChunkInfo FetchPosition::chunkInfoFor(const DownloadStep& step, const AString& range) const {
    const RepParams& rep = *step.rep;
    const PeriodMeta& period = mPeriods[static_cast<size_t>(mPeriodIndex)];
    ChunkInfo info;
    info.timescale = rep.timescale;
    info.duration = rep.duration;
    info.segStartSecs = segmentStartSecs(rep, step.currentSegmentIndex);
    info.qualityIndex = rep.repIndex;
    double offsetSecs = period.start;
    // Maps media time to the presentation: a period at 30 s with offset 900000 at timescale 90000
    // gives 30 - 10 = 20 s, so 20000000 us. The cast keeps the fraction of the division.
    if (rep.timescale > 0) offsetSecs -= static_cast<double>(rep.presentationTimeOffset) / rep.timescale;
    info.timeOffsetUs = static_cast<int64_t>(std::llround(offsetSecs * 1e6));
    const size_t next = static_cast<size_t>(mPeriodIndex) + 1;
    // In the last period described, `periodEndUs` keeps its default.
    if (next < mPeriods.size()) info.periodEndUs = std::llround(mPeriods[next].start * 1e6);
    ByteRange bytes;
    // An empty or unparsable range leaves `segmentOffset` at its default.
    if (!range.empty() && parseSegmentRange(range.str(), &bytes)) info.segmentOffset = bytes.first;
    return info;
}

// An index equal to the table's size is accepted and gives the last segment's end, so the point
// after the final segment has a time too.
int64_t FetchPosition::segmentPresentationUs(const DownloadStep& step, int32_t index) const {
    if (step.rep == nullptr || mPeriodIndex < 0 || static_cast<size_t>(mPeriodIndex) >= mPeriods.size()) {
        return -1;
    }
    const PeriodMeta& period = mPeriods[static_cast<size_t>(mPeriodIndex)];
    const RepParams& rep = *step.rep;
    double secs = 0;
    if (index >= 0 && static_cast<size_t>(index) < rep.segParams.size()) {
        secs = rep.segParams[static_cast<size_t>(index)].startTime;
    } else if (index > 0 && static_cast<size_t>(index) == rep.segParams.size()) {
        const SegParams& last = rep.segParams[static_cast<size_t>(index - 1)];
        secs = last.startTime + last.duration;  // both in seconds
    } else {
        secs = static_cast<double>(index) * rep.segmentDuration;
    }
    return std::llround((period.start + secs) * 1e6);
}

sp<AMessage> FetchPosition::periodExtra(int32_t periodIndex) const {
    sp<AMessage> extra = new AMessage;
    extra->setInt32("periodIndex", periodIndex);
    // An index out of range is still sent as given; only the start time becomes -1.
    const bool known = periodIndex >= 0 && static_cast<size_t>(periodIndex) < mPeriods.size();
    extra->setInt64("periodStartUs",
                    known ? std::llround(mPeriods[static_cast<size_t>(periodIndex)].start * 1e6) : -1);
    return extra;
}

}  // namespace android
