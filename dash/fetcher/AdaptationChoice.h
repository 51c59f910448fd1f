#pragma once
// AdaptationChoice: which set of a period plays a fetcher's stream. Periods
// list their sets in any order, so a fetcher finds its stream by kind, then
// language, then role, then position, never by the index it had in
// another period.
#include <cstdint>
#include <string>

#include "mpd/MpdTypes.h"

namespace android {

// What a fetcher plays, by which it finds its adaptation set in every
// period: the kind of stream (a MimeClass: MIME classification, else
// the content type), the language, the role, and its position among the
// sets of that kind where it was found.
struct StreamIdentity {
    int32_t kind = MIME_UNKNOWN;
    std::string lang;
    std::string role;
    int32_t ordinal = 0;
};

struct AdaptationChoice {
    // The kind of a text set (subtitles, captions): beyond the MimeClass
    // values, which name the streams of the audio and video fetchers.
    static constexpr int32_t kTextKind = MIME_UNKNOWN + 1;
    // The kind of stream a set carries (a MimeClass, or kTextKind),
    // MIME_UNKNOWN for none played.
    static int32_t kindOf(const AdaptationMeta& set);
    static StreamIdentity identityOf(const PeriodMeta& period, int32_t adaptationIndex);
    // The set of `period` that plays `identity`'s stream: same kind (a set
    // of audio and video in one stream serves either when no set of the
    // kind alone exists), then the same language, then the same role, then
    // the same position; -1 when the period has none.
    static int32_t findAdaptation(const PeriodMeta& period, const StreamIdentity& identity);
};

}  // namespace android
