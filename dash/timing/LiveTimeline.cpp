/*
 * Places segments on a live presentation's time axis and picks the one to play. Indices and times
 * are converted per representation, relative to the period's start; the period's start is then
 * added to give seconds from the availability start. The live edge choice and the lookups by time
 * are built on these conversions and on the segment count of each period. Nothing is stored
 * between calls, and periods are expected in ascending order of start. Comparisons allow
 * kTimeEpsilonSecs, so that rounding does not move a time across a segment boundary.
 */
#include "dash/timing/LiveTimeline.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "mpd/DateTime.h"

namespace android {
namespace live {

namespace {

// Segment indices are int32 in the position the fetcher stores.
int64_t clampIndex(double index) {
    // Written as a negation so that NaN also gives 0 instead of reaching the cast.
    if (!(index > 0)) return 0;
    return index >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int64_t>(index);
}

double tableEnd(const std::vector<SegParams>& table) {
    return table.back().startTime + table.back().duration;
}

// `liveSecs` serves just to set `available`; callers with no live time pass -INFINITY, which
// leaves it false. The period's rep must not be null.
SegmentChoice choiceOf(const std::vector<PeriodTiming>& periods, size_t p, int64_t k, double liveSecs) {
    SegmentChoice choice;
    choice.period = p;
    choice.segment = k;
    choice.startSecs = periods[p].start + segmentStartSecs(*periods[p].rep, k);
    choice.endSecs = choice.startSecs + segmentDurationSecs(*periods[p].rep, k);
    choice.available = choice.endSecs <= liveSecs + kTimeEpsilonSecs;
    return choice;
}

// The first segment of period `p` that starts at or after `secs` (from the
// availability start); -1 when the period has none that late.
int64_t firstStartingAtOrAfter(const PeriodTiming& period, double secs) {
    const int64_t count = segmentsInPeriod(period);
    // A zero count also covers a null rep, so this must come before rep is dereferenced.
    if (count == 0) return -1;
    const double local = secs - period.start;
    int64_t k = 0;
    if (local > 0) {
        k = segmentAtSecs(*period.rep, local);
        // segmentAtSecs gives the segment holding the time, which may have begun earlier. With 4 s
        // segments and local 10 it gives 2 (start 8), so the answer is 3 (start 12).
        if (segmentStartSecs(*period.rep, k) < local - kTimeEpsilonSecs) ++k;
    }
    return k < count ? k : -1;
}

// The last segment of period `p` complete at `liveSecs`; -1 when none is.
int64_t lastCompleteBy(const PeriodTiming& period, double liveSecs) {
    const int64_t count = segmentsInPeriod(period);
    const double local = liveSecs - period.start;
    if (count == 0 || local <= 0) return -1;
    int64_t k = segmentAtSecs(*period.rep, local);
    const double end = segmentStartSecs(*period.rep, k) + segmentDurationSecs(*period.rep, k);
    // With 4 s segments and local 10, segment 2 ends at 12 and the answer is 1. At local 3 segment
    // 0 is unfinished and k becomes -1, which the min below keeps.
    if (end > local + kTimeEpsilonSecs) --k;
    // segmentAtSecs runs on past the period's last segment, so a period long over is cut back to
    // its last one.
    return std::min(k, count - 1);
}

// The period that holds `secs`: the last one with segments that starts at
// or before it, else the first one with segments; -1 when none has any.
int64_t periodHolding(const std::vector<PeriodTiming>& periods, double secs) {
    int64_t found = -1;
    for (size_t p = 0; p < periods.size(); ++p) {
        if (segmentsInPeriod(periods[p]) == 0) continue;
        // The first period with segments is taken even if it starts after `secs`; later ones
        // replace it only once they have started.
        if (found < 0 || periods[p].start <= secs + kTimeEpsilonSecs) found = static_cast<int64_t>(p);
        if (periods[p].start > secs + kTimeEpsilonSecs) break;
    }
    return found;
}

}  // namespace

bool availabilityStartUtc(const sp<MpdParser>& parser, double* utcSeconds) {
    if (parser == nullptr || parser->mpd() == nullptr) return false;
    return parseUtcDateTime(parser->mpd()->info().availabilityStartTime, utcSeconds);
}

int64_t refreshDelayUs(double liveSecs, double minUpdatePeriodUs) {
    if (minUpdatePeriodUs < 0 || !std::isfinite(liveSecs)) return -1;
    // Refreshes fall on multiples of the period in live time, not at a fixed distance from the
    // last one. With a 5 s period at live time 12 s the next point is 15 s, a delay of 3 s.
    const double periodUs = std::max(minUpdatePeriodUs, static_cast<double>(kMinRefreshPeriodUs));
    const double liveUs = liveSecs * 1e6;
    double delayUs = (std::floor(liveUs / periodUs) + 1) * periodUs - liveUs;
    // Just past a grid point (the refresh that was due there is running):
    // the next one, not the same point again through a rounding.
    if (delayUs < 1000) delayUs += periodUs;
    // Half the int64 range leaves the caller room to add the delay to a current time without
    // overflow.
    return delayUs >= 4.6e18 ? INT64_MAX / 2 : static_cast<int64_t>(delayUs);
}

double segmentStartSecs(const RepParams& rep, int64_t index) {
    const std::vector<SegParams>& table = rep.segParams;
    if (index < 0) index = 0;
    if (table.empty()) return static_cast<double>(index) * rep.segmentDuration;
    const size_t n = table.size();
    if (static_cast<uint64_t>(index) < n) return table[static_cast<size_t>(index)].startTime;
    // Past the table, segments are assumed to repeat the last duration. With 3 entries ending at
    // 12 s, the last 4 s long, index 4 starts at 16 s.
    return tableEnd(table) + static_cast<double>(index - static_cast<int64_t>(n)) * table.back().duration;
}

double segmentDurationSecs(const RepParams& rep, int64_t index) {
    const std::vector<SegParams>& table = rep.segParams;
    if (table.empty()) return rep.segmentDuration;
    if (index >= 0 && static_cast<uint64_t>(index) < table.size()) return table[static_cast<size_t>(index)].duration;
    return table.back().duration;
}

int64_t segmentAtSecs(const RepParams& rep, double secs) {
    const std::vector<SegParams>& table = rep.segParams;
    if (table.empty()) {
        // Without a positive duration there is nothing to divide by, so any time maps to the first
        // segment.
        if (!(rep.segmentDuration > 0)) return 0;
        return clampIndex(std::floor((secs + kTimeEpsilonSecs) / rep.segmentDuration));
    }
    const double end = tableEnd(table);
    const double lastDuration = table.back().duration;
    // The inverse of the extrapolation in segmentStartSecs: with 3 entries ending at 12 s and a
    // last duration of 4 s, 17 s gives 3 + 1 = 4. A zero last duration skips this and ends at the
    // last entry below.
    if (secs >= end - kTimeEpsilonSecs && lastDuration > 0) {
        return clampIndex(static_cast<double>(table.size()) +
                          std::floor((secs - end + kTimeEpsilonSecs) / lastDuration));
    }
    // Needs the table sorted by start time. A time in a gap between entries gives the entry before
    // the gap, and one ahead of the table gives 0.
    auto after = std::upper_bound(table.begin(), table.end(), secs + kTimeEpsilonSecs,
                                  [](double t, const SegParams& s) { return t < s.startTime; });
    if (after == table.begin()) return 0;
    return clampIndex(static_cast<double>(after - table.begin() - 1));
}

double presentationDelaySecs(const sp<MpdParser>& parser, const RepParams& rep) {
    double suggested = 0;
    // A suggested delay of 0 counts as an answer. Without one, 4 s segments and a 10 s minimum
    // buffer give 12 s.
    if (parser->getSuggestedPresentationDelay(&suggested) && suggested >= 0) return suggested;
    long long minBufferUs = 0;
    parser->getMinimumBufferingTime(&minBufferUs);
    return std::max(3 * rep.segmentDuration, static_cast<double>(minBufferUs) / 1e6);
}

int64_t segmentsInPeriod(const PeriodTiming& period) {
    if (period.rep == nullptr) return 0;
    const RepParams& rep = *period.rep;
    if (!rep.segParams.empty()) return static_cast<int64_t>(rep.segParams.size());
    // A template period with a known length, or with no usable segment duration, relies on
    // segmentCount; a negative count reads as none.
    if (period.duration > 0 || !(rep.segmentDuration > 0)) return std::max<int64_t>(rep.segmentCount, 0);
    return INT32_MAX;  // an open period of a template: without end
}

bool chooseLiveEdge(const std::vector<PeriodTiming>& periods, double liveSecs, double delaySecs,
                    SegmentChoice* choice) {
    // With 4 s segments and live time 30, a delay of 10 targets 20 and picks segment 5 (20 to 24).
    // A delay of 3 targets 27, where segment 7 ends at 32 and is incomplete, so the search below
    // settles on segment 6 (24 to 28).
    const double target = liveSecs - std::max(delaySecs, 0.0);
    for (size_t p = 0; p < periods.size(); ++p) {
        int64_t k = firstStartingAtOrAfter(periods[p], target);
        if (k < 0) continue;
        // Later segments end later still: if this one is not complete, none
        // at or after the target is.
        SegmentChoice earliest = choiceOf(periods, p, k, liveSecs);
        if (earliest.available) {
            *choice = earliest;
            return true;
        }
        break;
    }
    // Newest period first, so an older one is used only when no later one has a complete segment.
    for (size_t p = periods.size(); p-- > 0;) {
        int64_t k = lastCompleteBy(periods[p], liveSecs);
        if (k < 0) continue;
        *choice = choiceOf(periods, p, k, liveSecs);
        return true;
    }
    // Nothing is complete yet: the segment in progress, to be waited for.
    if (!segmentAtTime(periods, std::max(liveSecs, 0.0), choice)) return false;
    // segmentAtTime leaves `available` false, so it is worked out here against the live time.
    choice->available = choice->endSecs <= liveSecs + kTimeEpsilonSecs;
    return true;
}

bool segmentStartingNear(const std::vector<PeriodTiming>& periods, double secs, SegmentChoice* choice) {
    if (!segmentAtTime(periods, secs, choice)) return false;
    const PeriodTiming& period = periods[choice->period];
    const int64_t next = choice->segment + 1;
    const double nextStart = period.start + segmentStartSecs(*period.rep, next);
    // With 4 s segments and 11 s, segment 3 (start 12) beats segment 2 (start 8). A tie keeps the
    // earlier one.
    if (std::fabs(nextStart - secs) < std::fabs(choice->startSecs - secs)) {
        *choice = choiceOf(periods, choice->period, next, -INFINITY);
    }
    return true;
}

bool segmentAtTime(const std::vector<PeriodTiming>& periods, double secs, SegmentChoice* choice) {
    int64_t p = periodHolding(periods, secs);
    if (p < 0) return false;
    const PeriodTiming& period = periods[static_cast<size_t>(p)];
    // A time before the period's start gives segment 0; one past its end can give an index beyond
    // segmentsInPeriod.
    int64_t k = segmentAtSecs(*period.rep, secs - period.start);
    *choice = choiceOf(periods, static_cast<size_t>(p), k, -INFINITY);
    return true;
}

}  // namespace live
}  // namespace android
