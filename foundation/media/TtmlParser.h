#pragma once
// TTML documents (W3C TTML1/IMSC text profile): the timed paragraphs of
// the body as cues. Times: clock-time (hh:mm:ss, hh:mm:ss.fraction,
// hh:mm:ss:frames) and offset-time (12.5s, 400ms, 2m, 1h, 30f, 1000t) on
// begin, end and dur; ttp:tickRate for ticks, ttp:frameRate (with
// ttp:frameRateMultiplier) for frames. Timing is nested as the document's
// default parallel time containers say: a child counts from its parent's
// begin and ends no later than its parent. A paragraph is one cue; a
// paragraph without times of its own whose spans have them gives one cue
// per timed span. <br/> is a newline; other whitespace is collapsed.
//
// Times are those of the document: for a document of an 'stpp' sample they
// are on the track's media timeline, and the caller places them.
//
// A paragraph whose times cannot be read or that has no end is skipped
// with a warning; a document that is not well-formed XML, or whose root is
// no <tt>, is an error.
#include <cstddef>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/media/TextCue.h"

namespace android {

struct TtmlDocument {
    std::vector<TextCue> cues;  // in document order
    size_t skippedCues = 0;
};

status_t parseTtml(const char* data, size_t size, TtmlDocument* out);

}  // namespace android
