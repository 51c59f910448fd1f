/*
 * Keeps the segments of one media file and answers three needs from them: the byte range to
 * request, the segment that covers a seek time, and the timing list a representation carries. The
 * index found by findSegment can be given to rangeOf. Nothing here sorts or checks the segments,
 * so whoever builds the table must pass them in ascending start time.
 */
#include "dash/ondemand/SegmentIndexTable.h"

#include <algorithm>
#include <utility>

namespace android {

AString IndexedSegment::rangeText() const {
    ByteSpan span;
    span.first = offset;
    // Size 0 marks an open range; last is then set to 0 because offset + 0 - 1 would wrap at
    // offset 0. Both ends are inclusive: offset 1000 with size 500 gives last 1499.
    span.open = size == 0;
    span.last = span.open ? 0 : offset + size - 1;
    return span.text();
}

SegmentIndexTable::SegmentIndexTable(Kind kind, AString mediaUrl, std::vector<uint8_t> initData,
                                     std::vector<IndexedSegment> segments, uint32_t timescale)
    : mKind(kind),
      mMediaUrl(std::move(mediaUrl)),
      mInitData(std::move(initData)),
      mSegments(std::move(segments)),
      mTimescale(timescale) {}

bool SegmentIndexTable::rangeOf(int index, AString* range) const {
    if (index < 0 || static_cast<size_t>(index) >= mSegments.size() || range == nullptr) return false;
    *range = mSegments[static_cast<size_t>(index)].rangeText();
    return true;
}

status_t SegmentIndexTable::findSegment(double seconds, int32_t* index) const {
    if (index == nullptr || mSegments.empty()) return BAD_VALUE;
    // A whole resource can only be played from its start: a position inside
    // it would be a guess.
    if (mKind == WHOLE_RESOURCE) {
        if (!(seconds <= 0)) return ERROR_UNSUPPORTED;
        *index = 0;
        return OK;
    }
    const IndexedSegment& last = mSegments.back();
    // The negated comparison also refuses NaN, which compares false with everything.
    if (!(seconds < last.startTime + last.duration)) return ERROR_OUT_OF_RANGE;
    // Finds the first segment starting after the time, then steps back one. With starts 0, 4 and
    // 8, a seek to 5 stops at index 2 and yields 1.
    auto after = std::upper_bound(mSegments.begin(), mSegments.end(), seconds,
                                  [](double t, const IndexedSegment& s) { return t < s.startTime; });
    *index = after == mSegments.begin() ? 0 : static_cast<int32_t>(after - mSegments.begin() - 1);
    return OK;
}

void SegmentIndexTable::applyTo(RepParams* rep, double periodDuration) const {
    if (rep == nullptr) return;
    rep->segParams.clear();
    double longest = 0;
    for (const IndexedSegment& s : mSegments) {
        SegParams p;
        p.startTime = s.startTime;
        p.duration = mKind == WHOLE_RESOURCE ? periodDuration : s.duration;
        longest = std::max(longest, p.duration);
        rep->segParams.push_back(p);
    }
    rep->segmentCount = static_cast<int32_t>(rep->segParams.size());
    rep->segmentDuration = longest;
    // Uses the representation's own timescale, not mTimescale: 4 seconds at 90000 gives 360000.
    rep->duration = longest * rep->timescale;
}

}  // namespace android
