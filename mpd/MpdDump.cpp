/*
 * Appends each MPD text it is given to a debug file, asking for the path anew on every call and
 * leaving quietly when there is none or the file won't open.
 */
#include "mpd/MpdDump.h"

#include <cstdio>
#include <memory>
#include <mutex>

#define LOG_TAG "Mpdparser"
#include "foundation/ALog.h"
#include "foundation/Properties.h"

namespace android {

std::string mpdDumpPath() {
    return getProperty(kMpdDumpPathKey, kMpdDumpDefaultPath);
}

void dumpMpd(const void* data, size_t size) {
    std::string path = mpdDumpPath();
    if (path.empty()) return;
    // Two parsers on two threads must not interleave their bytes.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    // unique_ptr skips its deleter for null, so a failed fopen never reaches fclose.
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "ab+"), fclose);
    if (!file) return;
    ALOGD(" dumpimg mpd data into the file ");
    if (size > 0) fwrite(data, 1, size, file.get());
}

}  // namespace android
