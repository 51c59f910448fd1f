/*
 * Changes process-wide state, a property or the log level and sink, in a constructor and undoes it
 * in the destructor. Captured lines sit in a store that the log sink and the capturing object
 * share under a lock.
 */
#include "support/Settings.h"

#include <memory>

#include "foundation/ALog.h"
#include "foundation/Properties.h"

namespace dashtest {

ScopedSetting::ScopedSetting(const std::string& key, const std::string& value) : mKey(key) {
    mHadValue = android::hasProperty(key);
    mOldValue = android::getProperty(key, "");
    android::property_set(key.c_str(), value.c_str());
}

ScopedSetting::~ScopedSetting() {
    // An absent key gets null here, not the empty mOldValue, which keeps "not set" apart from "set
    // to empty".
    android::property_set(mKey.c_str(), mHadValue ? mOldValue.c_str() : nullptr);
}

struct LogCapture::Store {
    mutable std::mutex lock;
    std::vector<std::string> lines;
};

LogCapture::LogCapture(int priority) : mStore(std::make_shared<Store>()) {
    mOldLevel = android::setLogLevel(priority);
    // The sink owns the store through this copy and holds no pointer to the LogCapture.
    std::shared_ptr<Store> store = mStore;
    android::setLogSink([store](int, const char* tag, const char* message) {
        std::lock_guard<std::mutex> lock(store->lock);
        store->lines.push_back(std::string(tag != nullptr ? tag : "") + ": " + message);
    });
}

LogCapture::~LogCapture() {
    android::setLogSink(nullptr);
    android::setLogLevel(mOldLevel);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(mStore->lock);
    return mStore->lines;
}

bool LogCapture::contains(const std::string& text) const {
    // lines() returns a copy, so the search runs without the lock.
    for (const std::string& line : lines()) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace dashtest
