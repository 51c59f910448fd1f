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
    if (mPosition.isLive() && !mLiveEdge.pace(step, &mLiveElapsedUs, &mLiveEarlyUntilUs)) return;  // waits for the segment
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

DASHPlaylistFetcher::DownloadOutcome DASHPlaylistFetcher::downloadSegments(DownloadStep* step) {
    const int64_t liveElapsedUs = mLiveElapsedUs;
    if (step->initPending) {
        // Without an initialization segment in the MPD, the media segments
        // initialize themselves.
        mLiveElapsedUs = 0;
        DownloadOutcome outcome = downloadResource(*step, kInitSegment);
        if (outcome == DownloadOutcome::kPending) {
            mTransferStep.inFlight().liveElapsedUs = liveElapsedUs;  // for the media segment after it
            mLiveElapsedUs = 0;
            return outcome;
        }
        if (outcome == DownloadOutcome::kStopped) return outcome;
        step->initPending = false;
    }
    mLiveElapsedUs = liveElapsedUs;
    DownloadOutcome outcome = downloadResource(*step, step->currentSegmentIndex);
    mLiveElapsedUs = 0;
    if (outcome == DownloadOutcome::kPending) return outcome;
    return afterMediaSegment(step, outcome);
}

// Downloads the initialization segment (kInitSegment) or one media segment.
DASHPlaylistFetcher::DownloadOutcome DASHPlaylistFetcher::downloadResource(const DownloadStep& step,
                                                                         int32_t segmentIndex) {
    const SegmentIndexTable* table = mIndexLoads.of(step);
    if (table != nullptr && segmentIndex == kInitSegment) return feedKeptInit(step, *table);
    if (table != nullptr && table->kind() == SegmentIndexTable::WHOLE_RESOURCE) return downloadPiece(step, *table);
    AString url, range;
    if (!mIndexLoads.address(step, segmentIndex, &url, &range)) {
        ALOGE("no URL for segment %d of representation %d", segmentIndex, step.currentRepIndex);
        return DownloadOutcome::kNoSegment;
    }
    ALOGI("[onDownloadNext] - After making URL : URL -> %s ", url.c_str());
    ALOGI("[onDownloadNext] - After making URL : URL Range -> %s ", range.c_str());
    // The MPD's URLs are absolute already; a relative one left is resolved
    // as a browser would.
    AString absolute(resolveUri(mMasterURL.str(), url.str()));
    // Over the network without blocking the looper; a local file is read
    // at once (it does not stall).
    if (TransferStep::transferable(absolute, *mDownloader)) {
        return startTransfer(step, segmentIndex, absolute, range);
    }
    ChunkInfo info = mPosition.chunkInfoFor(step, range);
    info.url = absolute.str();
    DownloadOutcome outcome = fetchChunks(absolute, range, [&](const sp<ABuffer>& chunk) {
        status_t err = feedChunk(chunk, &info);
        if (err != OK) ALOGE("demultiplexing %s failed: %d", absolute.c_str(), err);
        return err;
    });
    if (outcome != DownloadOutcome::kComplete) return outcome;
    status_t err = mOutput.segmentComplete();
    if (err != OK) {
        if (err != WOULD_BLOCK) notifyError(err);  // WOULD_BLOCK: the session quits
        return DownloadOutcome::kStopped;
    }
    return DownloadOutcome::kComplete;
}

status_t DASHPlaylistFetcher::feedChunk(const sp<ABuffer>& chunk, ChunkInfo* info) {
    mFedFrom = {mPosition.period(), mPosition.adaptation(), info->qualityIndex};
    chunk->meta()->setInt32("BLOCK_INDEX", info->blockIndex);
    chunk->meta()->setDouble("DASH_Timescale", info->timescale);
    chunk->meta()->setDouble("DASH_Duration", info->duration);
    chunk->meta()->setDouble("DASH_SegTimeOffset", info->segStartSecs);
    status_t err = mOutput.feed(chunk, *info);
    if (err == OK) ++info->blockIndex;
    return err;
}

// A failure of the download itself: a live segment that never came is
// skipped; otherwise what the demuxer holds of the segments before still
// plays, and the error is reported.
DASHPlaylistFetcher::DownloadOutcome DASHPlaylistFetcher::fetchChunks(const AString& url,
                                                                    const AString& range,
                                                                    const ChunkSink& sink) {
    const Downloader::Transfer transfer =
            mDownloader->transfer(url.c_str(), range, mLiveElapsedUs, sink, mRangePastEndIsEnd,
                                  mLiveElapsedUs > 0 ? mLiveEarlyUntilUs : 0);
    switch (transfer.end) {
        case Downloader::Transfer::kComplete:
            return DownloadOutcome::kComplete;
        case Downloader::Transfer::kQuit:
            return DownloadOutcome::kStopped;
        case Downloader::Transfer::kSinkFailed:
            notifyError(transfer.err);
            return DownloadOutcome::kStopped;
        case Downloader::Transfer::kFailed:
            break;
    }
    // One that broke after some of it was fed would leave the demuxer
    // mid-box.
    if (mLiveElapsedUs > 0 && transfer.received == 0 && mLiveEdge.earlySegmentRefused(transfer.err, url, mLiveEarlyUntilUs)) {
        return DownloadOutcome::kStopped;
    }
    if (mLiveElapsedUs > 0 && transfer.received == 0 && mLiveEdge.segmentFailed(transfer.err, url)) {
        return DownloadOutcome::kSkipped;
    }
    ALOGE("download of %s failed: %d", url.c_str(), transfer.err);
    // The segments before this one still play, also what the demuxer is
    // still parsing of them. (Once part of this one was fed, its cut-off
    // tail would come out as a broken unit.)
    if (transfer.received == 0 && handOverHeldUnits() != OK) ALOGW("units held by the demuxer are lost");
    notifyError(transfer.err);
    return DownloadOutcome::kStopped;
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
