#pragma once
// Process-wide settings, read like system properties. A value set with
// property_set wins; otherwise the environment variable named after the key
// (upper case, every non-alphanumeric character replaced by '_', prefixed
// with "DASH_": "media.httplive.max-bw" -> DASH_MEDIA_HTTPLIVE_MAX_BW) is
// used; otherwise the default. Thread-safe.
#include <cstdint>
#include <string>

namespace android {

constexpr int PROPERTY_KEY_MAX = 32;
constexpr int PROPERTY_VALUE_MAX = 92;

// Copies the value (at most PROPERTY_VALUE_MAX - 1 characters and a NUL) to
// `value`, which must hold PROPERTY_VALUE_MAX bytes; returns its length.
int property_get(const char* key, char* value, const char* default_value);

// Sets a value for this process; a null value removes the setting.
void property_set(const char* key, const char* value);

// The same lookup without the length limit. Returns `fallback` when unset.
std::string getProperty(const std::string& key, const std::string& fallback);

// True when the key has a value from property_set or the environment.
bool hasProperty(const std::string& key);

// A setting holding a clean decimal number within [minValue, maxValue];
// `fallback` when it is unset, not a number, or out of range.
int64_t getDecimalProperty(const std::string& key, int64_t fallback, int64_t minValue, int64_t maxValue);

// The environment variable consulted for `key`.
std::string propertyEnvironmentName(const std::string& key);

}  // namespace android
