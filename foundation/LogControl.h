#pragma once
// Logging control for programs that embed the library: the threshold below
// which messages are dropped, and where the rest go. By default only fatal
// messages print (to stderr); setLogLevel(), or the environment variable
// DASH_LOG_LEVEL (a number 2..7 or one of v d i w e f), lowers the
// threshold, and setLogSink() routes messages to the embedding application
// instead. Defines no macros: the library's own logging macros are private
// (foundation/ALog.h).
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

// Messages below `priority` are dropped. Returns the previous level.
int setLogLevel(int priority);
int getLogLevel();

// Replaces the sink; an empty function restores the default (stderr).
void setLogSink(LogSink sink);

}  // namespace android
