/*
 * Builds the session's tunables from the media.dash properties, handing each lookup the struct's
 * own default along with a lowest and a highest value.
 */
#include "dash/session/SessionSettings.h"

#include "foundation/Properties.h"

namespace android {

SessionSettings SessionSettings::fromProperties() {
    SessionSettings s;
    s.connectAttempts = static_cast<int32_t>(
            getDecimalProperty("media.dash.connect-attempts", s.connectAttempts, 1, 100000));
    // The property counts milliseconds, the field microseconds: the default is divided by 1000
    // going in and the result multiplied coming out, so 250 gives 250000.
    s.connectRetryPauseUs =
            getDecimalProperty("media.dash.connect-retry-ms", s.connectRetryPauseUs / 1000, 0, 3600000) * 1000;
    s.bufferAheadUs =
            getDecimalProperty("media.dash.buffer-ahead-ms", s.bufferAheadUs / 1000, 100, 3600000) * 1000;
    s.maxManifestBytes =
            getDecimalProperty("media.dash.max-manifest-bytes", s.maxManifestBytes, 4096, INT64_C(1) << 32);
    s.wholePieceBytes =
            getDecimalProperty("media.dash.whole-piece-bytes", s.wholePieceBytes, 4096, INT64_C(1) << 30);
    s.decrypt = getProperty("media.dash.decrypt", s.decrypt);
    s.licenseTimeoutMs = getDecimalProperty("media.dash.license-timeout-ms", s.licenseTimeoutMs, 100, 600000);
    return s;
}

}  // namespace android
