/*
 * Forwards a fetcher's questions and reports to the session while one is attached, and gives
 * neutral answers once detach() has cleared the pointer. Every method keeps the same lock through
 * the forwarded call, so the session's destructor cannot get past detach() while a call is
 * running. The mutex is not recursive: session code reached from here must not call back into this
 * object on the same thread.
 */
#include "dash/session/SessionHost.h"

#include "dash/session/SessionImpl.h"

namespace android {

void SessionHost::detach() {
    std::lock_guard<std::mutex> lock(mLock);
    mSession = nullptr;
}

SessionSettings SessionHost::settings() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mSession != nullptr ? mSession->settings() : SessionSettings();
}

int64_t SessionHost::bufferAheadUs() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mSession != nullptr ? mSession->bufferAheadUs() : 0;
}

int64_t SessionHost::durationUs() const {
    std::lock_guard<std::mutex> lock(mLock);
    // -1 means no known duration; the session reports the same value for a live presentation.
    int64_t us = -1;
    if (mSession != nullptr) mSession->getDuration(&us);
    return us;
}

int32_t SessionHost::getBandwidthIndex(const AdaptationMeta& adaptation) {
    std::lock_guard<std::mutex> lock(mLock);
    // Detached, this gives 0 even for an adaptation without bandwidths, where the session would
    // give -1.
    return mSession != nullptr ? mSession->getBandwidthIndex(adaptation) : 0;
}

void SessionHost::noteNotSeekable() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mSession != nullptr) mSession->noteNotSeekable();
}

void SessionHost::noteWaitingForRoom(bool waiting) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mSession != nullptr) mSession->noteWaitingForRoom(waiting);
}

void SessionHost::noteRepresentation(uint32_t streamMask, const DASHStreamTypes::Representation& rep) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mSession != nullptr) mSession->noteRepresentation(streamMask, rep);
}

ExtractorDecryption SessionHost::decryptionFor(uint32_t streamMask, int32_t periodIndex, int32_t adaptationIndex) {
    std::lock_guard<std::mutex> lock(mLock);
    return mSession != nullptr ? mSession->decryptionFor(streamMask, periodIndex, adaptationIndex)
                               : ExtractorDecryption();
}

void SessionHost::noteInbandEvents(uint32_t streamMask, const std::vector<PiffEvent>& events) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mSession != nullptr) mSession->onInbandEvents(streamMask, events);
}

bool SessionHost::serverTimeUs(int64_t* us) const {
    std::lock_guard<std::mutex> lock(mLock);
    // On false *us stays unwritten, so callers must check the result first.
    if (mSession == nullptr || !mSession->hasLiveClock()) return false;
    *us = mSession->serverTimeNowUs();
    return true;
}

bool SessionHost::serverClockUncertaintyUs(int64_t* us) const {
    std::lock_guard<std::mutex> lock(mLock);
    if (mSession == nullptr || !mSession->hasLiveClock()) return false;
    const int64_t uncertaintyUs = mSession->liveClockUncertaintyUs();
    // A negative uncertainty counts as no answer and is not passed on; 0 is a valid one.
    if (uncertaintyUs < 0) return false;
    *us = uncertaintyUs;
    return true;
}

}  // namespace android
