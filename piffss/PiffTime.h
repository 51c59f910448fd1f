#pragma once
// Conversions between track ticks and microseconds. Sample times are
// outside input (a hostile 'tfdt' may hold any 64-bit value), so the
// arithmetic is done in 128 bits and saturates instead of wrapping.
#include <cstdint>
#include <limits>

namespace android {

inline int64_t saturateToInt64(__int128 value) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    if (value > kMax) return kMax;
    if (value < kMin) return kMin;
    return static_cast<int64_t>(value);
}

// floor(a / b) for b > 0.
inline __int128 floorDiv(__int128 a, __int128 b) {
    __int128 q = a / b;
    if (a % b != 0 && a < 0) --q;
    return q;
}

// ticks * 1,000,000 / timescale rounded to the nearest µs (halves upwards),
// as the transport-stream path rounds; `timescale` must not be 0.
inline int64_t ticksToUs(__int128 ticks, uint64_t timescale) {
    const __int128 den = static_cast<__int128>(timescale);
    return saturateToInt64(floorDiv(ticks * 2000000 + den, 2 * den));
}

// floor(us * timescale / 1,000,000), for us >= 0.
inline int64_t usToTicks(int64_t us, uint64_t timescale) {
    return saturateToInt64(static_cast<__int128>(us) * timescale / 1000000);
}

inline int64_t addSaturated(int64_t a, int64_t b) {
    return saturateToInt64(static_cast<__int128>(a) + b);
}

}  // namespace android
