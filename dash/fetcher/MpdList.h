#pragma once
// MpdList: the MPDs of a presentation, oldest first, and the one in use. A
// static presentation has one, added at the connection; a live one gains
// an entry with every refreshed MPD that differs from the last, and loses
// the entries that lie before the time-shift window of the newest MPD (the
// reference) or that a newer MPD of the same timeline supersedes. The
// entry in use stays valid while others are added or removed, and is never
// removed.
//
// Threads: one at a time (the fetcher's looper); no locking.
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "foundation/RefBase.h"
#include "mpd/MpdParser.h"

namespace android {

// One MPD of the presentation.
struct MPDInformation {
    sp<MpdParser> mpdParser;
    // Availability start of this MPD minus that of the first one.
    int64_t startOffsetSecs = 0;
    // Monotonic time at which it was added.
    int64_t addedTimeUs = 0;
};

class MpdList {
public:
    using Entries = std::list<MPDInformation>;
    using iterator = Entries::iterator;

    MpdList() : mCurrent(mEntries.end()) {}
    MpdList(const MpdList&) = delete;
    MpdList& operator=(const MpdList&) = delete;

    // The connection's MPD, alone in the list and in use (the reference
    // too when `live`).
    void restart(const sp<MpdParser>& first, bool live);
    // A refreshed MPD joins the list (and becomes the reference); `oldParser`
    // is the one it replaces, from which its offset is counted.
    const MPDInformation& append(const sp<MpdParser>& oldParser, const sp<MpdParser>& newParser);
    // Drops the entries that a newer MPD of the same timeline supersedes,
    // then those that lie wholly before the reference's time-shift window
    // (by the time they were added), never the newest or the one in use.
    void removeOld();

    bool empty() const { return mEntries.empty(); }
    size_t size() const { return mEntries.size(); }
    iterator begin() { return mEntries.begin(); }
    iterator end() { return mEntries.end(); }
    const MPDInformation& front() const { return mEntries.front(); }
    const MPDInformation& back() const { return mEntries.back(); }
    bool isNewest(iterator it) const { return it != mEntries.end() && std::next(it) == mEntries.end(); }

    bool hasCurrent() const { return mCurrent != mEntries.end(); }
    iterator current() const { return mCurrent; }
    void setCurrent(iterator it) { mCurrent = it; }
    // The MPD in use; there must be one.
    const sp<MpdParser>& currentParser() const;

    // The MPD whose time-shift buffer depth bounds the list and live seeks.
    const sp<MpdParser>& reference() const { return mReference; }
    void setReference(const sp<MpdParser>& parser) { mReference = parser; }

    // Tests: the entries themselves.
    Entries& entries() { return mEntries; }

    // Two MPDs with the same availability start.
    static bool sameTimeline(const sp<MpdParser>& a, const sp<MpdParser>& b);
    // The id of period `index` of `parser` ("" when it has none or there is
    // no such period).
    static std::string periodId(const sp<MpdParser>& parser, int32_t index);
    // The period of `periods` (the metadata of `parser`) that is the one
    // with `id` starting at `startSecs` (seconds from `parser`'s
    // availability start): the same start, and the same id when both have
    // one (an encoder that restarts may reuse its ids); -1 when none is.
    static int32_t findPeriod(const sp<MpdParser>& parser, const std::vector<PeriodMeta>& periods,
                              const std::string& id, double startSecs);

private:
    Entries mEntries;
    mutable iterator mCurrent;
    // Sum of the availability start differences of the list, in whole
    // seconds per entry.
    int64_t mAvailabilityOffsetSecs = 0;
    sp<MpdParser> mReference;
};

}  // namespace android
