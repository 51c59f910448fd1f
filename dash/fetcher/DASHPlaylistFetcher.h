#pragma once
// DASHPlaylistFetcher: downloads the segments of one adaptation set and
// fills the session's packet sources with their access units. The session
// creates one per stream, registers it on its own looper and drives it with
// the asynchronous control operations below; the fetcher answers through
// notifications built from the session's template (what-code 'notf' with
// the session's "streamtype"), adding int32 "what":
//   0 kWhatStarted ("err" 0), 1 kWhatPaused, 2 kWhatStopped ("seek" when
//   not 0), 3 kWhatError ("err"; int32 "undeliverable" 1 when the segments
//   hold no track of the fetcher's streams that can be delivered),
//   5 kWhatPrepared, 9 kWhatResumed, 11 kWhatTextError ("err", "message").
//
// State table (looper thread):
//
//   state         message                  action                          next
//   ------------  -----------------------  ------------------------------  -------------
//   Created       'strt' (not a seek)      take sources, make demuxer,     Idle
//                                          prepared, started
//   Created/Idle  'strt' (seek)            take sources, monitor at once,  Running
//                                          started
//   Idle          'resu'                   monitor at once, resumed        Running
//   Running       'moni' (this generation) queues short: one segment,      Running
//                                          monitor again at once;
//                                          queues full: prepared, poll     Waiting
//                                          after 1 s
//   Waiting       'moni' / wakeIfIdle()    as Running                      Running/Waiting
//   Running       'moni', last segment     hand every held unit over,      Ended
//                 done                     error -1011 (end of stream)
//   Running       'moni', download or      error with its status           Ended
//                 demuxer failure
//   Running       'moni', session quits    nothing (the session sends the  Running
//                 (WOULD_BLOCK)            next control message)
//   any           'paus'                   cancel the monitor, paused      Paused
//   Paused        'resu'                   as Idle                         Running
//   any           'stop'                   cancel the monitor, drop the    Stopped
//                                          sources, stopped ("seek")
//   any           seek(t) (the session,    cancel the monitor, keep the    (unchanged)
//                 after stopAsyncForSeek)  target for the restart
//   Running       'moni', a seek pending   time marker ("seekTimeUs") on   Running
//                                          every source; the target's
//                                          period and segment; past the
//                                          end: end of stream              Ended
//   Running       'moni', a period's last  its units handed over; the next Running
//                 segment done             period's set, initialization
//                                          segment and format marker; a
//                                          period without the stream: a
//                                          gap marker, on to the next one  Ended when
//                                          that has it                     none has it
//   Running       'moni', transfer in flight nothing (its end goes on)     Running
//   Running       'xdat' (this transfer)   the bytes into the demuxer          Running
//   Running       'xdon' (this transfer)   the step ends: position stored,  Running
//                                          monitor at once; a segment lost
//                                          for good: "skipped" marker,
//                                          stream fault, the next segment
//   any           'paus' mid-transfer      cancelled; the rest by range on  Paused
//                                          resume
//   'moni' of an older generation is dropped in every state, and so are
//   'xdat' and 'xdon' of a cancelled transfer.
//
// The position (period, representation, next segment) lives in a
// FetchPosition and survives stops; so do the demuxer and the MPD list. A
// download step works on a copy of the position and stores it only when it
// finishes normally.
//
// Live presentations (type="dynamic"): the first step places the fetcher
// at the live edge (or waits, re-checking at least once a second, for an
// availability start still to come); each step waits for its segment to
// become available on the server's clock before asking for it. The MPD
// list holds the refreshed MPDs; the position moves to a newer MPD by time
// (the segment that starts where the last one ended), never by index, so
// that nothing is lost or fetched twice as the timeline slides.
//
// Its parts, each a class of its own, members of the fetcher (those that
// act borrow the others and ask the fetcher through FetchLoop):
//   FetcherHost        all it asks of its owner; the session's Downloader
//                      (blocking downloads, and the transfer engine)
//   StreamOutput       the demuxer and the packet sources it fills
//   FetchPosition      the period metadata, the period, the set, the
//                      stored position and the timing derived from them
//   PeriodWalk         the stream's set in every period, boundaries, gaps,
//                      the period fed last (remapped after a refresh)
//   SeekPlacement      a seek's target, its MPD and its segment
//   TrackSwitch        a switch's request and the segment it goes on with
//   LivePlacement,     the live edge, pacing, lag and outages
//     LiveEdge
//   MpdList,           the MPDs and the one in use; the position carried
//     MpdFollower      to a refreshed MPD by time
//   IndexLoads         segment indexes of single-file representations, the
//                      read in pieces of a file without one
//   RepresentationChoice  the cap after a too-slow transfer, the entries
//                      whose initialization failed
//   ResourceFetch      one resource of a step into the demuxer
//   TransferStep       the step in flight on the transfer engine
//   StepCompletion     the end of a step, and what a failure means
// The fetcher itself keeps the control messages, the monitor loop and the
// download step that runs them in order.
//
// Threads: every handler and the operations marked "looper thread" run on
// the session's looper, so the fetcher's state needs no lock. The posting
// operations may be called from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dash/fetcher/AdaptationChoice.h"
#include "dash/fetcher/FetchLoop.h"
#include "dash/fetcher/FetchPosition.h"
#include "dash/fetcher/IndexLoads.h"
#include "dash/fetcher/LiveEdge.h"
#include "dash/fetcher/LivePlacement.h"
#include "dash/fetcher/MpdFollower.h"
#include "dash/fetcher/MpdList.h"
#include "dash/fetcher/PeriodWalk.h"
#include "dash/fetcher/RepresentationChoice.h"
#include "dash/fetcher/RepresentationIndexes.h"
#include "dash/fetcher/ResourceFetch.h"
#include "dash/fetcher/SeekPlacement.h"
#include "dash/fetcher/SegmentTransfer.h"
#include "dash/fetcher/StepCompletion.h"
#include "dash/fetcher/StreamOutput.h"
#include "dash/fetcher/TransferStep.h"
#include "dash/fetcher/TrackSwitch.h"
#include "dash/ondemand/SegmentIndexTable.h"
#include "foundation/ABuffer.h"
#include "foundation/AHandler.h"
#include "foundation/AMessage.h"
#include "foundation/AString.h"
#include "foundation/media/AnotherPacketSource.h"
#include "mpd/MpdParser.h"
#include "mpd/MpdTypes.h"

namespace android {

class Downloader;
class FetcherHost;
class SegmentExtractor;
struct ChunkInfo;

class DASHPlaylistFetcher : public AHandler, private FetchLoop {
public:
    // "what" of the notifications.
    enum {
        kWhatStarted = 0,
        kWhatPaused = 1,
        kWhatStopped = 2,
        kWhatError = 3,
        kWhatPrepared = 5,
        kWhatResumed = 9,
        // A fault of the text stream that costs a cue or a document, not
        // the stream: int32 "err", string "message".
        kWhatTextError = 11,
        // Media of the fetcher's streams was lost but the stream goes on (a
        // segment that failed for good or could not be parsed, a live
        // outage): int32 "err", string "message" naming the URL and the
        // reason. The sources got a marker first (reportMediaLoss).
        kWhatStreamFault = 12,
    };

    // One MPD of the presentation (MpdList.h).
    using MPDInformation = android::MPDInformation;

    // `host`: what the fetcher asks of its owner (FetcherHost.h).
    // `downloader`: the session's downloads. `masterURL`: the MPD's URL
    // after redirects, against which relative segment URLs are resolved.
    // `segmentFormat`: 0 fragmented MP4, 1 MPEG-2 TS, anything else leaves
    // the fetcher without a demuxer.
    DASHPlaylistFetcher(const sp<AMessage>& notify, const sp<FetcherHost>& host,
                        const sp<Downloader>& downloader, int32_t segmentFormat, const char* masterURL,
                        uint32_t adaptationSetIndex);

    // Each may be null. With `seek`, downloading restarts at once; without,
    // the fetcher reports prepared and waits for resumeAsync.
    void startAsync(const sp<AnotherPacketSource>& audioSource,
                    const sp<AnotherPacketSource>& videoSource,
                    const sp<AnotherPacketSource>& subtitleSource, bool seek);
    void pauseAsync();
    void resumeAsync();
    // Stops for good (kWhatStopped without "seek").
    void stopAsync();
    // Stops for a seek (kWhatStopped with "seek" 1); the session restarts it.
    void stopAsyncForSeek();

    // Looper thread. Adds `newParser` to the MPD list (`oldParser` is the one
    // it replaces, null at the connection) and reloads the period metadata
    // from it.
    void updateMPDlist(const sp<MpdParser>& oldParser, const sp<MpdParser>& newParser);
    // Looper thread. Reloads the period metadata and the live flag from
    // `parser`; nonzero on success.
    int getMpdMeta(const sp<MpdParser>& parser) override;
    // Looper thread, live presentations. The session's clock: the seconds
    // since the availability start of the MPD in use now (negative before
    // it). The next step places the fetcher at the live edge.
    void updateMpd(double utcDiffSeconds);

    // Looper thread. When the fetcher polls because its queues were full,
    // looks again at once (a dequeue has made room).
    void wakeIfIdle();

    // ---- Seeking ----

    // Looper thread, right after stopAsyncForSeek. Records the target, µs
    // on the presentation timeline (a negative one counts as 0); a live
    // presentation first places it in an MPD of the list (SeekToMPD). The
    // next download step applies it: a time discontinuity marker with
    // int64 "seekTimeUs" on every source, nothing of before, then the units
    // of the segment that contains the target, from its start; past the end
    // of a static presentation, end of stream.
    void seek(int64_t timeUs);
    // Live: keeps the target (µs on the first MPD's timeline) inside the
    // time-shift window, chooses the newest MPD of the list that starts at
    // or before it and makes the target a time within that MPD.
    void SeekToMPD(int64_t timeUs);

    // ---- Periods ----

    // Looper thread, before the first updateMPDlist: the adaptation set
    // index given at construction is one of period `periodIndex`, the
    // first period that has the stream (0 unless said).
    void setFirstPeriod(int32_t periodIndex);

    // ---- Track choice ----

    // Looper thread. The stream plays set `adaptationIndex` of period
    // `periodIndex` (the player chose its track `trackId`) and, in later
    // periods, the set of the same kind, language and role. Before anything
    // was fetched the set simply replaces the first; afterwards the next
    // download step switches at the segment boundary: what the old set
    // gave reaches the sources first, then a format change marker (extra
    // int32 "trackId", "periodIndex", int64 "periodStartUs") and the new
    // set's units from its initialization segment and its first segment
    // that starts where the old set stopped.
    void selectAdaptation(int32_t periodIndex, int32_t adaptationIndex, int32_t trackId);

protected:
    ~DASHPlaylistFetcher() override;
    // The live tests read the MPD list (on the looper).
    friend class DASHLiveTestPeer;
    void onMessageReceived(const sp<AMessage>& msg) override;

private:
    enum {
        kWhatStart = 'strt',
        kWhatPause = 'paus',
        kWhatResume = 'resu',
        kWhatStop = 'stop',
        kWhatMonitorQueue = 'moni',
        // The transfer in flight (SegmentTransfer.h): body bytes, its end.
        kWhatTransferData = 'xdat',
        kWhatTransferDone = 'xdon',
        kWhatUnitsReady = 'urdy',  // the demuxer has units between feeds
    };


    // ---- Lifecycle and control ----
    status_t onStart(const sp<AMessage>& msg, bool seek);
    void onPause();
    void onResume();
    void onStop(const sp<AMessage>& msg);
    void cancelMonitorQueue();
    // Keeps the session's count of fetchers that wait for room right.
    void setWaitingForRoom(bool waiting);
    void onMonitorQueue();
    void notify(int32_t what);

    // ---- FetchLoop: what the parts ask of the fetcher ----
    void notifyError(status_t err) override;
    // kWhatStreamFault with `err` and `message`, alone.
    void postStreamFault(status_t err, const std::string& message) override;
    // Media was lost and the stream goes on: what the demuxer holds reaches
    // the sources, then a time discontinuity whose extra carries int32
    // `markerKey` 1 ("skipped", "damaged", "reanchor", "abandoned") and
    // int64 "resumeUs" (where the next unit is expected on the presentation
    // timeline, -1 when unknown); then kWhatStreamFault with `err` and
    // `message`.
    void reportMediaLoss(const char* markerKey, int64_t resumeUs, status_t err, const std::string& message) override;
    void postMonitorQueue(int64_t delayUs) override;
    // The stored position lies in another period than the one fed last:
    // the boundary is crossed as at a period's end (its marker, the new
    // period's initialization), the position kept. False when the step
    // ends there.
    bool crossToStoredPeriod() override;

    // ---- The download step ----
    // A pending seek, the first period, a pending switch, the live edge;
    // the representation, its segment index and the placements; then the
    // step's segments (ResourceFetch), ended by StepCompletion.
    void onDownloadNext();
    // The position's period and set exist (logged when not).
    bool periodInRange() const;
    void chooseRepresentation(DownloadStep* step);
    bool segmentRemains(const DownloadStep& step) const;
    // Downloads the initialization segment when due, then the next media
    // segment; advances step's segment index.
    DownloadOutcome downloadSegments(DownloadStep* step);
    // The set's last segment of this period is done: the next period that
    // has the stream follows.
    void finishPeriod();
    // Every unit the demuxer holds reaches the player, then end of stream.
    void endOfPresentation();
    // Everything the demuxer holds, parsed and moved to the packet sources.
    status_t handOverHeldUnits();
    // The demuxer finished units between two feeds: they go to the sources.
    void onUnitsReady();
    // The MPD in use.
    const sp<MpdParser>& currentParser() const;

    // ---- Periods ----
    // Moves to period `periodIndex`, or the first after it that has the
    // stream (PeriodWalk::enter); false when the step ends: end of stream
    // delivered, an error reported, or the session quits.
    bool enterPeriod(int32_t periodIndex);

    // ---- Single-file representations ----
    // The segment index of the step's representation, loaded when it is
    // first chosen (the first one before the fetcher reports prepared).
    // False when the step must stop: a failure was reported, or the
    // session wants the looper back (the load goes on at the next step
    // from the byte it reached).
    bool prepareSegmentIndex(DownloadStep* step);
    bool loadFirstSegmentIndex();
    // Index bytes the transfer engine does not fetch: through fetchChunks.
    RepresentationIndexes::Download indexFallback();

    // ---- Seeking ----
    // Applies the pending seek at the start of a download step; false when
    // the step ends there (end of stream delivered, or the session quits).
    bool applySeek();
    // Places a step that starts in the seek's period at the segment that
    // contains the target, once its representation is chosen.
    void placeSeekSegment(DownloadStep* step);
    // The live edge on the first MPD's timeline, seconds (negative when
    // unknown).
    double liveEdgeSecs() const;

    // ---- Track choice ----
    // Applies a pending switch at the start of a download step; false when
    // the step ends there (an error reported, or the session quits).
    bool applySwitch();
    // Places a step that starts after a switch, once its representation
    // (and its segment index) is known.
    void placeSwitchSegment(DownloadStep* step);

    // ---- Reports ----
    // Sends kWhatTextError for a text fault the demuxer noted.
    void reportTextFault(const SegmentExtractor::TextFault& fault);
    // The events the demuxer found, those the fed representation declares,
    // to the host; before the units that follow them move. Called by the
    // stream output with what the demuxer had.
    void forwardInbandEvents(std::vector<PiffEvent>* events);

    sp<AMessage> mNotify;
    const sp<FetcherHost> mHost;
    const sp<Downloader> mDownloader;
    const int32_t mSegmentFormat;
    // The demuxer and the packet sources this fetcher fills.
    StreamOutput mOutput;
    // The demuxer's thread sets it when it posts kWhatUnitsReady, the
    // looper clears it when it takes the message.
    std::shared_ptr<std::atomic<bool>> mUnitsReadyPending = std::make_shared<std::atomic<bool>>(false);
    bool mUnitsReadyArmed = false;
    bool mPaused = false;
    // The monitor found the queues full and polls once a second.
    bool mWaitingForRoom = false;
    int32_t mMonitorQueueGeneration = 0;
    const AString mMasterURL;
    uint32_t mPrevHeight = 0;
    uint32_t mPrevWidth = 0;

    // ---- The parts (see above) ----
    FetchPosition mPosition;
    PeriodWalk mWalk;
    MpdList mMPDList;
    LivePlacement mLive;
    SeekPlacement mSeek;
    TrackSwitch mSwitch;
    RepresentationChoice mChoice;
    // Declared after the parts they borrow.
    LiveEdge mLiveEdge;
    MpdFollower mMpdFollower;
    TransferStep mTransferStep;
    IndexLoads mIndexLoads;
    ResourceFetch mFetch;
    StepCompletion mCompletion;

    friend class DASHPlaylistFetcherTestPeer;
};

}  // namespace android
