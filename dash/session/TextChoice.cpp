// TextChoice: the text set that plays, and whether its text is sideloaded.
#include "dash/session/TextChoice.h"

#include <strings.h>

#include "dash/fetcher/AdaptationChoice.h"
#include "foundation/Properties.h"

namespace android {

namespace {

// "text/vtt; charset=utf-8" names text/vtt.
std::string bareMime(const std::string& mime) {
    std::string bare = mime.substr(0, mime.find(';'));
    while (!bare.empty() && (bare.back() == ' ' || bare.back() == '\t')) bare.pop_back();
    for (char& c : bare) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return bare;
}

}  // namespace

int32_t TextChoice::chooseTextSet(const PeriodMeta& period, const std::string& preferredLang) {
    // The same rule as every stream's: the language, then Role main, then
    // the first.
    return AdaptationChoice::defaultAdaptation(period, AdaptationChoice::kTextKind, preferredLang);
}

std::string TextChoice::preferredLanguage() {
    return getProperty("media.dash.text-lang", "");
}

std::string TextChoice::sideloadedMime(const AdaptationMeta& set) {
    const std::string mime = bareMime(set.mimeType);
    if (mime == "text/vtt" || mime == "application/ttml+xml") return mime;
    return "";
}

bool TextChoice::isSideloaded(const AdaptationMeta& set) {
    if (sideloadedMime(set).empty()) return false;
    // A segmented WebVTT or TTML stream (a template or list of plain text
    // segments) is not one whole file.
    for (const RepParams& rep : set.repParams) {
        if (rep.segmentCount > 1) return false;
    }
    return true;
}

}  // namespace android
