// LiveEdge: the live edge and the pacing of a live presentation, applied to
// the stored position. Every time is exact seconds, never whole seconds.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/LiveEdge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "dash/timing/LiveTimeline.h"
#include "dash/download/EarlyRefusals.h"
#include "dash/extract/SegmentExtractor.h"
#include "dash/fetcher/FetcherHost.h"
#include "dash/fetcher/FetchLoop.h"
#include "dash/fetcher/StreamOutput.h"
#include "foundation/ALog.h"
#include "foundation/ALooper.h"

namespace android {

namespace {

// How long a wait for the availability start or the next period lasts at
// most before the fetcher looks again.
constexpr int64_t kLiveRecheckUs = 1000000;
// The longest the looper waits for the demuxer to finish a fetched segment
// before a wait for the next one (parsing takes milliseconds).
constexpr int64_t kFlushTimeoutUs = 1000000;

// "segment URL: HTTP 404" for an HTTP status, else the status code.
std::string failureText(const AString& url, status_t err) {
    char text[64];
    if (err >= 100 && err < 600) {
        snprintf(text, sizeof(text), ": HTTP %d", static_cast<int>(err));
    } else {
        snprintf(text, sizeof(text), ": error %d", static_cast<int>(err));
    }
    return "segment " + std::string(url.c_str()) + text;
}

int64_t toUs(double secs) {
    double us = std::ceil(secs * 1e6);
    if (!(us > 0)) return 0;
    return us >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(us);
}

}  // namespace

void LiveEdge::setClock(double utcDiffSeconds) {
    mLive.setClock(utcDiffSeconds, mMPDList.hasCurrent() ? mMPDList.currentParser() : nullptr, ALooper::GetNowUs());
}

double LiveEdge::serverUtcNowSecs() const {
    // The session's clock follows the server's between refreshes.
    int64_t serverUs = 0;
    if (mHost != nullptr && mHost->serverTimeUs(&serverUs)) return serverUs / 1e6;
    return mLive.serverUtcNowSecs(ALooper::GetNowUs());
}

double LiveEdge::liveSecondsOf(const sp<MpdParser>& parser) const {
    return mLive.liveSecondsOf(parser, ALooper::GetNowUs());
}

bool LiveEdge::placeAtTime(double secs) {
    live::SegmentChoice choice;
    if (!live::segmentStartingNear(mWalk.timings(mPosition), secs, &choice)) return false;
    mWalk.placeAt(&mPosition, choice);
    mLive.setSegmentEndSecs(choice.startSecs);
    return true;
}

// Open-ended timelines (r = -1) are counted up to now; the stored position
// survives the new metadata.
void LiveEdge::countTimelinesToNow(const sp<MpdParser>& parser) {
    double before = 0;
    if (!mPosition.nextSegmentStartSecs(&before)) return;
    const int32_t repIndex = mPosition.stored().currentRepIndex;
    parser->setWallClockNow(serverUtcNowSecs());
    mLoop.getMpdMeta(parser);
    const int32_t periodIndex = mPosition.period();
    if (!placeAtTime(before)) return;
    if (mPosition.period() == periodIndex) mPosition.stored().currentRepIndex = repIndex;
}

bool LiveEdge::placeAtLiveEdge() {
    if (!mLive.hasClock()) return true;
    if (!mLive.startPending()) checkLiveLag();
    if (!mLive.startPending()) return true;
    const sp<MpdParser>& parser = mMPDList.currentParser();
    // Without an availability start there is no live edge: the stored
    // position is used (getAvailabilityStartTime logs why).
    if (!parser->getAvailabilityStartTime()) return true;
    const int64_t nowUs = ALooper::GetNowUs();
    const double liveSecs = mLive.liveSecondsOf(parser, nowUs);
    if (liveSecs < 0) {
        ALOGI("the live presentation starts in %.3f s", -liveSecs);
        mLoop.postMonitorQueue(std::min(toUs(-liveSecs), kLiveRecheckUs));
        return false;
    }
    double before = 0;
    const bool placed = mPosition.nextSegmentStartSecs(&before);
    countTimelinesToNow(parser);

    const std::vector<live::PeriodTiming> timings = mWalk.timings(mPosition);
    const bool firstPlacement = !mLive.startRecorded();
    const LivePlacement::Start start =
            mLive.chooseStart(parser, timings, placed, before, mHost->settings(), nowUs);
    if (start.kind == LivePlacement::Start::kWait) {
        mLoop.postMonitorQueue(std::min(toUs(start.waitSecs), kLiveRecheckUs));
        return false;
    }
    mLive.setStartPending(false);
    if (start.kind == LivePlacement::Start::kNone) {
        ALOGE("the live MPD has no segment for this stream");
        mLive.takeReanchor();
        return true;
    }
    if (firstPlacement && mLive.startRecorded()) mMPDList.current()->addedTimeUs = nowUs;
    if (start.kind == LivePlacement::Start::kStay) {
        ALOGI("live edge: staying at %.3f s, %.3f s behind", before, start.liveSecs - before);
    } else {
        const live::SegmentChoice& choice = start.choice;
        mWalk.placeAt(&mPosition, choice);
        mLive.setSegmentEndSecs(choice.startSecs);
        ALOGI("live edge: period %d segment %lld at %.3f s, %.3f s behind the live edge (%s %.3f s)%s",
              mPosition.period(), static_cast<long long>(choice.segment), choice.startSecs,
              start.liveSecs - choice.startSecs, start.byTarget ? "latency target" : "delay", start.behindSecs,
              choice.available ? "" : ", not yet available");
    }
    // A placement in another period than the one fed last crosses its
    // boundary: the period's marker and initialization come first.
    if (!mLoop.crossToStoredPeriod()) return false;
    const std::string why = mLive.takeReanchor();
    if (!why.empty()) reportReanchor(why);
    return true;
}

void LiveEdge::checkLiveLag() {
    double next = 0;
    if (!mPosition.nextSegmentStartSecs(&next)) return;
    const AdaptationMeta& set = mPosition.stored();
    const RepParams* rep = FetchPosition::representationInUse(set);
    if (rep == nullptr) return;
    double behind = 0;
    char text[160];
    switch (mLive.lagOf(mMPDList.currentParser(), next, live::segmentDurationSecs(*rep, set.currentSegmentIndex),
                        ALooper::GetNowUs(), &behind)) {
        case LivePlacement::Lag::kInside:
            return;
        case LivePlacement::Lag::kOutOfWindow:
            snprintf(text, sizeof(text), "live position %.3f s is %.3f s behind the live edge, out of the "
                     "time-shift window: re-anchored at the live edge", next, behind);
            break;
        case LivePlacement::Lag::kPastMax:
            snprintf(text, sizeof(text), "live position %.3f s is %.3f s behind the live edge, past the "
                     "service's maximum latency: re-anchored at the live edge", next, behind);
            break;
    }
    mLive.requestReanchor(text);
}

void LiveEdge::reportReanchor(const std::string& why) {
    double resume = 0;
    const int64_t resumeUs = mPosition.nextSegmentStartSecs(&resume) ? std::llround(resume * 1e6) : -1;
    mLive.segmentDelivered();  // an outage before it is over: the position is new
    mLoop.reportMediaLoss("reanchor", resumeUs, ERROR_OUT_OF_RANGE, why);
}

bool LiveEdge::pace(const DownloadStep& step, const AString& url, int64_t* completeUs, int64_t* earlyUntilUs) {
    *completeUs = 0;
    *earlyUntilUs = 0;
    if (!mLive.hasClock() || step.rep == nullptr) return true;
    const PeriodMeta& period = mPosition.periods()[static_cast<size_t>(mPosition.period())];
    const int64_t index = step.currentSegmentIndex;
    int64_t clockUncertaintyUs = -1;
    mLive.setClockUncertaintyUs(mHost != nullptr && mHost->serverClockUncertaintyUs(&clockUncertaintyUs)
                                        ? clockUncertaintyUs
                                        : -1);
    const LivePlacement::Pace pace = mLive.pace(mMPDList.currentParser(), period.start, *step.rep, index,
                                                ALooper::GetNowUs(), mRefusals, url.c_str());
    if (!pace.due) {
        ALOGV("segment %lld is available in %.3f s", static_cast<long long>(index), pace.waitSecs);
        deliverFetched();
        mLoop.postMonitorQueue(toUs(pace.waitSecs));
        return false;
    }
    if (pace.completeUs == 0) return true;  // no availability start: nothing to pace by
    // A request made before the segment's end may wait for the origin or
    // be refused by one that announces an offset but writes each segment
    // whole; the segment before is the player's at once either way.
    if (pace.early) deliverFetched();
    *earlyUntilUs = pace.early ? pace.earlyUntilUs : 0;
    if (pace.growing) ALOGV("segment %lld is asked for while it is written", static_cast<long long>(index));
    mLive.setSegmentEndSecs(pace.endSecs);
    *completeUs = pace.completeUs;
    return true;
}

void LiveEdge::deliverFetched() {
    // What was fetched is due now, not when the next segment is.
    if (mOutput.demuxer() != nullptr && mOutput.demuxer()->flush(kFlushTimeoutUs) == OK) mOutput.transfer();
}

bool LiveEdge::waitForNextPeriod() {
    if (!mPosition.atLastPeriod()) return false;
    ALOGV("the last period described has ended: waiting for the next MPD");
    mLoop.postMonitorQueue(kLiveRecheckUs);
    return true;
}

bool LiveEdge::waitForNextSegment() {
    ALOGV("segment %d is not described yet: waiting for the next MPD", mPosition.stored().currentSegmentIndex);
    mLoop.postMonitorQueue(kLiveRecheckUs);
    return true;
}

bool LiveEdge::earlySegmentRefused(status_t err, const AString& url, int64_t earlyUntilUs) {
    if (earlyUntilUs == 0 || (err != 404 && err != 410)) return false;
    ALOGI("%s before its end: the origin does not serve segments early, whatever availabilityTimeOffset it "
          "announces; segments are asked for at their ends", failureText(url, err).c_str());
    mLive.offsetRefused();
    mRefusals.noteRefused(url.c_str());
    // The same segment again at once: paced by its end now.
    mLoop.postMonitorQueue(0);
    return true;
}

bool LiveEdge::segmentFailed(status_t err, const AString& url) {
    // A segment that has left the time-shift window is gone for good: the
    // fetcher fell behind, and goes on at the live edge.
    checkLiveLag();
    if (mLive.reanchorRequested()) {
        ALOGW("%s: behind the time-shift window", failureText(url, err).c_str());
        return true;
    }
    // Otherwise the origin has not written it (an outage of its writer):
    // the player learns of the gap once, at its first segment, and the
    // next placement keeps the position at the live edge.
    if (mLive.segmentFailed()) {
        mLoop.reportMediaLoss("skipped", -1, err,
                              failureText(url, err) + ", skipped: the live origin has not written it");
    } else {
        ALOGW("%s: skipped (%d in a row)", failureText(url, err).c_str(), mLive.failuresInARow());
    }
    mLive.setStartPending(true);
    return true;
}

}  // namespace android
