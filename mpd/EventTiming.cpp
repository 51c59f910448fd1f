/*
 * Works out event times in 128-bit integers and narrows them to 64 bits only once both results
 * have passed the range check, so one result out of range withholds both.
 */
#include "mpd/EventTiming.h"

namespace android {

namespace {

// ticks * 10^6 / timescale, truncated toward zero; the operands fit 128 bits.
__int128 ticksToUs(__int128 ticks, uint32_t timescale) {
    // Multiplying first keeps the fraction: 1 tick at 90000 gives 11, not 0.
    return ticks * 1000000 / timescale;
}

bool fits64(__int128 value) {
    return value >= INT64_MIN && value <= INT64_MAX;
}

}  // namespace

bool eventTimesUs(int64_t periodStartUs, const EventStream& stream, const Event& event,
                  int64_t* presentationTimeUs, int64_t* durationUs) {
    if (stream.timescale == 0) return false;
    // Widened before subtracting, so an event ahead of the offset gives a negative difference.
    const __int128 offsetTicks =
            static_cast<__int128>(event.presentationTime) - static_cast<__int128>(stream.presentationTimeOffset);
    const __int128 time = static_cast<__int128>(periodStartUs) + ticksToUs(offsetTicks, stream.timescale);
    const __int128 duration = event.hasDuration ? ticksToUs(event.duration, stream.timescale) : -1;
    if (!fits64(time) || !fits64(duration)) return false;
    if (presentationTimeUs != nullptr) *presentationTimeUs = static_cast<int64_t>(time);
    if (durationUs != nullptr) *durationUs = static_cast<int64_t>(duration);
    return true;
}

}  // namespace android
