/*
 * Covers process settings and logging, both of which keep state for the whole process. A property
 * is looked up first among values set in the process, then in the environment, then in the
 * caller's default. The log tests install a sink and change the level, and have to put both back
 * for the tests that follow.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

// Defined ahead of the log header; the plain log macros below report this tag.
#define LOG_TAG "SettingsTest"
#include "foundation/ALog.h"
#include "foundation/Properties.h"

using namespace android;

namespace {

TEST(PropertiesTest, SetValueEnvironmentAndDefault) {
    char value[PROPERTY_VALUE_MAX];
    const char* key = "media.test.setting-one";
    EXPECT_EQ("DASH_MEDIA_TEST_SETTING_ONE", propertyEnvironmentName(key));

    // Clears both sources first, so the default "abc" is used and its length, 3, is returned.
    property_set(key, nullptr);
    unsetenv("DASH_MEDIA_TEST_SETTING_ONE");
    EXPECT_EQ(3, property_get(key, value, "abc"));
    EXPECT_STREQ("abc", value);

    setenv("DASH_MEDIA_TEST_SETTING_ONE", "from-env", 1);
    property_get(key, value, "abc");
    EXPECT_STREQ("from-env", value);

    property_set(key, "set");  // a value set in the process wins
    property_get(key, value, "abc");
    EXPECT_STREQ("set", value);
    EXPECT_TRUE(hasProperty(key));

    property_set(key, nullptr);
    unsetenv("DASH_MEDIA_TEST_SETTING_ONE");
    EXPECT_FALSE(hasProperty(key));
}

TEST(PropertiesTest, LongValueIsCutToTheBuffer) {
    std::string longValue(500, 'x');
    property_set("media.test.long", longValue.c_str());
    char value[PROPERTY_VALUE_MAX];
    // The returned length is that of the cut text, leaving one byte for the terminator;
    // getProperty has no such limit and returns all 500 characters.
    EXPECT_EQ(PROPERTY_VALUE_MAX - 1, property_get("media.test.long", value, ""));
    EXPECT_EQ(longValue, getProperty("media.test.long", ""));
    property_set("media.test.long", nullptr);
}

struct Captured {
    int priority;
    std::string tag;
    std::string message;
};

TEST(LogTest, LevelFiltersAndSinkReceives) {
    std::vector<Captured> seen;
    std::mutex lock;
    // The sink captures locals by reference, so it must be removed before they go out of scope.
    setLogSink([&](int priority, const char* tag, const char* message) {
        std::lock_guard<std::mutex> l(lock);
        seen.push_back({priority, tag, message});
    });
    int previous = setLogLevel(ANDROID_LOG_WARN);
    ALOGV("hidden %d", 1);
    ALOGI("hidden too");
    ALOGW("shown %s", "warning");
    ALOGE("error %d", 6);
    ALOG_PRI(ANDROID_LOG_ERROR, "Mpdparser", "tagged");
    setLogLevel(previous);
    setLogSink(nullptr);

    // Five messages were logged, and the verbose and info ones fall below WARN.
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ(ANDROID_LOG_WARN, seen[0].priority);
    EXPECT_EQ("SettingsTest", seen[0].tag);
    EXPECT_EQ("shown warning", seen[0].message);
    EXPECT_EQ("error 6", seen[1].message);
    EXPECT_EQ("Mpdparser", seen[2].tag);
}

TEST(LogTest, DefaultLevelIsFatalOnly) {
    // The suite runs without DASH_LOG_LEVEL unless a developer sets it.
    if (getenv("DASH_LOG_LEVEL") != nullptr) GTEST_SKIP();
    EXPECT_EQ(ANDROID_LOG_FATAL, getLogLevel());
    EXPECT_FALSE(logEnabled(ANDROID_LOG_ERROR));
}

TEST(LogDeathTest, CheckNamesTheCondition) {
    int fields = 2;
    // The parentheses are escaped because EXPECT_DEATH matches the output against a regular
    // expression.
    EXPECT_DEATH(CHECK_EQ(fields, 3), "CHECK_==\\(fields, 3\\) failed");
    EXPECT_DEATH(CHECK(fields > 5), "CHECK\\(fields > 5\\) failed");
}

}  // namespace
