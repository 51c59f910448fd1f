#pragma once
// MpdFollower: a fetcher along the list of the presentation's MPDs. A
// static presentation has one, added at the connection; a live one gains an
// entry with every refreshed MPD that differs from the last. The period
// metadata always comes from the MPD in use (the list's current entry);
// a refreshed MPD of the same timeline is taken into use at once, the
// position carried over by time (never by index, so that nothing is lost or
// fetched twice as the timeline slides); one that starts a new timeline is
// taken when the position reaches its availability start, or re-anchors at
// its live edge when the position cannot go on there (an encoder restart).
//
// It borrows the fetcher's parts and its loop; all of them outlive it.
//
// Threads: the fetcher's looper; no locking.
#include "dash/fetcher/FetchPosition.h"
#include "dash/fetcher/LivePlacement.h"
#include "dash/fetcher/MpdList.h"
#include "dash/fetcher/PeriodWalk.h"
#include "mpd/MpdParser.h"

namespace android {

class FetchLoop;
class LiveEdge;
class StreamOutput;

class MpdFollower {
public:
    MpdFollower(FetchPosition& position, PeriodWalk& walk, MpdList& mpds, LivePlacement& live, LiveEdge& liveEdge,
                StreamOutput& output, FetchLoop& loop)
        : mPosition(position), mWalk(walk), mMPDList(mpds), mLive(live), mLiveEdge(liveEdge), mOutput(output),
          mLoop(loop) {}
    MpdFollower(const MpdFollower&) = delete;
    MpdFollower& operator=(const MpdFollower&) = delete;

    // `newParser` joins the list (`oldParser` is the one it replaces, null
    // at the connection, which restarts the list with it).
    void update(const sp<MpdParser>& oldParser, const sp<MpdParser>& newParser);
    // Moves to the next MPD of the list once the position has reached its
    // availability start (at once when it has the same one).
    void selectFromList();
    // Drops the MPDs that lie before the time-shift window of the list's
    // reference MPD or that a newer MPD of the same timeline supersedes.
    void removeOld();

private:
    // Live: a refreshed MPD joins the list.
    void addLive(const sp<MpdParser>& oldParser, const sp<MpdParser>& newParser);
    // Makes `next` the MPD in use and carries the position to it by time;
    // false when its metadata cannot be used.
    bool moveTo(MpdList::iterator next);
    // A refreshed MPD `next` starts a timeline on which the position cannot
    // go on: true when the fetcher re-anchored at its live edge.
    bool reanchorOnNewTimeline(MpdList::iterator next);

    FetchPosition& mPosition;
    PeriodWalk& mWalk;
    MpdList& mMPDList;
    LivePlacement& mLive;
    LiveEdge& mLiveEdge;
    StreamOutput& mOutput;
    FetchLoop& mLoop;
};

}  // namespace android
