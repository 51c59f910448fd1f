// AdaptationChoice: the set of a period that plays a fetcher's stream.
#include "dash/fetcher/AdaptationChoice.h"

#include <strings.h>

#include "foundation/media/CodecSupport.h"
#include "mpd/Language.h"

namespace android {

namespace {

// Picks the adaptation set that plays a stream in each period, without keeping state between
// calls. keepPlayable empties the sets that cannot be delivered but leaves them in place, so
// indexes stay valid. identityOf describes a chosen set by kind, language, role and ordinal, and
// findAdaptation scores another period's sets against that description; defaultAdaptation serves
// where nothing was chosen. Ordinals are comparable only because identityOf and findAdaptation
// both classify with identityKind and pass over sets without representations.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool isTextSet(const AdaptationMeta& set);

// kindOf, with text sets as kTextKind: what an identity compares.
int32_t identityKind(const AdaptationMeta& set) {
    const int32_t kind = AdaptationChoice::kindOf(set);
    // kindOf looks at the classification but not at a content type of "text", so an unclassified
    // set with that content type is caught here.
    return kind == MIME_UNKNOWN && isTextSet(set) ? AdaptationChoice::kTextKind : kind;
}

// How well a set of `kind`, `lang`, `role` at `ordinal` among its kind
// plays `identity`; negative when it cannot. Kind outweighs language,
// language role, role position.
int32_t matchScore(const StreamIdentity& identity, int32_t kind, const AdaptationMeta& set,
                   int32_t ordinal) {
    const bool exact = kind == identity.kind;
    const bool muxed = kind == MIME_VIDEO_AUDIO && (identity.kind == MIME_VIDEO || identity.kind == MIME_AUDIO);
    if (!exact && !muxed) return -1;
    // The rest adds up to 11 at most (8 + 2 + 1), so a set of the exact kind beats a muxed one
    // even when it matches in nothing else.
    int32_t score = exact ? 16 : 0;
    if (equalsIgnoringCase(set.lang, identity.lang)) {
        // Two empty languages count as equal too.
        score += 8;
    } else if (Language::sameLanguage(set.lang.c_str(), identity.lang.c_str())) {
        // The same language spelled differently, such as "fr" and "fra", still outweighs role and
        // position (6 against 3). With both of those it reaches 9 and passes an identical tag that
        // matches in neither (8).
        score += 6;
    }
    if (equalsIgnoringCase(set.role, identity.role)) score += 2;
    if (ordinal == identity.ordinal) score += 1;
    return score;
}

}  // namespace

int32_t AdaptationChoice::kindOf(const AdaptationMeta& set) {
    if (!set.repParams.empty()) {
        // The first representation speaks for the whole set; a type other than these three falls
        // through to the content type and then the classification.
        const int32_t type = set.repParams[0].streamType;
        if (type == MIME_VIDEO || type == MIME_AUDIO || type == MIME_VIDEO_AUDIO) return type;
    }
    if (equalsIgnoringCase(set.contentType, "video")) return MIME_VIDEO;
    if (equalsIgnoringCase(set.contentType, "audio")) return MIME_AUDIO;
    if (set.classification.kind == KIND_TEXT) return kTextKind;
    return MIME_UNKNOWN;
}

StreamIdentity AdaptationChoice::identityOf(const PeriodMeta& period, int32_t adaptationIndex) {
    StreamIdentity identity;
    // The identity returned here keeps kind MIME_UNKNOWN, for which findAdaptation answers -1.
    if (adaptationIndex < 0 || static_cast<size_t>(adaptationIndex) >= period.adaptationMetas.size()) {
        return identity;
    }
    const AdaptationMeta& set = period.adaptationMetas[static_cast<size_t>(adaptationIndex)];
    identity.kind = identityKind(set);
    identity.lang = set.lang;
    identity.role = set.role;
    // Counted as findAdaptation counts: sets without representations (none
    // playable) are not candidates.
    for (int32_t i = 0; i < adaptationIndex; ++i) {
        const AdaptationMeta& other = period.adaptationMetas[static_cast<size_t>(i)];
        // For sets video, audio, audio, index 2 gets ordinal 1.
        if (!other.repParams.empty() && identityKind(other) == identity.kind) ++identity.ordinal;
    }
    return identity;
}

int32_t AdaptationChoice::findAdaptation(const PeriodMeta& period, const StreamIdentity& identity) {
    if (identity.kind == MIME_UNKNOWN) return -1;
    int32_t best = -1, bestScore = -1;
    // Indexed by the kind itself, so a kind added beyond kTextKind needs a larger array.
    int32_t ordinals[kTextKind + 1] = {0, 0, 0, 0, 0};
    for (size_t i = 0; i < period.adaptationMetas.size() && i <= INT32_MAX; ++i) {
        const AdaptationMeta& set = period.adaptationMetas[i];
        const int32_t kind = identityKind(set);
        if (set.repParams.empty() || kind == MIME_UNKNOWN) continue;
        // The counter advances for sets that score -1 as well. Muxed sets have their own counter,
        // so their position among muxed sets is what meets the identity's ordinal.
        const int32_t score = matchScore(identity, kind, set, ordinals[kind]++);
        // A score of -1 never passes this test, and of equal scores the earlier set stays.
        if (score > bestScore) {
            bestScore = score;
            best = static_cast<int32_t>(i);
        }
    }
    return best;
}

namespace {

// The subtype of a MIME type, lower-cased, without parameters.
std::string mimeSubtype(const std::string& mime) {
    const size_t slash = mime.find('/');
    if (slash == std::string::npos) return "";
    // The count leaves out the slash: in "text/vtt; charset=utf-8" the slash is at 4 and the
    // semicolon at 8, so 3 characters, "vtt", remain.
    std::string subtype = mime.substr(slash + 1, mime.find(';') == std::string::npos ? std::string::npos
                                                                                   : mime.find(';') - slash - 1);
    // tolower is undefined for negative values other than EOF, which a plain char can hold.
    for (char& c : subtype) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    while (!subtype.empty() && subtype.back() == ' ') subtype.pop_back();
    return subtype;
}

// Only the listed containers are refused; a MIME type that is empty or has no slash gives an empty
// subtype and passes.
bool containerDelivered(const std::string& mime) {
    const std::string subtype = mimeSubtype(mime);
    return subtype != "webm" && subtype != "x-matroska" && subtype != "matroska";
}

// A text representation the MPD names no codecs for: a whole file of the
// MIME type's format.
bool textFormatDelivered(const std::string& mime) {
    const std::string subtype = mimeSubtype(mime);
    if (subtype == "vtt") return codecSupport("wvtt").supported;
    if (subtype == "ttml+xml") return codecSupport("stpp").supported;
    return false;
}

}  // namespace

bool AdaptationChoice::playable(const RepParams& rep) {
    if (!containerDelivered(rep.mimeType)) return false;
    // Also true for an empty string or one of separators alone.
    if (rep.codecs.find_first_not_of(" \t,") == std::string::npos) {
        if (rep.classification.kind == KIND_TEXT) return textFormatDelivered(rep.mimeType);
        return true;
    }
    return allCodecsSupported(rep.codecs);
}

std::string AdaptationChoice::whyUnplayable(const RepParams& rep) {
    std::string why = "codecs \"" + rep.codecs + "\"";
    if (!containerDelivered(rep.mimeType)) why += " in " + rep.mimeType;
    return why;
}

void AdaptationChoice::keepPlayable(std::vector<PeriodMeta>* periods,
                                    std::vector<std::vector<std::string>>* skipped) {
    if (skipped != nullptr) skipped->assign(periods->size(), {});
    for (size_t p = 0; p < periods->size(); ++p) {
        std::vector<AdaptationMeta>& sets = (*periods)[p].adaptationMetas;
        if (skipped != nullptr) (*skipped)[p].assign(sets.size(), "");
        for (size_t s = 0; s < sets.size(); ++s) {
            AdaptationMeta& set = sets[s];
            std::vector<RepParams> kept;
            std::vector<uint32_t> bandwidths;
            for (size_t r = 0; r < set.repParams.size(); ++r) {
                if (playable(set.repParams[r])) {
                    kept.push_back(std::move(set.repParams[r]));
                    // Bandwidths pair with representations by position, so both lists must drop
                    // the same entries. The MPD's list may be shorter; then only the tail goes
                    // without.
                    if (r < set.bandwidths.size()) bandwidths.push_back(set.bandwidths[r]);
                } else if (skipped != nullptr && (*skipped)[p][s].empty()) {
                    (*skipped)[p][s] = whyUnplayable(set.repParams[r]);
                }
            }
            set.repParams = std::move(kept);
            set.bandwidths = std::move(bandwidths);
        }
    }
}

bool AdaptationChoice::isText(const AdaptationMeta& set) {
    return isTextSet(set);
}

namespace {

// The content type counts only while the classification is unknown; a set classified as something
// else is not text, whatever its content type says.
bool isTextSet(const AdaptationMeta& set) {
    if (set.classification.kind == KIND_TEXT) return true;
    return set.classification.kind == KIND_UNKNOWN && equalsIgnoringCase(set.contentType, "text");
}

}  // namespace

int32_t AdaptationChoice::defaultAdaptation(const PeriodMeta& period, int32_t kind, const std::string& preferredLang) {
    int32_t first = -1, main = -1, language = -1, languageMain = -1;
    for (size_t i = 0; i < period.adaptationMetas.size() && i <= INT32_MAX; ++i) {
        const AdaptationMeta& set = period.adaptationMetas[i];
        if (set.repParams.empty()) continue;
        // Unlike findAdaptation, this takes no muxed set for a plain video or audio kind.
        const bool ofKind = identityKind(set) == kind;
        if (!ofKind) continue;
        const int32_t index = static_cast<int32_t>(i);
        const bool isMain = equalsIgnoringCase(set.role, "main");
        if (first < 0) first = index;
        if (isMain && main < 0) main = index;
        if (!preferredLang.empty() && Language::sameLanguage(set.lang.c_str(), preferredLang.c_str())) {
            if (language < 0) language = index;
            if (isMain && languageMain < 0) languageMain = index;
        }
    }
    // For sets en/main, fr without a role and fr/main, a preference of "fr" gives index 2 and one
    // of "de" gives index 0.
    if (languageMain >= 0) return languageMain;
    if (language >= 0) return language;
    if (main >= 0) return main;
    return first;
}

}  // namespace android
