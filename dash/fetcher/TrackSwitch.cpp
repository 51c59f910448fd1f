// TrackSwitch: where the new set of a switch goes on.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/TrackSwitch.h"

#include <algorithm>

#include "dash/fetcher/FetchPosition.h"
#include "dash/fetcher/SeekIndex.h"
#include "foundation/ALog.h"

namespace android {

namespace {

// Segment starts closer than this to the switch time count as on it.
constexpr double kBoundaryToleranceSecs = 0.001;

}  // namespace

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
