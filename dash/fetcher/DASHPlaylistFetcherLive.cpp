// DASHPlaylistFetcher: the live edge and the pacing of a live presentation.
//
// The clock, the choice of the start, the pacing and the lag are
// LivePlacement's (LivePlacement.h); here they are applied to the stored
// position: the placement moves it, a wait posts the next monitor, and a
// re-anchoring or an outage reaches the player as a marker and a stream
// fault. Every time is exact seconds, never whole seconds.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/DASHPlaylistFetcher.h"
#include "dash/fetcher/FetcherHost.h"

#include "dash/fetcher/AdaptationChoice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "dash/timing/LiveTimeline.h"
#include "dash/download/Downloader.h"
#include "dash/extract/SegmentExtractor.h"
#include "dash/fetcher/FetcherHost.h"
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

// The representation whose segments a placement counts: the one fetched
// last when the set still has it, else the lowest. The representations of
// a set share their segment boundaries.
const RepParams* representationOf(const AdaptationMeta& set) {
    if (set.repParams.empty()) return nullptr;
    for (const RepParams& rep : set.repParams) {
        if (static_cast<int32_t>(rep.repIndex) == set.currentRepIndex) return &rep;
    }
    return &set.repParams.front();
}

// `identity` (null before it is known) finds the stream's set in each
// period, which may list its sets in another order; else `set` is used.
std::vector<live::PeriodTiming> timingsOf(const std::vector<PeriodMeta>& periods,
                                          const StreamIdentity* identity, int32_t fallback) {
    std::vector<live::PeriodTiming> timings;
    timings.reserve(periods.size());
    for (const PeriodMeta& period : periods) {
        live::PeriodTiming timing;
        timing.start = period.start;
        timing.duration = period.duration;
        const int32_t set = identity != nullptr ? AdaptationChoice::findAdaptation(period, *identity) : fallback;
        if (set >= 0 && static_cast<size_t>(set) < period.adaptationMetas.size()) {
            timing.rep = representationOf(period.adaptationMetas[static_cast<size_t>(set)]);
        }
        timings.push_back(timing);
    }
    return timings;
}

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

void DASHPlaylistFetcher::updateMpd(double utcDiffSeconds) {
    mLive.setClock(utcDiffSeconds, mMPDList.hasCurrent() ? currentParser() : nullptr, ALooper::GetNowUs());
}

double DASHPlaylistFetcher::serverUtcNowSecs() const {
    // The session's clock follows the server's between refreshes.
    int64_t serverUs = 0;
    if (mHost != nullptr && mHost->serverTimeUs(&serverUs)) return serverUs / 1e6;
    return mLive.serverUtcNowSecs(ALooper::GetNowUs());
}

double DASHPlaylistFetcher::liveSecondsOf(const sp<MpdParser>& parser) const {
    return mLive.liveSecondsOf(parser, ALooper::GetNowUs());
}

bool DASHPlaylistFetcher::nextSegmentStartSecs(double* secs) const {
    if (mPeriodIndex < 0 || static_cast<size_t>(mPeriodIndex) >= vecPeriodMeta.size()) return false;
    const PeriodMeta& period = vecPeriodMeta[static_cast<size_t>(mPeriodIndex)];
    if (static_cast<size_t>(mAdaptationIndex) >= period.adaptationMetas.size()) return false;
    const AdaptationMeta& set = period.adaptationMetas[static_cast<size_t>(mAdaptationIndex)];
    const RepParams* rep = representationOf(set);
    if (rep == nullptr) return false;
    *secs = period.start + live::segmentStartSecs(*rep, set.currentSegmentIndex);
    return true;
}

bool DASHPlaylistFetcher::placeAtTime(double secs) {
    live::SegmentChoice choice;
    const StreamIdentity* identity = mIdentityKnown ? &mIdentity : nullptr;
    if (!live::segmentStartingNear(timingsOf(vecPeriodMeta, identity, mAdaptationIndex), secs, &choice)) return false;
    mPeriodIndex = static_cast<int32_t>(choice.period);
    chooseAdaptationAgain();  // this period's set of the stream
    storedAdaptation().currentSegmentIndex = static_cast<int32_t>(choice.segment);
    mLive.setSegmentEndSecs(choice.startSecs);
    return true;
}

// Open-ended timelines (r = -1) are counted up to now; the stored position
// survives the new metadata.
void DASHPlaylistFetcher::countTimelinesToNow(const sp<MpdParser>& parser) {
    double before = 0;
    if (!nextSegmentStartSecs(&before)) return;
    const int32_t repIndex = storedAdaptation().currentRepIndex;
    parser->setWallClockNow(serverUtcNowSecs());
    getMpdMeta(parser);
    const int32_t periodIndex = mPeriodIndex;
    if (!placeAtTime(before)) return;
    if (mPeriodIndex == periodIndex) storedAdaptation().currentRepIndex = repIndex;
}

bool DASHPlaylistFetcher::placeAtLiveEdge() {
    if (!mLive.hasClock()) return true;
    if (!mLive.startPending()) checkLiveLag();
    if (!mLive.startPending()) return true;
    const sp<MpdParser>& parser = currentParser();
    // Without an availability start there is no live edge: the stored
    // position is used (getAvailabilityStartTime logs why).
    if (!parser->getAvailabilityStartTime()) return true;
    const int64_t nowUs = ALooper::GetNowUs();
    const double liveSecs = mLive.liveSecondsOf(parser, nowUs);
    if (liveSecs < 0) {
        ALOGI("the live presentation starts in %.3f s", -liveSecs);
        postMonitorQueue(std::min(toUs(-liveSecs), kLiveRecheckUs));
        return false;
    }
    double before = 0;
    const bool placed = nextSegmentStartSecs(&before);
    countTimelinesToNow(parser);

    const StreamIdentity* identity = mIdentityKnown ? &mIdentity : nullptr;
    const std::vector<live::PeriodTiming> timings = timingsOf(vecPeriodMeta, identity, mAdaptationIndex);
    const bool firstPlacement = !mLive.startRecorded();
    const LivePlacement::Start start =
            mLive.chooseStart(parser, timings, placed, before, mHost->settings(), nowUs);
    if (start.kind == LivePlacement::Start::kWait) {
        postMonitorQueue(std::min(toUs(start.waitSecs), kLiveRecheckUs));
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
        mPeriodIndex = static_cast<int32_t>(choice.period);
        chooseAdaptationAgain();  // this period's set of the stream
        storedAdaptation().currentSegmentIndex = static_cast<int32_t>(choice.segment);
        mLive.setSegmentEndSecs(choice.startSecs);
        ALOGI("live edge: period %d segment %lld at %.3f s, %.3f s behind the live edge (%s %.3f s)%s",
              mPeriodIndex, static_cast<long long>(choice.segment), choice.startSecs,
              start.liveSecs - choice.startSecs, start.byTarget ? "latency target" : "delay", start.behindSecs,
              choice.available ? "" : ", not yet available");
    }
    // A placement in another period than the one fed last crosses its
    // boundary: the period's marker and initialization come first.
    if (!crossToStoredPeriod()) return false;
    const std::string why = mLive.takeReanchor();
    if (!why.empty()) reportReanchor(why);
    return true;
}

void DASHPlaylistFetcher::checkLiveLag() {
    double next = 0;
    if (!nextSegmentStartSecs(&next)) return;
    const AdaptationMeta& set = storedAdaptation();
    const RepParams* rep = representationOf(set);
    if (rep == nullptr) return;
    double behind = 0;
    char text[160];
    switch (mLive.lagOf(currentParser(), next, live::segmentDurationSecs(*rep, set.currentSegmentIndex),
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

void DASHPlaylistFetcher::reportReanchor(const std::string& why) {
    double resume = 0;
    const int64_t resumeUs = nextSegmentStartSecs(&resume) ? std::llround(resume * 1e6) : -1;
    mLive.segmentDelivered();  // an outage before it is over: the position is new
    reportMediaLoss("reanchor", resumeUs, ERROR_OUT_OF_RANGE, why);
}

bool DASHPlaylistFetcher::paceLiveSegment(const DownloadStep& step) {
    mLiveElapsedUs = 0;
    mLiveEarlyUntilUs = 0;
    if (!mLive.hasClock() || step.rep == nullptr) return true;
    const PeriodMeta& period = vecPeriodMeta[static_cast<size_t>(mPeriodIndex)];
    const int64_t index = step.currentSegmentIndex;
    int64_t clockUncertaintyUs = -1;
    mLive.setClockUncertaintyUs(mHost->serverClockUncertaintyUs(&clockUncertaintyUs) ? clockUncertaintyUs : -1);
    AString url, range;
    segmentAddress(step, static_cast<int32_t>(index), &url, &range);
    const LivePlacement::Pace pace = mLive.pace(currentParser(), period.start, *step.rep, index, ALooper::GetNowUs(),
                                                mDownloader->earlyRefusals(), url.c_str());
    if (!pace.due) {
        ALOGV("segment %lld is available in %.3f s", static_cast<long long>(index), pace.waitSecs);
        deliverFetched();
        postMonitorQueue(toUs(pace.waitSecs));
        return false;
    }
    if (pace.completeUs == 0) return true;  // no availability start: nothing to pace by
    // A request made before the segment's end may wait for the origin or
    // be refused by one that announces an offset but writes each segment
    // whole; the segment before is the player's at once either way.
    if (pace.early) deliverFetched();
    mLiveEarlyUntilUs = pace.early ? pace.earlyUntilUs : 0;
    if (pace.growing) ALOGV("segment %lld is asked for while it is written", static_cast<long long>(index));
    mLive.setSegmentEndSecs(pace.endSecs);
    mLiveElapsedUs = pace.completeUs;
    return true;
}

void DASHPlaylistFetcher::deliverFetched() {
    // What was fetched is due now, not when the next segment is.
    if (mOutput.demuxer() != nullptr && mOutput.demuxer()->flush(kFlushTimeoutUs) == OK) mOutput.transfer();
}

bool DASHPlaylistFetcher::livePeriodOpen() const {
    const PeriodMeta& period = vecPeriodMeta[static_cast<size_t>(mPeriodIndex)];
    return !(period.duration > 0);
}

bool DASHPlaylistFetcher::waitForNextLivePeriod() {
    if (static_cast<size_t>(mPeriodIndex) + 1 < vecPeriodMeta.size()) return false;
    ALOGV("the last period described has ended: waiting for the next MPD");
    postMonitorQueue(kLiveRecheckUs);
    return true;
}

bool DASHPlaylistFetcher::waitForNextLiveSegment() {
    ALOGV("segment %d is not described yet: waiting for the next MPD", storedAdaptation().currentSegmentIndex);
    postMonitorQueue(kLiveRecheckUs);
    return true;
}

bool DASHPlaylistFetcher::earlySegmentRefused(status_t err, const AString& url) {
    if (mLiveEarlyUntilUs == 0 || (err != 404 && err != 410)) return false;
    ALOGI("%s before its end: the origin does not serve segments early, whatever availabilityTimeOffset it "
          "announces; segments are asked for at their ends", failureText(url, err).c_str());
    mLive.offsetRefused();
    mDownloader->earlyRefusals().noteRefused(url.c_str());
    // The same segment again at once: paced by its end now.
    postMonitorQueue(0);
    return true;
}

bool DASHPlaylistFetcher::liveSegmentFailed(status_t err, const AString& url) {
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
        reportMediaLoss("skipped", -1, err, failureText(url, err) + ", skipped: the live origin has not written it");
    } else {
        ALOGW("%s: skipped (%d in a row)", failureText(url, err).c_str(), mLive.failuresInARow());
    }
    mLive.setStartPending(true);
    return true;
}

}  // namespace android
