#pragma once
// RepresentationChoice: which entry of a set's representations the next
// download step fetches, beyond the bandwidth choice. After a transfer
// abandoned as too slow the next step fetches below the entry that was too
// slow; an entry whose initialization segment failed is passed over for the
// rest of its period (the nearest entry below first, it costs less, then
// above), and the stream ends only when every entry of the set failed.
//
// Threads: the fetcher's looper; no locking.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace android {

class RepresentationChoice {
public:
    // The entry to fetch of a set of `count` in period `period`, for the
    // wanted entry `wanted` (out of range: the first). A cap set before is
    // applied once.
    int32_t entryFor(int32_t wanted, size_t count, int32_t period);
    // The next choice stays below `entry` (its transfer was too slow).
    void capBelow(int32_t entry) { mCap = entry; }
    // The initialization of `entry` of a set of `count` failed in period
    // `period`: true while another entry is left to try.
    bool initFailed(int32_t period, size_t entry, size_t count);

private:
    // Forgets the failures of another period.
    void enterPeriod(int32_t period);
    bool failed(int32_t entry) const;

    // The next step fetches below this entry; -1 for no cap.
    int32_t mCap = -1;
    // Entries whose initialization segment failed in period mFailedPeriod.
    std::vector<size_t> mInitFailed;
    int32_t mFailedPeriod = -1;
};

}  // namespace android
