// AdaptationChoice: the set of a period that plays a fetcher's stream.
#include "dash/fetcher/AdaptationChoice.h"

#include <strings.h>

namespace android {

namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// "en" of "en-US".
std::string primaryLanguage(const std::string& lang) {
    return lang.substr(0, lang.find('-'));
}

// How well a set of `kind`, `lang`, `role` at `ordinal` among its kind
// plays `identity`; negative when it cannot. Kind outweighs language,
// language role, role position.
int32_t matchScore(const StreamIdentity& identity, int32_t kind, const AdaptationMeta& set,
                   int32_t ordinal) {
    const bool exact = kind == identity.kind;
    const bool muxed = kind == MIME_VIDEO_AUDIO && identity.kind != MIME_VIDEO_AUDIO;
    if (!exact && !muxed) return -1;
    int32_t score = exact ? 16 : 0;
    if (equalsIgnoringCase(set.lang, identity.lang)) {
        score += 8;
    } else if (equalsIgnoringCase(primaryLanguage(set.lang), primaryLanguage(identity.lang))) {
        score += 6;
    }
    if (equalsIgnoringCase(set.role, identity.role)) score += 2;
    if (ordinal == identity.ordinal) score += 1;
    return score;
}

}  // namespace

int32_t AdaptationChoice::kindOf(const AdaptationMeta& set) {
    if (!set.repParams.empty()) {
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
    if (adaptationIndex < 0 || static_cast<size_t>(adaptationIndex) >= period.adaptationMetas.size()) {
        return identity;
    }
    const AdaptationMeta& set = period.adaptationMetas[static_cast<size_t>(adaptationIndex)];
    identity.kind = kindOf(set);
    identity.lang = set.lang;
    identity.role = set.role;
    for (int32_t i = 0; i < adaptationIndex; ++i) {
        if (kindOf(period.adaptationMetas[static_cast<size_t>(i)]) == identity.kind) ++identity.ordinal;
    }
    return identity;
}

int32_t AdaptationChoice::findAdaptation(const PeriodMeta& period, const StreamIdentity& identity) {
    if (identity.kind == MIME_UNKNOWN) return -1;
    int32_t best = -1, bestScore = -1;
    int32_t ordinals[kTextKind + 1] = {0, 0, 0, 0, 0};
    for (size_t i = 0; i < period.adaptationMetas.size() && i <= INT32_MAX; ++i) {
        const AdaptationMeta& set = period.adaptationMetas[i];
        const int32_t kind = kindOf(set);
        if (set.repParams.empty() || kind == MIME_UNKNOWN) continue;
        const int32_t score = matchScore(identity, kind, set, ordinals[kind]++);
        if (score > bestScore) {
            bestScore = score;
            best = static_cast<int32_t>(i);
        }
    }
    return best;
}

}  // namespace android
