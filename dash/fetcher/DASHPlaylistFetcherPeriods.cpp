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

void DASHPlaylistFetcher::setFirstPeriod(int32_t periodIndex) {
    mWalk.setFirstPeriod(periodIndex);
}

bool DASHPlaylistFetcher::crossToStoredPeriod() {
    if (!mWalk.mustCross(mPosition, mFetch.fedFrom().period >= 0)) return true;
    const int32_t period = mPosition.period();
    const int32_t segment = mPosition.stored().currentSegmentIndex;
    if (!enterPeriod(period)) return false;
    if (mPosition.period() == period) mPosition.stored().currentSegmentIndex = segment;
    return true;
}

bool DASHPlaylistFetcher::enterPeriod(int32_t periodIndex) {
    const PeriodWalk::Entry entry = mWalk.enter(&mPosition, &mOutput, periodIndex);
    switch (entry.kind) {
        case PeriodWalk::Entry::kEntered:
            mIndexLoads.resetPieces();
            return true;
        case PeriodWalk::Entry::kEnded:
            endOfPresentation();
            return false;
        case PeriodWalk::Entry::kStopped:
            if (entry.err != WOULD_BLOCK) notifyError(entry.err);
            return false;
    }
    return false;
}

int DASHPlaylistFetcher::getMpdMeta(const sp<MpdParser>& parser) {
    mPosition.load(parser);
    mWalk.chooseAgain(&mPosition);  // the periods may list their sets anew
    if (parser->getAvailabilityStartTime()) return 1;
    if (!mPosition.isLive()) return 1;
    ALOGE("no AvailabilityStartTime ");
    return 0;
}

const sp<MpdParser>& DASHPlaylistFetcher::currentParser() const {
    return mMPDList.currentParser();
}

void DASHPlaylistFetcher::updateMPDlist(const sp<MpdParser>& oldParser, const sp<MpdParser>& newParser) {
    mMpdFollower.update(oldParser, newParser);
}

void DASHPlaylistFetcher::updateMpd(double utcDiffSeconds) {
    mLiveEdge.setClock(utcDiffSeconds);
}

}  // namespace android
