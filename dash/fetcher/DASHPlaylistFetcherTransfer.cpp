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
// How long the demuxer may take to finish what it was fed before a
// resource's partial bytes are dropped.
constexpr int64_t kDropFlushTimeoutUs = 500000;
// Between the requests for a live segment that is not there yet.
constexpr int64_t kLiveRetryPauseMs = 200;

// Engine clock from the looper clock.
int64_t toEngineClock(int64_t looperUs) {
    return looperUs - ALooper::GetNowUs() + TransferEngine::nowUs();
}

}  // namespace

bool DASHPlaylistFetcher::transferable(const AString& url) const {
    const bool http = strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
    return http && mDownloader->engine() != nullptr;
}

DASHPlaylistFetcher::DownloadOutcome DASHPlaylistFetcher::startTransfer(const DownloadStep& step,
                                                                      int32_t segmentIndex,
                                                                      const AString& url,
                                                                      const AString& range,
                                                                      const InFlight* piece,
                                                                      const ChunkInfo* pieceInfo) {
    if (mTransfer == nullptr) {
        mTransfer = std::make_unique<SegmentTransfer>(mDownloader->engine(),
                                                      new AMessage(kWhatTransferData, this),
                                                      new AMessage(kWhatTransferDone, this));
    }
    mInFlight = InFlight();
    mInFlight.step = step;
    mInFlight.segmentIndex = segmentIndex;
    mInFlight.url = url;
    mInFlight.range = range;
    mInFlight.info = pieceInfo != nullptr ? *pieceInfo : chunkInfoFor(step, range);
    mInFlight.info.url = mInFlight.url.str();  // named in the demuxer's fault reports
    if (piece != nullptr) {
        mInFlight.piece = true;
        mInFlight.pieceFirst = piece->pieceFirst;
        mInFlight.pieceLast = piece->pieceLast;
        mInFlight.lastPiece = piece->lastPiece;
    }
    mInFlight.liveElapsedUs = mLiveElapsedUs;
    mInFlight.liveEarlyUntilUs = mLiveElapsedUs > 0 ? mLiveEarlyUntilUs : 0;
    mInFlight.periodIndex = mPeriodIndex;
    mInFlight.adaptationIndex = mAdaptationIndex;
    mInFlight.mpdParser = currentParser();
    // A media segment's rate counts for its representation (an
    // initialization segment's, all round trip, only for the session's).
    if (segmentIndex != kInitSegment && step.rep != nullptr) {
        mInFlight.bandwidthKey = BandwidthEstimates::keyOf(*step.rep);
    }
    mInFlight.active = true;
    status_t err = launchTransfer(range);
    if (err == OK) return DownloadOutcome::kPending;
    mInFlight.active = false;
    ALOGE("the transfer of %s could not start: %d", url.c_str(), err);
    notifyError(err);
    return DownloadOutcome::kStopped;
}

status_t DASHPlaylistFetcher::launchTransfer(const AString& range) {
    const DownloadStep& step = mInFlight.step;
    TransferRequest request;
    request.url = mInFlight.url.str();
    request.headers = mDownloader->headers();
    for (auto it = request.headers.begin(); it != request.headers.end();) {
        it = strcasecmp(it->first.c_str(), "Range") == 0 ? request.headers.erase(it) : std::next(it);
    }
    request.range = range.str();
    const bool media = mInFlight.segmentIndex != kInitSegment;
    request.kind = media ? TransferKind::kMedia : TransferKind::kInit;
    // A server that lost a segment for a moment may have it again.
    request.retryNotFound = true;
    // A piece of a long file keeps the rule's deadline: its size is a
    // setting, not a segment's worth of media.
    if (media && !mInFlight.piece && step.rep != nullptr) {
        const int64_t nowUs = TransferEngine::nowUs();
        status_t finalResult = OK;
        const int64_t bufferedUs = std::max<int64_t>(mOutput.bufferedDurationUs(&finalResult), 0);
        const RepParams& rep = *step.rep;
        double durationSecs = rep.segmentDuration;
        const size_t index = static_cast<size_t>(std::max(step.currentSegmentIndex, 0));
        if (index < rep.segParams.size() && rep.timescale > 0) {
            durationSecs = rep.segParams[index].duration / rep.timescale;
        }
        const int64_t segmentUs = std::max<int64_t>(static_cast<int64_t>(durationSecs * 1e6), 1000000);
        // It must be here before what is queued ahead has played; a segment
        // that comes within its own duration keeps up in any case.
        const int64_t runsDryUs = std::max(bufferedUs, segmentUs);
        request.finishByUs = nowUs + runsDryUs;
        request.deadlineUs = nowUs + runsDryUs + segmentUs;
        const int64_t windowEndUs = mDownloader->liveWindowEndUs(mInFlight.liveElapsedUs, mInFlight.liveEarlyUntilUs);
        if (windowEndUs > 0) {
            // A live segment is asked for again every kLiveRetryPauseMs
            // while it may still be coming (a 404 then means "not yet").
            const int64_t windowEnd = toEngineClock(windowEndUs);
            request.deadlineUs = std::max(request.deadlineUs, windowEnd);
            request.retryPauseMs = kLiveRetryPauseMs;
            request.attempts = static_cast<int32_t>(
                    std::clamp<int64_t>((windowEnd - nowUs) / (kLiveRetryPauseMs * 1000) + 1, 1, 1000));
        }
    }
    return mTransfer->start(request);
}

void DASHPlaylistFetcher::resumeSuspendedTransfer() {
    if (!reattachInFlightStep()) return;
    AString range = mInFlight.range;
    if (mInFlight.resumeAt > 0) {
        std::string resumed;
        if (!resumedRange(mInFlight.range.str(), mInFlight.resumeAt, &resumed)) {
            mInFlight = InFlight();
            notifyError(ERROR_MALFORMED);
            return;
        }
        range = AString(resumed);
    }
    mInFlight.suspended = false;
    status_t err = launchTransfer(range);
    if (err != OK) {
        mInFlight = InFlight();
        notifyError(err);
    }
}

void DASHPlaylistFetcher::onTransferData(const sp<AMessage>& msg) {
    if (mTransfer == nullptr || !mTransfer->isCurrent(msg)) return;  // of a cancelled transfer
    sp<ABuffer> chunk;
    if (!msg->findBuffer("buffer", &chunk) || chunk == nullptr || chunk->size() == 0) return;
    status_t err = feedChunk(chunk, &mInFlight.info);
    if (err != OK) {
        ALOGE("demultiplexing %s failed: %d", mInFlight.url.c_str(), err);
        cancelTransfer(false);
        if (err != WOULD_BLOCK) notifyError(err);
        return;
    }
    mTransfer->noteFed(chunk->size());
    // Media for an early request: its origin keeps its offset (EarlyRefusals.h).
    if (mInFlight.liveEarlyUntilUs > 0 && mTransfer->fedBytes() == static_cast<int64_t>(chunk->size())) {
        mDownloader->earlyRefusals().noteServed(mInFlight.url.c_str());
    }
}

void DASHPlaylistFetcher::onUnitsReady() {
    if (!mOutput.hasSources()) return;  // stopped: nothing is filled now
    const status_t err = mOutput.transfer();
    if (err == OK) return;
    // As when a chunk is fed: the download stops and the player learns why.
    ALOGE("handing over the units of %s failed: %d", mInFlight.url.c_str(), err);
    cancelTransfer(false);
    if (err != WOULD_BLOCK) notifyError(err);
}

void DASHPlaylistFetcher::onTransferDone(const sp<AMessage>& msg) {
    if (mTransfer == nullptr || !mTransfer->isCurrent(msg)) return;
    mTransfer->finished();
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
        mDownloader->noteAbandoned(stats, mInFlight.bandwidthKey);
    } else {
        mDownloader->noteTransfer(stats, mInFlight.bandwidthKey);
    }
    if (err == OK) {
        onTransferComplete();
        return;
    }
    onTransferFailed(err, failure, message.str());
}

bool DASHPlaylistFetcher::reattachInFlightStep() {
    DownloadStep& step = mInFlight.step;
    if (mInFlight.periodIndex == mPeriodIndex && mInFlight.adaptationIndex == mAdaptationIndex && periodInRange()) {
        const AdaptationMeta& adapt = storedAdaptation();
        if (step.repIdx < adapt.repParams.size()) {
            step.rep = &adapt.repParams[step.repIdx];
            // A refreshed MPD may number the segments anew (a sliding
            // timeline); the refresh carried the stored position, the
            // segment in flight, by time: the step goes on from there.
            if (mInFlight.mpdParser != currentParser()) step.currentSegmentIndex = adapt.currentSegmentIndex;
            return true;
        }
    }
    ALOGW("the period metadata changed under the download of %s: the step starts again", mInFlight.url.c_str());
    if (mTransfer != nullptr && mTransfer->fedBytes() > 0) dropPartialResource();
    mInFlight = InFlight();
    postMonitorQueue(0);
    return false;
}

void DASHPlaylistFetcher::onTransferComplete() {
    if (!reattachInFlightStep()) return;
    if (mInFlight.piece && onPieceComplete()) return;
    status_t err = mOutput.segmentComplete();
    if (err != OK) {
        mInFlight.active = false;
        if (err != WOULD_BLOCK) notifyError(err);  // WOULD_BLOCK: the session quits
        return;
    }
    DownloadStep step = mInFlight.step;
    if (mInFlight.segmentIndex == kInitSegment) {
        // The step goes on with its media segment.
        step.initPending = false;
        mLiveElapsedUs = mInFlight.liveElapsedUs;
        mInFlight.active = false;
        DownloadOutcome outcome = downloadResource(step, step.currentSegmentIndex);
        mLiveElapsedUs = 0;
        if (outcome == DownloadOutcome::kPending) return;
        if (afterMediaSegment(&step, outcome) == DownloadOutcome::kStopped) return;
        finishStep(step);
        return;
    }
    mInFlight.active = false;
    afterMediaSegment(&step, DownloadOutcome::kComplete);
    finishStep(step);
}

void DASHPlaylistFetcher::onTransferFailed(status_t err, int32_t failure, const std::string& message) {
    if (!reattachInFlightStep()) return;
    if (mInFlight.piece && onPieceFailed(err, message)) return;
    const bool fed = mTransfer->fedBytes() > 0;
    DownloadStep step = mInFlight.step;
    const int32_t segmentIndex = mInFlight.segmentIndex;
    if (fed) dropPartialResource();
    mInFlight.active = false;
    ALOGE("%s", message.c_str());
    if (segmentIndex == kInitSegment) {
        // Another representation of the set may have its initialization.
        if (mInitFailedPeriod != mPeriodIndex) {
            mInitFailed.clear();
            mInitFailedPeriod = mPeriodIndex;
        }
        mInitFailed.push_back(step.repIdx);
        if (mInitFailed.size() < storedAdaptation().repParams.size()) {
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
            reportMediaLoss("abandoned", segmentPresentationUs(step, step.currentSegmentIndex), err,
                            message + ", fetched again from a lower representation");
        } else {
            ALOGW("%s, fetched again from a lower representation", message.c_str());
        }
        postMonitorQueue(0);
        return;
    }
    if (mInFlight.liveElapsedUs > 0 && !fed) {
        // Asked for before its end and refused: again at its end
        // (DASHPlaylistFetcherLive.cpp).
        mLiveEarlyUntilUs = mInFlight.liveEarlyUntilUs;
        const bool early = earlySegmentRefused(err, mInFlight.url);
        mLiveEarlyUntilUs = 0;
        if (early) return;
        // A live segment that never came.
        if (liveSegmentFailed(err, mInFlight.url)) {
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
    if (mInitFailedPeriod != mPeriodIndex) {
        mInitFailed.clear();
        mInitFailedPeriod = mPeriodIndex;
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
    const DownloadStep& step = mInFlight.step;
    reportMediaLoss("skipped", segmentPresentationUs(step, step.currentSegmentIndex + 1), err, reason);
}

int64_t DASHPlaylistFetcher::segmentPresentationUs(const DownloadStep& step, int32_t index) const {
    if (step.rep == nullptr || mPeriodIndex < 0 || static_cast<size_t>(mPeriodIndex) >= vecPeriodMeta.size()) {
        return -1;
    }
    const PeriodMeta& period = vecPeriodMeta[static_cast<size_t>(mPeriodIndex)];
    const RepParams& rep = *step.rep;
    double secs = 0;
    if (index >= 0 && static_cast<size_t>(index) < rep.segParams.size()) {
        secs = rep.segParams[static_cast<size_t>(index)].startTime;
    } else if (index > 0 && static_cast<size_t>(index) == rep.segParams.size() && index > 0) {
        const SegParams& last = rep.segParams[static_cast<size_t>(index - 1)];
        secs = last.startTime + (rep.timescale > 0 ? last.duration / rep.timescale : 0);
    } else {
        secs = static_cast<double>(index) * rep.segmentDuration;
    }
    return std::llround((period.start + secs) * 1e6);
}

void DASHPlaylistFetcher::dropPartialResource() {
    SegmentExtractor* demuxer = mOutput.demuxer();
    if (demuxer == nullptr) return;
    // What it completed of the resource still plays; its cut-off rest would
    // come out broken, or mixed with the next resource's bytes.
    if (demuxer->flush(kDropFlushTimeoutUs) == OK) mOutput.transfer();
    demuxer->seekDiscontinuity(new AMessage);
}

void DASHPlaylistFetcher::cancelTransfer(bool keepForResume) {
    if (!mInFlight.active) return;
    if (mInFlight.suspended) {
        if (!keepForResume) mInFlight = InFlight();
        return;
    }
    const int64_t fed = mTransfer != nullptr ? mTransfer->fedBytes() : 0;
    if (mTransfer != nullptr) mTransfer->cancel();
    if (!keepForResume) {
        mInFlight = InFlight();
        return;
    }
    // The rest comes by range from the byte reached, so that nothing of it
    // is fed twice.
    mInFlight.suspended = true;
    mInFlight.resumeAt += fed;
}

void DASHPlaylistFetcher::finishStep(const DownloadStep& step) {
    storePosition(step);
    if (mIsLive) selectMPDfromList();
    postMonitorQueue(0);
}

DASHPlaylistFetcher::DownloadOutcome DASHPlaylistFetcher::afterMediaSegment(DownloadStep* step,
                                                                          DownloadOutcome outcome) {
    if (outcome == DownloadOutcome::kSkipped) {
        ++step->currentSegmentIndex;
        return DownloadOutcome::kComplete;
    }
    if (outcome == DownloadOutcome::kPartial) return DownloadOutcome::kComplete;  // the same segment goes on
    if (outcome == DownloadOutcome::kComplete) mLive.segmentDelivered();
    if (outcome == DownloadOutcome::kNoSegment && mIsLive && waitForNextLiveSegment()) {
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
