// Decides whether a session's encrypted samples are decrypted or passed through as stored, and
// runs the license requests that decryption needs. connect() makes the choice and sends the first
// requests, forStream() then gives each demuxer its decryptor and an error callback. Decryption
// errors and license replies come back as messages on a looper of this class's own, where a
// missing key leads to a new request, a wait for one under way, or a report. mLock guards the
// player's decryptor and the connected flag, mStateLock the license state; the two are never held
// together.
#define LOG_TAG "DASHLiveSession"
#include "dash/session/SessionKeys.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include <openssl/crypto.h>

#include "dash/StreamType.h"
#include "foundation/ALog.h"
#include "foundation/WorkerPool.h"

namespace android {

namespace {

// The buffer holds 32 digits and the terminating zero.
std::string hexOf(const KeyStore::KeyID& kid) {
    char hex[33];
    keyIDToHex(kid.data(), hex);
    return hex;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 32 hex digits (as keyIDToHex writes them).
bool kidFromHex(const std::string& text, KeyStore::KeyID* kid) {
    if (text.size() != 32) return false;
    for (size_t i = 0; i < 16; ++i) {
        // Two digits make one byte, the high one first: "1f" gives 1 * 16 + 15 = 31.
        const int hi = hexDigit(text[2 * i]), lo = hexDigit(text[2 * i + 1]);
        // The bytes before a bad digit are already written to *kid, so it is usable only after
        // true.
        if (hi < 0 || lo < 0) return false;
        (*kid)[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

// Empty parts are dropped: "a,,b" gives two parts and an empty text none, so a license reply that
// lists no missing key IDs gives an empty list.
std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

}  // namespace

// The match is exact and case-sensitive. An empty text and "auto" give AUTO silently; other text
// gives it with a warning.
SessionKeys::Setting SessionKeys::settingFrom(const std::string& text) {
    if (text == "decrypt") return Setting::DECRYPT;
    if (text == "passthrough") return Setting::PASSTHROUGH;
    if (!text.empty() && text != "auto") ALOGW("media.dash.decrypt \"%s\" is not known: auto", text.c_str());
    return Setting::AUTO;
}

// Hands this class's messages to it on its own looper.
class SessionKeys::Events : public AHandler {
public:
    explicit Events(SessionKeys* keys) : mKeys(keys) {}

protected:
    void onMessageReceived(const sp<AMessage>& msg) override {
        switch (msg->what()) {
            case kWhatDecryptionError: mKeys->onDecryptionError(msg); break;
            case kWhatLicenseReply: mKeys->onLicenseReply(msg); break;
            case kWhatSettle: {
                // Everything posted before it has been handled.
                sp<AReplyToken> token;
                if (msg->senderAwaitsResponse(&token)) (new AMessage)->postReply(token);
                break;
            }
            default: break;
        }
    }

private:
    // Not owned: the destructor stops the looper before the object behind this pointer goes.
    SessionKeys* const mKeys;
};

SessionKeys::SessionKeys(Setting setting, int64_t licenseTimeoutMs, ErrorSink notifyError)
    : mSetting(setting),
      mNotifyError(std::move(notifyError)),
      mKeys(std::make_shared<KeyStore>()),
      mAes(std::make_shared<AesDecryptor>(mKeys)),
      mLicenses(mKeys, licenseTimeoutMs),
      mLooper(new ALooper),
      mEvents(new Events(this)) {
    mLooper->setName("SessionKeys");
    // Its messages only take locks and post: a serial queue on the
    // process's pool, not a thread per session.
    mLooper->setWorkerPool(WorkerPool::shared());
    mLooper->start();
    mLooper->registerHandler(mEvents);
}

SessionKeys::~SessionKeys() {
    shutdown();
}

void SessionKeys::shutdown() {
    // Requests are cancelled while the looper still runs; it is stopped after them.
    mLicenses.cancel();
    // Waits for a message being handled; later ones are dropped.
    mLooper->stop();
    // An id of 0 means not registered, which lets the destructor call shutdown() again after an
    // explicit call.
    if (mEvents->id() != 0) mLooper->unregisterHandler(mEvents->id());
}

// A key stored before connect() makes AUTO choose decryption. Once connect() has chosen to pass
// samples through, a key cannot change that, so it is refused instead of being stored without
// effect.
status_t SessionKeys::addKey(const KeyStore::KeyID& kid, const KeyStore::Key& key) {
    if (mPassthrough.load() || mSetting == Setting::PASSTHROUGH) {
        ALOGW("a key for KID %s is not used: encrypted samples pass through", hexOf(kid).c_str());
        return INVALID_OPERATION;
    }
    mKeys->setKey(kid, key);
    ALOGI("key for KID %s added", hexOf(kid).c_str());
    return OK;
}

status_t SessionKeys::addKeys(const std::map<std::string, std::string>& hexKidToKey) {
    // All or nothing: parsed into a store of their own first (which wipes
    // them when it goes).
    KeyStore parsed;
    for (const auto& [kid, key] : hexKidToKey) {
        const std::string pair = kid + ":" + key;
        if (!parsed.setKeyFromHex(pair.c_str())) {
            // Only the KID is logged, never the key.
            ALOGE("not a hex KID and key: KID \"%s\"", kid.c_str());
            return BAD_VALUE;
        }
    }
    for (const KeyStore::KeyID& kid : parsed.keyIDs()) {
        KeyStore::Key key;
        parsed.findKey(kid, &key);
        const status_t err = addKey(kid, key);
        // The parsed store wipes its own copies, but this local one must be wiped by hand, and
        // before the early return below.
        OPENSSL_cleanse(key.data(), key.size());
        if (err != OK) return err;
    }
    return OK;
}

// Accepted only until connect(), which reads whether there is a decryptor to choose the mode and
// to decide who gets the licenses.
status_t SessionKeys::setDecryptor(const std::shared_ptr<SampleDecryptor>& decryptor) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mConnected) return INVALID_OPERATION;
    mPlayerDecryptor = decryptor;
    return OK;
}

// Returns true when the caller must wait for `licensesDone`, which onLicenseReply posts after the
// last initial reply. With two needs, one of whose keys are all stored already, one request goes
// out and its reply ends the wait. False means that nothing will be posted and the caller goes on
// at once.
bool SessionKeys::connect(const sp<MpdParser>& parser, int32_t period, const HTTPHeaders& headers,
                          const sp<AMessage>& licensesDone) {
    bool hasDecryptor = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Set under the same lock that reads the decryptor, so no setDecryptor() can succeed after
        // the choice below has begun.
        mConnected = true;
        hasDecryptor = mPlayerDecryptor != nullptr;
    }
    const std::vector<LicenseNeed> needs =
            parser != nullptr ? licenseNeedsOf(*parser, period) : std::vector<LicenseNeed>();
    bool decrypting = false;
    switch (mSetting) {
        case Setting::DECRYPT: decrypting = true; break;
        case Setting::PASSTHROUGH: decrypting = false; break;
        case Setting::AUTO:
            // One of the three is enough: an MPD with a license need decrypts even with no key
            // stored yet. With none of them the samples pass through.
            decrypting = hasDecryptor || !mKeys->keyIDs().empty() || !needs.empty();
            break;
    }
    mDecrypting.store(decrypting);
    mPassthrough.store(!decrypting);
    ALOGI("encrypted samples are %s", decrypting ? "decrypted" : "passed through as stored");

    // Held until every request is counted. Otherwise a quick reply to the first of two requests
    // could take the count from 1 to 0 and post licensesDone too early.
    std::lock_guard<std::mutex> lock(mStateLock);
    mHeaders = headers;
    mLicensesDone = licensesDone;
    for (const LicenseNeed& need : needs) {
        for (uint32_t bit : {DASHStreamTypes::STREAMTYPE_AUDIO, DASHStreamTypes::STREAMTYPE_VIDEO}) {
            // The first need that covers a stream sets its URL; later ones do not replace it.
            if ((need.streamMask & bit) != 0 && mLicenseUrls.count(bit) == 0) mLicenseUrls[bit] = need.url;
        }
    }
    // The player's own DRM gets its licenses itself.
    if (!decrypting || hasDecryptor) return false;
    for (const LicenseNeed& need : needs) {
        std::vector<KeyStore::KeyID> missing;
        for (const KeyStore::KeyID& kid : need.kids) {
            if (!mKeys->hasKey(kid)) missing.push_back(kid);
        }
        if (missing.empty()) continue;
        ++mInitialRequests;
        requestLicenseLocked(need.url, missing, need.streamMask, true);
    }
    return mInitialRequests > 0;
}

// The caller holds mStateLock. Marking the key IDs REQUESTED first makes a later decryption error
// for one of them wait for this reply instead of asking again. `initial` travels with the reply,
// so that only the connection's requests count towards licensesDone.
void SessionKeys::requestLicenseLocked(const std::string& url, const std::vector<KeyStore::KeyID>& kids,
                                       uint32_t streamMask, bool initial) {
    for (const KeyStore::KeyID& kid : kids) mRequested[kid] = KidState::REQUESTED;
    LicenseRequester::Request request;
    request.url = url;
    request.kids = kids;
    request.headers = mHeaders;
    request.streamMask = streamMask;
    request.reply = new AMessage(kWhatLicenseReply, mEvents);
    request.reply->setInt32("initial", initial ? 1 : 0);
    mLicenses.request(std::move(request));
}

ExtractorDecryption SessionKeys::forStream(uint32_t streamMask, const MpdProtection& protection) {
    ExtractorDecryption decryption;
    decryption.protection = protection;
    if (!mDecrypting.load()) return decryption;
    decryption.mode = DecryptionMode::DECRYPT;
    {
        std::lock_guard<std::mutex> lock(mLock);
        decryption.decryptor = mPlayerDecryptor;
    }
    // The player's decryptor goes before the built-in AES one.
    if (decryption.decryptor == nullptr) decryption.decryptor = mAes;
    if (!protection.licenseUrl.empty()) {
        std::lock_guard<std::mutex> lock(mStateLock);
        for (uint32_t bit : {DASHStreamTypes::STREAMTYPE_AUDIO, DASHStreamTypes::STREAMTYPE_VIDEO}) {
            // Unlike in connect(), the URL of the set actually chosen replaces the one stored
            // before.
            if ((streamMask & bit) != 0) mLicenseUrls[bit] = protection.licenseUrl;
        }
    }
    const sp<AMessage> message = new AMessage(kWhatDecryptionError, mEvents);
    message->setInt32("stream", static_cast<int32_t>(streamMask));
    // Parser thread, its lock held: only a message leaves.
    decryption.onError = [message](const DecryptionError& error) {
        char hex[33];
        keyIDToHex(error.keyID, hex);
        // Each error posts its own copy, as the callback may run many times. It captures the
        // message and not `this`.
        sp<AMessage> msg = message->dup();
        msg->setInt32("err", error.error);
        msg->setInt32("sourceType", error.sourceType);
        msg->setString("kid", hex);
        msg->post();
    };
    return decryption;
}

bool SessionKeys::playerDecryptor() {
    std::lock_guard<std::mutex> lock(mLock);
    return mPlayerDecryptor != nullptr;
}

// Empty when no URL is known for the stream, which onDecryptionError takes as nothing to ask.
std::string SessionKeys::licenseUrlOfLocked(uint32_t stream) const {
    auto it = mLicenseUrls.find(stream);
    return it != mLicenseUrls.end() ? it->second : std::string();
}

// One report for each stream, error and KID: a key missing for many samples is told once, but one
// missing for both audio and video twice. The sink runs with mStateLock held, so it must not call
// back into a method that takes that lock.
void SessionKeys::reportOnceLocked(uint32_t stream, status_t err, const std::string& kidHex, const std::string& message) {
    if (!mReported.insert(std::make_tuple(stream, err, kidHex)).second) return;
    if (mNotifyError) mNotifyError(stream, err, message);
}

void SessionKeys::onDecryptionError(const sp<AMessage>& msg) {
    int32_t mask = 0, err = 0, sourceType = 0;
    AString kidText;
    if (!msg->findInt32("stream", &mask) || !msg->findInt32("err", &err) || !msg->findString("kid", &kidText)) {
        return;
    }
    msg->findInt32("sourceType", &sourceType);
    // The stream of the track that failed (a muxed set's fetcher fills both).
    uint32_t stream = sourceType == 0 ? DASHStreamTypes::STREAMTYPE_VIDEO : DASHStreamTypes::STREAMTYPE_AUDIO;
    // When the fetcher does not fill that stream, the error goes to the whole mask it was made
    // for.
    if ((static_cast<uint32_t>(mask) & stream) == 0) stream = static_cast<uint32_t>(mask);
    const std::string hex = kidText.c_str();
    KeyStore::KeyID kid{};
    if (!kidFromHex(hex, &kid)) return;
    if (err != ERROR_DRM_NO_LICENSE) {
        std::lock_guard<std::mutex> lock(mStateLock);
        reportOnceLocked(stream, ERROR_DRM_DECRYPT, hex, "decryption failed for KID " + hex);
        return;
    }
    // Read before mStateLock is taken, because playerDecryptor() takes mLock.
    const bool ownDecryptor = playerDecryptor();
    std::lock_guard<std::mutex> lock(mStateLock);
    // With the player's own decryptor nothing is requested here, and the missing key is reported
    // directly.
    if (!ownDecryptor) {
        // Added since the sample failed: the stream resumes by itself.
        if (mKeys->hasKey(kid)) return;
        auto state = mRequested.find(kid);
        const std::string url = licenseUrlOfLocked(stream);
        if (state == mRequested.end() && !url.empty()) {
            // A key ID the MPD did not name (key rotation, or one only the
            // segments give).
            requestLicenseLocked(url, {kid}, stream, false);
            mWaiting.insert({stream, kid});
            return;
        }
        // A key ID already ANSWERED but still without a key falls through to the report, so it is
        // not requested over and over.
        if (state != mRequested.end() && state->second == KidState::REQUESTED) {
            mWaiting.insert({stream, kid});
            return;
        }
    }
    reportOnceLocked(stream, ERROR_DRM_NO_LICENSE, hex, "no key for KID " + hex);
}

void SessionKeys::onLicenseReply(const sp<AMessage>& msg) {
    int32_t err = OK, mask = 0, initial = 0;
    AString url, message, kids, missing;
    msg->findInt32("err", &err);
    msg->findInt32("stream", &mask);
    msg->findInt32("initial", &initial);
    msg->findString("url", &url);
    msg->findString("message", &message);
    msg->findString("kids", &kids);
    msg->findString("missing", &missing);
    std::lock_guard<std::mutex> lock(mStateLock);
    for (const std::string& hex : splitCommas(kids.c_str())) {
        KeyStore::KeyID kid{};
        // Marked even when the request failed: the key ID is then settled and its waiting streams
        // can be dealt with below.
        if (kidFromHex(hex, &kid)) mRequested[kid] = KidState::ANSWERED;
    }
    if (err != OK && mNotifyError) {
        mNotifyError(static_cast<uint32_t>(mask), err,
                     std::string("license request to ") + url.c_str() + " failed: " + message.c_str());
    }
    const std::vector<std::string> lacking = splitCommas(missing.c_str());
    // Entries whose key ID is still being requested stay. If audio waits for A and video for B, a
    // reply for A that lists A as missing reports audio and removes its entry, while video goes on
    // waiting.
    for (auto it = mWaiting.begin(); it != mWaiting.end();) {
        const std::string hex = hexOf(it->second);
        if (mRequested[it->second] != KidState::ANSWERED) {
            ++it;
            continue;
        }
        if (std::find(lacking.begin(), lacking.end(), hex) != lacking.end()) {
            reportOnceLocked(it->first, ERROR_DRM_NO_LICENSE, hex, "no key for KID " + hex);
        }
        it = mWaiting.erase(it);
    }
    // After disconnect() the count is 0, so a late reply neither lowers it nor posts.
    if (initial == 0 || mInitialRequests <= 0) return;
    if (--mInitialRequests == 0 && mLicensesDone != nullptr) mLicensesDone->post();
}

// Returns once the messages posted before it are handled. It must not be called on this looper,
// which would wait for itself, nor with mStateLock held, which the handlers need. Without
// decryption, forStream() installs no error callback, so there is nothing to wait for.
void SessionKeys::settle() {
    if (!decrypting() || mEvents == nullptr) return;
    // A stopped looper answers at once (NAME_NOT_FOUND): no wait is left
    // hanging.
    sp<AMessage> response;
    (new AMessage(kWhatSettle, mEvents))->postAndAwaitResponse(&response);
}

// Clearing the count and the message keeps a reply handled later from telling the session to start
// its fetchers. The keys and the chosen mode stay.
void SessionKeys::disconnect() {
    mLicenses.cancel();
    std::lock_guard<std::mutex> lock(mStateLock);
    mInitialRequests = 0;
    mLicensesDone.clear();
}

}  // namespace android
