// DASHPlaylistFetcher: seeking. seek() records the target; the next
// download step applies it (applySeek, then placeSeekSegment once the
// representation is chosen): the demuxer drops what it holds, every source
// gets a time discontinuity marker carrying "seekTimeUs" that discards what
// it still queues, and the download goes on from the segment that contains
// the target, a random-access point at or before it.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/DASHPlaylistFetcher.h"

#include "dash/fetcher/SeekIndex.h"
#include "dash/fetcher/SeekPlacement.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>

#include "dash/StreamType.h"
#include "dash/fetcher/FetcherHost.h"
#include "dash/download/Downloader.h"
#include "dash/extract/SegmentExtractor.h"
#include "foundation/ALog.h"
#include "foundation/ALooper.h"
#include "foundation/media/ATSParser.h"

namespace android {

void DASHPlaylistFetcher::seek(int64_t timeUs) {
    // A monitor message already queued would apply the seek before the
    // stop, while the session still counts this fetcher's reports as of
    // the old position: the seek waits for the restart.
    cancelMonitorQueue();
    mSeek.request(timeUs);
    mSwitch.clearPlacement();
    if (mPosition.isLive()) SeekToMPD(mSeek.targetUs());
}

// The live edge, in seconds since the availability start that live seek
// times count from (the units' own times): the one the first live
// placement put on the monotonic clock, else the first MPD's on the
// session's clock.
double DASHPlaylistFetcher::liveEdgeSecs() const {
    if (mLive.startRecorded()) return (ALooper::GetNowUs() - mLive.startUs()) / 1e6;
    if (mLive.hasClock() && !mMPDList.empty()) return mLiveEdge.liveSecondsOf(mMPDList.front().mpdParser);
    return -1;
}

void DASHPlaylistFetcher::SeekToMPD(int64_t timeUs) {
    // The window is [edge - depth, edge]. Without a live edge yet there is
    // nothing to bound by; an MPD without a time-shift buffer depth keeps
    // the whole presentation.
    sp<MpdParser> reference = mMPDList.reference();
    if (reference == nullptr && !mMPDList.empty()) reference = mMPDList.back().mpdParser;
    int depth = 0;
    const bool hasDepth = reference != nullptr && reference->getTimeShiftBufferDepth(&depth);
    const double target = SeekPlacement::intoWindow(timeUs / 1e6, liveEdgeSecs(), hasDepth, depth);
    mLive.seekApplied();  // the seek replaces the live-edge placement
    if (mMPDList.empty()) {
        mSeek.setTargetUs(static_cast<int64_t>(target * 1e6));
        return;
    }
    double within = 0;
    const auto chosen = SeekPlacement::mpdFor(&mMPDList, target, &within);
    mSeek.setTargetUs(static_cast<int64_t>(within * 1e6));
    ALOGI("live seek to %.3f s: MPD at offset %" PRId64 " s, %.3f s into it", target, chosen->startOffsetSecs,
          within);
    mMPDList.setCurrent(chosen);
    mLive.setSegmentEndSecs(0);
    if (getMpdMeta(mMPDList.current()->mpdParser) == 0) {
        ALOGE("Error in getMpdMeta");
        notifyError(ERROR_IO);
    }
}

bool DASHPlaylistFetcher::applySeek() {
    const int64_t targetUs = mSeek.take();
    mIndexLoads.resetPieces();
    sp<AMessage> extra = new AMessage;
    extra->setInt64("seekTimeUs", targetUs);
    // Nothing the demuxer or the queues hold from before reaches the player.
    if (mOutput.demuxer() != nullptr) mOutput.demuxer()->seekDiscontinuity(extra);
    mOutput.queueDiscontinuity(ATSParser::DISCONTINUITY_TIME, extra, true);

    double intoSecs = 0;
    const int32_t period = SeekIndex::periodAt(mPosition.periods(), targetUs / 1e6,
                                               mPosition.presentationEndSecs(mHost->durationUs()), &intoSecs);
    ALOGI("[onDownloadNext] - Queue Discontinuity (mSeeking - %" PRId64 ", period %d, %.6f s into it)", targetUs,
          period, intoSecs);
    if (period < 0) {
        // Past the end: the player gets the end of stream after the marker.
        mPosition.setPeriod(mPosition.periodCount());
        endOfPresentation();
        return false;
    }
    if (period != mWalk.mediaPeriod() || mPosition.period() != period) {
        if (period == mWalk.mediaPeriod()) {
            mPosition.setPeriod(period);  // back from the end: the set and its initialization are in place
        } else if (!enterPeriod(period)) {
            return false;
        }
        // A period without the stream leaves it at the start of the next.
        if (mPosition.period() != period) return true;
    }
    mSeek.placeAt(intoSecs);
    return true;
}

void DASHPlaylistFetcher::placeSeekSegment(DownloadStep* step) {
    if (step->rep == nullptr) return;
    const double intoSecs = mSeek.intoPeriodSecs();
    const int32_t index = mSeek.takeSegment(*step->rep, mPosition.isLive());
    if (index < 0) return;
    ALOGE("[onDownloadNext] - Reconfigure the index : (Stream Type : %d), (Selected Seg : %d) SeekTime : %f, Dur : %f ",
          step->rep->streamType, index, intoSecs, step->rep->segmentDuration);
    step->currentSegmentIndex = index;
    mPosition.stored().currentSegmentIndex = index;
}

}  // namespace android
