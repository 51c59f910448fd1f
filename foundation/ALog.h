#pragma once
// The library's one logging function. Every component logs with its own tag
// and one of the priorities below. By default only fatal messages print (to
// stderr); setLogLevel(), or the environment variable DASH_LOG_LEVEL
// (a number 2..7 or one of v d i w e f), lowers the threshold, and
// setLogSink() routes messages to the embedding application instead.
//
// Use the ALOGx macros with LOG_TAG defined before including this header:
// they test the level before formatting, so a disabled message costs one
// relaxed atomic load.
#include <atomic>
#include <functional>

namespace android {

enum LogPriority {
    ANDROID_LOG_VERBOSE = 2,
    ANDROID_LOG_DEBUG = 3,
    ANDROID_LOG_INFO = 4,
    ANDROID_LOG_WARN = 5,
    ANDROID_LOG_ERROR = 6,
    ANDROID_LOG_FATAL = 7,
    ANDROID_LOG_SILENT = 8,
};

// Receives every message at or above the current level. Called on the thread
// that logged; must be thread-safe.
using LogSink = std::function<void(int priority, const char* tag, const char* message)>;

namespace logdetail {
extern std::atomic<int> gMinPriority;
}

inline bool logEnabled(int priority) {
    return priority >= logdetail::gMinPriority.load(std::memory_order_relaxed);
}

// Messages below `priority` are dropped. Returns the previous level.
int setLogLevel(int priority);
int getLogLevel();

// Replaces the sink; an empty function restores the default (stderr).
void setLogSink(LogSink sink);

// Formats and delivers one message if its priority is enabled.
void logPrint(int priority, const char* tag, const char* fmt, ...)
        __attribute__((format(printf, 3, 4)));

// Logs at fatal priority (always delivered) and aborts the process.
[[noreturn]] void logAssert(const char* tag, const char* fmt, ...)
        __attribute__((format(printf, 2, 3)));

}  // namespace android

#ifndef LOG_TAG
#define LOG_TAG nullptr
#endif

#define DASH_LOG_AT(prio, ...)                                      \
    do {                                                            \
        if (::android::logEnabled(prio))                            \
            ::android::logPrint((prio), LOG_TAG, __VA_ARGS__);      \
    } while (0)

#define ALOGV(...) DASH_LOG_AT(::android::ANDROID_LOG_VERBOSE, __VA_ARGS__)
#define ALOGD(...) DASH_LOG_AT(::android::ANDROID_LOG_DEBUG, __VA_ARGS__)
#define ALOGI(...) DASH_LOG_AT(::android::ANDROID_LOG_INFO, __VA_ARGS__)
#define ALOGW(...) DASH_LOG_AT(::android::ANDROID_LOG_WARN, __VA_ARGS__)
#define ALOGE(...) DASH_LOG_AT(::android::ANDROID_LOG_ERROR, __VA_ARGS__)
// Logs with an explicit priority and tag.
#define ALOG_PRI(prio, tag, ...)                                    \
    do {                                                            \
        if (::android::logEnabled(prio))                            \
            ::android::logPrint((prio), (tag), __VA_ARGS__);        \
    } while (0)

// Internal invariants only: outside input must never reach these.
#define CHECK(cond)                                                         \
    do {                                                                    \
        if (!(cond))                                                        \
            ::android::logAssert(LOG_TAG, "%s:%d CHECK(%s) failed.",        \
                                 __FILE__, __LINE__, #cond);                \
    } while (0)

#define DASH_CHECK_OP(a, b, op)                                             \
    do {                                                                    \
        if (!((a) op (b)))                                                  \
            ::android::logAssert(LOG_TAG, "%s:%d CHECK_%s(%s, %s) failed.", \
                                 __FILE__, __LINE__, #op, #a, #b);          \
    } while (0)

#define CHECK_EQ(a, b) DASH_CHECK_OP(a, b, ==)
#define CHECK_NE(a, b) DASH_CHECK_OP(a, b, !=)
#define CHECK_LT(a, b) DASH_CHECK_OP(a, b, <)
#define CHECK_LE(a, b) DASH_CHECK_OP(a, b, <=)
#define CHECK_GT(a, b) DASH_CHECK_OP(a, b, >)
#define CHECK_GE(a, b) DASH_CHECK_OP(a, b, >=)
#define TRESPASS() \
    ::android::logAssert(LOG_TAG, "%s:%d should not be here.", __FILE__, __LINE__)
