// DASHLiveSession: the player's API, forwarded to the implementation.
#include "dash/session/DASHLiveSession.h"

#include <cstring>

#include <openssl/crypto.h>

#include "dash/session/SessionImpl.h"

namespace android {

// The implementation gets a plain pointer back to this object, while mImpl owns the
// implementation. mImpl is const, so one implementation serves from construction to destruction
// and the forwarding calls need no null test.
DASHLiveSession::DASHLiveSession(const sp<AMessage>& notify, const sp<IMediaHTTPService>& httpService,
                                 uint32_t flags, bool uidValid, uint32_t uid)
    : mImpl(new Impl(this, notify, httpService, flags, uidValid, uid)) {}

// Defined here rather than in the header because unique_ptr can only delete a complete type, and
// Impl is merely declared there.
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

// Units, formats and the stream mask come from the implementation's delivery object, not from the
// implementation itself.
status_t DASHLiveSession::dequeueAccessUnit(StreamType stream, sp<ABuffer>* accessUnit) {
    return mImpl->delivery().dequeueAccessUnit(stream, accessUnit);
}

status_t DASHLiveSession::getStreamFormat(StreamType stream, sp<AMessage>* format) {
    return mImpl->delivery().getStreamFormat(stream, format);
}

status_t DASHLiveSession::dequeueEvent(TimedEvent* event) {
    return mImpl->dequeueEvent(event);
}

// The const covers only the pointer: a const unique_ptr still gives a mutable Impl, so the
// compiler does not stop a const getter from changing session state.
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

status_t DASHLiveSession::getTracks(std::vector<Track>* tracks) const {
    return mImpl->getTracks(tracks);
}

status_t DASHLiveSession::selectTrack(int32_t trackId) {
    return mImpl->selectTrack(trackId);
}

status_t DASHLiveSession::addKey(const uint8_t keyID[16], const uint8_t key[16]) {
    KeyStore::KeyID kid;
    KeyStore::Key value;
    // Both arguments are really plain pointers, so the 16 in the signature is not enforced; the
    // caller must provide 16 readable bytes for each.
    memcpy(kid.data(), keyID, 16);
    memcpy(value.data(), key, 16);
    const status_t err = mImpl->keys().addKey(kid, value);
    // A plain memset on a local about to die may be optimized away; OPENSSL_cleanse is not. The
    // status is saved first so the wipe also happens when addKey fails.
    OPENSSL_cleanse(value.data(), value.size());
    return err;
}

status_t DASHLiveSession::addKeys(const std::map<std::string, std::string>& hexKidToKey) {
    return mImpl->keys().addKeys(hexKidToKey);
}

status_t DASHLiveSession::setDecryptor(const std::shared_ptr<SampleDecryptor>& decryptor) {
    return mImpl->keys().setDecryptor(decryptor);
}

status_t DASHLiveSession::getLiveLatency(LiveLatency* out) const {
    return mImpl->getLiveLatency(out);
}

// Also reached through resume(), so it must suit both a first start and a continuation after
// pause.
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
