#include "mpd/MpdDump.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <set>

#define LOG_TAG "Mpdparser"
#include "foundation/ALog.h"
#include "foundation/Properties.h"

namespace android {

namespace {

constexpr int64_t kMaxCapBytes = int64_t(1) << 40;

// The files whose cap was reached: closed for this process, each warned
// about once, so that a live stream refreshing every two seconds does not
// repeat it. Guarded by the dump lock.
std::set<std::string>& capWarned() {
    static std::set<std::string> paths;
    return paths;
}

}  // namespace

std::string mpdDumpPath() {
    return getProperty(kMpdDumpPathKey, kMpdDumpDefaultPath);
}

int64_t mpdDumpMaxBytes() {
    return getDecimalProperty(kMpdDumpMaxBytesKey, kMpdDumpDefaultMaxBytes, 0, kMaxCapBytes);
}

bool dumpMpd(const void* data, size_t size) {
    std::string path = mpdDumpPath();
    if (path.empty()) return false;
    const int64_t cap = mpdDumpMaxBytes();
    // Two parsers on two threads must not interleave their bytes.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "ab+"), fclose);
    if (!file) return false;
    // The size on disk, not what this process wrote: the cap holds across
    // sessions and runs appending to the same file.
    if (fseeko(file.get(), 0, SEEK_END) != 0) return false;
    const off_t used = ftello(file.get());
    if (used < 0) return false;
    const uint64_t room = static_cast<uint64_t>(used) < static_cast<uint64_t>(cap) ? cap - used : 0;
    // Past the cap nothing more is appended, not even a smaller MPD: the
    // dump stays a run of whole manifests up to the moment it filled.
    if (size > room || capWarned().count(path) != 0) {
        if (capWarned().insert(path).second) {
            ALOGW("MPD dump %s reached its cap of %lld bytes (%s): no more MPDs are appended", path.c_str(),
                  static_cast<long long>(cap), kMpdDumpMaxBytesKey);
        }
        return false;
    }
    ALOGD(" dumpimg mpd data into the file ");
    return size == 0 || fwrite(data, 1, size, file.get()) == size;
}

}  // namespace android
