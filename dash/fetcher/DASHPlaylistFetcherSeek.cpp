// DASHPlaylistFetcher: seeking. seek() records the target; the next
// download step applies it (applySeek, then placeSeekSegment once the
// representation is chosen): the demuxer drops what it holds, every source
// gets a time discontinuity marker carrying "seekTimeUs" that discards what
// it still queues, and the download goes on from the segment that contains
// the target, a random-access point at or before it.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/DASHPlaylistFetcher.h"

#include "dash/fetcher/SeekIndex.h"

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
    mSeekTimeUs = std::max<int64_t>(timeUs, 0);
    mSeeking = true;
    mSeekIntoPeriodSecs = -1;  // a placement not yet made is superseded
    mSwitchIntoPeriodSecs = -1;
    if (mPosition.isLive()) SeekToMPD(mSeekTimeUs);
}

// The live edge, in seconds since the availability start that live seek
// times count from (the units' own times): the one the first live
// placement put on the monotonic clock, else the first MPD's on the
// session's clock.
double DASHPlaylistFetcher::liveEdgeSecs() const {
    if (mLive.startRecorded()) return (ALooper::GetNowUs() - mLive.startUs()) / 1e6;
    if (mLive.hasClock() && !mMPDList.empty()) return liveSecondsOf(mMPDList.front().mpdParser);
    return -1;
}

void DASHPlaylistFetcher::SeekToMPD(int64_t timeUs) {
    double target = timeUs / 1e6;
    // The window is [edge - depth, edge]. Without a live edge yet there is
    // nothing to bound by; an MPD without a time-shift buffer depth keeps
    // the whole presentation.
    const double edge = liveEdgeSecs();
    if (edge >= 0) {
        sp<MpdParser> reference = mMPDList.reference();
        if (reference == nullptr && !mMPDList.empty()) reference = mMPDList.back().mpdParser;
        int depth = 0;
        const bool hasDepth = reference != nullptr && reference->getTimeShiftBufferDepth(&depth);
        const double earliest = hasDepth && depth < edge ? edge - depth : 0;
        target = std::min(std::max(target, earliest), edge);
    }
    mLive.seekApplied();  // the seek replaces the live-edge placement
    if (mMPDList.empty()) {
        mSeekTimeUs = static_cast<int64_t>(target * 1e6);
        return;
    }
    // The newest MPD that starts at or before the target; a target before
    // them all starts the oldest from its beginning.
    auto chosen = mMPDList.begin();
    double within = 0;
    for (auto it = mMPDList.begin(); it != mMPDList.end(); ++it) {
        if (static_cast<double>(it->startOffsetSecs) > target) break;
        chosen = it;
        within = target - static_cast<double>(it->startOffsetSecs);
    }
    mSeekTimeUs = static_cast<int64_t>(within * 1e6);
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
    const int64_t targetUs = mSeekTimeUs;
    mSeekTimeUs = -1;
    mSeeking = false;
    resetPieces();
    sp<AMessage> extra = new AMessage;
    extra->setInt64("seekTimeUs", targetUs);
    // Nothing the demuxer or the queues hold from before reaches the player.
    if (mOutput.demuxer() != nullptr) mOutput.demuxer()->seekDiscontinuity(extra);
    mOutput.queueDiscontinuity(ATSParser::DISCONTINUITY_TIME, extra, true);

    double intoSecs = 0;
    const int32_t period = SeekIndex::periodAt(mPosition.periods(), targetUs / 1e6, mPosition.presentationEndSecs(mHost->durationUs()), &intoSecs);
    ALOGI("[onDownloadNext] - Queue Discontinuity (mSeeking - %" PRId64 ", period %d, %.6f s into it)", targetUs,
          period, intoSecs);
    if (period < 0) {
        // Past the end: the player gets the end of stream after the marker.
        mPosition.setPeriod(static_cast<int32_t>(std::min<size_t>(mPosition.periods().size(), INT32_MAX)));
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
    mSeekIntoPeriodSecs = intoSecs;
    return true;
}

void DASHPlaylistFetcher::placeSeekSegment(DownloadStep* step) {
    if (mSeekIntoPeriodSecs < 0 || step->rep == nullptr) return;
    const int32_t index = SeekIndex::segmentIndexAt(*step->rep, mSeekIntoPeriodSecs, mPosition.isLive());
    ALOGE("[onDownloadNext] - Reconfigure the index : (Stream Type : %d), (Selected Seg : %d) SeekTime : %f, Dur : %f ",
          step->rep->streamType, index, mSeekIntoPeriodSecs, step->rep->segmentDuration);
    mSeekIntoPeriodSecs = -1;
    step->currentSegmentIndex = index;
    mPosition.stored().currentSegmentIndex = index;
}

}  // namespace android
