#pragma once
// WebVTT files (W3C WebVTT): the header, cue blocks with their optional
// identifier, timings (hh:mm:ss.ttt or mm:ss.ttt) and settings, and the
// cue text. NOTE, STYLE and REGION blocks are skipped; the
// X-TIMESTAMP-MAP header (HLS and DASH packagers' mapping of cue times to
// MPEG-2 times) is recognised and reported.
//
// A malformed cue (bad timings, an end before its start) is skipped with
// a warning and the rest of the file parsed; a file that is no WebVTT at
// all (no "WEBVTT" signature) is an error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/media/TextCue.h"

namespace android {

struct WebVttDocument {
    std::string header;  // the text after "WEBVTT" on the first line
    // X-TIMESTAMP-MAP=MPEGTS:<ticks>,LOCAL:<time>.
    bool hasTimestampMap = false;
    int64_t timestampMapMpegTs = 0;  // 90 kHz ticks
    int64_t timestampMapLocalUs = 0;
    std::vector<TextCue> cues;  // in file order
    size_t skippedCues = 0;
};

// OK, or ERROR_MALFORMED when the data is not a WebVTT file (`out` then
// holds nothing).
status_t parseWebVtt(const char* data, size_t size, WebVttDocument* out);

// "hh:mm:ss.ttt" or "mm:ss.ttt" (hours of any length, minutes and seconds
// of two digits below 60, three digits of milliseconds); false otherwise.
bool parseWebVttTimestamp(const std::string& text, int64_t* us);

}  // namespace android
