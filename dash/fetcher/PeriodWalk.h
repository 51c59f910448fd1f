#pragma once
// PeriodWalk: a fetcher's way across the periods of a presentation. A
// fetcher plays one stream (its identity, taken from the set the session
// gave it) and finds that stream's set in every period anew, since periods
// may list their sets in any order. At each boundary what the period gave
// reaches the player first; then the new period's initialization segment is
// fetched and its first unit comes after a format change marker, even when
// the format looks the same (codec configuration and timescale may change).
// A period without the stream is a gap: a marker, and the stream goes on in
// the next period that has it.
//
// It keeps which period's media the demuxer was fed last, so that a
// position that moved into another period (a live placement, a refreshed
// MPD) crosses the boundary as at a period's end; after a refresh that
// period is found again in the new period list by its id and start.
//
// Threads: the fetcher's looper; no locking.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "dash/fetcher/AdaptationChoice.h"
#include "dash/fetcher/FetchPosition.h"
#include "dash/timing/LiveTimeline.h"
#include "foundation/Errors.h"
#include "mpd/MpdParser.h"

namespace android {

class StreamOutput;

class PeriodWalk {
public:
    // mediaPeriod() of a period that a refreshed MPD no longer lists: any
    // period entered after it is a boundary.
    static constexpr int32_t kPeriodGone = INT32_MAX;

    // Before the first metadata: the set given at construction is one of
    // period `periodIndex`, the first period that has the stream.
    void setFirstPeriod(int32_t periodIndex) { mFirstPeriod = periodIndex > 0 ? periodIndex : 0; }
    int32_t firstPeriod() const { return mFirstPeriod; }

    // The stream played; null before it is known.
    const StreamIdentity* identity() const { return mIdentityKnown ? &mIdentity : nullptr; }
    void setIdentity(const StreamIdentity& identity) {
        mIdentity = identity;
        mIdentityKnown = true;
    }

    // The period whose media the demuxer was fed last; -1 before the first.
    int32_t mediaPeriod() const { return mMediaPeriod; }
    void setMediaPeriod(int32_t period) { mMediaPeriod = period; }
    // The same, when the position's metadata lists it; else -1.
    int32_t mediaPeriodIn(const FetchPosition& position) const;

    // After the period metadata was (re)loaded: the identity from the first
    // period when not yet known, else this period's set of the stream.
    void chooseAgain(FetchPosition* position);

    // The period of `position` that the stream goes on in from period
    // `periodIndex`: the first at or after it that has the stream (-1 for
    // none) and its set there.
    struct Target {
        int32_t period = -1;
        int32_t adaptation = -1;
    };
    Target find(const FetchPosition& position, int32_t periodIndex) const;

    // How entering a period ended.
    struct Entry {
        enum Kind {
            kEntered,  // the position is at the start of the period found
            kEnded,    // no later period has the stream: the presentation ends
            kStopped,  // handing over the last period failed (err; WOULD_BLOCK: the session quits)
        };
        Kind kind = kEntered;
        status_t err = OK;
    };
    // Moves `position` to period `periodIndex`, or the first after it that
    // has the stream: what the demuxer of `output` holds of the last period
    // reaches the sources first, a period without the stream gets a gap
    // marker ("gap", "resumeUs"), a boundary a format change marker. The
    // set's position restarts with its initialization segment. At kEnded
    // the position's period is past the last.
    Entry enter(FetchPosition* position, StreamOutput* output, int32_t periodIndex);

    // The stored position lies in another period than the one fed last
    // (`fedAny`: anything was fed at all): the boundary must be crossed.
    bool mustCross(const FetchPosition& position, bool fedAny) const;

    // After a move to another MPD (`parser`, whose metadata `position`
    // holds now): the period fed last, by its id and its start on the new
    // timeline; kPeriodGone when the list no longer has it.
    void remap(const sp<MpdParser>& parser, const FetchPosition& position, const std::string& id,
               double startSecs);

    // The timing of every period of `position`, with the stream's set in
    // each (the position's set while the identity is not known).
    std::vector<live::PeriodTiming> timings(const FetchPosition& position) const;
    // Puts `position` at the segment `choice` of timings(position).
    void placeAt(FetchPosition* position, const live::SegmentChoice& choice);

    // "video", "audio", ... for the logs.
    static const char* kindName(int32_t kind);

private:
    int32_t mFirstPeriod = 0;
    StreamIdentity mIdentity;
    bool mIdentityKnown = false;
    int32_t mMediaPeriod = -1;
};

}  // namespace android
