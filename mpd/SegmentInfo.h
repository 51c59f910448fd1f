#pragma once
// How many media segments a representation has and how long each one is,
// from the segment description in effect for it.
#include <cstdint>

#include "mpd/SegmentDescription.h"
#include "mpd/SegmentTimes.h"

namespace android {

struct SegmentInfo {
    int32_t count = 0;         // number of media segments
    double duration = 0;       // seconds
    uint64_t rawDuration = 0;  // ticks, as written
    uint32_t timescale = 1;
};

// `times` is the expanded timeline of the description (null without one);
// `periodDuration` in seconds. A list has one segment per SegmentURL; a
// template one per timeline segment, or enough segments of @duration to
// cover the period; a SegmentBase none (its segments are in the index).
SegmentInfo segmentInfoOf(const SegmentDescription& description, const SegmentTimes* times,
                          double periodDuration);

// Segments of `segmentDuration` seconds needed to cover `periodDuration`:
// the quotient rounded up, so that a partial last segment counts, with a
// tolerance of one microsecond so that an exact multiple gains nothing.
// 0 when either is not positive; at most INT32_MAX.
int32_t segmentCountFor(double periodDuration, double segmentDuration);

// ticks / timescale seconds, exact to double precision for any 64-bit
// value; the signed form for times before the period start.
double ticksToSeconds(uint64_t ticks, uint32_t timescale);
double signedTicksToSeconds(__int128 ticks, uint32_t timescale);

}  // namespace android
