#pragma once
// TextChoice: which text set of a period plays, and how its text comes.
// The choice is by the player's text language (the setting
// "media.dash.text-lang", BCP 47 or ISO 639-2, matched on the primary
// language), then Role main, then the first text set: the rule of
// AdaptationChoice::defaultAdaptation that every stream follows.
#include <cstdint>
#include <string>

#include "mpd/MpdTypes.h"

namespace android {

struct TextChoice {
    // The text set of `period` that plays, -1 when it has none.
    static int32_t chooseTextSet(const PeriodMeta& period, const std::string& preferredLang);
    // The setting "media.dash.text-lang"; empty when not set.
    static std::string preferredLanguage();
    // A set whose representations are whole subtitle files (WebVTT or TTML
    // documents named by their BaseURL, no segments): they are fetched once
    // and parsed, not played through a fetcher.
    static bool isSideloaded(const AdaptationMeta& set);
    // "text/vtt" or "application/ttml+xml" of a sideloaded set; "" for
    // anything else.
    static std::string sideloadedMime(const AdaptationMeta& set);
};

}  // namespace android
