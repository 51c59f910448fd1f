#pragma once
// Reaches into a fetcher the way its own download loop would, for the tests
// of its seek placement: the MPD list, the live timeline and the pending
// target.
#include "dash/fetcher/DASHPlaylistFetcher.h"
#include "foundation/ALooper.h"

namespace android {

class DASHPlaylistFetcherTestPeer {
public:
    explicit DASHPlaylistFetcherTestPeer(const sp<DASHPlaylistFetcher>& fetcher) : mFetcher(fetcher) {}

    // Appends an MPD to the list at `startOffsetSecs`; the first becomes
    // the current one.
    void addMpd(const sp<MpdParser>& parser, int64_t startOffsetSecs) {
        DASHPlaylistFetcher::MPDInformation entry;
        entry.mpdParser = parser;
        entry.startOffsetSecs = startOffsetSecs;
        entry.addedTimeUs = ALooper::GetNowUs();
        mFetcher->mMPDList.entries().push_back(entry);
        if (mFetcher->mMPDList.size() == 1) {
            mFetcher->mMPDList.setCurrent(mFetcher->mMPDList.begin());
            mFetcher->getMpdMeta(parser);
        }
    }
    // The live placement found the live edge `edgeSecs` after the
    // availability start: seek times count from that start.
    void setLiveEdge(double edgeSecs) {
        mFetcher->mLive.recordStart(ALooper::GetNowUs() - static_cast<int64_t>(edgeSecs * 1e6));
    }
    void setReferenceMpd(const sp<MpdParser>& parser) { mFetcher->mMPDList.setReference(parser); }

    int64_t seekTimeUs() const { return mFetcher->mSeek.targetUs(); }
    bool seeking() const { return mFetcher->mSeek.pending(); }
    bool liveStartPending() const { return mFetcher->mLive.startPending(); }
    // The place of the current MPD in the list, from 0.
    size_t currentMpd() const {
        size_t i = 0;
        for (auto it = mFetcher->mMPDList.begin(); it != mFetcher->mMPDList.current(); ++it) ++i;
        return i;
    }
    bool isLive() const { return mFetcher->mPosition.isLive(); }

private:
    sp<DASHPlaylistFetcher> mFetcher;
};

}  // namespace android
