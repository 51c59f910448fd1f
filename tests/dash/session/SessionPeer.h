#pragma once
// Reaches into a session the way its own looper would, for the tests of
// the delivery rules: the presentation facts and the queues a fetcher fills.
#include "dash/download/Downloader.h"
#include "dash/session/DASHLiveSession.h"
#include "dash/session/SessionHost.h"

namespace android {

class DASHLiveSessionTestPeer {
public:
    explicit DASHLiveSessionTestPeer(const sp<DASHLiveSession>& session) : mSession(session) {}

    sp<AnotherPacketSource> source(uint32_t stream) const { return mSession->sourceOf(stream); }
    size_t sourceCount() const { return mSession->mPacketSources.size(); }
    void setStreamMask(uint32_t mask) { mSession->mStreamMask.store(mask); }
    void setDurationUs(int64_t us) { mSession->mDurationUs.store(us); }
    void setMinBufferingTimeUs(int64_t us) { mSession->mMinBufferingTimeUs.store(us); }
    void setLive(bool live) { mSession->mIsLive.store(live); }
    bool buffering() const { return mSession->mBuffering.load(); }
    bool inPreparationPhase() const { return mSession->mInPreparationPhase; }
    sp<MpdParser> parser() const { return mSession->mMPDParser; }
    void requestQuit() { mSession->mDownloader->requestQuit(); }
    sp<FetcherHost> host() const { return mSession->mHost; }
    void clearQuit() { mSession->mDownloader->clearQuit(); }

private:
    sp<DASHLiveSession> mSession;
};

}  // namespace android
