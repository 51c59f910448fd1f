#include "dash/SessionSettings.h"

#include <string>

#include "foundation/Properties.h"

namespace android {

int64_t decimalSetting(const char* key, int64_t fallback, int64_t minValue, int64_t maxValue) {
    std::string text = getProperty(key, "");
    // Twelve digits keep the sum below the range of int64_t.
    if (text.empty() || text.size() > 12) return fallback;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return fallback;
        value = value * 10 + (c - '0');
    }
    return value < minValue || value > maxValue ? fallback : value;
}

SessionSettings SessionSettings::fromProperties() {
    SessionSettings s;
    s.connectAttempts = static_cast<int32_t>(
            decimalSetting("media.dash.connect-attempts", s.connectAttempts, 1, 100000));
    s.connectRetryPauseUs =
            decimalSetting("media.dash.connect-retry-ms", s.connectRetryPauseUs / 1000, 0, 3600000) * 1000;
    s.bufferAheadUs =
            decimalSetting("media.dash.buffer-ahead-ms", s.bufferAheadUs / 1000, 100, 3600000) * 1000;
    return s;
}

}  // namespace android
