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
// A stream the library recognised but cannot describe.
extern const char* MEDIA_MIMETYPE_UNKNOWN;

}  // namespace android
