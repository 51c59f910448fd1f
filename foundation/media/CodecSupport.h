#pragma once
// Whether the library can deliver a codec named as in the 'codecs'
// parameter of RFC 6381 (an MPD's @codecs): "avc1.64001f", "hvc1.1.6.L93.B0",
// "mp4a.40.2", "mp4a.69", "ac-3", "ec-3", "Opus", "fLaC", "av01.0.04M.08",
// "vp09.00.10.08", ... The sample entry (the part before the first dot)
// decides; for 'mp4a' also the objectTypeIndication after it (hexadecimal:
// 40 MPEG-4 audio, 66-68 MPEG-2 AAC, 69 and 6B MPEG audio, a5 AC-3, a6
// E-AC-3) and, for MPEG-4 audio, the audio object type (decimal: the AAC
// types, 34 for MP3). Sample entries are matched as written, and also
// ignoring case, as some packagers write "opus" or "flac".
//
// Supported, with the MIME type of the format delivered (MediaDefs.h):
//   video  avc1 avc3 (AVC), hvc1 hev1 (HEVC), av01 (AV1), vp09 (VP9)
//   audio  mp4a (AAC, MP3, AC-3, E-AC-3 by the indication), ac-3, ec-3
//          (ec+3 too), Opus, fLaC, .mp3 / mp3
// Recognised but not delivered: text (wvtt, stpp, tx3g, ...), other video
// and audio (dvh1, vp08, mha1, ac-4, ...), and anything unknown.
//
// Pure functions: any thread.
#include <string>

namespace android {

enum class CodecKind { UNKNOWN, AUDIO, VIDEO, TEXT };

struct CodecSupport {
    bool supported = false;
    CodecKind kind = CodecKind::UNKNOWN;
    // The MIME type of the delivered format when supported, else null.
    const char* mime = nullptr;
};

// One codec string; leading and trailing blanks are ignored.
CodecSupport codecSupport(const std::string& codec);
// A comma-separated list (an @codecs attribute): true when it names at
// least one codec and every one is supported.
bool allCodecsSupported(const std::string& codecs);

}  // namespace android
