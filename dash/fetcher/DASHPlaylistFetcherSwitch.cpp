// DASHPlaylistFetcher: the player's choice of track (TrackSwitch.h).
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/DASHPlaylistFetcher.h"

#include "dash/extract/SegmentExtractor.h"
#include "foundation/ALog.h"

namespace android {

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
    mSwitch.request(identity, trackId);
}

bool DASHPlaylistFetcher::applySwitch() {
    mSwitch.take();
    mWalk.setIdentity(mSwitch.identity());
    if (!periodInRange()) return true;  // the next period finds the new identity's set
    const int32_t target = AdaptationChoice::findAdaptation(
            mPosition.periods()[static_cast<size_t>(mPosition.period())], mSwitch.identity());
    // The same set, or none in this period (the next period that has one
    // takes it up).
    if (target < 0 || target == mPosition.adaptation()) return true;
    // A seek not yet placed: the new set starts at the seek's segment.
    const bool seekPlacement = mSeek.placing();
    const double atSecs = seekPlacement ? mSeek.intoPeriodSecs() : mPosition.nextSegmentInPeriodSecs();
    // What the old set gave reaches the player before the marker.
    if (mOutput.demuxer() != nullptr) {
        status_t err = mOutput.demuxer()->endOfPeriod();
        if (err == OK) err = mOutput.transfer();
        if (err != OK) {
            if (err == WOULD_BLOCK) {
                mSwitch.putBack();  // the session quits now; the next step switches
            } else {
                notifyError(err);
            }
            return false;
        }
    }
    ALOGI("switching from set %d to set %d of period %d at %.6f s", mPosition.adaptation(), target,
          mPosition.period(), atSecs);
    mIndexLoads.resetPieces();
    mPosition.setAdaptation(target);
    AdaptationMeta& set = mPosition.stored();
    set.currentRepIndex = -1;  // its own initialization segment first
    set.currentSegmentIndex = 0;
    mSeek.clearPlacement();
    mSwitch.placeAt(atSecs, seekPlacement);
    sp<AMessage> extra = mPosition.periodExtra(mPosition.period());
    extra->setInt32("trackId", mSwitch.trackId());
    if (mOutput.demuxer() != nullptr) mOutput.demuxer()->markFormatChange(extra);
    return true;
}

void DASHPlaylistFetcher::placeSwitchSegment(DownloadStep* step) {
    if (step->rep == nullptr) return;
    const int32_t index = mSwitch.takeSegment(*step->rep, mPosition.isLive());
    if (index < 0) return;
    step->currentSegmentIndex = index;
    mPosition.stored().currentSegmentIndex = index;
}

}  // namespace android
