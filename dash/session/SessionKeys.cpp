#define LOG_TAG "DASHLiveSession"
#include "dash/session/SessionKeys.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include <openssl/crypto.h>

#include "dash/StreamType.h"
#include "foundation/ALog.h"

namespace android {

namespace {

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
        const int hi = hexDigit(text[2 * i]), lo = hexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        (*kid)[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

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

SessionKeys::Setting SessionKeys::settingFrom(const std::string& text) {
    if (text == "decrypt") return Setting::DECRYPT;
    if (text == "passthrough") return Setting::PASSTHROUGH;
    if (!text.empty() && text != "auto") ALOGW("media.dash.decrypt \"%s\" is not known: auto", text.c_str());
    return Setting::AUTO;
}

SessionKeys::SessionKeys(Setting setting, int64_t licenseTimeoutMs, ErrorSink notifyError)
    : mSetting(setting),
      mNotifyError(std::move(notifyError)),
      mKeys(std::make_shared<KeyStore>()),
      mAes(std::make_shared<AesDecryptor>(mKeys)),
      mLicenses(mKeys, licenseTimeoutMs) {}

SessionKeys::~SessionKeys() = default;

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
            ALOGE("not a hex KID and key: KID \"%s\"", kid.c_str());
            return BAD_VALUE;
        }
    }
    for (const KeyStore::KeyID& kid : parsed.keyIDs()) {
        KeyStore::Key key;
        parsed.findKey(kid, &key);
        const status_t err = addKey(kid, key);
        OPENSSL_cleanse(key.data(), key.size());
        if (err != OK) return err;
    }
    return OK;
}

status_t SessionKeys::setDecryptor(const std::shared_ptr<SampleDecryptor>& decryptor) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mConnected) return INVALID_OPERATION;
    mPlayerDecryptor = decryptor;
    return OK;
}

void SessionKeys::setMessages(const sp<AMessage>& decryptionError, const sp<AMessage>& licenseReply) {
    mErrorMessage = decryptionError;
    mLicenseMessage = licenseReply;
}

bool SessionKeys::connect(const sp<MpdParser>& parser, int32_t period, const HTTPHeaders& headers) {
    mHeaders = headers;
    bool playerDecryptor = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mConnected = true;
        playerDecryptor = mPlayerDecryptor != nullptr;
    }
    const std::vector<LicenseNeed> needs =
            parser != nullptr ? licenseNeedsOf(*parser, period) : std::vector<LicenseNeed>();
    for (const LicenseNeed& need : needs) {
        for (uint32_t bit : {DASHStreamTypes::STREAMTYPE_AUDIO, DASHStreamTypes::STREAMTYPE_VIDEO}) {
            if ((need.streamMask & bit) != 0 && mLicenseUrls.count(bit) == 0) mLicenseUrls[bit] = need.url;
        }
    }
    switch (mSetting) {
        case Setting::DECRYPT: mDecrypting = true; break;
        case Setting::PASSTHROUGH: mDecrypting = false; break;
        case Setting::AUTO:
            mDecrypting = playerDecryptor || !mKeys->keyIDs().empty() || !needs.empty();
            break;
    }
    mPassthrough.store(!mDecrypting);
    ALOGI("encrypted samples are %s", mDecrypting ? "decrypted" : "passed through as stored");
    // The player's own DRM gets its licenses itself.
    if (!mDecrypting || playerDecryptor) return false;
    for (const LicenseNeed& need : needs) {
        std::vector<KeyStore::KeyID> missing;
        for (const KeyStore::KeyID& kid : need.kids) {
            if (!mKeys->hasKey(kid)) missing.push_back(kid);
        }
        if (missing.empty()) continue;
        requestLicense(need.url, missing, need.streamMask, true);
        ++mInitialRequests;
    }
    return mInitialRequests > 0;
}

void SessionKeys::requestLicense(const std::string& url, const std::vector<KeyStore::KeyID>& kids,
                                 uint32_t streamMask, bool initial) {
    if (mLicenseMessage == nullptr) return;
    for (const KeyStore::KeyID& kid : kids) mRequested[kid] = KidState::REQUESTED;
    LicenseRequester::Request request;
    request.url = url;
    request.kids = kids;
    request.headers = mHeaders;
    request.streamMask = streamMask;
    request.reply = mLicenseMessage->dup();
    request.reply->setInt32("initial", initial ? 1 : 0);
    mLicenses.request(std::move(request));
}

ExtractorDecryption SessionKeys::forStream(uint32_t streamMask, const MpdProtection& protection) {
    ExtractorDecryption decryption;
    decryption.protection = protection;
    if (!mDecrypting) return decryption;
    decryption.mode = DecryptionMode::DECRYPT;
    {
        std::lock_guard<std::mutex> lock(mLock);
        decryption.decryptor = mPlayerDecryptor;
    }
    if (decryption.decryptor == nullptr) decryption.decryptor = mAes;
    if (!protection.licenseUrl.empty()) {
        for (uint32_t bit : {DASHStreamTypes::STREAMTYPE_AUDIO, DASHStreamTypes::STREAMTYPE_VIDEO}) {
            if ((streamMask & bit) != 0) mLicenseUrls[bit] = protection.licenseUrl;
        }
    }
    if (mErrorMessage == nullptr) return decryption;
    const sp<AMessage> message = mErrorMessage->dup();
    message->setInt32("stream", static_cast<int32_t>(streamMask));
    // Parser thread, its lock held: only a message leaves.
    decryption.onError = [message](const DecryptionError& error) {
        char hex[33];
        keyIDToHex(error.keyID, hex);
        sp<AMessage> msg = message->dup();
        msg->setInt32("err", error.error);
        msg->setInt32("sourceType", error.sourceType);
        msg->setString("kid", hex);
        msg->post();
    };
    return decryption;
}

std::string SessionKeys::licenseUrlOf(uint32_t stream) const {
    auto it = mLicenseUrls.find(stream);
    return it != mLicenseUrls.end() ? it->second : std::string();
}

void SessionKeys::reportOnce(uint32_t stream, status_t err, const std::string& kidHex, const std::string& message) {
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
    if ((static_cast<uint32_t>(mask) & stream) == 0) stream = static_cast<uint32_t>(mask);
    const std::string hex = kidText.c_str();
    KeyStore::KeyID kid{};
    if (!kidFromHex(hex, &kid)) return;
    if (err != ERROR_DRM_NO_LICENSE) {
        reportOnce(stream, ERROR_DRM_DECRYPT, hex, "decryption failed for KID " + hex);
        return;
    }
    bool playerDecryptor = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        playerDecryptor = mPlayerDecryptor != nullptr;
    }
    if (!playerDecryptor) {
        // Added since the sample failed: the stream resumes by itself.
        if (mKeys->hasKey(kid)) return;
        auto state = mRequested.find(kid);
        const std::string url = licenseUrlOf(stream);
        if (state == mRequested.end() && !url.empty()) {
            // A key ID the MPD did not name (key rotation, or one only the
            // segments give).
            requestLicense(url, {kid}, stream, false);
            mWaiting.insert({stream, kid});
            return;
        }
        if (state != mRequested.end() && state->second == KidState::REQUESTED) {
            mWaiting.insert({stream, kid});
            return;
        }
    }
    reportOnce(stream, ERROR_DRM_NO_LICENSE, hex, "no key for KID " + hex);
}

bool SessionKeys::onLicenseReply(const sp<AMessage>& msg) {
    int32_t err = OK, mask = 0, initial = 0;
    AString url, message, kids, missing;
    msg->findInt32("err", &err);
    msg->findInt32("stream", &mask);
    msg->findInt32("initial", &initial);
    msg->findString("url", &url);
    msg->findString("message", &message);
    msg->findString("kids", &kids);
    msg->findString("missing", &missing);
    for (const std::string& hex : splitCommas(kids.c_str())) {
        KeyStore::KeyID kid{};
        if (kidFromHex(hex, &kid)) mRequested[kid] = KidState::ANSWERED;
    }
    if (err != OK && mNotifyError) {
        mNotifyError(static_cast<uint32_t>(mask), err,
                     std::string("license request to ") + url.c_str() + " failed: " + message.c_str());
    }
    const std::vector<std::string> lacking = splitCommas(missing.c_str());
    for (auto it = mWaiting.begin(); it != mWaiting.end();) {
        const std::string hex = hexOf(it->second);
        if (mRequested[it->second] != KidState::ANSWERED) {
            ++it;
            continue;
        }
        if (std::find(lacking.begin(), lacking.end(), hex) != lacking.end()) {
            reportOnce(it->first, ERROR_DRM_NO_LICENSE, hex, "no key for KID " + hex);
        }
        it = mWaiting.erase(it);
    }
    if (initial == 0 || mInitialRequests <= 0) return false;
    return --mInitialRequests == 0;
}

void SessionKeys::disconnect() {
    mLicenses.cancel();
    mInitialRequests = 0;
}

}  // namespace android
