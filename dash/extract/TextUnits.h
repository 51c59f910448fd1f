#pragma once
// The access units of the text stream, the same whatever the text came in
// (a sideloaded WebVTT or TTML file, 'wvtt' or 'stpp' samples):
//  - a cue: its bytes are the cue text as written (WebVTT markup kept,
//    a TTML <br/> as a newline); meta int64 "timeUs" and "durationUs" on
//    the presentation timeline, string "text" (the text without markup),
//    and "cueId" and "cueSettings" where the cue has them;
//  - a TTML document of an 'stpp' sample: its bytes are the document;
//    "timeUs", "durationUs" (the sample's) and int32 "ttml" 1. The
//    document's paragraphs follow it as cues.
#include <cstdint>

#include "foundation/ABuffer.h"
#include "foundation/media/TextCue.h"

namespace android {

// `cue` with its times moved by `offsetUs` onto the presentation timeline.
sp<ABuffer> makeCueUnit(const TextCue& cue, int64_t offsetUs);

// Marks the unit of an 'stpp' sample as a TTML document.
void markTtmlDocument(const sp<ABuffer>& unit);

// Adds "text" (the text without markup) to a WebVTT cue of a 'wvtt'
// sample, whose bytes are the cue text.
void addPlainText(const sp<ABuffer>& webVttCue);

}  // namespace android
