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

#include "dash/fetcher/AdaptationChoice.h"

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

const char* kindName(int32_t kind) {
    switch (kind) {
        case MIME_VIDEO: return "video";
        case MIME_AUDIO: return "audio";
        case MIME_VIDEO_AUDIO: return "audio and video";
        case AdaptationChoice::kTextKind: return "text";
        default: return "stream";
    }
}

}  // namespace

void DASHPlaylistFetcher::setFirstPeriod(int32_t periodIndex) {
    mFirstPeriod = std::max(periodIndex, 0);
}

void DASHPlaylistFetcher::chooseAdaptationAgain() {
    const size_t periods = vecPeriodMeta.size();
    if (!mIdentityKnown) {
        if (static_cast<size_t>(mFirstPeriod) >= periods) return;
        mIdentity = AdaptationChoice::identityOf(vecPeriodMeta[static_cast<size_t>(mFirstPeriod)], mAdaptationIndex);
        mIdentityKnown = true;
        ALOGI("plays the %s of adaptation set %d of period %d", kindName(mIdentity.kind), mAdaptationIndex,
              mFirstPeriod);
        return;
    }
    if (mPeriodIndex < 0 || static_cast<size_t>(mPeriodIndex) >= periods) return;
    const int32_t adaptation = AdaptationChoice::findAdaptation(vecPeriodMeta[static_cast<size_t>(mPeriodIndex)], mIdentity);
    if (adaptation >= 0) mAdaptationIndex = adaptation;
}

void DASHPlaylistFetcher::remapMediaPeriod(const std::string& id, double startSecs) {
    const int32_t found = MpdList::findPeriod(currentParser(), vecPeriodMeta, id, startSecs);
    if (found != mMediaPeriod) {
        ALOGI("the period fed last (\"%s\" at %.3f s) is %d in the MPD in use, was %d", id.c_str(), startSecs,
              found, mMediaPeriod);
    }
    mMediaPeriod = found >= 0 ? found : kPeriodGone;
}

bool DASHPlaylistFetcher::crossToStoredPeriod() {
    if (mMediaPeriod < 0 || mFedFrom.period < 0 || mPeriodIndex == mMediaPeriod) return true;
    const int32_t period = mPeriodIndex;
    const int32_t segment = storedAdaptation().currentSegmentIndex;
    if (!enterPeriod(period)) return false;
    if (mPeriodIndex == period) storedAdaptation().currentSegmentIndex = segment;
    return true;
}

sp<AMessage> DASHPlaylistFetcher::periodExtra(int32_t periodIndex) const {
    sp<AMessage> extra = new AMessage;
    extra->setInt32("periodIndex", periodIndex);
    const bool known = periodIndex >= 0 && static_cast<size_t>(periodIndex) < vecPeriodMeta.size();
    extra->setInt64("periodStartUs",
                    known ? std::llround(vecPeriodMeta[static_cast<size_t>(periodIndex)].start * 1e6) : -1);
    return extra;
}

bool DASHPlaylistFetcher::enterPeriod(int32_t periodIndex) {
    // What the last period gave goes first: the parser may still be at its
    // last segment.
    if (mMediaPeriod >= 0 && mOutput.demuxer() != nullptr) {
        status_t err = mOutput.demuxer()->endOfPeriod();
        if (err == OK) err = mOutput.transfer();
        if (err != OK) {
            if (err != WOULD_BLOCK) notifyError(err);
            return false;
        }
    }
    const int32_t periods = static_cast<int32_t>(std::min<size_t>(vecPeriodMeta.size(), INT32_MAX));
    int32_t found = -1, adaptation = -1;
    for (int32_t p = std::max(periodIndex, 0); p < periods && found < 0; ++p) {
        adaptation = AdaptationChoice::findAdaptation(vecPeriodMeta[static_cast<size_t>(p)], mIdentity);
        if (adaptation >= 0) found = p;
    }
    if (periodIndex >= 0 && periodIndex < periods && found != periodIndex) {
        // A gap: the player learns where this stream goes on (-1: nowhere).
        sp<AMessage> extra = periodExtra(periodIndex);
        extra->setInt32("gap", 1);
        extra->setInt64("resumeUs", found >= 0 ? std::llround(vecPeriodMeta[static_cast<size_t>(found)].start * 1e6)
                                               : -1);
        ALOGI("period %d has no %s: a gap until period %d", periodIndex, kindName(mIdentity.kind), found);
        mOutput.queueDiscontinuity(ATSParser::DISCONTINUITY_TIME, extra, false);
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
    if (boundary && mOutput.demuxer() != nullptr) mOutput.demuxer()->markFormatChange(periodExtra(found));
    ALOGI("[onDownloadNext] - Period Index %d\n", mPeriodIndex);
    return true;
}

}  // namespace android
