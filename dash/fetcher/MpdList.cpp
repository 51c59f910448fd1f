// Keeps the MPDs of a presentation in a linked list, with an iterator to the one in use and a
// reference whose time-shift depth decides how long old entries stay. A connection resets all of
// this, each refreshed MPD is then added at the back with its offset from the first, and pruning
// works from the front. Erasing list nodes leaves the other iterators valid, which is what lets
// the current entry survive both. Periods are matched across MPDs by start time and id, since
// their indexes shift.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/MpdList.h"

#include <algorithm>
#include <cmath>

#include "dash/timing/LiveTimeline.h"
#include "foundation/ALog.h"
#include "foundation/ALooper.h"

namespace android {

// An MPD whose availability start cannot be read matches nothing, not even itself.
bool MpdList::sameTimeline(const sp<MpdParser>& a, const sp<MpdParser>& b) {
    double startA = 0, startB = 0;
    if (!live::availabilityStartUtc(a, &startA) || !live::availabilityStartUtc(b, &startB)) return false;
    return std::fabs(startA - startB) < live::kTimeEpsilonSecs;
}

std::string MpdList::periodId(const sp<MpdParser>& parser, int32_t index) {
    if (parser == nullptr || parser->mpd() == nullptr || index < 0) return "";
    const std::vector<Period>& periods = parser->mpd()->info().periods;
    if (static_cast<size_t>(index) >= periods.size() || periods[static_cast<size_t>(index)].id == nullptr) return "";
    return periods[static_cast<size_t>(index)].id;
}

// The first match wins. For id "2" at 60 s, a period at 60 s named "3" is refused, while one at 60
// s without an id is taken.
int32_t MpdList::findPeriod(const sp<MpdParser>& parser, const std::vector<PeriodMeta>& periods,
                            const std::string& id, double startSecs) {
    const int32_t count = static_cast<int32_t>(std::min<size_t>(periods.size(), INT32_MAX));
    for (int32_t p = 0; p < count; ++p) {
        const std::string other = periodId(parser, p);
        const bool sameStart = std::fabs(periods[static_cast<size_t>(p)].start - startSecs) < live::kTimeEpsilonSecs;
        if (sameStart && (id.empty() || other.empty() || other == id)) return p;
    }
    return -1;
}

void MpdList::restart(const sp<MpdParser>& first, bool live) {
    MPDInformation entry;
    entry.mpdParser = first;
    entry.addedTimeUs = ALooper::GetNowUs();
    entry.startOffsetSecs = 0;
    mEntries.clear();
    mEntries.push_back(entry);
    // Clearing the list invalidated the old iterator, so it must be set anew here.
    mCurrent = mEntries.begin();
    mAvailabilityOffsetSecs = 0;
    if (live) mReference = first;
}

const MPDInformation& MpdList::append(const sp<MpdParser>& oldParser, const sp<MpdParser>& newParser) {
    double oldStart = 0, newStart = 0;
    int64_t diff = 0;
    if (live::availabilityStartUtc(oldParser, &oldStart) && live::availabilityStartUtc(newParser, &newStart)) {
        // With an offset of 120 so far, starts of 1000 and 1060.5 give a difference of 60 and an
        // entry offset of 180. If either start is unreadable, the offset stays as it was.
        diff = static_cast<int64_t>(std::trunc(newStart - oldStart));
    }
    mAvailabilityOffsetSecs += diff;
    MPDInformation entry;
    entry.mpdParser = newParser;
    entry.addedTimeUs = ALooper::GetNowUs();
    entry.startOffsetSecs = mAvailabilityOffsetSecs;
    mEntries.push_back(entry);
    mReference = newParser;
    return mEntries.back();
}

const sp<MpdParser>& MpdList::currentParser() const {
    CHECK(mCurrent != mEntries.end());
    return mCurrent->mpdParser;
}

void MpdList::removeOld() {
    if (mReference == nullptr || mEntries.empty()) return;
    // An MPD that a newer one of the same timeline follows describes
    // nothing the newer one does not (the newer one lists the whole window).
    for (auto it = mEntries.begin(); std::next(it) != mEntries.end();) {
        // Only neighbours are compared; after an erase, the follower is tested against its own
        // next entry.
        if (it != mCurrent && sameTimeline(it->mpdParser, std::next(it)->mpdParser)) {
            it = mEntries.erase(it);
        } else {
            ++it;
        }
    }
    int depth = 0;
    mReference->getTimeShiftBufferDepth(&depth);
    // At 100 s with a depth of 30 s the threshold is 70 s. Of entries added at 20, 50 and 80 s,
    // the first goes, and the second stays because it was the newest when the window began.
    const int64_t threshold = static_cast<int64_t>(static_cast<double>(ALooper::GetNowUs()) - depth * 1e6);
    if (mEntries.front().addedTimeUs > threshold) return;
    for (;;) {
        auto oldest = mEntries.begin();
        auto following = std::next(oldest);
        if (following == mEntries.end() || oldest == mCurrent) return;
        // The oldest still covers the start of the window.
        if (oldest->addedTimeUs < threshold && following->addedTimeUs > threshold) return;
        mEntries.erase(oldest);
    }
}

}  // namespace android
