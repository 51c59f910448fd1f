// DASHLiveSession: the player's API, forwarded to the implementation.
#include "dash/session/DASHLiveSession.h"

#include "dash/session/SessionImpl.h"

namespace android {

DASHLiveSession::DASHLiveSession(const sp<AMessage>& notify, const sp<IMediaHTTPService>& httpService,
                                 uint32_t flags, bool uidValid, uint32_t uid)
    : mImpl(new Impl(this, notify, httpService, flags, uidValid, uid)) {}

DASHLiveSession::~DASHLiveSession() = default;

void DASHLiveSession::connectAsync(const char* url, const HTTPHeaders* headers) {
    mImpl->connectAsync(url, headers);
}

status_t DASHLiveSession::disconnect() {
    return mImpl->disconnect();
}

status_t DASHLiveSession::seekTo(int64_t timeUs) {
    return mImpl->seekTo(timeUs);
}

status_t DASHLiveSession::dequeueAccessUnit(StreamType stream, sp<ABuffer>* accessUnit) {
    return mImpl->delivery().dequeueAccessUnit(stream, accessUnit);
}

status_t DASHLiveSession::getStreamFormat(StreamType stream, sp<AMessage>* format) {
    return mImpl->delivery().getStreamFormat(stream, format);
}

status_t DASHLiveSession::dequeueEvent(TimedEvent* event) {
    return mImpl->dequeueEvent(event);
}

status_t DASHLiveSession::getDuration(int64_t* durationUs) const {
    return mImpl->getDuration(durationUs);
}

bool DASHLiveSession::isSeekable() const {
    return mImpl->isSeekable();
}

void DASHLiveSession::getMinimumBufferingTime(int64_t* us) const {
    mImpl->getMinimumBufferingTime(us);
}

uint32_t DASHLiveSession::getStreamMask() const {
    return mImpl->delivery().streamMask();
}

void DASHLiveSession::getStats(Stats* stats) const {
    mImpl->getStats(stats);
}

void DASHLiveSession::start() {
    mImpl->start();
}

void DASHLiveSession::pause() {
    mImpl->pause();
}

void DASHLiveSession::onMessageReceived(const sp<AMessage>& msg) {
    mImpl->onMessageReceived(msg);
}

}  // namespace android
