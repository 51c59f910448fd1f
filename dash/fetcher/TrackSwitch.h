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
#include "mpd/MpdTypes.h"

namespace android {

class TrackSwitch {
public:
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
