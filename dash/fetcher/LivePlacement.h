#pragma once
// LivePlacement: where a live fetcher stands against the live edge, apart
// from the fetcher so that it can be checked with MPDs alone. It keeps the
// session's clock (the server's, carried by the monotonic clock), the
// pending placement, the origin of live seek times, the end of the last
// requested segment and the run of failed segments; and it decides, from
// an MPD and the periods as the fetcher sees them:
//   - where playback starts: the segment that holds (live edge - latency
//     target) when a target is known (LatencyTarget.h: the MPD's
//     ServiceDescription, else the session's setting, else a low-latency
//     MPD's default), else the suggested presentation delay or three
//     segments back;
//   - when a segment may be asked for: at its end less the
//     availabilityTimeOffset of its representation (while it still grows
//     when availabilityTimeComplete is false);
//   - when the position must be re-anchored at the live edge: it fell out
//     of the time-shift window, or further behind than the
//     ServiceDescription's Latency@max.
//
// Every time is exact seconds, never whole seconds; "live time" is seconds
// since an MPD's availability start on the server's clock. `nowUs` is the
// monotonic clock (ALooper::GetNowUs), passed in so that a test steps it.
//
// Threads: one at a time (the fetcher's looper); no locking.
#include <cstdint>
#include <string>
#include <vector>

#include "dash/SessionSettings.h"
#include "dash/download/EarlyRefusals.h"
#include "dash/timing/LatencyTarget.h"
#include "dash/timing/LiveTimeline.h"
#include "foundation/RefBase.h"
#include "mpd/MpdParser.h"
#include "mpd/MpdTypes.h"

namespace android {

class LivePlacement {
public:
    // ---- The clock ----

    // The session's clock: `liveSecs` seconds had passed since the
    // availability start of `parser` (the MPD in use) at `nowUs`. A
    // placement at the live edge becomes due.
    void setClock(double liveSecs, const sp<MpdParser>& parser, int64_t nowUs);
    bool hasClock() const { return mHasClock; }
    // How far ahead of the server's the clock may be (µs, as the session
    // measured it; below 0: not known). A segment asked for before its end
    // (an availabilityTimeOffset) is asked for that long after its
    // availability on the clock (bounded: availabilityMarginSecs).
    void setClockUncertaintyUs(int64_t us) { mClockUncertaintyUs = us; }
    // The wait after a segment's availability on the clock before it is
    // asked for: the clock's uncertainty, at least kMinMarginSecs (the
    // looper's timers) and at most kMaxMarginSecs (a 404 then costs no
    // more than the wait: the retry comes that soon); kUnknownMarginSecs
    // when the uncertainty is not known.
    double availabilityMarginSecs() const;
    static constexpr double kMinMarginSecs = 0.002;
    static constexpr double kMaxMarginSecs = 0.2;
    static constexpr double kUnknownMarginSecs = 0.05;
    // The least wait for a segment asked for at its end (no offset, or one
    // the origin refused): see pace().
    static constexpr double kEndMarginSecs = 0.05;
    // The server's clock at `nowUs`, UTC seconds.
    double serverUtcNowSecs(int64_t nowUs) const;
    // Live time of `parser`'s timeline at `nowUs`; 0 without a clock or an
    // availability start.
    double liveSecondsOf(const sp<MpdParser>& parser, int64_t nowUs) const;
    // The availability start the clock was given with (UTC seconds): the
    // download layer counts live times from it.
    double clockAvailabilityUtc() const { return mClockAvailabilityUtc; }

    // ---- State the fetcher keeps here ----

    // A placement at the live edge is due.
    bool startPending() const { return mStartPending; }
    void setStartPending(bool pending) { mStartPending = pending; }
    // The player sought within the time-shift window: the seek replaces a
    // due placement, and Latency@max no longer holds the position (it is
    // where the player asked to be) until the next placement at the edge.
    void seekApplied() {
        mStartPending = false;
        mHoldsMaxLatency = false;
    }
    // The monotonic time of the availability start of the MPD in use, the
    // origin of live seek times (which are thus the units' own times).
    bool startRecorded() const { return mStartRecorded; }
    int64_t startUs() const { return mStartUs; }
    void recordStart(int64_t startUs) {
        mStartRecorded = true;
        mStartUs = startUs;
    }
    // Where the last requested media segment ended (or the placed one
    // starts), seconds from the current MPD's availability start.
    double segmentEndSecs() const { return mSegmentEndSecs; }
    void setSegmentEndSecs(double secs) { mSegmentEndSecs = secs; }

    // ---- The latency the service asks for ----

    // The latency target in seconds: the MPD's ServiceDescription
    // Latency@target, else `settingMs` when above 0; false when neither.
    static bool latencyTargetSecs(const sp<MpdParser>& parser, int64_t settingMs, double* secs);
    // The latency target by every rule (LatencyTarget.h), with the
    // session's settings.
    static LatencyTarget latencyTargetOf(const sp<MpdParser>& parser, const SessionSettings& settings);
    // The ServiceDescription's Latency@max in seconds; false without one.
    static bool latencyMaxSecs(const sp<MpdParser>& parser, double* secs);

    // ---- Placement at the live edge ----

    struct Start {
        enum Kind {
            kWait,   // before the availability start: look again in waitSecs
            kNone,   // no segment of the stream: the stored position is used
            kStay,   // the stored position is at or past the choice
            kPlace,  // move to `choice`
        };
        Kind kind = kNone;
        double waitSecs = 0;
        double liveSecs = 0;
        double behindSecs = 0;  // how far behind the live edge the start is aimed
        bool byTarget = false;  // aimed by a latency target
        LatencyTarget::Source targetSource = LatencyTarget::kNone;
        live::SegmentChoice choice;
    };
    // Where a due placement puts the stream at `nowUs`: `timings` are the
    // periods as the fetcher sees them; `before` the start of the stored
    // position's next segment when `placed`. A placement only moves
    // forward. Records the origin of live seek times on the first one.
    // `targetSettingMs`: media.dash.live.target-latency-ms alone (no
    // low-latency default).
    Start chooseStart(const sp<MpdParser>& parser, const std::vector<live::PeriodTiming>& timings, bool placed,
                      double before, int64_t targetSettingMs, int64_t nowUs);
    // The same with every rule of the session's settings.
    Start chooseStart(const sp<MpdParser>& parser, const std::vector<live::PeriodTiming>& timings, bool placed,
                      double before, const SessionSettings& settings, int64_t nowUs);

    // ---- Pacing ----

    struct Pace {
        bool due = true;       // the segment may be asked for now
        double waitSecs = 0;   // else: how long until it may
        double endSecs = 0;    // its end, from the availability start
        // The live time (µs from the clock's availability start) at which
        // the segment is complete: what the download layer paces by.
        int64_t completeUs = 0;
        bool growing = false;  // it is asked for before it is complete
        // It is asked for before its end on the clock (by the offset): the
        // origin may not keep its offset (a muxer that announces one but
        // writes each segment whole), so a 404 is retried only until
        // earlyUntilUs (live time like completeUs, a moment after the
        // announced availability), and a refusal means offsetRefused.
        bool early = false;
        int64_t earlyUntilUs = 0;
    };
    // Segment `index` of `rep`, in the period starting `periodStart`.
    Pace pace(const sp<MpdParser>& parser, double periodStart, const RepParams& rep, int64_t index,
              int64_t nowUs) const;

    // The same, with what the session's streams learnt of `url`'s origin
    // (`shared`): an origin known to refuse early requests is paced by
    // segment ends from the start, and while another stream probes it
    // the segment waits (kProbeWaitSecs at a time) instead of being asked
    // for early.
    Pace pace(const sp<MpdParser>& parser, double periodStart, const RepParams& rep, int64_t index, int64_t nowUs,
              EarlyRefusals& shared, const std::string& url);
    static constexpr double kProbeWaitSecs = 0.02;

    // An early request was refused (404 before the segment's end): the
    // origin writes each segment whole and serves it only at its end,
    // whatever offset it announces. From then on segments are paced by
    // their ends.
    void offsetRefused() { mOffsetRefused = true; }
    bool offsetIsRefused() const { return mOffsetRefused; }

    // ---- Falling behind ----

    enum class Lag {
        kInside,       // the position is fine
        kOutOfWindow,  // its segment has left the time-shift window
        kPastMax,      // further behind than Latency@max
    };
    // Where the next segment, starting `nextStartSecs` and lasting
    // `durationSecs`, stands against the live edge of `parser` at `nowUs`;
    // *behindSecs says how far behind it starts. Latency@max counts only
    // while playing from a placement at the edge (not after a seek).
    Lag lagOf(const sp<MpdParser>& parser, double nextStartSecs, double durationSecs, int64_t nowUs,
              double* behindSecs) const;

    // ---- Failed segments ----

    // A segment of the run failed; true for the first of a run (an outage
    // is announced once).
    bool segmentFailed() { return ++mFailures == 1; }
    // A segment arrived: a run of failures, if any, is over.
    void segmentDelivered() { mFailures = 0; }
    int32_t failuresInARow() const { return mFailures; }

    // ---- Re-anchoring ----

    // The position is abandoned for the live edge: a placement becomes due
    // and, once made, the player learns why (takeReanchor).
    void requestReanchor(const std::string& why) {
        mReanchorWhy = why;
        mStartPending = true;
    }
    bool reanchorRequested() const { return !mReanchorWhy.empty(); }
    // Why the placement just made re-anchored; "" when it did not.
    std::string takeReanchor() {
        std::string why;
        why.swap(mReanchorWhy);
        return why;
    }

private:
    Start chooseStartFor(const sp<MpdParser>& parser, const std::vector<live::PeriodTiming>& timings, bool placed,
                         double before, const LatencyTarget& target, int64_t nowUs);

    bool mStartPending = false;
    // mTimeDiffSecs seconds had passed since the availability start
    // mClockAvailabilityUtc (UTC seconds) at the monotonic time
    // mTimeDiffSyncUs.
    bool mHasClock = false;
    double mTimeDiffSecs = 0;
    int64_t mTimeDiffSyncUs = 0;
    double mClockAvailabilityUtc = 0;
    bool mStartRecorded = false;
    int64_t mStartUs = 0;
    double mSegmentEndSecs = 0;
    int32_t mFailures = 0;
    std::string mReanchorWhy;
    bool mHoldsMaxLatency = true;
    bool mOffsetRefused = false;
    int64_t mClockUncertaintyUs = -1;
};

}  // namespace android
