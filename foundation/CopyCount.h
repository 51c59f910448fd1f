#pragma once
// Byte-copy accounting for the benchmarks. The few places that copy media
// bytes in user space (the HTTP connection, the box parser's fragment
// buffers and carry-over, sample extraction, the codec prefix) report what
// they copy, so a benchmark can state the copies per delivered byte.
//
// Counting is compiled in only with the DASH_COUNT_COPIES build option (the
// benchmark build); otherwise countCopy() is empty and costs nothing.
// copyCountsEnabled() tells which build the library is.
#include <cstddef>
#include <cstdint>

namespace android {

enum class CopySite : int {
    HTTP_DIRECT,    // libcurl's buffer into the caller's
    HTTP_SIDE_IN,   // libcurl's buffer into the side buffer
    HTTP_SIDE_OUT,  // the side buffer into the caller's
    FRAGMENT,       // a chunk into a fragment buffer (or a buffer regrown)
    CARRY_OVER,     // a chunk into the box parser's carry-over
    SAMPLE,         // a fragment buffer into a unit
    UNIT_PREFIX,    // a unit rebuilt behind its codec configuration
    COUNT,
};

namespace copycount {
void add(CopySite site, size_t bytes);
}

inline void countCopy(CopySite site, size_t bytes) {
#ifdef DASH_COUNT_COPIES
    copycount::add(site, bytes);
#else
    (void)site;
    (void)bytes;
#endif
}

// Whether the library counts (built with DASH_COUNT_COPIES).
bool copyCountsEnabled();
uint64_t copiedBytes(CopySite site);
uint64_t copiedBytesTotal();
void resetCopyCounts();
const char* copySiteName(CopySite site);

}  // namespace android
