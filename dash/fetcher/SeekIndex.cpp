// SeekIndex: where a seek lands.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/SeekIndex.h"

#include <algorithm>
#include <cmath>

#include "foundation/ALog.h"

namespace android {

namespace {

// Targets are whole microseconds and start times doubles: a target that is
// a segment's start must not land in the segment before for a rounding.
constexpr double kToleranceSecs = 0.5e-6;

}  // namespace

// A binary search on startTime, so the table must be in ascending start order. With starts 0, 4
// and 8, a target of 4 finds row 2 as the first later start and returns 1. A target past the last
// start in the window returns `end`, however far past it lies.
int32_t SeekIndex::getIndex(const RepParams& rep, double seekSecs, int32_t start, int32_t end) {
    ALOGI("got startIndex:%d endIndex:%d", start, end);
    const int32_t size = static_cast<int32_t>(std::min<size_t>(rep.segParams.size(), INT32_MAX));
    // Checked before the iterators are formed, since they would point outside the table otherwise.
    // An empty table fails for every window, as its size is 0.
    if (start < 0 || start > end || end >= size) {
        ALOGE("ERROR: startIndex > endIndex");
        return -1;
    }
    // The first start after the target; the segment before it holds it.
    auto first = rep.segParams.begin() + start;
    auto last = rep.segParams.begin() + end + 1;
    auto after = std::upper_bound(first, last, seekSecs + kToleranceSecs,
                                  [](double secs, const SegParams& s) { return secs < s.startTime; });
    const int32_t index = after == first ? start : static_cast<int32_t>(after - rep.segParams.begin()) - 1;
    ALOGI("Got recIndex: %d", index);
    return index;
}

int32_t SeekIndex::segmentIndexAt(const RepParams& rep, double seekSecs, bool live) {
    int32_t count = rep.segmentCount;
    if (!rep.segParams.empty()) {
        int32_t rows = static_cast<int32_t>(std::min<size_t>(rep.segParams.size(), INT32_MAX));
        // A table longer than the declared count is cut to it: 10 rows with a count of 8 search
        // rows 0 to 7. Live ignores the count and searches every row.
        int32_t end = live || count <= 0 ? rows - 1 : std::min(rows, count) - 1;
        return std::max(getIndex(rep, seekSecs, 0, end), 0);
    }
    // Written as negated comparisons so that a NaN also ends here, and a zero duration never
    // reaches the division.
    if (!(rep.segmentDuration > 0) || !(seekSecs > 0)) return 0;
    double index = std::floor((seekSecs + kToleranceSecs) / rep.segmentDuration);
    if (!live && count > 0) index = std::min(index, static_cast<double>(count - 1));
    // Bounded while still a double, because converting one too large for int32_t is undefined.
    return static_cast<int32_t>(std::min(index, static_cast<double>(INT32_MAX)));
}

int32_t SeekIndex::periodAt(const std::vector<PeriodMeta>& periods, double targetSecs, double endSecs,
                                      double* intoSecs) {
    *intoSecs = 0;
    // A target within the tolerance of the end already counts as the end.
    if (periods.empty() || (endSecs > 0 && targetSecs + kToleranceSecs >= endSecs)) return -1;
    auto after = std::upper_bound(periods.begin(), periods.end(), targetSecs + kToleranceSecs,
                                  [](double secs, const PeriodMeta& p) { return secs < p.start; });
    // A target before the first period goes to period 0, and the seconds into it are then held at
    // 0.
    const size_t index = after == periods.begin() ? 0 : static_cast<size_t>(after - periods.begin()) - 1;
    *intoSecs = std::max(0.0, targetSecs - periods[index].start);
    return static_cast<int32_t>(std::min<size_t>(index, INT32_MAX));
}

}  // namespace android
