// DASHPlaylistFetcher: the player's choice of track. A switch waits for the
// segment boundary: the old set's units are all handed over, the new set
// starts with its initialization segment at its first segment that starts
// where the old set stopped (so nothing is delivered twice and no time goes
// back), after a format change marker. The choice becomes the fetcher's
// identity, so later periods and refreshed MPDs keep it by kind, language
// and role.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/DASHPlaylistFetcher.h"

#include <algorithm>

#include "dash/extract/SegmentExtractor.h"
#include "dash/fetcher/SeekIndex.h"
#include "foundation/ALog.h"

namespace android {

namespace {

// Segment starts closer than this to the switch time count as on it.
constexpr double kBoundaryToleranceSecs = 0.001;

double segmentStartOf(const RepParams& rep, int32_t index) {
    if (!rep.segParams.empty()) {
        if (index >= 0 && static_cast<size_t>(index) < rep.segParams.size()) {
            return rep.segParams[static_cast<size_t>(index)].startTime;
        }
        const SegParams& last = rep.segParams.back();
        return last.startTime + last.duration;
    }
    return static_cast<double>(index) * rep.segmentDuration;
}

}  // namespace

void DASHPlaylistFetcher::selectAdaptation(int32_t periodIndex, int32_t adaptationIndex, int32_t trackId) {
    if (periodIndex < 0 || static_cast<size_t>(periodIndex) >= mPosition.periods().size()) return;
    const PeriodMeta& period = mPosition.periods()[static_cast<size_t>(periodIndex)];
    if (adaptationIndex < 0 || static_cast<size_t>(adaptationIndex) >= period.adaptationMetas.size() ||
        period.adaptationMetas[static_cast<size_t>(adaptationIndex)].repParams.empty()) {
        ALOGW("track %d: set %d of period %d cannot be played", trackId, adaptationIndex, periodIndex);
        return;
    }
    const StreamIdentity identity = AdaptationChoice::identityOf(period, adaptationIndex);
    ALOGI("track %d: set %d of period %d (lang \"%s\", role \"%s\")", trackId, adaptationIndex, periodIndex,
          identity.lang.c_str(), identity.role.c_str());
    if (mWalk.mediaPeriod() < 0) {
        // Nothing fetched yet: the first step enters the period with it.
        mWalk.setIdentity(identity);
        if (periodIndex == mWalk.firstPeriod()) mPosition.setAdaptation(adaptationIndex);
        return;
    }
    mSwitchIdentity = identity;
    mSwitchTrackId = trackId;
    mSwitchPending = true;
}

bool DASHPlaylistFetcher::applySwitch() {
    mSwitchPending = false;
    mWalk.setIdentity(mSwitchIdentity);
    if (!periodInRange()) return true;  // the next period finds the new identity's set
    const int32_t target =
            AdaptationChoice::findAdaptation(mPosition.periods()[static_cast<size_t>(mPosition.period())], mSwitchIdentity);
    // The same set, or none in this period (the next period that has one
    // takes it up).
    if (target < 0 || target == mPosition.adaptation()) return true;
    // A seek not yet placed: the new set starts at the seek's segment.
    const bool seekPlacement = mSeekIntoPeriodSecs >= 0;
    const double atSecs = seekPlacement ? mSeekIntoPeriodSecs : mPosition.nextSegmentInPeriodSecs();
    // What the old set gave reaches the player before the marker.
    if (mOutput.demuxer() != nullptr) {
        status_t err = mOutput.demuxer()->endOfPeriod();
        if (err == OK) err = mOutput.transfer();
        if (err != OK) {
            if (err == WOULD_BLOCK) {
                mSwitchPending = true;  // the session quits now; the next step switches
            } else {
                notifyError(err);
            }
            return false;
        }
    }
    ALOGI("switching from set %d to set %d of period %d at %.6f s", mPosition.adaptation(), target, mPosition.period(), atSecs);
    resetPieces();
    mPosition.setAdaptation(target);
    AdaptationMeta& set = mPosition.stored();
    set.currentRepIndex = -1;  // its own initialization segment first
    set.currentSegmentIndex = 0;
    mSeekIntoPeriodSecs = -1;
    mSwitchIntoPeriodSecs = atSecs;
    mSwitchAtSeek = seekPlacement;
    sp<AMessage> extra = mPosition.periodExtra(mPosition.period());
    extra->setInt32("trackId", mSwitchTrackId);
    if (mOutput.demuxer() != nullptr) mOutput.demuxer()->markFormatChange(extra);
    return true;
}

void DASHPlaylistFetcher::placeSwitchSegment(DownloadStep* step) {
    if (mSwitchIntoPeriodSecs < 0 || step->rep == nullptr) return;
    const double atSecs = mSwitchIntoPeriodSecs;
    mSwitchIntoPeriodSecs = -1;
    const RepParams& rep = *step->rep;
    int32_t index = SeekIndex::segmentIndexAt(rep, atSecs, mPosition.isLive());
    // After a seek the segment that holds the target; otherwise the first
    // that starts where the old set stopped.
    if (!mSwitchAtSeek && segmentStartOf(rep, index) < atSecs - kBoundaryToleranceSecs) ++index;
    if (!mPosition.isLive() && rep.segmentCount > 0) index = std::min(index, rep.segmentCount);
    ALOGI("the new set goes on at its segment %d (%.6f s)", index, segmentStartOf(rep, index));
    step->currentSegmentIndex = index;
    mPosition.stored().currentSegmentIndex = index;
}

}  // namespace android
