/*
 * Formats log messages and hands them to one process-wide output. A message that passes the level
 * test is expanded by vformat and goes through deliver to the installed sink, or to stderr when
 * there is none. The threshold is an atomic first read from the environment; the sink sits behind
 * a mutex.
 */
#include "foundation/ALog.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace android {

namespace {

// Only the first letter counts, so "warn" works like "w". Other text is parsed as a number, and a
// result outside 2 to 8, such as 12, falls back to fatal.
int priorityFromEnvironment() {
    const char* env = getenv("DASH_LOG_LEVEL");
    if (env == nullptr || *env == '\0') return ANDROID_LOG_FATAL;
    switch (tolower(static_cast<unsigned char>(env[0]))) {
        case 'v': return ANDROID_LOG_VERBOSE;
        case 'd': return ANDROID_LOG_DEBUG;
        case 'i': return ANDROID_LOG_INFO;
        case 'w': return ANDROID_LOG_WARN;
        case 'e': return ANDROID_LOG_ERROR;
        case 'f': return ANDROID_LOG_FATAL;
        case 's': return ANDROID_LOG_SILENT;
        default: break;
    }
    long value = strtol(env, nullptr, 10);
    if (value < ANDROID_LOG_VERBOSE || value > ANDROID_LOG_SILENT) return ANDROID_LOG_FATAL;
    return static_cast<int>(value);
}

char priorityLetter(int priority) {
    // Indexed by priority: 5 gives 'W', while 0 and 1 give '?'.
    static const char kLetters[] = "??VDIWEFS";
    return (priority >= 0 && priority <= ANDROID_LOG_SILENT) ? kLetters[priority] : '?';
}

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

LogSink& sinkSlot() {
    static LogSink sink;
    return sink;
}

void deliver(int priority, const char* tag, const char* message) {
    // Held during the sink call, so sinks run one message at a time and setLogSink cannot swap one
    // out mid-call.
    std::lock_guard<std::mutex> lock(sinkMutex());
    LogSink& sink = sinkSlot();
    if (sink) {
        sink(priority, tag ? tag : "", message);
        return;
    }
    fprintf(stderr, "%c/%s: %s\n", priorityLetter(priority), tag ? tag : "", message);
}

std::string vformat(const char* fmt, va_list args) {
    char small[512];
    // The first pass consumes its list, so it gets a copy and args stays usable for the second.
    // 511 characters still fit in small; 512 take the second pass.
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof(small), fmt, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof(small)) return std::string(small, n);
    std::string big(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(&big[0], big.size(), fmt, args);
    big.resize(n);
    return big;
}

}  // namespace

namespace logdetail {
std::atomic<int> gMinPriority{priorityFromEnvironment()};
}

int setLogLevel(int priority) {
    return logdetail::gMinPriority.exchange(priority);
}

int getLogLevel() {
    return logdetail::gMinPriority.load();
}

void setLogSink(LogSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    sinkSlot() = std::move(sink);
}

void logPrint(int priority, const char* tag, const char* fmt, ...) {
    if (!logEnabled(priority)) return;
    va_list args;
    va_start(args, fmt);
    std::string message = vformat(fmt, args);
    va_end(args);
    deliver(priority, tag, message.c_str());
}

void logAssert(const char* tag, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string message = vformat(fmt, args);
    va_end(args);
    deliver(ANDROID_LOG_FATAL, tag, message.c_str());
    abort();
}

}  // namespace android
