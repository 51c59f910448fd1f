/*
 * Builds a session's settings from properties, starting from the defaults of the struct. Each
 * number is looked up with its default and its bounds, and the language tags are checked character
 * by character before they are kept.
 */
#include "dash/SessionSettings.h"

#include <cctype>

#include "foundation/Properties.h"

namespace android {

namespace {

// A language tag as a setting: letters, digits and '-' (or '_'), at most
// 35 characters (the longest BCP 47 tags); "" otherwise.
std::string languageSetting(const char* key) {
    std::string tag = getProperty(key, "");
    if (tag.empty() || tag.size() > 35) return "";
    for (char c : tag) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold for bytes above 127.
        if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return "";
    }
    return tag;
}

}  // namespace

SessionSettings SessionSettings::fromProperties() {
    SessionSettings s;
    s.connectAttempts = static_cast<int32_t>(
            getDecimalProperty("media.dash.connect-attempts", s.connectAttempts, 1, 100000));
    // The property is in milliseconds and the field in microseconds, so the default is divided on
    // the way in and the result multiplied on the way out: 2500000 is offered as 2500, and a
    // setting of 500 is stored as 500000.
    s.connectRetryPauseUs =
            getDecimalProperty("media.dash.connect-retry-ms", s.connectRetryPauseUs / 1000, 0, 3600000) * 1000;
    s.bufferAheadUs =
            getDecimalProperty("media.dash.buffer-ahead-ms", s.bufferAheadUs / 1000, 100, 3600000) * 1000;
    s.maxManifestBytes =
            getDecimalProperty("media.dash.max-manifest-bytes", s.maxManifestBytes, 4096, INT64_C(1) << 32);
    s.wholePieceBytes =
            getDecimalProperty("media.dash.whole-piece-bytes", s.wholePieceBytes, 4096, INT64_C(1) << 30);
    s.audioLanguage = languageSetting("media.dash.audio-lang");
    s.textLanguage = languageSetting("media.dash.text-lang");
    s.decrypt = getProperty("media.dash.decrypt", s.decrypt);
    s.licenseTimeoutMs = getDecimalProperty("media.dash.license-timeout-ms", s.licenseTimeoutMs, 100, 600000);
    s.targetLatencyMs =
            getDecimalProperty("media.dash.live.target-latency-ms", s.targetLatencyMs, 0, INT64_C(86400000));
    // Kept apart from the target above, as 0 is a valid value for both and means none.
    s.lowLatencyTargetMs = getDecimalProperty("media.dash.live.low-latency-target-ms", s.lowLatencyTargetMs, 0,
                                              INT64_C(86400000));
    s.liveClockIntervalUs =
            getDecimalProperty("media.dash.live.clock-interval-ms", s.liveClockIntervalUs / 1000, 0, 86400000) * 1000;
    return s;
}

}  // namespace android
