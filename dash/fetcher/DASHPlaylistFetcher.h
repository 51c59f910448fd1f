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
// The position (period, representation, next segment) lives in
// vecPeriodMeta and survives stops; so do the demuxer and the MPD list. A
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
// Its parts, each a class of its own: FetcherHost (all it asks of its
// owner), the session's Downloader (its blocking downloads, and the
// transfer engine that SegmentTransfer runs the segments on), StreamOutput (the
// demuxer and the packet sources it fills), MpdList (the MPDs and the one in
// use), RepresentationIndexes (what it keeps per single-file
// representation), SeekIndex and AdaptationChoice (where a seek lands,
// which set of a period plays its stream).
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
#include "dash/fetcher/LivePlacement.h"
#include "dash/fetcher/MpdList.h"
#include "dash/fetcher/RepresentationIndexes.h"
#include "dash/fetcher/SegmentTransfer.h"
#include "dash/fetcher/StreamOutput.h"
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

class DASHPlaylistFetcher : public AHandler {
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
    int getMpdMeta(const sp<MpdParser>& parser);
    // Looper thread, live presentations. The session's clock: the seconds
    // since the availability start of the MPD in use now (negative before
    // it). The next step places the fetcher at the live edge.
    void updateMpd(double utcDiffSeconds);

    // Looper thread. When the fetcher polls because its queues were full,
    // looks again at once (a dequeue has made room).
    void wakeIfIdle();

    // ---- Seeking (DASHPlaylistFetcherSeek.cpp) ----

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

    // ---- Periods (DASHPlaylistFetcherPeriods.cpp) ----

    // Looper thread, before the first updateMPDlist: the adaptation set
    // index given at construction is one of period `periodIndex`, the
    // first period that has the stream (0 unless said).
    void setFirstPeriod(int32_t periodIndex);

    // ---- Track choice (DASHPlaylistFetcherSwitch.cpp) ----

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

    // The position one download step works on, stored when it finishes.
    struct DownloadStep {
        size_t repIdx = 0;                 // index into the set's repParams
        const RepParams* rep = nullptr;    // the chosen representation
        int32_t currentRepIndex = -1;      // the set's position, updated as it goes
        int32_t currentSegmentIndex = 0;
        bool initPending = false;          // an initialization segment is due
    };

    // How one download (initialization or media segment) ended.
    enum class DownloadOutcome {
        kComplete,     // every byte reached the demuxer
        kNoSegment,    // the MPD gives no URL for it
        kStopped,      // quit or a failure that was reported: the loop stops
        kSkipped,      // a live segment that never came: the loop goes on
        kPartial,      // a piece of a file read in pieces: its segment goes on
        kPending,      // a transfer is in flight: its completion goes on
    };

    // ---- Lifecycle and control (DASHPlaylistFetcher.cpp) ----
    status_t onStart(const sp<AMessage>& msg, bool seek);
    void onPause();
    void onResume();
    void onStop(const sp<AMessage>& msg);
    void cancelMonitorQueue();
    // Keeps the session's count of fetchers that wait for room right.
    void setWaitingForRoom(bool waiting);
    void postMonitorQueue(int64_t delayUs);
    void onMonitorQueue();
    void notify(int32_t what);
    void notifyError(status_t err);

    // ---- The download loop (DASHPlaylistFetcherDownload.cpp) ----
    void onDownloadNext();
    bool periodInRange() const;
    void chooseRepresentation(DownloadStep* step);
    bool segmentRemains(const DownloadStep& step) const;
    // Downloads the initialization segment when due, then the next media
    // segment; advances step's segment index.
    DownloadOutcome downloadSegments(DownloadStep* step);
    DownloadOutcome downloadResource(const DownloadStep& step, int32_t segmentIndex);
    // Takes one non-empty chunk of a download: OK, or the failure that ends
    // it (the sink logs why; fetchChunks reports it).
    using ChunkSink = std::function<status_t(const sp<ABuffer>& chunk)>;
    // One resource through the downloader, with what a failure means here.
    DownloadOutcome fetchChunks(const AString& url, const AString& range, const ChunkSink& sink);
    // Sets the chunk's metadata and hands it to the demuxer.
    status_t feedChunk(const sp<ABuffer>& chunk, ChunkInfo* info);
    // What the demuxer needs to know of the chunks of one resource.
    ChunkInfo chunkInfoFor(const DownloadStep& step, const AString& range) const;
    void storePosition(const DownloadStep& step);
    void finishPeriod();
    void endOfPresentation();
    // Everything the demuxer holds, parsed and moved to the packet sources.
    status_t handOverHeldUnits();
    double segmentStartSecs(const RepParams& rep, int32_t segmentIndex) const;
    AdaptationMeta& storedAdaptation();

    // ---- Single-file representations (DASHPlaylistFetcherIndex.cpp) ----
    // A representation that is one file described by a SegmentBase gets its
    // segments from the file's segment index: loaded when the
    // representation is first chosen (the first one before the fetcher
    // reports prepared), kept for the fetcher's life and written into the
    // representation's parameters, so that the download loop walks it like
    // any segment table. False when the step must stop: a failure was
    // reported, or the session wants the looper back (the load goes on at
    // the next step from the byte it reached).
    bool prepareSegmentIndex(DownloadStep* step);
    bool loadFirstSegmentIndex();
    // The table of the step's representation; null for one the MPD lists.
    const SegmentIndexTable* segmentIndexOf(const DownloadStep& step) const;
    // Where segment `segmentIndex` of the step's representation is (as
    // makeURL, whose -1 is the initialization); false when nothing is
    // described.
    bool segmentAddress(const DownloadStep& step, int32_t segmentIndex, AString* url, AString* range) const;
    // The initialization bytes kept with the table, to the demuxer.
    DownloadOutcome feedKeptInit(const DownloadStep& step, const SegmentIndexTable& table);
    // The next piece of a file without an index (DASHPlaylistFetcherPieces.cpp):
    // kPartial while more follows, kComplete after the last.
    DownloadOutcome downloadPiece(const DownloadStep& step, const SegmentIndexTable& table);
    // Forgets where the file read in pieces is (a seek, another period).
    void resetPieces();
    // The table of entry `repIdx` of the set's representations, loaded when
    // missing and written into the stored parameters: OK (null for a
    // representation the MPD lists), WOULD_BLOCK when the download stopped
    // (the session quits, or its failure was reported), or the failure.
    status_t ensureSegmentIndex(size_t repIdx, std::shared_ptr<const SegmentIndexTable>* table);
    const SegmentIndexTable* keptIndex(uint32_t repIndex) const;
    // One request of a segment index load: a bounded http(s) range through
    // the transfer engine by the "index" rule (waited for: an index is
    // small), anything else through fetchChunks. False when the load stops
    // (a quit, or a failure that was reported).
    bool fetchIndexBytes(const AString& url, const AString& range, const RepresentationIndexes::ChunkSink& sink);
    // After a switch to or from a single-file representation: the segment
    // of the new one that continues where the old one stopped; without one
    // (a file without an index, past its start) the step stays with the old.
    void placeAfterSwitch(DownloadStep* step);

    // Sends kWhatTextError for a text fault the demuxer noted.
    void reportTextFault(const SegmentExtractor::TextFault& fault);
    // Media was lost and the stream goes on: what the demuxer holds reaches
    // the sources, then a time discontinuity whose extra carries int32
    // `markerKey` 1 ("skipped", "damaged", "reanchor") and int64 "resumeUs"
    // (where the next unit is expected on the presentation timeline, -1
    // when unknown); then kWhatStreamFault with `err` and `message`.
    void reportMediaLoss(const char* markerKey, int64_t resumeUs, status_t err, const std::string& message);
    // kWhatStreamFault with `err` and `message`, alone.
    void postStreamFault(status_t err, const std::string& message);

    // ---- Non-blocking downloads (DASHPlaylistFetcherTransfer.cpp) ----
    // http(s) initialization and media segments go through the session's
    // transfer engine: the step starts the transfer and returns to the
    // looper; the bytes are fed as they arrive and the completion finishes
    // the step. file:// URLs keep the blocking local read.
    struct InFlight {
        DownloadStep step;
        int32_t segmentIndex = 0;  // -1: the initialization segment
        AString url;
        AString range;
        ChunkInfo info;
        int64_t liveElapsedUs = 0;  // the step's, for its media segment
        int64_t liveEarlyUntilUs = 0;  // asked for before its end: 404s retried until then
        // A piece of a single file read in pieces (bytes pieceFirst to
        // pieceLast; lastPiece: the file's media ends with it).
        bool piece = false;
        int64_t pieceFirst = 0;
        int64_t pieceLast = 0;
        bool lastPiece = false;
        // Paused mid-transfer: the rest is fetched by range on resume.
        bool suspended = false;
        int64_t resumeAt = 0;
        bool active = false;
        // Where the step started: a reload of the period metadata meanwhile
        // (a live refresh) may move the set, and replaces the records the
        // step points into.
        int32_t periodIndex = -1;
        int32_t adaptationIndex = -1;
        // The representation its rate counts for (BandwidthEstimates.h).
        std::string bandwidthKey;
        // The MPD in use when it started: its segment numbers.
        sp<MpdParser> mpdParser;
    };
    // Points the in-flight step at the current records again; false when
    // its period or set changed meanwhile (the step is then dropped and
    // the next one starts from the stored position).
    bool reattachInFlightStep();
    // A step whose resource is a URL the engine fetches: starts it. A
    // piece (`piece` set, its fields filled) is fed with `pieceInfo`.
    DownloadOutcome startTransfer(const DownloadStep& step, int32_t segmentIndex, const AString& url,
                                  const AString& range, const InFlight* piece = nullptr,
                                  const ChunkInfo* pieceInfo = nullptr);
    // The end of a piece's transfer (DASHPlaylistFetcherPieces.cpp): true
    // when it finished the step.
    bool onPieceComplete();
    bool onPieceFailed(status_t err, const std::string& message);
    status_t launchTransfer(const AString& range);
    // The engine fetches `url` (http or https, a static presentation;
    // live segments keep the paced blocking download for now).
    bool transferable(const AString& url) const;
    // A transfer cut by a pause goes on from the byte it reached.
    void resumeSuspendedTransfer();
    void onTransferData(const sp<AMessage>& msg);
    // The demuxer finished units between two feeds: they go to the sources.
    void onUnitsReady();
    void onTransferDone(const sp<AMessage>& msg);
    // The completion of a step that ran as a transfer.
    void onTransferComplete();
    void onTransferFailed(status_t err, int32_t failure, const std::string& message);
    // Ends the transfer in flight (a stop, a seek, a disconnect); with
    // `keepForResume` (a pause) the rest of it is fetched on resume.
    void cancelTransfer(bool keepForResume);
    // What the demuxer holds of the resource in flight is dropped (after
    // the units it completed moved on).
    void dropPartialResource();
    // True while a step waits for its transfer.
    bool transferPending() const { return mInFlight.active; }
    // The end of a step: the position stored, the next one scheduled.
    void finishStep(const DownloadStep& step);
    // After the media segment's download: counts, skips, the next index.
    DownloadOutcome afterMediaSegment(DownloadStep* step, DownloadOutcome outcome);
    // A media segment lost for good: marked, reported, the next one follows.
    void skipMediaSegment(status_t err, const std::string& reason);
    // Microseconds on the presentation timeline where segment `index` of the
    // step's representation starts.
    int64_t segmentPresentationUs(const DownloadStep& step, int32_t index) const;

    std::unique_ptr<SegmentTransfer> mTransfer;
    InFlight mInFlight;
    // The next step fetches below this entry of the set's representations
    // (a transfer was abandoned as too slow); -1 for no cap.
    int32_t mRepCap = -1;
    // Entries whose initialization segment failed in period
    // mInitFailedPeriod: the choice passes them over, and the stream ends
    // only when every one of the set failed.
    std::vector<size_t> mInitFailed;
    int32_t mInitFailedPeriod = -1;
    // The entry to fetch instead of `index`, passing over those whose
    // initialization failed.
    int32_t usableRepresentation(int32_t index, size_t count);

    // ---- Inband events (DASHPlaylistFetcherEvents.cpp) ----
    // The events the demuxer found, those the fed representation declares,
    // to the host; before the units that follow them move. Called by the
    // stream output with what the demuxer had.
    void forwardInbandEvents(std::vector<PiffEvent>* events);

    // ---- The MPD list (DASHPlaylistFetcherMpdList.cpp) ----
    const sp<MpdParser>& currentParser() const;
    // Live: a refreshed MPD joins the list.
    void addLiveMPD(const sp<MpdParser>& oldParser, const sp<MpdParser>& newParser);
    // Moves to the next MPD of the list once the position has reached its
    // availability start (at once when it has the same one).
    void selectMPDfromList();
    // Makes `next` the MPD in use and carries the position to it by time;
    // false when its metadata cannot be used.
    bool moveToMPD(MpdList::iterator next);
    // Drops the MPDs that lie before the time-shift window of the list's
    // reference MPD or that a newer MPD of the same timeline supersedes.
    void RemoveOldMPDs();

    // ---- Live edge and pacing (DASHPlaylistFetcherLive.cpp) ----
    // Live time now of `parser`'s timeline: seconds since its availability
    // start on the server's clock.
    double liveSecondsOf(const sp<MpdParser>& parser) const;
    // The server's clock now, UTC seconds.
    double serverUtcNowSecs() const;
    // When a placement is due: places the position at the live edge, or,
    // before the availability start, posts the next monitor and returns
    // false (the step waits).
    bool placeAtLiveEdge();
    void countTimelinesToNow(const sp<MpdParser>& parser);
    // Where the next segment of the stored position starts (seconds from
    // the current MPD's availability start); false before any placement.
    bool nextSegmentStartSecs(double* secs) const;
    // Sets the stored position (period and segment) to the segment that
    // starts nearest to `secs`, seconds from the current MPD's
    // availability start; false when the MPD describes none.
    bool placeAtTime(double secs);
    // Live: false, with the next monitor posted, while the step's segment
    // is not yet available; otherwise notes its end for fetchFile's pacing.
    bool paceLiveSegment(const DownloadStep& step);
    // Live: waits (at most a second) until what was fetched is
    // demultiplexed and moves it to the player, before a wait for the next
    // segment, at the monitor or inside a request.
    void deliverFetched();
    // Live: a segment asked for early (LivePlacement::Pace::early) that the
    // origin refused: true, with the segment to be asked for again at its
    // end; false for any other failure.
    bool earlySegmentRefused(status_t err, const AString& url);
    // Live: a period that may still gain segments (the open live period).
    bool livePeriodOpen() const;
    // Live, at the end of the last period described so far: true, with the
    // next look posted, while a refresh may still add the next period.
    bool waitForNextLivePeriod();
    // Live: a segment the MPD cannot address yet (a list that ends); true,
    // with the next look posted, while a refresh may still add it.
    bool waitForNextLiveSegment();
    // Live: the step's media segment at `url` failed; true when the loop
    // goes on (the segment is skipped: the first of an outage gives a
    // "skipped" marker, one that left the time-shift window re-anchors).
    bool liveSegmentFailed(status_t err, const AString& url);
    // Live, placed: re-anchors at the live edge when the next segment has
    // left the time-shift window or lies further behind than the service's
    // Latency@max.
    void checkLiveLag();
    // The placement just made re-anchored: the player learns it.
    void reportReanchor(const std::string& why);
    // Live: a refreshed MPD `next` starts a timeline on which the position
    // cannot go on (an encoder restart); true when the fetcher re-anchored
    // at its live edge.
    bool reanchorOnNewTimeline(MpdList::iterator next);
    // After a move to another MPD: the period whose media was fed last, by
    // its id `id` and its start `startSecs` (on the new MPD's timeline) in
    // the new period list; kPeriodGone when the list no longer has it.
    void remapMediaPeriod(const std::string& id, double startSecs);
    // The stored position lies in another period than the one fed last:
    // the boundary is crossed as at a period's end (its marker, the new
    // period's initialization), the position kept. False when the step
    // ends there.
    bool crossToStoredPeriod();
    // mMediaPeriod of a period that a refreshed MPD no longer lists: any
    // period entered after it is a boundary.
    static constexpr int32_t kPeriodGone = INT32_MAX;

    // ---- Seeking (DASHPlaylistFetcherSeek.cpp) ----
    // Applies the pending seek at the start of a download step; false when
    // the step ends there (end of stream delivered, or the session quits).
    bool applySeek();
    // Places a step that starts in the seek's period at the segment that
    // contains the target, once its representation is chosen.
    void placeSeekSegment(DownloadStep* step);
    // Seconds: the end of a static presentation (0 when unknown), and the
    // live edge on the first MPD's timeline (negative when unknown).
    double presentationEndSecs() const;
    double liveEdgeSecs() const;

    // ---- Track choice (DASHPlaylistFetcherSwitch.cpp) ----
    // Applies a pending switch at the start of a download step; false when
    // the step ends there (an error reported, or the session quits).
    bool applySwitch();
    // Where the stored position of this period's set stands: the start of
    // its next segment, seconds within the period.
    double nextSegmentInPeriodSecs() const;
    // Places a step that starts after a switch, once its representation
    // (and its segment index) is known.
    void placeSwitchSegment(DownloadStep* step);

    // ---- Periods (DASHPlaylistFetcherPeriods.cpp) ----
    // Moves to period `periodIndex`, or the first after it that has the
    // stream (each period without it is a gap, announced with a marker);
    // at a boundary everything of the period left reaches the sources
    // first, and the next unit comes after a format change marker. The
    // set's position restarts (with its initialization segment). False
    // when the step ends: end of stream delivered, an error reported, or
    // the session quits.
    bool enterPeriod(int32_t periodIndex);
    // After the period metadata was reloaded: this period's set again.
    void chooseAdaptationAgain();
    // The "extra" of a period's markers: int32 "periodIndex", int64
    // "periodStartUs".
    sp<AMessage> periodExtra(int32_t periodIndex) const;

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
    int32_t mPeriodIndex = 0;
    // This fetcher's set in period mPeriodIndex (chosen per period).
    int32_t mAdaptationIndex;
    std::vector<PeriodMeta> vecPeriodMeta;
    bool mIsLive = false;
    uint32_t mPrevHeight = 0;
    uint32_t mPrevWidth = 0;
    // fetchChunks: a range that starts past the end of the resource is its
    // end, not a failure (a file read in pieces whose size was a multiple).
    bool mRangePastEndIsEnd = false;
    // The presentation's MPDs and the one in use.
    MpdList mMPDList;
    bool mPaused = false;
    // The monitor found the queues full and polls once a second.
    bool mWaitingForRoom = false;
    int32_t mMonitorQueueGeneration = 0;
    const AString mMasterURL;

    // The segment indexes of single-file representations, and the read in
    // pieces of a file without one.
    RepresentationIndexes mIndexes;

    // ---- Live presentations ----
    // The clock, the placement at the live edge, the pacing and the run of
    // failed segments (LivePlacement.h).
    LivePlacement mLive;
    // The live presentation time (µs from the first MPD's availability
    // start) at which the media segment being fetched is complete; 0 for
    // anything else. fetchFile paces its requests by it.
    int64_t mLiveElapsedUs = 0;
    // The live segment about to be fetched is asked for early: its 404s are
    // retried until this live time (µs, as mLiveElapsedUs); 0 otherwise.
    int64_t mLiveEarlyUntilUs = 0;

    // ---- Periods ----
    int32_t mFirstPeriod = 0;
    StreamIdentity mIdentity;
    bool mIdentityKnown = false;
    // The period whose media the demuxer was fed last; -1 before the first.
    int32_t mMediaPeriod = -1;


    // ---- Track choice ----
    bool mSwitchPending = false;
    StreamIdentity mSwitchIdentity;
    int32_t mSwitchTrackId = -1;
    // Seconds into the period where the new set goes on, until placed;
    // negative when none. At a seek: the segment that holds it.
    double mSwitchIntoPeriodSecs = -1;
    bool mSwitchAtSeek = false;
    // ---- Inband events ----
    // Where the chunk fed last came from (indices of the MPD in use): the
    // declarations its events are checked against.
    struct EventOrigin {
        int32_t period = -1;
        int32_t set = -1;
        uint32_t rep = 0;
    };
    EventOrigin mFedFrom;

    // ---- Seeking ----
    // The pending target (µs; for a live presentation within the chosen
    // MPD) and whether one is pending.
    int64_t mSeekTimeUs = -1;
    bool mSeeking = false;
    // Seconds into the period of an applied seek, until its segment is
    // placed; negative when none.
    double mSeekIntoPeriodSecs = -1;

    friend class DASHPlaylistFetcherTestPeer;
};

}  // namespace android
