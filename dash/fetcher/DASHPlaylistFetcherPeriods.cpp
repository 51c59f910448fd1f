// DASHPlaylistFetcher: the periods of a presentation. A fetcher plays one
// stream (its identity, taken from the set the session gave it) and finds
// that stream's set in every period anew, since periods may list their sets
// in any order. At each boundary what the period gave reaches the player
// first; then the new period's initialization segment is fetched and its
// first unit comes after a format change marker, even when the format
// looks the same (codec configuration and timescale may change). A period
// without the stream is a gap: a marker, and the stream goes on in the
// next period that has it.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/DASHPlaylistFetcher.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include "dash/StreamType.h"
#include "dash/fetcher/FetcherHost.h"
#include "dash/download/Downloader.h"
#include "dash/extract/SegmentExtractor.h"
#include "foundation/ALog.h"
#include "foundation/media/ATSParser.h"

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
int32_t matchScore(const DASHPlaylistFetcher::StreamIdentity& identity, int32_t kind, const AdaptationMeta& set,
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

const char* kindName(int32_t kind) {
    switch (kind) {
        case MIME_VIDEO: return "video";
        case MIME_AUDIO: return "audio";
        case MIME_VIDEO_AUDIO: return "audio and video";
        default: return "stream";
    }
}

}  // namespace

int32_t DASHPlaylistFetcher::kindOf(const AdaptationMeta& set) {
    if (!set.repParams.empty()) {
        const int32_t type = set.repParams[0].streamType;
        if (type == MIME_VIDEO || type == MIME_AUDIO || type == MIME_VIDEO_AUDIO) return type;
    }
    if (equalsIgnoringCase(set.contentType, "video")) return MIME_VIDEO;
    if (equalsIgnoringCase(set.contentType, "audio")) return MIME_AUDIO;
    return MIME_UNKNOWN;
}

DASHPlaylistFetcher::StreamIdentity DASHPlaylistFetcher::identityOf(const PeriodMeta& period,
                                                                    int32_t adaptationIndex) {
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

int32_t DASHPlaylistFetcher::findAdaptation(const PeriodMeta& period, const StreamIdentity& identity) {
    if (identity.kind == MIME_UNKNOWN) return -1;
    int32_t best = -1, bestScore = -1;
    int32_t ordinals[MIME_UNKNOWN + 1] = {0, 0, 0, 0};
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

void DASHPlaylistFetcher::setFirstPeriod(int32_t periodIndex) {
    mFirstPeriod = std::max(periodIndex, 0);
}

void DASHPlaylistFetcher::chooseAdaptationAgain() {
    const size_t periods = vecPeriodMeta.size();
    if (!mIdentityKnown) {
        if (static_cast<size_t>(mFirstPeriod) >= periods) return;
        mIdentity = identityOf(vecPeriodMeta[static_cast<size_t>(mFirstPeriod)], mAdaptationIndex);
        mIdentityKnown = true;
        ALOGI("plays the %s of adaptation set %d of period %d", kindName(mIdentity.kind), mAdaptationIndex,
              mFirstPeriod);
        return;
    }
    if (mPeriodIndex < 0 || static_cast<size_t>(mPeriodIndex) >= periods) return;
    const int32_t adaptation = findAdaptation(vecPeriodMeta[static_cast<size_t>(mPeriodIndex)], mIdentity);
    if (adaptation >= 0) mAdaptationIndex = adaptation;
}

sp<AMessage> DASHPlaylistFetcher::periodExtra(int32_t periodIndex) const {
    sp<AMessage> extra = new AMessage;
    extra->setInt32("periodIndex", periodIndex);
    const bool known = periodIndex >= 0 && static_cast<size_t>(periodIndex) < vecPeriodMeta.size();
    extra->setInt64("periodStartUs",
                    known ? std::llround(vecPeriodMeta[static_cast<size_t>(periodIndex)].start * 1e6) : -1);
    return extra;
}

void DASHPlaylistFetcher::queueDiscontinuity(int32_t type, const sp<AMessage>& extra, bool discard) {
    int32_t position = 0;
    for (const auto& entry : mPacketSources) {
        ALOGI("queue Discontinuity to source %d", position++);
        entry.second->queueDiscontinuity(type, extra, discard);
    }
}

bool DASHPlaylistFetcher::enterPeriod(int32_t periodIndex) {
    // What the last period gave goes first: the parser may still be at its
    // last segment.
    if (mMediaPeriod >= 0 && mExtractor != nullptr) {
        status_t err = mExtractor->endOfPeriod();
        if (err == OK) err = transferAccessUnits();
        if (err != OK) {
            if (err != WOULD_BLOCK) notifyError(err);
            return false;
        }
    }
    const int32_t periods = static_cast<int32_t>(std::min<size_t>(vecPeriodMeta.size(), INT32_MAX));
    int32_t found = -1, adaptation = -1;
    for (int32_t p = std::max(periodIndex, 0); p < periods && found < 0; ++p) {
        adaptation = findAdaptation(vecPeriodMeta[static_cast<size_t>(p)], mIdentity);
        if (adaptation >= 0) found = p;
    }
    if (periodIndex >= 0 && periodIndex < periods && found != periodIndex) {
        // A gap: the player learns where this stream goes on (-1: nowhere).
        sp<AMessage> extra = periodExtra(periodIndex);
        extra->setInt32("gap", 1);
        extra->setInt64("resumeUs", found >= 0 ? std::llround(vecPeriodMeta[static_cast<size_t>(found)].start * 1e6)
                                               : -1);
        ALOGI("period %d has no %s: a gap until period %d", periodIndex, kindName(mIdentity.kind), found);
        queueDiscontinuity(ATSParser::DISCONTINUITY_TIME, extra, false);
    }
    if (found < 0) {
        mPeriodIndex = periods;
        endOfPresentation();
        return false;
    }
    const bool boundary = mMediaPeriod >= 0 && found != mMediaPeriod;
    resetPieces();
    mPeriodIndex = found;
    mAdaptationIndex = adaptation;
    mMediaPeriod = found;
    AdaptationMeta& set = storedAdaptation();
    set.currentSegmentIndex = 0;
    set.currentRepIndex = -1;  // its own initialization segment first
    if (boundary && mExtractor != nullptr) mExtractor->markFormatChange(periodExtra(found));
    ALOGI("[onDownloadNext] - Period Index %d\n", mPeriodIndex);
    return true;
}

}  // namespace android
