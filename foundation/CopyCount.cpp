/*
 * Keeps one running byte total per copy site, in an array of atomics indexed by the CopySite
 * value. Any thread may add; relaxed ordering suffices because the totals guard no other data.
 */
#include "foundation/CopyCount.h"

#include <atomic>

namespace android {

namespace {
// COUNT sizes the array and is not a valid index.
std::atomic<uint64_t> gCopied[static_cast<int>(CopySite::COUNT)];
}

void copycount::add(CopySite site, size_t bytes) {
    gCopied[static_cast<int>(site)].fetch_add(bytes, std::memory_order_relaxed);
}

bool copyCountsEnabled() {
#ifdef DASH_COUNT_COPIES
    return true;
#else
    return false;
#endif
}

uint64_t copiedBytes(CopySite site) { return gCopied[static_cast<int>(site)].load(std::memory_order_relaxed); }

// Sums site by site, so bytes added meanwhile may or may not be included.
uint64_t copiedBytesTotal() {
    uint64_t total = 0;
    for (const auto& count : gCopied) total += count.load(std::memory_order_relaxed);
    return total;
}

void resetCopyCounts() {
    for (auto& count : gCopied) count.store(0, std::memory_order_relaxed);
}

const char* copySiteName(CopySite site) {
    switch (site) {
        case CopySite::HTTP_DIRECT: return "http_direct";
        case CopySite::HTTP_SIDE_IN: return "http_side_in";
        case CopySite::HTTP_SIDE_OUT: return "http_side_out";
        case CopySite::FRAGMENT: return "fragment";
        case CopySite::CARRY_OVER: return "carry_over";
        case CopySite::SAMPLE: return "sample";
        case CopySite::UNIT_PREFIX: return "unit_prefix";
        // Reached for COUNT or an out-of-range value.
        default: return "?";
    }
}

}  // namespace android
