#pragma once
// The debug dump: when turned on, every MPD parsed from memory is appended,
// unchanged, to a file, so that a session's manifests can be examined
// afterwards.
//
// Off by default: a library must not write files where its user never
// asked. The setting "media.dash.mpd-dump-path" (android::getProperty;
// environment DASH_MEDIA_DASH_MPD_DUMP_PATH) names the file; empty or unset
// leaves the dump off. "media.dash.mpd-dump-max-bytes" (environment
// DASH_MEDIA_DASH_MPD_DUMP_MAX_BYTES, default 16 MiB, 0 to 2^40) caps the
// file: an MPD that would take it past the cap is not appended, nor is any
// after it, and the first one refused logs a warning (once per file and process). A
// file that cannot be opened is skipped silently. Thread-safe: appends are
// serialised.
#include <cstddef>
#include <cstdint>
#include <string>

namespace android {

constexpr const char* kMpdDumpPathKey = "media.dash.mpd-dump-path";
constexpr const char* kMpdDumpMaxBytesKey = "media.dash.mpd-dump-max-bytes";
// The default path: none, the dump is off.
constexpr const char* kMpdDumpDefaultPath = "";
constexpr int64_t kMpdDumpDefaultMaxBytes = int64_t(16) << 20;

// The dump file now in effect ("" when off).
std::string mpdDumpPath();
// The cap in effect, in bytes.
int64_t mpdDumpMaxBytes();

// Appends `size` bytes to the dump file (mode "ab+": created when missing,
// never truncated) when the dump is on and the file stays within the cap.
// True when the bytes were written.
bool dumpMpd(const void* data, size_t size);

}  // namespace android
