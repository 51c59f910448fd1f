#pragma once
// What an adaptation set or representation carries, decided in this order:
//   1. contentType ("video", "audio", "text", "image"), as packagers that mux
//      audio into a video-typed container write it (contentType="audio" with
//      mimeType="video/mp2t");
//   2. the codecs string: the sample entry of each codec ("avc1", "mp4a",
//      "stpp", ...) names its kind; unknown codecs say nothing;
//   3. the mimeType's top-level type (text/vtt and application/ttml+xml are
//      text).
// Whatever decided it, codecs that name both a video and an audio codec make
// it video and audio in one stream (muxed). The initialization segment's
// handler, a later fallback, is the session's business. No state.
#include <cstdint>

#include "mpd/MpdTypes.h"

namespace android {

// Classifies by the rules above; each argument may be null.
MediaClassification classifyMedia(const char* contentType, const char* codecs, const char* mimeType);

// The kind the codecs string names (KIND_UNKNOWN when it names no codec
// known here): video, audio, both, or text.
int32_t codecsKind(const char* codecs);

// The Representation::streamType of a kind (MIME_UNKNOWN for the kinds the
// session does not play).
int32_t streamTypeOfKind(int32_t kind);

// "video", "audio", "video+audio", "text", "image", "unknown".
const char* mediaKindName(int32_t kind);
// "contentType", "codecs", "mimeType", "AdaptationSet", "none".
const char* classifiedByName(int32_t classifiedBy);

}  // namespace android
