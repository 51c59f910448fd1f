#pragma once
// How many media segments a representation has and how long each one is,
// from its segment list or template (the first that exists).
#include <cstdint>

#include "mpd/MpdTypes.h"

namespace android {

struct SegmentInfo {
    int32_t count = 0;      // number of media segments
    float duration = 0;     // seconds
    uint32_t rawDuration = 0;  // ticks, as written
    uint32_t timescale = 0;
    enum Source { NONE, LIST, EMPTY_LIST, TEMPLATE_DURATION, TEMPLATE_TIMELINE, TEMPLATE_EMPTY };
    Source source = NONE;
};

// `baseTimescale` is the timescale of the level's SegmentBase (0 without
// one); `periodDuration` in seconds.
SegmentInfo computeSegmentInfo(const SegmentList* list, const SegmentTemplate* tmpl,
                               uint32_t baseTimescale, float periodDuration);

// Segments of `segmentDuration` seconds needed to cover `periodDuration`:
// the quotient rounded up, so that a partial last segment counts, with a
// tolerance of one microsecond so that an exact multiple gains nothing.
// 0 when either is not positive; at most INT32_MAX.
int32_t segmentCountFor(float periodDuration, float segmentDuration);

// Sum of r + 1 over the entries (r + 1 wrapping in 32 bits, so r = -1 adds
// nothing), at most INT32_MAX.
int32_t timelineSegmentCount(const SegmentTimeline& timeline);

// duration / timescale in single precision, or the duration itself when the
// timescale is 0.
float ticksToSeconds(uint32_t ticks, uint32_t timescale);

}  // namespace android
