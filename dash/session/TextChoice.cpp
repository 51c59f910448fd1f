// TextChoice: the text set that plays, and whether its text is sideloaded.
#include "dash/session/TextChoice.h"

#include <strings.h>

#include "dash/fetcher/AdaptationChoice.h"
#include "foundation/Properties.h"
#include "mpd/Language.h"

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
    int32_t first = -1;
    for (size_t i = 0; i < period.adaptationMetas.size() && i <= INT32_MAX; ++i) {
        const AdaptationMeta& set = period.adaptationMetas[i];
        if (set.repParams.empty() || AdaptationChoice::kindOf(set) != AdaptationChoice::kTextKind) continue;
        if (!preferredLang.empty() && Language::sameLanguage(set.lang.c_str(), preferredLang.c_str())) {
            return static_cast<int32_t>(i);
        }
        if (first < 0) first = static_cast<int32_t>(i);
    }
    return first;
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
