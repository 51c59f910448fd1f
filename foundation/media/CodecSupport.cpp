/*
 * Answers whether a codec string names something the library delivers, and as which MIME type.
 * codecSupport trims the string and splits it at the first dot; "mp4a" goes on to be decided by
 * the numbers after the dot, while other names are looked up in a constant table.
 * allCodecsSupported applies that to each piece of a comma-separated list and stops at the first
 * piece that is not supported. No state is kept between calls.
 */
#include "foundation/media/CodecSupport.h"

#include <strings.h>

#include <cstdlib>

#include "foundation/media/MediaDefs.h"

namespace android {

namespace {

// The MIME type is held as the address of its MediaDefs constant and read only at lookup, so a
// null here marks an entry whose kind is known but which is reported as unsupported.
struct Entry {
    const char* name;  // the sample entry
    CodecKind kind;
    const char* const* mime;  // null: recognised, not delivered
};

const Entry kEntries[] = {
    {"avc1", CodecKind::VIDEO, &MEDIA_MIMETYPE_VIDEO_AVC},   {"avc3", CodecKind::VIDEO, &MEDIA_MIMETYPE_VIDEO_AVC},
    {"hvc1", CodecKind::VIDEO, &MEDIA_MIMETYPE_VIDEO_HEVC},  {"hev1", CodecKind::VIDEO, &MEDIA_MIMETYPE_VIDEO_HEVC},
    {"av01", CodecKind::VIDEO, &MEDIA_MIMETYPE_VIDEO_AV1},   {"vp09", CodecKind::VIDEO, &MEDIA_MIMETYPE_VIDEO_VP9},
    {"avc2", CodecKind::VIDEO, nullptr},  {"avc4", CodecKind::VIDEO, nullptr},  {"dvh1", CodecKind::VIDEO, nullptr},
    {"dvhe", CodecKind::VIDEO, nullptr},  {"dva1", CodecKind::VIDEO, nullptr},  {"dvav", CodecKind::VIDEO, nullptr},
    {"vp08", CodecKind::VIDEO, nullptr},  {"vvc1", CodecKind::VIDEO, nullptr},  {"vvi1", CodecKind::VIDEO, nullptr},
    {"ac-3", CodecKind::AUDIO, &MEDIA_MIMETYPE_AUDIO_AC3},   {"ec-3", CodecKind::AUDIO, &MEDIA_MIMETYPE_AUDIO_EAC3},
    {"ec+3", CodecKind::AUDIO, &MEDIA_MIMETYPE_AUDIO_EAC3},  {"Opus", CodecKind::AUDIO, &MEDIA_MIMETYPE_AUDIO_OPUS},
    {"fLaC", CodecKind::AUDIO, &MEDIA_MIMETYPE_AUDIO_FLAC},  {".mp3", CodecKind::AUDIO, &MEDIA_MIMETYPE_AUDIO_MPEG},
    {"mp3", CodecKind::AUDIO, &MEDIA_MIMETYPE_AUDIO_MPEG},   {"ac-4", CodecKind::AUDIO, nullptr},
    {"mha1", CodecKind::AUDIO, nullptr},  {"mhm1", CodecKind::AUDIO, nullptr},  {"dtsc", CodecKind::AUDIO, nullptr},
    {"dtse", CodecKind::AUDIO, nullptr},  {"dtsh", CodecKind::AUDIO, nullptr},  {"dtsl", CodecKind::AUDIO, nullptr},
    {"dtsx", CodecKind::AUDIO, nullptr},  {"alac", CodecKind::AUDIO, nullptr},  {"vorbis", CodecKind::AUDIO, nullptr},
    // Text: WebVTT cues and TTML documents in ISO BMFF; 3GPP timed text and
    // CEA-608/708 are not delivered.
    {"wvtt", CodecKind::TEXT, &MEDIA_MIMETYPE_TEXT_VTT},     {"stpp", CodecKind::TEXT, &MEDIA_MIMETYPE_TEXT_TTML},
    {"tx3g", CodecKind::TEXT, nullptr},
    {"c608", CodecKind::TEXT, nullptr},   {"c708", CodecKind::TEXT, nullptr},
};

// A text of blanks only becomes empty, which matches no entry and so ends as UNKNOWN.
std::string trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return std::string();
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// A number of the codec string in `base`; false when it is empty or has
// other characters.
bool number(const std::string& text, int base, long* value) {
    // Eight decimal digits are at most 99999999, which fits even a 32-bit long.
    if (text.empty() || text.size() > 8) return false;
    char* end = nullptr;
    *value = strtol(text.c_str(), &end, base);
    // strtol stops at the first character it cannot use, so "2.1" in base 10 leaves end at the dot
    // and fails.
    return end != nullptr && *end == '\0' && *value >= 0;
}

// Type 34 is absent because it is MP3, which mp4a() tests for before calling this.
bool isAacObjectType(long aot) {
    switch (aot) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 17: case 19: case 20: case 22: case 23: case 29:
        case 39: case 42:
            return true;
        default:
            return false;
    }
}

// 'mp4a' by its objectTypeIndication and, for MPEG-4 audio, the object type.
CodecSupport mp4a(const std::string& rest) {
    CodecSupport result;
    // Set before any parsing, so an early return for a malformed number still reports audio,
    // unsupported and without a MIME type.
    result.kind = CodecKind::AUDIO;
    const size_t dot = rest.find('.');
    // Without a dot, substr takes the whole text. "40.2" splits into the hexadecimal indication
    // 0x40 and the decimal object type 2.
    const std::string oti = rest.substr(0, dot);
    long indication = 0;
    if (rest.empty()) {
        indication = 0x40;  // "mp4a" alone: taken for AAC, as players do
    } else if (!number(oti, 16, &indication)) {
        return result;
    }
    const char* mime = nullptr;
    switch (indication) {
        case 0x40: {
            // The default serves "mp4a.40" and a bare "mp4a", which name no object type and so
            // count as AAC. A dot with nothing after it, as in "mp4a.40.", fails in number()
            // instead.
            long aot = 2;
            if (dot != std::string::npos && !number(rest.substr(dot + 1), 10, &aot)) return result;
            if (aot == 34) {
                mime = MEDIA_MIMETYPE_AUDIO_MPEG;
            } else if (isAacObjectType(aot)) {
                mime = MEDIA_MIMETYPE_AUDIO_AAC;
            }
            break;
        }
        case 0x66: case 0x67: case 0x68: mime = MEDIA_MIMETYPE_AUDIO_AAC; break;
        case 0x69: case 0x6B: mime = MEDIA_MIMETYPE_AUDIO_MPEG; break;
        case 0xA5: mime = MEDIA_MIMETYPE_AUDIO_AC3; break;
        case 0xA6: mime = MEDIA_MIMETYPE_AUDIO_EAC3; break;
        default: break;
    }
    result.supported = mime != nullptr;
    result.mime = mime;
    return result;
}

}  // namespace

CodecSupport codecSupport(const std::string& codecText) {
    const std::string codec = trimmed(codecText);
    // The sample entry is the part before the first dot; '.mp3' is the one
    // entry that begins with a dot.
    const size_t dot = codec.rfind(".mp3", 0) == 0 ? 4 : codec.find('.');
    // "avc1.64001f" gives the entry "avc1" and the rest "64001f". Only mp4a uses the rest; for
    // table entries the profile and level do not affect the answer.
    const std::string entry = codec.substr(0, dot);
    // For ".mp3" alone dot is 4, equal to the size, and substr(5) would throw std::out_of_range;
    // the size test yields an empty rest instead.
    const std::string rest = dot == std::string::npos || dot >= codec.size() ? std::string() : codec.substr(dot + 1);
    if (entry == "mp4a" || strcasecmp(entry.c_str(), "mp4a") == 0) return mp4a(rest);
    // Exact spelling first, then ignoring case.
    for (int pass = 0; pass < 2; ++pass) {
        // A recognised entry ends the search even when it is not delivered, so its kind reaches
        // the caller along with supported = false.
        for (const Entry& e : kEntries) {
            const bool same = pass == 0 ? entry == e.name : strcasecmp(entry.c_str(), e.name) == 0;
            if (!same) continue;
            CodecSupport result;
            result.kind = e.kind;
            result.supported = e.mime != nullptr;
            result.mime = e.mime != nullptr ? *e.mime : nullptr;
            return result;
        }
    }
    return CodecSupport();
}

// An empty list is read as one empty name and gives false, and so does an empty item, as in
// "avc1,,mp4a" or after a trailing comma.
bool allCodecsSupported(const std::string& codecs) {
    size_t start = 0;
    bool any = false;
    for (;;) {
        const size_t comma = codecs.find(',', start);
        // In "avc1.64001f, mp4a.40.2" the second piece keeps its leading blank, which codecSupport
        // trims.
        const std::string one = codecs.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!codecSupport(one).supported) return false;
        any = true;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return any;
}

}  // namespace android
