// DASHPlaylistFetcher: the live edge and the pacing of a live presentation.
//
// The clock is the session's (the server's, measured once when connecting,
// carried by the monotonic clock); every time here is exact seconds, never
// whole seconds. A segment is available once it is complete on that clock:
// availability start + period start + segment end.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/DASHPlaylistFetcher.h"
#include "dash/fetcher/FetcherHost.h"

#include "dash/fetcher/AdaptationChoice.h"

#include <algorithm>
#include <cmath>

#include "dash/timing/LiveTimeline.h"
#include "dash/extract/SegmentExtractor.h"
#include "foundation/ALog.h"
#include "foundation/ALooper.h"

namespace android {

namespace {

// How long a wait for the availability start or the next period lasts at
// most before the fetcher looks again.
constexpr int64_t kLiveRecheckUs = 1000000;
// Live media segments that may fail in a row before the stream stops.
constexpr int32_t kMaxLiveFailures = 10;
// A segment is asked for this long after it is complete on our reading of
// the server's clock, which may be a few milliseconds ahead of the
// server's own: a request that came first would be refused.
constexpr double kAvailabilityMarginSecs = 0.05;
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

int64_t toUs(double secs) {
    double us = std::ceil(secs * 1e6);
    if (!(us > 0)) return 0;
    return us >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(us);
}

}  // namespace

void DASHPlaylistFetcher::updateMpd(double utcDiffSeconds) {
    mTimeDiffSecs = utcDiffSeconds;
    mTimeDiffSyncUs = ALooper::GetNowUs();
    mHasLiveClock = mMPDList.hasCurrent() &&
                    live::availabilityStartUtc(currentParser(), &mClockAvailabilityUtc);
    mLiveStartPending = true;
}

double DASHPlaylistFetcher::serverUtcNowSecs() const {
    // The session's clock follows the server's between refreshes.
    int64_t serverUs = 0;
    if (mHost != nullptr && mHost->serverTimeUs(&serverUs)) return serverUs / 1e6;
    return mClockAvailabilityUtc + mTimeDiffSecs + (ALooper::GetNowUs() - mTimeDiffSyncUs) / 1e6;
}

double DASHPlaylistFetcher::liveSecondsOf(const sp<MpdParser>& parser) const {
    double start = 0;
    if (!mHasLiveClock || !live::availabilityStartUtc(parser, &start)) return 0;
    return serverUtcNowSecs() - start;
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
    mSegDurationInPeriod = choice.startSecs;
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
    if (!mLiveStartPending || !mHasLiveClock) return true;
    const sp<MpdParser>& parser = currentParser();
    // Without an availability start there is no live edge: the stored
    // position is used (getAvailabilityStartTime logs why).
    if (!parser->getAvailabilityStartTime()) return true;
    const double liveSecs = liveSecondsOf(parser);
    if (liveSecs < 0) {
        ALOGI("the live presentation starts in %.3f s", -liveSecs);
        postMonitorQueue(std::min(toUs(-liveSecs), kLiveRecheckUs));
        return false;
    }
    double before = 0;
    const bool placed = nextSegmentStartSecs(&before);
    countTimelinesToNow(parser);

    const StreamIdentity* identity = mIdentityKnown ? &mIdentity : nullptr;
    std::vector<live::PeriodTiming> timings = timingsOf(vecPeriodMeta, identity, mAdaptationIndex);
    const live::PeriodTiming* first = nullptr;
    for (const live::PeriodTiming& t : timings) {
        if (t.rep != nullptr && (first == nullptr || t.start <= liveSecs)) first = &t;
    }
    if (first == nullptr) {
        ALOGE("the live MPD has no segment for this stream");
        mLiveStartPending = false;
        return true;
    }
    const double delaySecs = live::presentationDelaySecs(parser, *first->rep);
    live::SegmentChoice choice;
    if (!live::chooseLiveEdge(timings, liveSecs, delaySecs, &choice)) {
        ALOGE("the live MPD has no segment for this stream");
        mLiveStartPending = false;
        return true;
    }
    mLiveStartPending = false;
    if (!mLiveStartRecorded) {
        // The origin of live seek times: the availability start on the
        // monotonic clock, so that a seek time is a unit time.
        mLiveStartRecorded = true;
        mLiveStartUs = ALooper::GetNowUs() - static_cast<int64_t>(liveSecs * 1e6);
        mMPDList.current()->addedTimeUs = ALooper::GetNowUs();
    }
    if (placed && choice.startSecs <= before + live::kTimeEpsilonSecs) {
        ALOGI("live edge: staying at %.3f s, %.3f s behind", before, liveSecs - before);
        return true;  // placement only ever moves forward
    }
    mPeriodIndex = static_cast<int32_t>(choice.period);
    chooseAdaptationAgain();  // this period's set of the stream
    storedAdaptation().currentSegmentIndex = static_cast<int32_t>(choice.segment);
    mSegDurationInPeriod = choice.startSecs;
    ALOGI("live edge: period %d segment %lld at %.3f s, %.3f s behind the live edge (delay %.3f s)%s",
          mPeriodIndex, static_cast<long long>(choice.segment), choice.startSecs,
          liveSecs - choice.startSecs, delaySecs, choice.available ? "" : ", not yet available");
    return true;
}

bool DASHPlaylistFetcher::paceLiveSegment(const DownloadStep& step) {
    mLiveElapsedUs = 0;
    if (!mHasLiveClock || step.rep == nullptr) return true;
    const sp<MpdParser>& parser = currentParser();
    double start = 0;
    if (!live::availabilityStartUtc(parser, &start)) return true;
    const PeriodMeta& period = vecPeriodMeta[static_cast<size_t>(mPeriodIndex)];
    const int64_t index = step.currentSegmentIndex;
    const double end = period.start + live::segmentStartSecs(*step.rep, index) +
                       live::segmentDurationSecs(*step.rep, index);
    const double waitSecs = end + kAvailabilityMarginSecs - liveSecondsOf(parser);
    if (waitSecs > 0) {
        ALOGV("segment %lld is available in %.3f s", static_cast<long long>(index), waitSecs);
        // What was fetched is due now, not when the next segment is.
        if (mOutput.demuxer() != nullptr && mOutput.demuxer()->flush(kFlushTimeoutUs) == OK) mOutput.transfer();
        postMonitorQueue(toUs(waitSecs));
        return false;
    }
    mSegDurationInPeriod = end;
    // fetchFile counts from the availability start the clock was given with.
    mLiveElapsedUs = std::max<int64_t>(1, toUs(end + start - mClockAvailabilityUtc));
    return true;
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

bool DASHPlaylistFetcher::liveSegmentFailed(status_t err) {
    if (++mLiveFailures > kMaxLiveFailures) {
        ALOGE("%d live segments in a row failed; the last with %d", mLiveFailures - 1, err);
        return false;
    }
    // Most often the segment has left the time-shift window because the
    // fetcher fell behind: the next placement moves it to the live edge
    // if it is behind, and leaves it where it is otherwise.
    ALOGW("live segment failed (%d): skipped", err);
    mLiveStartPending = true;
    return true;
}

}  // namespace android
