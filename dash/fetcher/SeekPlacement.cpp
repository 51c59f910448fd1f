// SeekPlacement: a seek's target, its MPD and its segment.
#include "dash/fetcher/SeekPlacement.h"

#include <algorithm>

#include "dash/fetcher/SeekIndex.h"

namespace android {

void SeekPlacement::request(int64_t timeUs) {
    mTargetUs = std::max<int64_t>(timeUs, 0);
    mPending = true;
    mIntoPeriodSecs = -1;
}

int64_t SeekPlacement::take() {
    const int64_t targetUs = mTargetUs;
    mTargetUs = -1;
    mPending = false;
    return targetUs;
}

int32_t SeekPlacement::takeSegment(const RepParams& rep, bool live) {
    if (mIntoPeriodSecs < 0) return -1;
    const int32_t index = SeekIndex::segmentIndexAt(rep, mIntoPeriodSecs, live);
    mIntoPeriodSecs = -1;
    return index;
}

double SeekPlacement::intoWindow(double targetSecs, double edgeSecs, bool hasDepth, int depthSecs) {
    if (edgeSecs < 0) return targetSecs;
    const double earliest = hasDepth && depthSecs < edgeSecs ? edgeSecs - depthSecs : 0;
    return std::min(std::max(targetSecs, earliest), edgeSecs);
}

MpdList::iterator SeekPlacement::mpdFor(MpdList* list, double targetSecs, double* withinSecs) {
    auto chosen = list->begin();
    *withinSecs = 0;
    for (auto it = list->begin(); it != list->end(); ++it) {
        if (static_cast<double>(it->startOffsetSecs) > targetSecs) break;
        chosen = it;
        *withinSecs = targetSecs - static_cast<double>(it->startOffsetSecs);
    }
    return chosen;
}

}  // namespace android
