#pragma once
// AdaptationChoice: which set of a period plays a fetcher's stream. Periods
// list their sets in any order, so a fetcher finds its stream by kind, then
// language, then role, then position, never by the index it had in
// another period.
#include <cstdint>
#include <string>
#include <vector>

#include "mpd/MpdTypes.h"

namespace android {

// What a fetcher plays, by which it finds its adaptation set in every
// period: the kind of stream (a MimeClass: MIME classification, else
// the content type), the language, the role, and its position among the
// sets of that kind where it was found.
struct StreamIdentity {
    // A MimeClass, or AdaptationChoice::kTextKind for a text set.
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

    // ---- Playability ----
    // Whether the library can deliver a representation: every codec its
    // codecs string names is supported (CodecSupport.h), and its container
    // is one the demuxers read (not WebM or Matroska). A representation the
    // MPD names no codecs for is tried. A text representation without
    // codecs plays when the text codec of its MIME type does.
    static bool playable(const RepParams& rep);
    // Why a representation is not playable: `codecs "ac-4.02.01.01"` or
    // `codecs "opus" in audio/webm`.
    static std::string whyUnplayable(const RepParams& rep);
    // Drops from every set the representations that cannot be delivered
    // (with their bandwidths); a set left without any has an empty
    // repParams, which no choice takes. Sets keep their indexes. `skipped`
    // (may be null) gets, per period, per set, why the first dropped
    // representation was dropped ("" for none dropped).
    static void keepPlayable(std::vector<PeriodMeta>* periods,
                             std::vector<std::vector<std::string>>* skipped = nullptr);

    // ---- The default choice ----
    // The set of `kind` (a MimeClass, or kTextKind) that plays when the player has chosen none: the first whose
    // language is `preferredLang` (by primary subtag: "fr", "fra" and "fre"
    // match), the one with Role main among those; without such a set (or
    // a preference), the first whose Role is main; else the first. Sets
    // without representations (nothing playable) are never chosen. -1
    // when the period has no set of the kind.
    static int32_t defaultAdaptation(const PeriodMeta& period, int32_t kind, const std::string& preferredLang);
    // Whether a set carries text (by classification).
    static bool isText(const AdaptationMeta& set);
};

}  // namespace android
