#pragma once
// Helpers shared by the MPD tests: parse a document from text, wrap
// fragments in a minimal valid MPD.
#include <string>

#include "foundation/Properties.h"
#include "mpd/MpdDump.h"
#include "mpd/MpdParser.h"

namespace mpdtest {

// Parses `xml` from memory with the debug dump turned off.
inline android::sp<android::MpdParser> parseText(const std::string& xml) {
    android::property_set(android::kMpdDumpPathKey, "");
    return android::make_sp<android::MpdParser>(xml.data(), static_cast<int>(xml.size()));
}

// A static MPD of 60 s with `body` as the content of its single Period.
inline std::string staticMpd(const std::string& body, const std::string& periodAttributes = "",
                             const std::string& mpdAttributes = "") {
    return "<?xml version=\"1.0\"?>\n"
           "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" profiles=\"urn:mpeg:dash:profile:full:2011\" "
           "type=\"static\" mediaPresentationDuration=\"PT60S\" minBufferTime=\"PT2S\" " +
           mpdAttributes + ">\n<Period " + periodAttributes + ">\n" + body + "\n</Period>\n</MPD>\n";
}

// One video adaptation set holding `representations`.
inline std::string videoSet(const std::string& representations, const std::string& setBody = "") {
    return "<AdaptationSet mimeType=\"video/mp4\">" + setBody + representations + "</AdaptationSet>";
}

inline const android::Mpd& model(const android::sp<android::MpdParser>& parser) {
    return *parser->mpd();
}

// Parses `xml` as downloaded from `documentUrl`, with the dump off.
inline android::sp<android::MpdParser> parseFrom(const std::string& xml, const char* documentUrl) {
    android::property_set(android::kMpdDumpPathKey, "");
    return android::make_sp<android::MpdParser>(xml.data(), static_cast<int>(xml.size()), documentUrl);
}

// The URL makeURL builds, or "(none)" when it builds none. `range`, when
// given, receives the range, "untouched" when makeURL sets none.
inline std::string urlOf(const android::sp<android::MpdParser>& parser, int p, int a, int r, int s,
                         std::string* range = nullptr) {
    android::AString url;
    android::AString rangeText("untouched");
    if (!parser->makeURL(p, a, r, s, &url, &rangeText)) return "(none)";
    if (range != nullptr) *range = rangeText.str();
    return url.str();
}

}  // namespace mpdtest
