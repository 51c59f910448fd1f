// The WebVTT file parser, and the cue boxes of a 'wvtt' sample.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/media/WebVttParser.h"
#include "kelp/TextSampleEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    android::WebVttDocument doc;
    android::parseWebVtt(reinterpret_cast<const char*>(data), size, &doc);
    std::vector<kelp::WebVttSampleCue> cues;
    kelp::parseWebVttSample(data, size, &cues);
    return 0;
}
