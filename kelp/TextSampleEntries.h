#pragma once
// Text tracks in ISO base media files (ISO/IEC 14496-30): the sample
// entries of WebVTT ('wvtt', with its 'vttC' configuration and 'vlab'
// label) and of XML subtitles ('stpp': TTML, with its namespace, schema
// location and auxiliary MIME types), and the cue boxes of a WebVTT
// sample ('vttc' with 'payl', 'sttg', 'iden'; 'vtte' for a sample without
// cues; 'vtta' comments and unknown boxes are skipped).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kelp/Reader.h"

namespace kelp {

struct TextSampleEntry {
    uint32_t format = 0;  // the entry's type: 'wvtt', 'stpp', or another text format (kept, not read)
    // 'wvtt'
    std::string config;       // 'vttC': the WebVTT file header ("WEBVTT" and its header blocks)
    std::string sourceLabel;  // 'vlab'
    // 'stpp'
    std::string nameSpace;           // e.g. "http://www.w3.org/ns/ttml"
    std::string schemaLocation;
    std::string auxiliaryMimeTypes;  // MIME types of the resources the documents use (images, fonts)
    std::string mimeType;            // a 'mime' box's content type, when there is one
};

// Reads the first sample entry of an 'stsd' payload of a text track (the
// reader at the payload's start). 0, or -1 when the description is cut
// short or a box overruns it. A text format other than 'wvtt' and 'stpp'
// keeps only its format. (A track keeps a damaged description as format 0:
// the movie box around it still reads.)
int readTextSampleDescription(Reader& reader, uint64_t payloadSize, TextSampleEntry* out);

// One cue of a WebVTT sample.
struct WebVttSampleCue {
    std::string id;        // 'iden'
    std::string settings;  // 'sttg', e.g. "line:0 align:start"
    std::string text;      // 'payl': the cue text with its markup
    std::string currentTime;  // 'ctim', when the cue started before the sample
};

// Reads the boxes of one 'wvtt' sample into `cues` (cleared first). A
// 'vtte' sample gives no cue. False when a box is damaged (a size past the
// sample, a 'vttc' without 'payl'): `cues` then holds the cues before the
// damage.
bool parseWebVttSample(const uint8_t* data, size_t size, std::vector<WebVttSampleCue>* cues);

}  // namespace kelp
