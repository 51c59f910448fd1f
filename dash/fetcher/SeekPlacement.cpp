// SeekPlacement: a seek's target, its MPD and its segment.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/SeekPlacement.h"

#include <algorithm>

#include <cinttypes>

#include "dash/fetcher/SeekIndex.h"
#include "dash/fetcher/StreamOutput.h"
#include "dash/extract/SegmentExtractor.h"
#include "foundation/ALog.h"
#include "foundation/media/ATSParser.h"

namespace android {

// Clearing the placement keeps takeSegment() from applying the previous seek's position to this
// one.
void SeekPlacement::request(int64_t timeUs) {
    mTargetUs = std::max<int64_t>(timeUs, 0);
    mPending = true;
    mIntoPeriodSecs = -1;
}

// Leaves mIntoPeriodSecs alone: the caller sets it through placeAt() once it knows the period.
int64_t SeekPlacement::take() {
    const int64_t targetUs = mTargetUs;
    mTargetUs = -1;
    mPending = false;
    return targetUs;
}

// The demuxer, when there is one, and the queued discontinuity share one message, so both carry
// the same seek time.
int64_t SeekPlacement::takeAndMark(StreamOutput* output) {
    const int64_t targetUs = take();
    sp<AMessage> extra = new AMessage;
    extra->setInt64("seekTimeUs", targetUs);
    if (output->demuxer() != nullptr) output->demuxer()->seekDiscontinuity(extra);
    output->queueDiscontinuity(ATSParser::DISCONTINUITY_TIME, extra, true);
    return targetUs;
}

// mPending is not touched on either path, so a pending seek still has to be taken afterwards.
bool SeekPlacement::placeLive(MpdList* list, int64_t timeUs, double edgeSecs) {
    // The window is [edge - depth, edge]. Without a live edge yet there is
    // nothing to bound by; an MPD without a time-shift buffer depth keeps
    // the whole presentation.
    sp<MpdParser> reference = list->reference();
    if (reference == nullptr && !list->empty()) reference = list->back().mpdParser;
    int depth = 0;
    const bool hasDepth = reference != nullptr && reference->getTimeShiftBufferDepth(&depth);
    // Bounded before the MPD is chosen, so that the choice follows the position that will really
    // play.
    const double target = intoWindow(timeUs / 1e6, edgeSecs, hasDepth, depth);
    if (list->empty()) {
        mTargetUs = static_cast<int64_t>(target * 1e6);
        return false;
    }
    double within = 0;
    const auto chosen = mpdFor(list, target, &within);
    // From here the target counts from the chosen MPD's start: with MPDs at 0 s and 60 s, a target
    // of 75 s picks the second and becomes 15000000 µs.
    mTargetUs = static_cast<int64_t>(within * 1e6);
    ALOGI("live seek to %.3f s: MPD at offset %" PRId64 " s, %.3f s into it", target, chosen->startOffsetSecs,
          within);
    list->setCurrent(chosen);
    return true;
}

// Works once per placeAt(): the position is cleared here, so the next call returns -1 and does not
// place the seek again.
int32_t SeekPlacement::takeSegment(const RepParams& rep, bool live) {
    if (mIntoPeriodSecs < 0) return -1;
    const int32_t index = SeekIndex::segmentIndexAt(rep, mIntoPeriodSecs, live);
    mIntoPeriodSecs = -1;
    return index;
}

double SeekPlacement::intoWindow(double targetSecs, double edgeSecs, bool hasDepth, int depthSecs) {
    if (edgeSecs < 0) return targetSecs;
    // With the edge at 100 s and a depth of 30 s, a target of 50 s moves to 70 s and one of 120 s
    // to 100 s. A depth reaching back past zero starts the window at 0.
    const double earliest = hasDepth && depthSecs < edgeSecs ? edgeSecs - depthSecs : 0;
    return std::min(std::max(targetSecs, earliest), edgeSecs);
}

MpdList::iterator SeekPlacement::mpdFor(MpdList* list, double targetSecs, double* withinSecs) {
    auto chosen = list->begin();
    *withinSecs = 0;
    for (auto it = list->begin(); it != list->end(); ++it) {
        // Stopping at the first later MPD relies on the list being in ascending order of
        // startOffsetSecs.
        if (static_cast<double>(it->startOffsetSecs) > targetSecs) break;
        chosen = it;
        *withinSecs = targetSecs - static_cast<double>(it->startOffsetSecs);
    }
    return chosen;
}

}  // namespace android
