#pragma once
// TrackSwitch: the player's choice of another set for the stream, from the
// request to the segment the new set goes on with. A switch waits for the
// segment boundary: the old set's units are all handed over, then the new
// set starts with its initialization segment at its first segment that
// starts where the old set stopped (so nothing is delivered twice and no
// time goes back), after a format change marker; a switch made while a
// seek waits for its segment starts at the seek's segment instead. The
// choice becomes the fetcher's identity, so later periods and refreshed
// MPDs keep it by kind, language and role.
//
// Threads: the fetcher's looper; no locking.
#include <cstdint>

#include "dash/fetcher/AdaptationChoice.h"
#include "foundation/Errors.h"
#include "mpd/MpdTypes.h"

namespace android {

class FetchPosition;
class PeriodWalk;
class SeekPlacement;
class StreamOutput;

class TrackSwitch {
public:
    // The player chose set `adaptationIndex` of period `periodIndex` of
    // `position` (its track `trackId`). Before anything was fetched the set
    // simply replaces the first (the walk's identity, and the position's set
    // in the first period); afterwards a switch is requested. A set that
    // does not exist or has nothing playable is refused (logged).
    void select(FetchPosition* position, PeriodWalk* walk, int32_t periodIndex, int32_t adaptationIndex,
                int32_t trackId);

    // How applying a pending switch at the start of a step ended.
    struct Applied {
        enum Kind {
            kNone,      // nothing to switch here (the same set, or none in this period)
            kSwitched,  // the position is on the new set, its placement due
            kStopped,   // handing over the old set failed (err; WOULD_BLOCK: the
                        // session quits, the switch stays pending)
        };
        Kind kind = kNone;
        status_t err = OK;
    };
    // Takes the pending switch: the walk plays the new identity; in the
    // position's period the old set's units reach the sources of `output`,
    // the position moves to the new set (its initialization first), a
    // format change marker (extra "trackId") follows, and the new set goes
    // on where the old one stopped or at the seek `seek` still places.
    Applied apply(FetchPosition* position, PeriodWalk* walk, StreamOutput* output, SeekPlacement* seek);

    // The stream is to play `identity` (the player's track `trackId`) from
    // the next segment boundary.
    void request(const StreamIdentity& identity, int32_t trackId);
    bool pending() const { return mPending; }
    const StreamIdentity& identity() const { return mIdentity; }
    int32_t trackId() const { return mTrackId; }
    // The step takes the request (or gives it back, for the next step).
    void take() { mPending = false; }
    void putBack() { mPending = true; }

    // The new set is in place: its segment is placed at `atSecs` into the
    // period once its representation is known (`atSeek`: the seek's target,
    // whose segment holds it).
    void placeAt(double atSecs, bool atSeek);
    void clearPlacement() { mIntoPeriodSecs = -1; }
    // The segment of `rep` the due placement lands on, the placement then
    // made; -1 when none is due.
    int32_t takeSegment(const RepParams& rep, bool live);

    // The segment of `rep` to go on with at `atSecs` into its period: with
    // `atSeek` the one that holds it, else the first that starts at it or
    // later (starts within a millisecond count as at it); a static
    // presentation's at most its end.
    static int32_t segmentAt(const RepParams& rep, double atSecs, bool atSeek, bool live);

private:
    bool mPending = false;
    StreamIdentity mIdentity;
    int32_t mTrackId = -1;
    // Seconds into the period where the new set goes on, until placed;
    // negative when none.
    double mIntoPeriodSecs = -1;
    bool mAtSeek = false;
};

}  // namespace android
