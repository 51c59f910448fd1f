/*
 * Turns a segment description and, where there is one, its expanded timeline into a segment count
 * and a segment length. segmentInfoOf chooses the source by kind and converts ticks with
 * ticksToSeconds; a template without a timeline then goes through segmentCountFor, which needs
 * that length in seconds first. Counts are clamped to INT32_MAX instead of wrapping, and nothing
 * is kept between calls.
 */
#include "mpd/SegmentInfo.h"

#include <climits>
#include <cmath>

namespace android {

double ticksToSeconds(uint64_t ticks, uint32_t timescale) {
    // A zero timescale counts as 1, which avoids dividing by zero.
    if (timescale == 0) return static_cast<double>(ticks);
    // Whole seconds and the rest apart: a quotient of two doubles near 2^64
    // would lose the fraction.
    return static_cast<double>(ticks / timescale) +
           static_cast<double>(ticks % timescale) / static_cast<double>(timescale);
}

// Converts the magnitude and puts the sign back, clamping it to 2^64 - 1 so that the narrowing
// cast cannot wrap.
double signedTicksToSeconds(__int128 ticks, uint32_t timescale) {
    if (ticks >= 0) {
        return ticks > static_cast<__int128>(UINT64_MAX) ? ticksToSeconds(UINT64_MAX, timescale)
                                                         : ticksToSeconds(static_cast<uint64_t>(ticks), timescale);
    }
    __int128 magnitude = -ticks;
    return -(magnitude > static_cast<__int128>(UINT64_MAX) ? ticksToSeconds(UINT64_MAX, timescale)
                                                          : ticksToSeconds(static_cast<uint64_t>(magnitude), timescale));
}

int32_t segmentCountFor(double periodDuration, double segmentDuration) {
    // Negated comparisons, so that NaN gives 0 as well.
    if (!(periodDuration > 0) || !(segmentDuration > 0)) return 0;
    double whole = std::floor(periodDuration / segmentDuration);
    if (!std::isfinite(whole) || whole >= INT32_MAX) return INT32_MAX;
    // For 10 s of 4 s segments, whole is 2 and 2 s remain, so the count is 3; for 8 s nothing
    // remains and it stays 2.
    double rest = periodDuration - whole * segmentDuration;
    if (rest > 1e-6) whole += 1;
    return whole >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(whole);
}

namespace {

int32_t toCount(uint64_t count) {
    return count >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

}  // namespace

SegmentInfo segmentInfoOf(const SegmentDescription& d, const SegmentTimes* times, double periodDuration) {
    SegmentInfo info;
    info.timescale = d.timescale;
    const uint64_t timelineDuration = times != nullptr ? times->firstDuration() : 0;
    switch (d.kind) {
        case SegmentDescription::LIST:
            if (d.segmentURLs == nullptr) return info;  // a list without entries has none
            info.count = toCount(d.segmentURLs->size());
            info.rawDuration = d.duration != 0 ? d.duration : timelineDuration;
            break;
        case SegmentDescription::TEMPLATE:
            // The timeline decides the count even when @duration is present; @duration then gives
            // just the length.
            if (times != nullptr) {
                info.count = toCount(times->count());
                info.rawDuration = d.duration != 0 ? d.duration : timelineDuration;
            } else if (d.duration != 0) {
                info.rawDuration = d.duration;
                info.duration = ticksToSeconds(info.rawDuration, info.timescale);
                info.count = segmentCountFor(periodDuration, info.duration);
                return info;
            }
            break;
        default:
            return info;
    }
    info.duration = ticksToSeconds(info.rawDuration, info.timescale);
    return info;
}

}  // namespace android
