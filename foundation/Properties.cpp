/*
 * Resolves a setting from a mutex-guarded in-process map first, then from the environment, then
 * from the caller's default. The readers all go through lookup(), and the bounded and numeric
 * variants only reshape its result. Stored values are copied out under the lock, so a concurrent
 * property_set cannot change a string in use.
 */
#include "foundation/Properties.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace android {

namespace {

std::mutex& storeMutex() {
    // A function-local static is built on first use, so static initialisers elsewhere can already
    // set or read properties.
    static std::mutex m;
    return m;
}

std::map<std::string, std::string>& store() {
    static std::map<std::string, std::string> values;
    return values;
}

bool lookup(const std::string& key, std::string* value) {
    {
        std::lock_guard<std::mutex> lock(storeMutex());
        auto it = store().find(key);
        if (it != store().end()) {
            *value = it->second;
            return true;
        }
    }
    const char* env = getenv(propertyEnvironmentName(key).c_str());
    // A variable set to the empty string still counts as a value and hides the default.
    if (env == nullptr) return false;
    *value = env;
    return true;
}

}  // namespace

std::string propertyEnvironmentName(const std::string& key) {
    std::string name = "DASH_";
    for (char c : key) {
        unsigned char u = static_cast<unsigned char>(c);
        name += isalnum(u) ? static_cast<char>(toupper(u)) : '_';
    }
    return name;
}

int property_get(const char* key, char* value, const char* default_value) {
    std::string found;
    if (key == nullptr || !lookup(key, &found)) found = default_value ? default_value : "";
    // Longer values are cut: of 100 characters 91 are copied, and value[91] gets the NUL.
    size_t n = found.size() < static_cast<size_t>(PROPERTY_VALUE_MAX - 1)
                       ? found.size()
                       : static_cast<size_t>(PROPERTY_VALUE_MAX - 1);
    memcpy(value, found.data(), n);
    value[n] = '\0';
    return static_cast<int>(n);
}

void property_set(const char* key, const char* value) {
    if (key == nullptr) return;
    std::lock_guard<std::mutex> lock(storeMutex());
    if (value == nullptr) {
        store().erase(key);
    } else {
        store()[key] = value;
    }
}

std::string getProperty(const std::string& key, const std::string& fallback) {
    std::string found;
    return lookup(key, &found) ? found : fallback;
}

bool hasProperty(const std::string& key) {
    std::string found;
    return lookup(key, &found);
}

int64_t getDecimalProperty(const std::string& key, int64_t fallback, int64_t minValue,
                           int64_t maxValue) {
    std::string text = getProperty(key, "");
    // Eighteen digits keep the value below the range of int64_t.
    if (text.empty() || text.size() > 18) return fallback;
    int64_t value = 0;
    // Signs and spaces are refused too, so "-5" or "5 " gives the fallback, which is not
    // range-checked itself.
    for (char c : text) {
        if (c < '0' || c > '9') return fallback;
        value = value * 10 + (c - '0');
    }
    return value < minValue || value > maxValue ? fallback : value;
}

}  // namespace android
