// TrackSwitch: where the new set of a switch goes on.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/TrackSwitch.h"

#include <algorithm>

#include "dash/fetcher/FetchPosition.h"
#include "dash/extract/SegmentExtractor.h"
#include "dash/fetcher/PeriodWalk.h"
#include "dash/fetcher/SeekIndex.h"
#include "dash/fetcher/SeekPlacement.h"
#include "dash/fetcher/StreamOutput.h"
#include "foundation/ALog.h"

namespace android {

namespace {

// Segment starts closer than this to the switch time count as on it.
constexpr double kBoundaryToleranceSecs = 0.001;

}  // namespace

void TrackSwitch::select(FetchPosition* position, PeriodWalk* walk, int32_t periodIndex, int32_t adaptationIndex,
                         int32_t trackId) {
    if (periodIndex < 0 || static_cast<size_t>(periodIndex) >= position->periods().size()) return;
    const PeriodMeta& period = position->periods()[static_cast<size_t>(periodIndex)];
    if (adaptationIndex < 0 || static_cast<size_t>(adaptationIndex) >= period.adaptationMetas.size() ||
        period.adaptationMetas[static_cast<size_t>(adaptationIndex)].repParams.empty()) {
        ALOGW("track %d: set %d of period %d cannot be played", trackId, adaptationIndex, periodIndex);
        return;
    }
    const StreamIdentity identity = AdaptationChoice::identityOf(period, adaptationIndex);
    ALOGI("track %d: set %d of period %d (lang \"%s\", role \"%s\")", trackId, adaptationIndex, periodIndex,
          identity.lang.c_str(), identity.role.c_str());
    if (walk->mediaPeriod() < 0) {
        // Nothing fetched yet: the first step enters the period with it.
        walk->setIdentity(identity);
        if (periodIndex == walk->firstPeriod()) position->setAdaptation(adaptationIndex);
        return;
    }
    request(identity, trackId);
}

TrackSwitch::Applied TrackSwitch::apply(FetchPosition* position, PeriodWalk* walk, StreamOutput* output,
                                        SeekPlacement* seek) {
    Applied applied;
    take();
    walk->setIdentity(mIdentity);
    if (!position->inRange()) return applied;  // the next period finds the new identity's set
    const int32_t target =
            AdaptationChoice::findAdaptation(position->periods()[static_cast<size_t>(position->period())], mIdentity);
    // The same set, or none in this period (the next period that has one
    // takes it up).
    if (target < 0 || target == position->adaptation()) return applied;
    // A seek not yet placed: the new set starts at the seek's segment.
    const bool seekPlacement = seek->placing();
    const double atSecs = seekPlacement ? seek->intoPeriodSecs() : position->nextSegmentInPeriodSecs();
    // What the old set gave reaches the player before the marker.
    if (output->demuxer() != nullptr) {
        status_t err = output->demuxer()->endOfPeriod();
        if (err == OK) err = output->transfer();
        if (err != OK) {
            if (err == WOULD_BLOCK) putBack();  // the session quits now; the next step switches
            applied.kind = Applied::kStopped;
            applied.err = err;
            return applied;
        }
    }
    ALOGI("switching from set %d to set %d of period %d at %.6f s", position->adaptation(), target,
          position->period(), atSecs);
    position->setAdaptation(target);
    AdaptationMeta& set = position->stored();
    set.currentRepIndex = -1;  // its own initialization segment first
    set.currentSegmentIndex = 0;
    seek->clearPlacement();
    placeAt(atSecs, seekPlacement);
    sp<AMessage> extra = position->periodExtra(position->period());
    extra->setInt32("trackId", mTrackId);
    if (output->demuxer() != nullptr) output->demuxer()->markFormatChange(extra);
    applied.kind = Applied::kSwitched;
    return applied;
}

void TrackSwitch::request(const StreamIdentity& identity, int32_t trackId) {
    mIdentity = identity;
    mTrackId = trackId;
    mPending = true;
}

void TrackSwitch::placeAt(double atSecs, bool atSeek) {
    mIntoPeriodSecs = atSecs;
    mAtSeek = atSeek;
}

int32_t TrackSwitch::segmentAt(const RepParams& rep, double atSecs, bool atSeek, bool live) {
    int32_t index = SeekIndex::segmentIndexAt(rep, atSecs, live);
    if (!atSeek && FetchPosition::segmentBoundarySecs(rep, index) < atSecs - kBoundaryToleranceSecs) ++index;
    if (!live && rep.segmentCount > 0) index = std::min(index, rep.segmentCount);
    return index;
}

int32_t TrackSwitch::takeSegment(const RepParams& rep, bool live) {
    if (mIntoPeriodSecs < 0) return -1;
    const double atSecs = mIntoPeriodSecs;
    mIntoPeriodSecs = -1;
    const int32_t index = segmentAt(rep, atSecs, mAtSeek, live);
    ALOGI("the new set goes on at its segment %d (%.6f s)", index, FetchPosition::segmentBoundarySecs(rep, index));
    return index;
}

}  // namespace android
