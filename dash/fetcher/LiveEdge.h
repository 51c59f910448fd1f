#pragma once
// LiveEdge: a live fetcher's position against the live edge. The clock, the
// choice of the start, the pacing and the lag are LivePlacement's; here
// they are applied to the stored position: the placement moves it, a wait
// schedules the next look, and a re-anchoring or an outage reaches the
// player as a marker and a stream fault.
//
// It borrows the fetcher's parts (the position, the period walk, the MPD
// list, the placement, the stream output, the host) and its loop; all of
// them outlive it (members of the same fetcher).
//
// Threads: the fetcher's looper; no locking.
#include <cstdint>
#include <string>

#include "dash/fetcher/FetchPosition.h"
#include "dash/fetcher/LivePlacement.h"
#include "dash/fetcher/MpdList.h"
#include "dash/fetcher/PeriodWalk.h"
#include "foundation/AString.h"
#include "foundation/Errors.h"
#include "mpd/MpdParser.h"

namespace android {

class FetchLoop;
class FetcherHost;
class StreamOutput;
class EarlyRefusals;

class LiveEdge {
public:
    // `refusals`: what the session learnt of its origins' early requests.
    LiveEdge(FetchPosition& position, PeriodWalk& walk, MpdList& mpds, LivePlacement& live, StreamOutput& output,
             FetcherHost* host, FetchLoop& loop, EarlyRefusals& refusals)
        : mPosition(position), mWalk(walk), mMPDList(mpds), mLive(live), mOutput(output), mHost(host), mLoop(loop),
          mRefusals(refusals) {}
    LiveEdge(const LiveEdge&) = delete;
    LiveEdge& operator=(const LiveEdge&) = delete;

    // The session's clock: the seconds since the availability start of the
    // MPD in use now (negative before it).
    void setClock(double utcDiffSeconds);
    // Live time now of `parser`'s timeline: seconds since its availability
    // start on the server's clock.
    double liveSecondsOf(const sp<MpdParser>& parser) const;
    // The server's clock now, UTC seconds.
    double serverUtcNowSecs() const;

    // When a placement is due: places the position at the live edge, or,
    // before the availability start, schedules the next look and returns
    // false (the step waits).
    bool placeAtLiveEdge();
    // Sets the stored position (period and segment) to the segment that
    // starts nearest to `secs`, seconds from the current MPD's
    // availability start; false when the MPD describes none.
    bool placeAtTime(double secs);
    // Placed: re-anchors at the live edge when the next segment has left
    // the time-shift window or lies further behind than the service's
    // Latency@max.
    void checkLiveLag();

    // False, with the next look scheduled, while the step's segment is not
    // yet available; otherwise *completeUs is the live time (µs from the
    // first MPD's availability start) at which it is complete (0: nothing
    // to pace by) and *earlyUntilUs, for a segment asked for before its
    // end, the live time until which its 404s are retried (else 0). `url`
    // is the segment's: whether its origin serves early requests is shared.
    bool pace(const DownloadStep& step, const AString& url, int64_t* completeUs, int64_t* earlyUntilUs);
    // Waits (at most a second) until what was fetched is demultiplexed and
    // moves it to the player, before a wait for the next segment.
    void deliverFetched();
    // At the end of the last period described so far: true, with the next
    // look scheduled, while a refresh may still add the next period.
    bool waitForNextPeriod();
    // A segment the MPD cannot address yet (a list that ends): true, with
    // the next look scheduled, while a refresh may still add it.
    bool waitForNextSegment();
    // A segment asked for early (`earlyUntilUs` not 0) that the origin
    // refused: true, with the segment to be asked for again at its end;
    // false for any other failure.
    bool earlySegmentRefused(status_t err, const AString& url, int64_t earlyUntilUs);
    // The step's media segment at `url` failed; true when the loop goes on
    // (the segment is skipped: the first of an outage gives a "skipped"
    // marker, one that left the time-shift window re-anchors).
    bool segmentFailed(status_t err, const AString& url);

private:
    void countTimelinesToNow(const sp<MpdParser>& parser);
    // The placement just made re-anchored: the player learns it.
    void reportReanchor(const std::string& why);

    FetchPosition& mPosition;
    PeriodWalk& mWalk;
    MpdList& mMPDList;
    LivePlacement& mLive;
    StreamOutput& mOutput;
    FetcherHost* const mHost;
    FetchLoop& mLoop;
    EarlyRefusals& mRefusals;
};

}  // namespace android
