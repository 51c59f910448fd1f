// PeriodWalk: the stream's set in every period, and the crossing of period
// boundaries.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/PeriodWalk.h"

#include <algorithm>
#include <cmath>

#include "dash/fetcher/MpdList.h"
#include "dash/fetcher/StreamOutput.h"
#include "dash/extract/SegmentExtractor.h"
#include "foundation/ALog.h"
#include "foundation/media/ATSParser.h"

namespace android {

const char* PeriodWalk::kindName(int32_t kind) {
    switch (kind) {
        case MIME_VIDEO: return "video";
        case MIME_AUDIO: return "audio";
        case MIME_VIDEO_AUDIO: return "audio and video";
        case AdaptationChoice::kTextKind: return "text";
        default: return "stream";
    }
}

// kPeriodGone is above any real index, so it fails the size check and gives -1, as does an index
// beyond a shortened list.
int32_t PeriodWalk::mediaPeriodIn(const FetchPosition& position) const {
    return mMediaPeriod >= 0 && static_cast<size_t>(mMediaPeriod) < position.periods().size() ? mMediaPeriod : -1;
}

// The first successful call only records the identity, read from the set the position holds in
// mFirstPeriod, and leaves the position alone. Later calls use that identity to correct the
// position's set index.
void PeriodWalk::chooseAgain(FetchPosition* position) {
    const std::vector<PeriodMeta>& periods = position->periods();
    if (!mIdentityKnown) {
        // The metadata does not list the first period yet: the identity stays unknown and the next
        // call tries again.
        if (static_cast<size_t>(mFirstPeriod) >= periods.size()) return;
        mIdentity = AdaptationChoice::identityOf(periods[static_cast<size_t>(mFirstPeriod)], position->adaptation());
        mIdentityKnown = true;
        ALOGI("plays the %s of adaptation set %d of period %d", kindName(mIdentity.kind), position->adaptation(),
              mFirstPeriod);
        return;
    }
    const int32_t period = position->period();
    if (period < 0 || static_cast<size_t>(period) >= periods.size()) return;
    const int32_t adaptation = AdaptationChoice::findAdaptation(periods[static_cast<size_t>(period)], mIdentity);
    // Without a matching set the position keeps its old set index; crossing the gap is left to
    // enter().
    if (adaptation >= 0) position->setAdaptation(adaptation);
}

// Has no side effects. If only periods 0 and 3 have the stream, a search from 1 gives 3 and a
// search from 4 gives -1 for both fields; a negative start counts as 0.
PeriodWalk::Target PeriodWalk::find(const FetchPosition& position, int32_t periodIndex) const {
    Target target;
    const int32_t periods = position.periodCount();
    for (int32_t p = std::max(periodIndex, 0); p < periods; ++p) {
        const int32_t adaptation =
                AdaptationChoice::findAdaptation(position.periods()[static_cast<size_t>(p)], mIdentity);
        if (adaptation >= 0) {
            target.period = p;
            target.adaptation = adaptation;
            break;
        }
    }
    return target;
}

PeriodWalk::Entry PeriodWalk::enter(FetchPosition* position, StreamOutput* output, int32_t periodIndex) {
    Entry entry;
    // What the last period gave goes first: the parser may still be at its
    // last segment.
    if (mMediaPeriod >= 0 && output->demuxer() != nullptr) {
        // This must come before any marker is queued or the position moves, so that the old
        // period's units precede them. On failure the position and mMediaPeriod are still those of
        // the old period.
        status_t err = output->demuxer()->endOfPeriod();
        if (err == OK) err = output->transfer();
        if (err != OK) {
            entry.kind = Entry::kStopped;
            entry.err = err;
            return entry;
        }
    }
    const std::vector<PeriodMeta>& periods = position->periods();
    const int32_t count = position->periodCount();
    const Target target = find(*position, periodIndex);
    const int32_t found = target.period;
    // An index equal to the count is the ordinary end of the presentation, not a gap: there is no
    // such period to describe in a marker.
    if (periodIndex >= 0 && periodIndex < count && found != periodIndex) {
        // A gap: the player learns where this stream goes on (-1: nowhere).
        sp<AMessage> extra = position->periodExtra(periodIndex);
        extra->setInt32("gap", 1);
        // Period starts are in seconds, so a stream that goes on at 12.5 s gives 12500000.
        extra->setInt64("resumeUs", found >= 0 ? std::llround(periods[static_cast<size_t>(found)].start * 1e6) : -1);
        ALOGI("period %d has no %s: a gap until period %d", periodIndex, kindName(mIdentity.kind), found);
        output->queueDiscontinuity(ATSParser::DISCONTINUITY_TIME, extra, false);
    }
    if (found < 0) {
        // One past the last period marks the end; mMediaPeriod still names the period fed last.
        position->setPeriod(count);
        entry.kind = Entry::kEnded;
        return entry;
    }
    // Must be worked out before mMediaPeriod is overwritten below. The first period ever entered
    // is no boundary, nor is entering the same one again, but kPeriodGone differs from every index
    // found and so makes one.
    const bool boundary = mMediaPeriod >= 0 && found != mMediaPeriod;
    position->setPeriod(found);
    position->setAdaptation(target.adaptation);
    mMediaPeriod = found;
    // Fetched after the period and set were changed, so that the restart applies to the new set
    // and not to the one just left.
    AdaptationMeta& set = position->stored();
    set.currentSegmentIndex = 0;
    set.currentRepIndex = -1;  // its own initialization segment first
    if (boundary && output->demuxer() != nullptr) output->demuxer()->markFormatChange(position->periodExtra(found));
    ALOGI("[onDownloadNext] - Period Index %d\n", found);
    return entry;
}

// After a remap to kPeriodGone this holds for every listed period, so a period dropped by a
// refresh is still closed properly. With nothing fed there is nothing to hand over and no crossing
// is needed.
bool PeriodWalk::mustCross(const FetchPosition& position, bool fedAny) const {
    return mMediaPeriod >= 0 && fedAny && position.period() != mMediaPeriod;
}

// The position must already hold the metadata of `parser`, because starts are read from the one
// and ids from the other by the same index.
void PeriodWalk::remap(const sp<MpdParser>& parser, const FetchPosition& position, const std::string& id,
                       double startSecs) {
    const int32_t found = MpdList::findPeriod(parser, position.periods(), id, startSecs);
    if (found != mMediaPeriod) {
        ALOGI("the period fed last (\"%s\" at %.3f s) is %d in the MPD in use, was %d", id.c_str(), startSecs,
              found, mMediaPeriod);
    }
    // Falling back to -1 would mean that nothing was fed yet, and enter() would then skip both the
    // handover of the old units and the format change marker.
    mMediaPeriod = found >= 0 ? found : kPeriodGone;
}

// Each period gets an entry, even one without the stream, whose representation is left at its
// default. The indexes thus equal period indexes, which placeAt() relies on when it takes
// choice.period as it is.
std::vector<live::PeriodTiming> PeriodWalk::timings(const FetchPosition& position) const {
    std::vector<live::PeriodTiming> timings;
    timings.reserve(position.periods().size());
    for (const PeriodMeta& period : position.periods()) {
        live::PeriodTiming timing;
        timing.start = period.start;
        timing.duration = period.duration;
        const int32_t set =
                mIdentityKnown ? AdaptationChoice::findAdaptation(period, mIdentity) : position.adaptation();
        if (set >= 0 && static_cast<size_t>(set) < period.adaptationMetas.size()) {
            timing.rep = FetchPosition::representationInUse(period.adaptationMetas[static_cast<size_t>(set)]);
        }
        timings.push_back(timing);
    }
    return timings;
}

// The order matters: chooseAgain() looks up the set in the period just stored, and the segment
// index is then written to that set. Swapped, the index could land in a set of another period.
void PeriodWalk::placeAt(FetchPosition* position, const live::SegmentChoice& choice) {
    position->setPeriod(static_cast<int32_t>(choice.period));
    chooseAgain(position);  // this period's set of the stream
    position->stored().currentSegmentIndex = static_cast<int32_t>(choice.segment);
}

}  // namespace android
