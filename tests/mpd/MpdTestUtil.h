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

}  // namespace mpdtest
