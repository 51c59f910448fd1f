#pragma once
// SessionKeys: the session's decryption. It holds the keys the player gives
// (and those ClearKey license servers answer with) in one KeyStore shared
// by one AesDecryptor, or the player's own SampleDecryptor; decides once
// per connection whether the fetchers' demuxers decrypt or pass encrypted
// samples through; hands each demuxer its decryption; turns the samples
// that do not decrypt into stream errors, once per stream and key ID; and
// asks the MPD's ClearKey license server for keys the session lacks.
//
// The mode, by the setting "media.dash.decrypt":
//   auto (default)  decrypt when, at connection, the session has keys, a
//                   decryptor of the player's, or the MPD names a ClearKey
//                   license server; otherwise hand encrypted samples out
//                   as stored (passthrough), as for a player that decrypts
//                   in its decoder and gives the session nothing to decrypt
//                   with
//   decrypt         always decrypt: without a key a stream delivers
//                   nothing and reports "no key for KID ..."
//   passthrough     never decrypt
//
// Threads: addKey, addKeys and setDecryptor from any thread; connect,
// forStream and disconnect on the session's looper. The demuxers' errors
// and the license answers are handled on a looper of this class's own
// ("SessionKeys", a serial queue on the process's worker pool; its
// messages never block), so that neither waits for a download on the session's
// looper: a player hears of a missing key at once, and a license request
// for a new key ID goes out at once. Stream errors are posted from there.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dash/extract/ExtractorDecryption.h"
#include "dash/session/LicenseRequester.h"
#include "dash/session/StreamProtection.h"
#include "foundation/AHandler.h"
#include "foundation/ALooper.h"
#include "foundation/AMessage.h"
#include "foundation/datasource/HTTPHeaders.h"
#include "mpd/MpdParser.h"
#include "piffss/AesDecryptor.h"
#include "piffss/KeyStore.h"

namespace android {

class SessionKeys {
public:
    enum class Setting { AUTO, DECRYPT, PASSTHROUGH };
    // "auto", "decrypt" or "passthrough"; anything else is AUTO.
    static Setting settingFrom(const std::string& text);

    // `notifyError(stream, err, message)`: a stream error for the owner
    // (looper thread).
    using ErrorSink = std::function<void(uint32_t, status_t, const std::string&)>;
    SessionKeys(Setting setting, int64_t licenseTimeoutMs, ErrorSink notifyError);
    ~SessionKeys();

    // ---- Any thread ----
    // OK; INVALID_OPERATION once the session passes encrypted samples
    // through (nothing is stored then).
    status_t addKey(const KeyStore::KeyID& kid, const KeyStore::Key& key);
    // Keys by hex key ID (32 digits, dashes allowed) to hex key (32
    // digits). BAD_VALUE, storing none of them, when an entry is not that.
    status_t addKeys(const std::map<std::string, std::string>& hexKidToKey);
    // The player's own decryptor, used instead of the built-in one. OK;
    // INVALID_OPERATION after connection.
    status_t setDecryptor(const std::shared_ptr<SampleDecryptor>& decryptor);

    // ---- Session looper ----
    // Decides the mode for the presentation of `parser` (its period
    // `period` first) and asks its ClearKey license servers for the key IDs
    // the MPD names that the session lacks. True when requests went out:
    // `licensesDone` is posted once they have all ended (the session then
    // starts its fetchers).
    bool connect(const sp<MpdParser>& parser, int32_t period, const HTTPHeaders& headers,
                 const sp<AMessage>& licensesDone);
    bool decrypting() const { return mDecrypting.load(); }
    // The decryption of the demuxer of `streamMask`'s fetcher.
    ExtractorDecryption forStream(uint32_t streamMask, const MpdProtection& protection);
    // Returns once the demuxers' errors posted so far have been handled
    // and their stream errors posted: a stream's end is signalled after
    // it, so that it never overtakes the error that explains it. At once
    // when nothing decrypts.
    void settle();
    // The session disconnects: the requests in progress end, no reply comes.
    void disconnect();
    // The session goes: nothing is handled or reported any more.
    void shutdown();

private:
    class Events;
    enum { kWhatDecryptionError = 'drme', kWhatLicenseReply = 'lick', kWhatSettle = 'setl' };
    enum class KidState { REQUESTED, ANSWERED };

    // ---- This class's looper ----
    void onDecryptionError(const sp<AMessage>& msg);
    void onLicenseReply(const sp<AMessage>& msg);

    // mStateLock held.
    void requestLicenseLocked(const std::string& url, const std::vector<KeyStore::KeyID>& kids, uint32_t streamMask,
                              bool initial);
    // Reports once per stream, error and key ID.
    void reportOnceLocked(uint32_t stream, status_t err, const std::string& kidHex, const std::string& message);
    std::string licenseUrlOfLocked(uint32_t stream) const;
    bool playerDecryptor();

    const Setting mSetting;
    const ErrorSink mNotifyError;
    const std::shared_ptr<KeyStore> mKeys;
    const std::shared_ptr<AesDecryptor> mAes;
    LicenseRequester mLicenses;
    sp<ALooper> mLooper;
    sp<Events> mEvents;

    std::mutex mLock;  // guards the two below
    std::shared_ptr<SampleDecryptor> mPlayerDecryptor;
    bool mConnected = false;
    std::atomic<bool> mPassthrough{false};
    std::atomic<bool> mDecrypting{false};

    // Both loopers; after mLock.
    std::mutex mStateLock;
    HTTPHeaders mHeaders;
    sp<AMessage> mLicensesDone;
    int32_t mInitialRequests = 0;
    std::map<uint32_t, std::string> mLicenseUrls;  // by stream, from the MPD
    std::map<KeyStore::KeyID, KidState> mRequested;
    // Streams that wait for a key a request is out for: reported if the
    // answer lacks it.
    std::set<std::pair<uint32_t, KeyStore::KeyID>> mWaiting;
    std::set<std::tuple<uint32_t, status_t, std::string>> mReported;
};

}  // namespace android
