#pragma once
// Times of MPD events on the presentation timeline. No state.
#include <cstdint>

#include "mpd/MpdTypes.h"

namespace android {

// The presentation time of `event` in microseconds, `periodStartUs` +
// (presentationTime - presentationTimeOffset) / timescale (negative when
// the event lies before its period's start), and its duration in
// microseconds (-1 when the event has none). Exact integer arithmetic,
// truncated toward zero at the microsecond. False, outputs untouched, when
// a result leaves the 64-bit range or the timescale is 0.
bool eventTimesUs(int64_t periodStartUs, const EventStream& stream, const Event& event,
                  int64_t* presentationTimeUs, int64_t* durationUs);

}  // namespace android
