// TransferStep: the step in flight on the transfer engine.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/TransferStep.h"

#include <strings.h>

#include <algorithm>

#include "dash/download/ByteRangeSource.h"
#include "dash/download/Downloader.h"
#include "dash/fetcher/FetchLoop.h"
#include "dash/fetcher/MpdList.h"
#include "dash/fetcher/StreamOutput.h"
#include "foundation/ALog.h"
#include "foundation/ALooper.h"
#include "foundation/datasource/TransferEngine.h"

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

bool TransferStep::transferable(const AString& url, const Downloader& downloader) {
    const bool http = strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
    return http && downloader.engine() != nullptr;
}

status_t TransferStep::start(const InFlight& entry) {
    if (mTransfer == nullptr) {
        mTransfer = std::make_unique<SegmentTransfer>(mDownloader.engine(), new AMessage(mDataWhat, mHandler.id()),
                                                      new AMessage(mDoneWhat, mHandler.id()));
    }
    mInFlight = entry;
    mInFlight.active = true;
    const status_t err = launch(mInFlight.range);
    if (err != OK) mInFlight.active = false;
    return err;
}

TransferRequest TransferStep::requestFor(const InFlight& entry, const AString& range, const HTTPHeaders& headers,
                                         int64_t bufferedUs, int64_t nowUs, int64_t liveWindowEndUs) {
    const DownloadStep& step = entry.step;
    TransferRequest request;
    request.url = entry.url.str();
    request.headers = headers;
    for (auto it = request.headers.begin(); it != request.headers.end();) {
        it = strcasecmp(it->first.c_str(), "Range") == 0 ? request.headers.erase(it) : std::next(it);
    }
    request.range = range.str();
    const bool media = entry.segmentIndex != kInitSegment;
    request.kind = media ? TransferKind::kMedia : TransferKind::kInit;
    // A server that lost a segment for a moment may have it again.
    request.retryNotFound = true;
    // A piece of a long file keeps the rule's deadline: its size is a
    // setting, not a segment's worth of media.
    if (!media || entry.piece || step.rep == nullptr) return request;
    const RepParams& rep = *step.rep;
    double durationSecs = rep.segmentDuration;
    const size_t index = static_cast<size_t>(std::max(step.currentSegmentIndex, 0));
    if (index < rep.segParams.size()) durationSecs = rep.segParams[index].duration;  // seconds
    const int64_t segmentUs = std::max<int64_t>(static_cast<int64_t>(durationSecs * 1e6), 1000000);
    // It must be here before what is queued ahead has played; a segment
    // that comes within its own duration keeps up in any case.
    const int64_t runsDryUs = std::max(std::max<int64_t>(bufferedUs, 0), segmentUs);
    request.finishByUs = nowUs + runsDryUs;
    request.deadlineUs = nowUs + runsDryUs + segmentUs;
    if (liveWindowEndUs > 0) {
        // A live segment is asked for again every kLiveRetryPauseMs while
        // it may still be coming (a 404 then means "not yet").
        request.deadlineUs = std::max(request.deadlineUs, liveWindowEndUs);
        request.retryPauseMs = kLiveRetryPauseMs;
        request.attempts = static_cast<int32_t>(
                std::clamp<int64_t>((liveWindowEndUs - nowUs) / (kLiveRetryPauseMs * 1000) + 1, 1, 1000));
    }
    return request;
}

status_t TransferStep::launch(const AString& range) {
    const bool media = mInFlight.segmentIndex != kInitSegment;
    int64_t bufferedUs = 0, windowEndUs = 0;
    const int64_t nowUs = TransferEngine::nowUs();
    if (media && !mInFlight.piece && mInFlight.step.rep != nullptr) {
        status_t finalResult = OK;
        bufferedUs = mOutput.bufferedDurationUs(&finalResult);
        const int64_t endUs = mDownloader.liveWindowEndUs(mInFlight.liveElapsedUs, mInFlight.liveEarlyUntilUs);
        if (endUs > 0) windowEndUs = toEngineClock(endUs);
    }
    return mTransfer->start(requestFor(mInFlight, range, mDownloader.headers(), bufferedUs, nowUs, windowEndUs));
}

void TransferStep::resumeSuspended() {
    if (!reattach()) return;
    AString range = mInFlight.range;
    if (mInFlight.resumeAt > 0) {
        std::string resumed;
        if (!resumedRange(mInFlight.range.str(), mInFlight.resumeAt, &resumed)) {
            mInFlight = InFlight();
            mLoop.notifyError(ERROR_MALFORMED);
            return;
        }
        range = AString(resumed);
    }
    mInFlight.suspended = false;
    status_t err = launch(range);
    if (err != OK) {
        mInFlight = InFlight();
        mLoop.notifyError(err);
    }
}

bool TransferStep::reattach() {
    DownloadStep& step = mInFlight.step;
    if (mInFlight.periodIndex == mPosition.period() && mInFlight.adaptationIndex == mPosition.adaptation() &&
        mPosition.inRange()) {
        const AdaptationMeta& adapt = mPosition.stored();
        if (step.repIdx < adapt.repParams.size()) {
            step.rep = &adapt.repParams[step.repIdx];
            // A refreshed MPD may number the segments anew (a sliding
            // timeline); the refresh carried the stored position, the
            // segment in flight, by time: the step goes on from there.
            if (mInFlight.mpdParser != mMPDList.currentParser()) step.currentSegmentIndex = adapt.currentSegmentIndex;
            return true;
        }
    }
    ALOGW("the period metadata changed under the download of %s: the step starts again", mInFlight.url.c_str());
    if (fedBytes() > 0) dropPartial();
    mInFlight = InFlight();
    mLoop.postMonitorQueue(0);
    return false;
}

void TransferStep::dropPartial() {
    SegmentExtractor* demuxer = mOutput.demuxer();
    if (demuxer == nullptr) return;
    // What it completed of the resource still plays; its cut-off rest would
    // come out broken, or mixed with the next resource's bytes.
    if (demuxer->flush(kDropFlushTimeoutUs) == OK) mOutput.transfer();
    demuxer->seekDiscontinuity(new AMessage);
}

void TransferStep::cancel(bool keepForResume) {
    if (!mInFlight.active) return;
    if (mInFlight.suspended) {
        if (!keepForResume) mInFlight = InFlight();
        return;
    }
    const int64_t fed = fedBytes();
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

}  // namespace android
