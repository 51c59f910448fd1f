#include "foundation/media/MediaDefs.h"

namespace android {

const char* MEDIA_MIMETYPE_AUDIO_AAC = "audio/mp4a-latm";
const char* MEDIA_MIMETYPE_AUDIO_WMA = "audio/x-ms-wma";
const char* MEDIA_MIMETYPE_VIDEO_AVC = "video/avc";
const char* MEDIA_MIMETYPE_VIDEO_HEVC = "video/hevc";
const char* MEDIA_MIMETYPE_VIDEO_WVC1 = "video/wvc1";
const char* MEDIA_MIMETYPE_TEXT_VTT = "text/vtt";
const char* MEDIA_MIMETYPE_TEXT_TTML = "application/ttml+xml";
const char* MEDIA_MIMETYPE_UNKNOWN = "application/octet-stream";

}  // namespace android
