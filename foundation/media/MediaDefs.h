#pragma once
// MIME types of the formats the library produces and consumes.
namespace android {

extern const char* MEDIA_MIMETYPE_AUDIO_AAC;
extern const char* MEDIA_MIMETYPE_AUDIO_WMA;
extern const char* MEDIA_MIMETYPE_VIDEO_AVC;
extern const char* MEDIA_MIMETYPE_VIDEO_HEVC;
extern const char* MEDIA_MIMETYPE_VIDEO_WVC1;
extern const char* MEDIA_MIMETYPE_TEXT_VTT;   // WebVTT cues (a file, or 'wvtt' samples as cues)
extern const char* MEDIA_MIMETYPE_TEXT_TTML;  // TTML documents (a file, or 'stpp' samples)
extern const char* MEDIA_MIMETYPE_VIDEO_AV1;   // "video/av01"
extern const char* MEDIA_MIMETYPE_VIDEO_VP9;   // "video/x-vnd.on2.vp9"
extern const char* MEDIA_MIMETYPE_AUDIO_AC3;   // "audio/ac3"
extern const char* MEDIA_MIMETYPE_AUDIO_EAC3;  // "audio/eac3"
extern const char* MEDIA_MIMETYPE_AUDIO_OPUS;  // "audio/opus"
extern const char* MEDIA_MIMETYPE_AUDIO_FLAC;  // "audio/flac"
extern const char* MEDIA_MIMETYPE_AUDIO_MPEG;  // "audio/mpeg": MPEG-1/2 audio layer III (MP3)
extern const char* MEDIA_MIMETYPE_AUDIO_MPEG_LAYER_I;   // "audio/mpeg-L1"
extern const char* MEDIA_MIMETYPE_AUDIO_MPEG_LAYER_II;  // "audio/mpeg-L2"
// A stream the library recognised but cannot describe.
extern const char* MEDIA_MIMETYPE_UNKNOWN;

}  // namespace android
