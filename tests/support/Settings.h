#pragma once
// Test helpers around the library's process-wide settings and log.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dashtest {

// Sets a library setting for the life of the object, then restores it.
class ScopedSetting {
public:
    ScopedSetting(const std::string& key, const std::string& value);
    ~ScopedSetting();
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    std::string mKey;
    bool mHadValue = false;
    std::string mOldValue;
};

// Collects every log message at or above `priority` while it lives.
class LogCapture {
public:
    explicit LogCapture(int priority);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // "TAG: message" lines so far.
    std::vector<std::string> lines() const;
    bool contains(const std::string& text) const;

private:
    int mOldLevel;
    struct Store;
    std::shared_ptr<Store> mStore;  // shared with the sink
};

}  // namespace dashtest
