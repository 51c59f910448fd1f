// DASHPlaylistFetcher: initialization and media segments over the session's
// transfer engine. A download step starts the transfer and gives the looper
// back; the bytes reach the demuxer as they arrive; the completion message
// finishes the step. A segment that fails for good is skipped with a marker
// and a stream error; one that cannot arrive before the buffer runs dry is
// abandoned and fetched from a lower representation; a missing
// initialization segment makes the fetcher try the set's other
// representations before the stream ends.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/DASHPlaylistFetcher.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include "dash/download/ByteRangeSource.h"
#include "dash/download/Downloader.h"
#include "dash/fetcher/FetcherHost.h"
#include "foundation/ALog.h"
#include "foundation/ALooper.h"
#include "foundation/datasource/TransferEngine.h"
#include "foundation/media/ATSParser.h"

namespace android {

namespace {

constexpr int32_t kInitSegment = -1;

}  // namespace

void DASHPlaylistFetcher::onUnitsReady() {
    if (!mOutput.hasSources()) return;  // stopped: nothing is filled now
    const status_t err = mOutput.transfer();
    if (err == OK) return;
    // As when a chunk is fed: the download stops and the player learns why.
    ALOGE("handing over the units of %s failed: %d", mTransferStep.inFlight().url.c_str(), err);
    mTransferStep.cancel(false);
    if (err != WOULD_BLOCK) notifyError(err);
}

void DASHPlaylistFetcher::onTransferDone(const sp<AMessage>& msg) {
    if (mTransferStep.transfer() == nullptr || !mTransferStep.transfer()->isCurrent(msg)) return;
    mTransferStep.transfer()->finished();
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
        mDownloader->noteAbandoned(stats);
    } else {
        mDownloader->noteTransfer(stats);
    }
    if (err == OK) {
        onTransferComplete();
        return;
    }
    onTransferFailed(err, failure, message.str());
}

void DASHPlaylistFetcher::onTransferComplete() {
    if (!mTransferStep.reattach()) return;
    if (mTransferStep.inFlight().piece && onPieceComplete()) return;
    status_t err = mOutput.segmentComplete();
    if (err != OK) {
        mTransferStep.inFlight().active = false;
        if (err != WOULD_BLOCK) notifyError(err);  // WOULD_BLOCK: the session quits
        return;
    }
    DownloadStep step = mTransferStep.inFlight().step;
    if (mTransferStep.inFlight().segmentIndex == kInitSegment) {
        // The step goes on with its media segment.
        step.initPending = false;
        mFetch.pacing().completeUs = mTransferStep.inFlight().liveElapsedUs;
        mTransferStep.inFlight().active = false;
        DownloadOutcome outcome = mFetch.download(step, step.currentSegmentIndex);
        mFetch.pacing().completeUs = 0;
        if (outcome == DownloadOutcome::kPending) return;
        if (afterMediaSegment(&step, outcome) == DownloadOutcome::kStopped) return;
        finishStep(step);
        return;
    }
    mTransferStep.inFlight().active = false;
    afterMediaSegment(&step, DownloadOutcome::kComplete);
    finishStep(step);
}

void DASHPlaylistFetcher::onTransferFailed(status_t err, int32_t failure, const std::string& message) {
    if (!mTransferStep.reattach()) return;
    if (mTransferStep.inFlight().piece && onPieceFailed(err, message)) return;
    const bool fed = mTransferStep.fedBytes() > 0;
    DownloadStep step = mTransferStep.inFlight().step;
    const int32_t segmentIndex = mTransferStep.inFlight().segmentIndex;
    if (fed) mTransferStep.dropPartial();
    mTransferStep.inFlight().active = false;
    ALOGE("%s", message.c_str());
    if (segmentIndex == kInitSegment) {
        // Another representation of the set may have its initialization.
        if (mInitFailedPeriod != mPosition.period()) {
            mInitFailed.clear();
            mInitFailedPeriod = mPosition.period();
        }
        mInitFailed.push_back(step.repIdx);
        if (mInitFailed.size() < mPosition.stored().repParams.size()) {
            ALOGW("%s: another representation of the set is tried", message.c_str());
            postMonitorQueue(0);  // the choice passes the failed one over
            return;
        }
        postStreamFault(err, message);
        notifyError(err);
        return;
    }
    if (failure == static_cast<int32_t>(TransferFailure::kTooSlow) && step.repIdx > 0) {
        // The same segment from a lower representation; the position was
        // not stored, so the next step fetches it again.
        mRepCap = static_cast<int32_t>(step.repIdx);
        if (fed) {
            reportMediaLoss("abandoned", mPosition.segmentPresentationUs(step, step.currentSegmentIndex), err,
                            message + ", fetched again from a lower representation");
        } else {
            ALOGW("%s, fetched again from a lower representation", message.c_str());
        }
        postMonitorQueue(0);
        return;
    }
    if (mTransferStep.inFlight().liveElapsedUs > 0 && !fed) {
        // Asked for before its end and refused: again at its end
        // (DASHPlaylistFetcherLive.cpp).
        const bool early = mLiveEdge.earlySegmentRefused(err, mTransferStep.inFlight().url, mTransferStep.inFlight().liveEarlyUntilUs);
        if (early) return;
        // A live segment that never came.
        if (mLiveEdge.segmentFailed(err, mTransferStep.inFlight().url)) {
            ++step.currentSegmentIndex;
            finishStep(step);
            return;
        }
        notifyError(err);
        return;
    }
    skipMediaSegment(err, message + ", skipped");
    ++step.currentSegmentIndex;
    finishStep(step);
}

int32_t DASHPlaylistFetcher::usableRepresentation(int32_t index, size_t count) {
    if (mInitFailedPeriod != mPosition.period()) {
        mInitFailed.clear();
        mInitFailedPeriod = mPosition.period();
    }
    auto failed = [this](int32_t i) {
        return std::find(mInitFailed.begin(), mInitFailed.end(), static_cast<size_t>(i)) != mInitFailed.end();
    };
    if (!failed(index)) return index;
    // The nearest below first (it costs less to fetch), then above.
    for (int32_t i = index - 1; i >= 0; --i) {
        if (!failed(i)) return i;
    }
    for (int32_t i = index + 1; static_cast<size_t>(i) < count; ++i) {
        if (!failed(i)) return i;
    }
    return index;
}

void DASHPlaylistFetcher::skipMediaSegment(status_t err, const std::string& reason) {
    const DownloadStep& step = mTransferStep.inFlight().step;
    reportMediaLoss("skipped", mPosition.segmentPresentationUs(step, step.currentSegmentIndex + 1), err, reason);
}

void DASHPlaylistFetcher::finishStep(const DownloadStep& step) {
    mPosition.store(step);
    if (mPosition.isLive()) mMpdFollower.selectFromList();
    postMonitorQueue(0);
}

DownloadOutcome DASHPlaylistFetcher::afterMediaSegment(DownloadStep* step,
                                                                          DownloadOutcome outcome) {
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
        notifyError(ERROR_MALFORMED);
        return DownloadOutcome::kStopped;
    }
    if (outcome == DownloadOutcome::kComplete) ++step->currentSegmentIndex;
    return outcome;
}

}  // namespace android
