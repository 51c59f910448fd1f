// DASHPlaylistFetcher: the list of the presentation's MPDs. A static
// presentation has one, added at the connection.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/DASHPlaylistFetcher.h"

#include "foundation/ALog.h"
#include "foundation/ALooper.h"

namespace android {

void DASHPlaylistFetcher::updateMPDlist(const sp<MpdParser>& oldParser, const sp<MpdParser>& newParser) {
    MPDInformation entry;
    entry.mpdParser = newParser;
    entry.addedTimeUs = ALooper::GetNowUs();
    // A static presentation has the one MPD of its connection. (A refreshed
    // live manifest, with oldParser set, is placed on the live timeline by
    // its availability start; that is the live list's work.)
    if (oldParser != nullptr) ALOGW("a new MPD replaces the list of a static presentation");
    entry.startOffsetSecs = 0;
    mMPDList.clear();
    mMPDList.push_back(entry);
    mCurrentMPD = mMPDList.begin();
    getMpdMeta(newParser);
}

int DASHPlaylistFetcher::getMpdMeta(const sp<MpdParser>& parser) {
    long long durationUs = 0;
    parser->getMetaData(&vecPeriodMeta, &durationUs, &mIsLive);
    chooseAdaptationAgain();  // the periods may list their sets anew
    if (parser->getAvailabilityStartTime()) return 1;
    if (!mIsLive) return 1;
    ALOGE("no AvailabilityStartTime ");
    return 0;
}

const sp<MpdParser>& DASHPlaylistFetcher::currentParser() const {
    CHECK(mCurrentMPD != mMPDList.end());
    return mCurrentMPD->mpdParser;
}

}  // namespace android
