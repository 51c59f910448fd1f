// StepCompletion: the end of a step that ran as a transfer.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/StepCompletion.h"

#include "dash/download/Downloader.h"
#include "dash/fetcher/FetchLoop.h"
#include "dash/fetcher/IndexLoads.h"
#include "dash/fetcher/LiveEdge.h"
#include "dash/fetcher/MpdFollower.h"
#include "dash/fetcher/RepresentationChoice.h"
#include "dash/fetcher/ResourceFetch.h"
#include "dash/fetcher/StreamOutput.h"
#include "dash/fetcher/TransferStep.h"
#include "foundation/ALog.h"
#include "foundation/datasource/TransferEngine.h"

namespace android {

namespace {

constexpr int32_t kInitSegment = -1;

}  // namespace

void StepCompletion::onDone(const sp<AMessage>& msg) {
    if (mTransfers.transfer() == nullptr || !mTransfers.transfer()->isCurrent(msg)) return;
    mTransfers.transfer()->finished();
    int32_t err = OK, failure = 0;
    AString message;
    int64_t bytes = 0, activeUs = 0, activeBytes = 0, totalUs = 0;
    msg->findInt32("err", &err);
    msg->findInt32("failure", &failure);
    msg->findString("message", &message);
    msg->findInt64("bytes", &bytes);
    msg->findInt64("activeUs", &activeUs);
    msg->findInt64("activeBytes", &activeBytes);
    msg->findInt64("totalUs", &totalUs);
    TransferStats stats;
    stats.bytes = bytes;
    stats.activeUs = activeUs;
    stats.activeBytes = activeBytes;
    stats.totalUs = totalUs;
    if (failure == static_cast<int32_t>(TransferFailure::kTooSlow)) {
        mDownloader.noteAbandoned(stats, mTransfers.inFlight().bandwidthKey);
    } else {
        mDownloader.noteTransfer(stats, mTransfers.inFlight().bandwidthKey);
    }
    if (err == OK) {
        onTransferComplete();
        return;
    }
    onTransferFailed(err, failure, message.str());
}


void StepCompletion::onTransferComplete() {
    if (!mTransfers.reattach()) return;
    if (mTransfers.inFlight().piece && onPieceComplete()) return;
    status_t err = mOutput.segmentComplete();
    if (err != OK) {
        mTransfers.inFlight().active = false;
        if (err != WOULD_BLOCK) mLoop.notifyError(err);  // WOULD_BLOCK: the session quits
        return;
    }
    DownloadStep step = mTransfers.inFlight().step;
    if (mTransfers.inFlight().segmentIndex == kInitSegment) {
        // The step goes on with its media segment.
        step.initPending = false;
        mFetch.pacing().completeUs = mTransfers.inFlight().liveElapsedUs;
        mTransfers.inFlight().active = false;
        DownloadOutcome outcome = mFetch.download(step, step.currentSegmentIndex);
        mFetch.pacing().completeUs = 0;
        if (outcome == DownloadOutcome::kPending) return;
        if (afterMediaSegment(&step, outcome) == DownloadOutcome::kStopped) return;
        finishStep(step);
        return;
    }
    mTransfers.inFlight().active = false;
    afterMediaSegment(&step, DownloadOutcome::kComplete);
    finishStep(step);
}


void StepCompletion::onTransferFailed(status_t err, int32_t failure, const std::string& message) {
    if (!mTransfers.reattach()) return;
    if (mTransfers.inFlight().piece && onPieceFailed(err, message)) return;
    const bool fed = mTransfers.fedBytes() > 0;
    DownloadStep step = mTransfers.inFlight().step;
    const int32_t segmentIndex = mTransfers.inFlight().segmentIndex;
    if (fed) mTransfers.dropPartial();
    mTransfers.inFlight().active = false;
    ALOGE("%s", message.c_str());
    if (segmentIndex == kInitSegment) {
        // Another representation of the set may have its initialization.
        if (mChoice.initFailed(mPosition.period(), step.repIdx, mPosition.stored().repParams.size())) {
            ALOGW("%s: another representation of the set is tried", message.c_str());
            mLoop.postMonitorQueue(0);  // the choice passes the failed one over
            return;
        }
        mLoop.postStreamFault(err, message);
        mLoop.notifyError(err);
        return;
    }
    if (failure == static_cast<int32_t>(TransferFailure::kTooSlow) && step.repIdx > 0) {
        // The same segment from a lower representation; the position was
        // not stored, so the next step fetches it again.
        mChoice.capBelow(static_cast<int32_t>(step.repIdx));
        if (fed) {
            mLoop.reportMediaLoss("abandoned", mPosition.segmentPresentationUs(step, step.currentSegmentIndex), err,
                            message + ", fetched again from a lower representation");
        } else {
            ALOGW("%s, fetched again from a lower representation", message.c_str());
        }
        mLoop.postMonitorQueue(0);
        return;
    }
    if (mTransfers.inFlight().liveElapsedUs > 0 && !fed) {
        // Asked for before its end and refused: again at its end.
        const InFlight& inFlight = mTransfers.inFlight();
        const bool early = mLiveEdge.earlySegmentRefused(err, inFlight.url, inFlight.liveEarlyUntilUs);
        if (early) return;
        // A live segment that never came.
        if (mLiveEdge.segmentFailed(err, mTransfers.inFlight().url)) {
            ++step.currentSegmentIndex;
            finishStep(step);
            return;
        }
        mLoop.notifyError(err);
        return;
    }
    skipMediaSegment(err, message + ", skipped");
    ++step.currentSegmentIndex;
    finishStep(step);
}


void StepCompletion::skipMediaSegment(status_t err, const std::string& reason) {
    const DownloadStep& step = mTransfers.inFlight().step;
    mLoop.reportMediaLoss("skipped", mPosition.segmentPresentationUs(step, step.currentSegmentIndex + 1), err, reason);
}


void StepCompletion::finishStep(const DownloadStep& step) {
    mPosition.store(step);
    if (mPosition.isLive()) mMpdFollower.selectFromList();
    mLoop.postMonitorQueue(0);
}


DownloadOutcome StepCompletion::afterMediaSegment(DownloadStep* step, DownloadOutcome outcome) {
    if (outcome == DownloadOutcome::kSkipped) {
        ++step->currentSegmentIndex;
        return DownloadOutcome::kComplete;
    }
    if (outcome == DownloadOutcome::kPartial) return DownloadOutcome::kComplete;  // the same segment goes on
    if (outcome == DownloadOutcome::kComplete) mLive.segmentDelivered();
    if (outcome == DownloadOutcome::kNoSegment && mPosition.isLive() && mLiveEdge.waitForNextSegment()) {
        return DownloadOutcome::kStopped;
    }
    if (outcome == DownloadOutcome::kNoSegment) {
        // Asking again would ask for ever: the MPD counts a segment it
        // cannot address.
        ALOGE("the MPD gives no URL for segment %d", step->currentSegmentIndex);
        mLoop.notifyError(ERROR_MALFORMED);
        return DownloadOutcome::kStopped;
    }
    if (outcome == DownloadOutcome::kComplete) ++step->currentSegmentIndex;
    return outcome;
}


// The piece's bytes are in: the next one follows, or the file is done.
bool StepCompletion::onPieceComplete() {
    RepresentationIndexes::Pieces& pieces = mIndexLoads.pieces();
    const int64_t received = mTransfers.fedBytes();
    pieces.blocks = mTransfers.inFlight().info.blockIndex;
    pieces.nextByte = mTransfers.inFlight().pieceFirst + received;
    const InFlight& inFlight = mTransfers.inFlight();
    if (inFlight.lastPiece || received != inFlight.pieceLast - inFlight.pieceFirst + 1) {
        mIndexLoads.resetPieces();
        return false;  // the file's end: completed as a segment
    }
    DownloadStep step = mTransfers.inFlight().step;
    mTransfers.inFlight().active = false;
    finishStep(step);  // more follows: the same segment goes on
    return true;
}


// A range that starts past the end of a file whose size was a multiple of
// the piece is its end; any other failure ends the stream, as the file is
// its only segment.
bool StepCompletion::onPieceFailed(status_t err, const std::string& message) {
    RepresentationIndexes::Pieces& pieces = mIndexLoads.pieces();
    if (err == ERROR_OUT_OF_RANGE && mTransfers.fedBytes() == 0 && pieces.blocks > 0) {
        mIndexLoads.resetPieces();
        onTransferComplete();
        return true;
    }
    ALOGE("%s", message.c_str());
    if (mTransfers.fedBytes() > 0) mTransfers.dropPartial();
    mIndexLoads.resetPieces();
    mTransfers.inFlight().active = false;
    mLoop.postStreamFault(err, message);
    mLoop.notifyError(err);
    return true;
}

}  // namespace android
