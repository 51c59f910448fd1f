#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/MpdList.h"

#include <cmath>

#include "dash/timing/LiveTimeline.h"
#include "foundation/ALog.h"
#include "foundation/ALooper.h"

namespace android {

bool MpdList::sameTimeline(const sp<MpdParser>& a, const sp<MpdParser>& b) {
    double startA = 0, startB = 0;
    if (!live::availabilityStartUtc(a, &startA) || !live::availabilityStartUtc(b, &startB)) return false;
    return std::fabs(startA - startB) < live::kTimeEpsilonSecs;
}

void MpdList::restart(const sp<MpdParser>& first, bool live) {
    MPDInformation entry;
    entry.mpdParser = first;
    entry.addedTimeUs = ALooper::GetNowUs();
    entry.startOffsetSecs = 0;
    mEntries.clear();
    mEntries.push_back(entry);
    mCurrent = mEntries.begin();
    mAvailabilityOffsetSecs = 0;
    if (live) mReference = first;
}

const MPDInformation& MpdList::append(const sp<MpdParser>& oldParser, const sp<MpdParser>& newParser) {
    double oldStart = 0, newStart = 0;
    int64_t diff = 0;
    if (live::availabilityStartUtc(oldParser, &oldStart) && live::availabilityStartUtc(newParser, &newStart)) {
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
        if (it != mCurrent && sameTimeline(it->mpdParser, std::next(it)->mpdParser)) {
            it = mEntries.erase(it);
        } else {
            ++it;
        }
    }
    int depth = 0;
    mReference->getTimeShiftBufferDepth(&depth);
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
