#pragma once
// A timed text cue, as the WebVTT and TTML parsers produce it.
#include <cstdint>
#include <string>

namespace android {

struct TextCue {
    int64_t startUs = 0;
    int64_t endUs = 0;
    std::string id;
    std::string settings;   // WebVTT cue settings ("line:0 align:start"); empty for TTML
    std::string text;       // as written: WebVTT markup kept; TTML with <br/> as a newline
    std::string plainText;  // the text without markup, character references decoded
};

// WebVTT cue text without its tags (<b>, <c.x>, <v Name>, <00:01.000>),
// with &amp; &lt; &gt; &nbsp; &lrm; &rlm; and numeric references decoded.
std::string stripWebVttMarkup(const std::string& text);

}  // namespace android
