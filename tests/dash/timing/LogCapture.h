#pragma once
// Collects every log message of one tag while it lives (at verbose level),
// then restores the level and the default sink.
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ALog.h"

namespace android {
namespace testing_sntp {

class LogCapture {
public:
    explicit LogCapture(std::string tag) : mTag(std::move(tag)) {
        mPreviousLevel = setLogLevel(ANDROID_LOG_VERBOSE);
        setLogSink([this](int, const char* tag, const char* message) {
            if (tag == nullptr || mTag != tag) return;
            std::lock_guard<std::mutex> guard(mLock);
            mMessages.emplace_back(message);
        });
    }
    ~LogCapture() {
        setLogSink(nullptr);
        setLogLevel(mPreviousLevel);
    }

    // True when a message contains `text`.
    bool contains(const std::string& text) {
        std::lock_guard<std::mutex> guard(mLock);
        for (const std::string& m : mMessages) {
            if (m.find(text) != std::string::npos) return true;
        }
        return false;
    }

    std::string all() {
        std::lock_guard<std::mutex> guard(mLock);
        std::string text;
        for (const std::string& m : mMessages) text += m + "|";
        return text;
    }

private:
    const std::string mTag;
    int mPreviousLevel = 0;
    std::mutex mLock;
    std::vector<std::string> mMessages;
};

}  // namespace testing_sntp
}  // namespace android
