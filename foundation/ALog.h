#pragma once
// The library's one logging function, with its macros; private to the
// library. Every component logs with its own tag and one of the priorities
// of LogControl.h, which also holds the level and the sink a program sets.
//
// Use the ALOGx macros with LOG_TAG defined before including this header:
// they test the level before formatting, so a disabled message costs one
// relaxed atomic load.
#include <atomic>
#include <functional>

#include "foundation/LogControl.h"

namespace android {

namespace logdetail {
extern std::atomic<int> gMinPriority;
}

inline bool logEnabled(int priority) {
    return priority >= logdetail::gMinPriority.load(std::memory_order_relaxed);
}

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
