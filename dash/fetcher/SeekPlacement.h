#pragma once
// SeekPlacement: a seek from the session's request to the segment it lands
// on. The request records the target; the next download step takes it
// (markers on every source, the target's period entered), and once the
// step's representation is chosen the placement picks the segment that
// contains the target, a random-access point at or before it.
//
// For a live presentation the target is first kept inside the time-shift
// window and placed in an MPD of the list: the newest that starts at or
// before it, the target then counting from that MPD's start.
//
// Threads: the fetcher's looper; no locking.
#include <cstdint>

#include "dash/fetcher/MpdList.h"
#include "mpd/MpdTypes.h"

namespace android {

class StreamOutput;

class SeekPlacement {
public:
    // A seek to `timeUs` (a negative one counts as 0); a placement not yet
    // made is superseded.
    void request(int64_t timeUs);
    bool pending() const { return mPending; }
    // The pending target, µs (for a live presentation within its MPD).
    int64_t targetUs() const { return mTargetUs; }
    void setTargetUs(int64_t us) { mTargetUs = us; }
    // The step takes the pending target: no longer pending.
    int64_t take();
    // As take(), and nothing the demuxer or the sources of `output` hold
    // from before reaches the player: a time discontinuity with int64
    // "seekTimeUs" that discards what they queue.
    int64_t takeAndMark(StreamOutput* output);

    // Live: places the target `timeUs` (µs on the first MPD's timeline,
    // the live edge there `edgeSecs`, negative when unknown) inside the
    // time-shift window of the list's reference MPD (its newest when none)
    // and then in the newest MPD of `list` that starts at or before it,
    // which becomes the one in use: true, and the caller reloads its
    // metadata. False for an empty list (the target is only bounded).
    bool placeLive(MpdList* list, int64_t timeUs, double edgeSecs);

    // The step entered the target's period: its segment is placed at
    // `intoSecs` into the period once the representation is known.
    void placeAt(double intoSecs) { mIntoPeriodSecs = intoSecs; }
    bool placing() const { return mIntoPeriodSecs >= 0; }
    double intoPeriodSecs() const { return mIntoPeriodSecs; }
    void clearPlacement() { mIntoPeriodSecs = -1; }
    // The segment of `rep` the due placement lands on, the placement then
    // made; -1 when none is due.
    int32_t takeSegment(const RepParams& rep, bool live);

    // Live: `targetSecs` kept inside the time-shift window [edge - depth,
    // edge] (`depthSecs` when `hasDepth`, else the whole presentation); an
    // edge that is not known (negative) bounds nothing.
    static double intoWindow(double targetSecs, double edgeSecs, bool hasDepth, int depthSecs);
    // Live: the MPD of `list` that plays `targetSecs` (on the first MPD's
    // timeline): the newest that starts at or before it, the oldest for a
    // target before them all; *withinSecs the target counted from its
    // start. The list must not be empty.
    static MpdList::iterator mpdFor(MpdList* list, double targetSecs, double* withinSecs);

private:
    int64_t mTargetUs = -1;
    bool mPending = false;
    // Seconds into the period of an applied seek, until its segment is
    // placed; negative when none.
    double mIntoPeriodSecs = -1;
};

}  // namespace android
