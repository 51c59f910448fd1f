#pragma once
// The debug dump: every MPD parsed from memory is appended, unchanged, to a
// file, so that a session's manifests can be examined afterwards.
//
// The file is the setting "media.dash.mpd-dump-path" (android::getProperty;
// environment DASH_MEDIA_DASH_MPD_DUMP_PATH), by default "/data/Tandem2.txt".
// An empty setting turns the dump off. A file that cannot be opened is
// skipped silently. Thread-safe: appends are serialised.
#include <cstddef>
#include <string>

namespace android {

constexpr const char* kMpdDumpPathKey = "media.dash.mpd-dump-path";
constexpr const char* kMpdDumpDefaultPath = "/data/Tandem2.txt";

// The dump file now in effect ("" when off).
std::string mpdDumpPath();

// Appends `size` bytes to the dump file (mode "ab+": created when missing,
// never truncated).
void dumpMpd(const void* data, size_t size);

}  // namespace android
