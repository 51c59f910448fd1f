/*
 * Works out whether a stream holds video, audio, both, text or images from three optional manifest
 * strings. classifyMedia asks kindOfContentType, codecsKind and kindOfMimeType in turn, takes the
 * first known answer and records which of them gave it, then lets a codecs list that names both
 * video and audio override a single type. codecsKind cuts its list at the commas and looks each
 * piece up in a constant table through kindOfCodec. The remaining functions turn the resulting
 * numbers into stream types and printable names. All of them work on their arguments and constants
 * alone, so they can be called in any order.
 */
#include "mpd/MediaClassification.h"

#include <cstring>
#include <strings.h>

namespace android {

namespace {

// Sample entries (and the codec names RFC 6381 gives instead) by kind.
struct CodecName {
    const char* name;
    int32_t kind;
};
// Names are compared whole and without regard to case, so the order of entries does not matter as
// long as no name appears twice.
constexpr CodecName kCodecs[] = {
        // video
        {"avc1", KIND_VIDEO}, {"avc2", KIND_VIDEO}, {"avc3", KIND_VIDEO}, {"avc4", KIND_VIDEO},
        {"hvc1", KIND_VIDEO}, {"hev1", KIND_VIDEO}, {"hvc2", KIND_VIDEO}, {"hev2", KIND_VIDEO},
        {"lhv1", KIND_VIDEO}, {"lhe1", KIND_VIDEO}, {"dvh1", KIND_VIDEO}, {"dvhe", KIND_VIDEO},
        {"dva1", KIND_VIDEO}, {"dvav", KIND_VIDEO}, {"dav1", KIND_VIDEO}, {"av01", KIND_VIDEO},
        {"vp08", KIND_VIDEO}, {"vp09", KIND_VIDEO}, {"vp8", KIND_VIDEO}, {"vp9", KIND_VIDEO},
        {"vvc1", KIND_VIDEO}, {"vvi1", KIND_VIDEO}, {"evc1", KIND_VIDEO}, {"mp4v", KIND_VIDEO},
        {"mjp2", KIND_VIDEO}, {"s263", KIND_VIDEO}, {"encv", KIND_VIDEO},
        // audio
        {"mp4a", KIND_AUDIO}, {"ac-3", KIND_AUDIO}, {"ec-3", KIND_AUDIO}, {"ac-4", KIND_AUDIO},
        {"opus", KIND_AUDIO}, {"flac", KIND_AUDIO}, {"mp3", KIND_AUDIO}, {".mp3", KIND_AUDIO},
        {"alac", KIND_AUDIO}, {"vorbis", KIND_AUDIO}, {"mha1", KIND_AUDIO}, {"mha2", KIND_AUDIO},
        {"mhm1", KIND_AUDIO}, {"mhm2", KIND_AUDIO}, {"dtsc", KIND_AUDIO}, {"dtse", KIND_AUDIO},
        {"dtsh", KIND_AUDIO}, {"dtsl", KIND_AUDIO}, {"dtsx", KIND_AUDIO}, {"dtsy", KIND_AUDIO},
        {"ipcm", KIND_AUDIO}, {"fpcm", KIND_AUDIO}, {"samr", KIND_AUDIO}, {"sawb", KIND_AUDIO},
        {"enca", KIND_AUDIO},
        // text
        {"stpp", KIND_TEXT}, {"wvtt", KIND_TEXT}, {"tx3g", KIND_TEXT}, {"c608", KIND_TEXT},
        {"sbtt", KIND_TEXT}, {"stxt", KIND_TEXT},
};

// The kind of one codec of a codecs list: the part before the first '.',
// without surrounding blanks, ignoring case.
int32_t kindOfCodec(const char* begin, const char* end) {
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    const char* dot = begin;
    // ".mp3" starts with its dot; other names end at theirs.
    if (dot < end && *dot == '.') ++dot;
    while (dot < end && *dot != '.' && *dot != ' ' && *dot != '\t') ++dot;
    // For "mp4a.40.2" the scan stops at the first dot and the length is 4; for ".mp3" the leading
    // dot is counted, which also gives 4.
    size_t length = static_cast<size_t>(dot - begin);
    // An empty piece, as in "avc1,,mp4a" or after a trailing comma, ends here and adds nothing to
    // the result.
    if (length == 0) return KIND_UNKNOWN;
    for (const CodecName& codec : kCodecs) {
        // The piece is not NUL-terminated at its end, hence the bounded compare. The length test
        // keeps a mere prefix from matching: "mp4" would otherwise hit "mp4v".
        if (strlen(codec.name) == length && strncasecmp(codec.name, begin, length) == 0) return codec.kind;
    }
    return KIND_UNKNOWN;
}

bool equalsCI(const char* a, const char* b) {
    return a != nullptr && strcasecmp(a, b) == 0;
}

// Neither argument may be null. The compare stops at the terminating NUL, so a needle longer than
// what is left of the text does not read past it.
bool containsCI(const char* haystack, const char* needle) {
    size_t length = strlen(needle);
    for (const char* p = haystack; *p != '\0'; ++p) {
        if (strncasecmp(p, needle, length) == 0) return true;
    }
    return false;
}

int32_t kindOfContentType(const char* contentType) {
    if (equalsCI(contentType, "video")) return KIND_VIDEO;
    if (equalsCI(contentType, "audio")) return KIND_AUDIO;
    if (equalsCI(contentType, "text")) return KIND_TEXT;
    if (equalsCI(contentType, "image")) return KIND_IMAGE;
    return KIND_UNKNOWN;
}

int32_t kindOfMimeType(const char* mime, const char* codecs) {
    if (mime == nullptr) return KIND_UNKNOWN;
    // The top-level type decides; "video" or "audio" anywhere (as in
    // "application/x-video") is the older, looser form still seen.
    if (strncasecmp(mime, "text/", 5) == 0 || containsCI(mime, "ttml")) return KIND_TEXT;
    if (strncasecmp(mime, "image/", 6) == 0) return KIND_IMAGE;
    if (containsCI(mime, "video")) {
        // Codecs this table does not know, but two of them, in a video
        // container: video and audio.
        return codecs != nullptr && strchr(codecs, ',') != nullptr ? KIND_VIDEO_AUDIO : KIND_VIDEO;
    }
    if (containsCI(mime, "audio")) return KIND_AUDIO;
    return KIND_UNKNOWN;
}

}  // namespace

int32_t codecsKind(const char* codecs) {
    if (codecs == nullptr) return KIND_UNKNOWN;
    bool video = false, audio = false, text = false;
    const char* begin = codecs;
    // For "avc1.64001f,mp4a.40.2" the first pass ends at the comma and sets video, the second ends
    // at the NUL, sets audio and leaves the loop.
    while (true) {
        const char* end = strchr(begin, ',');
        if (end == nullptr) end = begin + strlen(begin);
        switch (kindOfCodec(begin, end)) {
            case KIND_VIDEO: video = true; break;
            case KIND_AUDIO: audio = true; break;
            case KIND_TEXT: text = true; break;
            default: break;
        }
        if (*end == '\0') break;
        begin = end + 1;
    }
    // Text counts only when neither video nor audio was named: "avc1,stpp" is plain video.
    if (video && audio) return KIND_VIDEO_AUDIO;
    if (video) return KIND_VIDEO;
    if (audio) return KIND_AUDIO;
    if (text) return KIND_TEXT;
    return KIND_UNKNOWN;
}

MediaClassification classifyMedia(const char* contentType, const char* codecs, const char* mimeType) {
    const int32_t byCodecs = codecsKind(codecs);
    MediaClassification result;
    // A kind of zero means no answer, here and in the mimeType branch, so KIND_UNKNOWN has to be
    // 0.
    if (int32_t kind = kindOfContentType(contentType)) {
        result = {kind, BY_CONTENT_TYPE};
    } else if (byCodecs != KIND_UNKNOWN) {
        result = {byCodecs, BY_CODECS};
    } else if (int32_t kind = kindOfMimeType(mimeType, codecs)) {
        result = {kind, BY_MIME_TYPE};
    }
    // A muxed stream stays both, whatever single type was written for it.
    if (byCodecs == KIND_VIDEO_AUDIO && (result.kind == KIND_VIDEO || result.kind == KIND_AUDIO)) {
        // With contentType "audio" and codecs "avc1.4d401f,mp4a.40.2" the first rule gives audio,
        // and this turns it into video and audio, credited to the codecs. A contentType of text or
        // image is left as it is.
        result = {KIND_VIDEO_AUDIO, BY_CODECS};
    }
    return result;
}

int32_t streamTypeOfKind(int32_t kind) {
    switch (kind) {
        case KIND_VIDEO: return MIME_VIDEO;
        case KIND_AUDIO: return MIME_AUDIO;
        case KIND_VIDEO_AUDIO: return MIME_VIDEO_AUDIO;
        default: return MIME_UNKNOWN;
    }
}

const char* mediaKindName(int32_t kind) {
    switch (kind) {
        case KIND_VIDEO: return "video";
        case KIND_AUDIO: return "audio";
        case KIND_VIDEO_AUDIO: return "video+audio";
        case KIND_TEXT: return "text";
        case KIND_IMAGE: return "image";
        default: return "unknown";
    }
}

// classifyMedia itself does not produce BY_ADAPTATION_SET; the name is here for results marked
// that way elsewhere.
const char* classifiedByName(int32_t classifiedBy) {
    switch (classifiedBy) {
        case BY_CONTENT_TYPE: return "contentType";
        case BY_CODECS: return "codecs";
        case BY_MIME_TYPE: return "mimeType";
        case BY_ADAPTATION_SET: return "AdaptationSet";
        default: return "none";
    }
}

}  // namespace android
