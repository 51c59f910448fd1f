#pragma once
// Reaches into a session the way its own looper would, for the tests of
// the delivery rules: the presentation facts and the queues a fetcher fills.
#include <functional>

#include "dash/download/Downloader.h"
#include "dash/session/DASHLiveSession.h"
#include "dash/session/SessionHost.h"
#include "dash/session/SessionImpl.h"

namespace android {

class DASHLiveSessionTestPeer {
public:
    explicit DASHLiveSessionTestPeer(const sp<DASHLiveSession>& session)
        : mSession(session), mImpl(SessionInternals::of(*session)) {}

    sp<AnotherPacketSource> source(uint32_t stream) const { return mImpl.delivery().sourceOf(stream); }
    size_t sourceCount() const { return mImpl.delivery().sourceCount(); }
    void setStreamMask(uint32_t mask) { mImpl.delivery().setStreamMask(mask); }
    void setDurationUs(int64_t us) { mImpl.delivery().setDurationUs(us); }
    void setMinBufferingTimeUs(int64_t us) { mImpl.delivery().setMinBufferingTimeUs(us); }
    void setLive(bool live) { mImpl.delivery().setLive(live); }
    void setLatencyTargetUs(int64_t us) { mImpl.delivery().setLatencyTargetUs(us); }
    // In place of the session's server clock: where the live edge is.
    void setLiveEdge(std::function<int64_t()> edgeUs) { mImpl.delivery().setLiveEdge(std::move(edgeUs)); }
    bool buffering() const { return mImpl.delivery().buffering(); }
    bool inPreparationPhase() const { return mImpl.mInPreparationPhase; }
    sp<MpdParser> parser() const { return mImpl.mMPDParser; }
    void requestQuit() { mImpl.mDownloader->requestQuit(); }
    void clearQuit() { mImpl.mDownloader->clearQuit(); }
    sp<FetcherHost> host() const { return mImpl.mHost; }
    // The session's downloads, as a fetcher makes them.
    status_t fetchFile(const char* url, sp<ABuffer>* out, const AString& range, bool* inProgress,
                       int64_t* offset) {
        return mImpl.fetchFile(url, out, range, inProgress, offset, 0, -1);
    }
    sp<MpdParser> fetchPlaylist(const char* url, bool* isNew, status_t* err = nullptr) {
        return mImpl.fetchPlaylist(url, isNew, err);
    }
    int32_t getBandwidthIndex(const AdaptationMeta& adaptation) { return mImpl.getBandwidthIndex(adaptation); }
    const SessionSettings& settings() const { return mImpl.settings(); }
    int64_t bufferAheadUs() const { return mImpl.bufferAheadUs(); }

private:
    sp<DASHLiveSession> mSession;
    DASHLiveSession::Impl& mImpl;
};

}  // namespace android
