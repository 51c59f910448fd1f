#pragma once
// SessionHost: the session's side of FetcherHost. It refers to the session
// without holding it (the session holds its fetchers, which hold this), and
// the session detaches it when it goes: a fetcher still handling a message
// then gets the answers for no session.
#include <mutex>

#include "dash/fetcher/FetcherHost.h"
#include "dash/session/DASHLiveSession.h"

namespace android {

class SessionHost : public FetcherHost {
public:
    explicit SessionHost(DASHLiveSession::Impl* session) : mSession(session) {}

    // The session's destructor: waits for a call in progress, then answers
    // every later one without the session.
    void detach();

    SessionSettings settings() const override;
    int64_t bufferAheadUs() const override;
    int64_t durationUs() const override;
    int32_t getBandwidthIndex(const AdaptationMeta& adaptation) override;
    void noteNotSeekable() override;
    void noteWaitingForRoom(bool waiting) override;
    void noteRepresentation(uint32_t streamMask, const DASHStreamTypes::Representation& rep) override;
    ExtractorDecryption decryptionFor(uint32_t streamMask, int32_t periodIndex, int32_t adaptationIndex) override;
    void noteInbandEvents(uint32_t streamMask, const std::vector<PiffEvent>& events) override;
    bool serverTimeUs(int64_t* us) const override;
    bool serverClockUncertaintyUs(int64_t* us) const override;

private:
    // Held for every call into the session, so that detach() cannot
    // overtake one.
    mutable std::mutex mLock;
    DASHLiveSession::Impl* mSession;
};

}  // namespace android
