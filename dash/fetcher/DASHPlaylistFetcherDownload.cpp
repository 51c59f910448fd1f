// DASHPlaylistFetcher: one step of the download loop. Each step chooses the
// representation by bandwidth, downloads the initialization segment when
// the representation changed (fragmented MP4), then one media segment
// chunk by chunk into the demuxer, and stores the new position.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/DASHPlaylistFetcher.h"

#include <cmath>

#include "dash/download/ByteRangeSource.h"
#include "dash/download/Downloader.h"
#include "dash/fetcher/FetcherHost.h"
#include "dash/extract/SegmentExtractor.h"
#include "foundation/ALog.h"
#include "mpd/UriReference.h"

namespace android {

namespace {

constexpr int32_t kInitSegment = -1;

}  // namespace

void DASHPlaylistFetcher::onDownloadNext() {
    // A pending seek first (DASHPlaylistFetcherSeek.cpp); the first step
    // finds the stream's set (DASHPlaylistFetcherPeriods.cpp).
    if (mSeek.pending() && !applySeek()) return;
    if (mWalk.mediaPeriod() < 0 && !enterPeriod(mPosition.period())) return;
    if (mSwitch.pending() && !applySwitch()) return;  // DASHPlaylistFetcherSwitch.cpp
    if (!periodInRange()) return;
    if (mPosition.isLive() && !mLiveEdge.placeAtLiveEdge()) return;  // waits for the availability start
    DownloadStep step;
    chooseRepresentation(&step);
    if (!prepareSegmentIndex(&step)) return;
    placeSeekSegment(&step);  // once the representation's segments are known
    placeSwitchSegment(&step);
    if (!segmentRemains(step)) {
        if (mPosition.isLive() && mLiveEdge.waitForNextPeriod()) return;
        finishPeriod();
        return;
    }
    if (mPosition.isLive() && !mLiveEdge.pace(step, &mFetch.pacing().completeUs, &mFetch.pacing().earlyUntilUs)) return;  // waits for the segment
    DownloadOutcome outcome = downloadSegments(&step);
    // A transfer in flight finishes the step when it completes
    // (DASHPlaylistFetcherTransfer.cpp).
    if (outcome == DownloadOutcome::kStopped || outcome == DownloadOutcome::kPending) return;
    finishStep(step);
}

bool DASHPlaylistFetcher::periodInRange() const {
    if (mPosition.inRange()) return true;
    ALOGE("[onDownloadNext] - ERROR: mPeriodIndex reached beyond the vecPeriodMeta size , mPeriodIndex : %d",
          mPosition.period());
    return false;
}

void DASHPlaylistFetcher::chooseRepresentation(DownloadStep* step) {
    const AdaptationMeta& adapt = mPosition.stored();
    step->currentRepIndex = adapt.currentRepIndex;
    step->currentSegmentIndex = adapt.currentSegmentIndex;
    // A file read in pieces keeps its representation to its end.
    const RepresentationIndexes::Pieces& pieces = mIndexLoads.pieces();
    int32_t index = pieces.reading() ? static_cast<int32_t>(pieces.repIdx) : mHost->getBandwidthIndex(adapt);
    if (index < 0 || static_cast<size_t>(index) >= adapt.repParams.size()) index = 0;
    // After an abandoned transfer: below the one that was too slow. After a
    // missing initialization segment: the representation to try instead.
    if (mRepCap > 0 && index >= mRepCap) index = mRepCap - 1;
    mRepCap = -1;
    index = usableRepresentation(index, adapt.repParams.size());
    step->repIdx = static_cast<size_t>(index);
    step->rep = adapt.repParams.empty() ? nullptr : &adapt.repParams[step->repIdx];
    if (step->rep == nullptr) return;
    const RepParams& rep = *step->rep;
    ALOGI("[onDownloadNext] - Selected Rep : %d --> %d ", adapt.currentRepIndex,
          static_cast<int32_t>(rep.repIndex));
    if (adapt.currentRepIndex != static_cast<int32_t>(rep.repIndex)) {
        ALOGI("[onDownloadNext] -  StreamType :%d, Selected Seg : %d, PrevHeight : %u, PrevWidth : %u",
              rep.streamType, adapt.currentSegmentIndex, mPrevHeight, mPrevWidth);
        // A transport stream carries its configuration in every segment.
        step->initPending = mSegmentFormat != 1;
    }
    DASHStreamTypes::Representation chosen;
    chosen.bandwidth = step->repIdx < adapt.bandwidths.size() ? adapt.bandwidths[step->repIdx] : 0;
    chosen.width = rep.width;
    chosen.height = rep.height;
    mHost->noteRepresentation(mOutput.mask(), chosen);
    if (rep.streamType == MIME_VIDEO) {
        ALOGI("[onDownloadNext] - Reconfigure the Resolution : %dX%d", rep.height, rep.width);
        mPrevHeight = rep.height;
        mPrevWidth = rep.width;
    }
    step->currentRepIndex = static_cast<int32_t>(rep.repIndex);
}

bool DASHPlaylistFetcher::segmentRemains(const DownloadStep& step) const {
    return step.rep != nullptr &&
           (step.currentSegmentIndex < step.rep->segmentCount || (mPosition.isLive() && mPosition.periodOpen()));
}

DownloadOutcome DASHPlaylistFetcher::downloadSegments(DownloadStep* step) {
    const int64_t liveElapsedUs = mFetch.pacing().completeUs;
    if (step->initPending) {
        // Without an initialization segment in the MPD, the media segments
        // initialize themselves.
        mFetch.pacing().completeUs = 0;
        DownloadOutcome outcome = mFetch.download(*step, kInitSegment);
        if (outcome == DownloadOutcome::kPending) {
            mTransferStep.inFlight().liveElapsedUs = liveElapsedUs;  // for the media segment after it
            mFetch.pacing().completeUs = 0;
            return outcome;
        }
        if (outcome == DownloadOutcome::kStopped) return outcome;
        step->initPending = false;
    }
    mFetch.pacing().completeUs = liveElapsedUs;
    DownloadOutcome outcome = mFetch.download(*step, step->currentSegmentIndex);
    mFetch.pacing().completeUs = 0;
    if (outcome == DownloadOutcome::kPending) return outcome;
    return afterMediaSegment(step, outcome);
}

// The adaptation set's last segment of this period is done; the next
// period that has the stream follows (DASHPlaylistFetcherPeriods.cpp).
void DASHPlaylistFetcher::finishPeriod() {
    mPosition.stored().currentSegmentIndex = 0;  // rewound for a later visit
    if (enterPeriod(mPosition.period() + 1)) postMonitorQueue(0);
}

// Every unit the demuxer still holds goes to the player before the end.
void DASHPlaylistFetcher::endOfPresentation() {
    status_t err = handOverHeldUnits();
    if (err != OK) {
        if (err != WOULD_BLOCK) notifyError(err);  // WOULD_BLOCK: the session quits
        return;
    }
    notifyError(ERROR_END_OF_STREAM);
    ALOGI("[onDownloadNext] - End of the stream sent");
}

status_t DASHPlaylistFetcher::handOverHeldUnits() {
    return mOutput.handOver();
}

}  // namespace android
