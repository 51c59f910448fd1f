#pragma once
// DASHPlaylistFetcher: downloads the segments of one adaptation set and
// fills the session's packet sources with their access units. The session
// creates one per stream, registers it on its own looper and drives it with
// the asynchronous control operations below; the fetcher answers through
// notifications built from the session's template (what-code 'notf' with
// the session's "streamtype"), adding int32 "what":
//   0 kWhatStarted ("err" 0), 1 kWhatPaused, 2 kWhatStopped ("seek" when
//   not 0), 3 kWhatError ("err"), 5 kWhatPrepared, 9 kWhatResumed.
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
//   'moni' of an older generation is dropped in every state.
//   Stopped       seek(t) (session, after     target recorded; the next       Stopped
//                 stopAsyncForSeek)           download step applies it
//   Running       'moni', a seek pending      time marker ("seekTimeUs") on   Running
//                                             every source, period and
//                                             segment of the target; past
//                                             the end: end of stream           Ended
//   Running       'moni', last segment of a   what the period gave reaches    Running
//                 period (more follow)        the sources; the next period's
//                                             set, its initialization
//                                             segment and a format change
//                                             marker; a period without the
//                                             stream: a gap marker, on to
//                                             the next that has it
//
// The position (period, representation, next segment) lives in
// vecPeriodMeta and survives stops; so do the demuxer and the MPD list. A
// download step works on a copy of the position and stores it only when it
// finishes normally.
//
// Threads: every handler and the operations marked "looper thread" run on
// the session's looper, so the fetcher's state needs no lock. The posting
// operations may be called from any thread.
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ABuffer.h"
#include "foundation/AHandler.h"
#include "foundation/AMessage.h"
#include "foundation/AString.h"
#include "foundation/media/AnotherPacketSource.h"
#include "mpd/MpdParser.h"
#include "mpd/MpdTypes.h"

namespace android {

class DASHLiveSession;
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
    };

    // One MPD of the presentation (a static presentation has one).
    struct MPDInformation {
        sp<MpdParser> mpdParser;
        // Availability start of this MPD minus that of the first one.
        int64_t startOffsetSecs = 0;
        // Monotonic time at which it was added.
        int64_t addedTimeUs = 0;
    };

    // `masterURL`: the MPD's URL after redirects, against which relative
    // segment URLs are resolved. `segmentFormat`: 0 fragmented MP4, 1
    // MPEG-2 TS, anything else leaves the fetcher without a demuxer.
    DASHPlaylistFetcher(const sp<AMessage>& notify, const sp<DASHLiveSession>& session,
                        int32_t segmentFormat, const char* masterURL, uint32_t adaptationSetIndex);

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

    // The segment of `rep`'s table within [start, end] that contains
    // `seekSecs` (seconds into its period): the last whose start is at or
    // before it (a target before them all gives `start`). -1 when the
    // window is empty or outside the table.
    static int32_t getIndex(const RepParams& rep, double seekSecs, int32_t start, int32_t end);
    // The segment of `rep` to start from for `seekSecs` into its period:
    // from the table's start times, or index x segment duration without
    // one. Static (`live` false): at most the last segment.
    static int32_t segmentIndexAt(const RepParams& rep, double seekSecs, bool live);
    // The period of `periods` that holds `targetSecs` on the presentation
    // timeline (the last that starts at or before it), with the seconds
    // into it in *intoSecs; -1 when `endSecs` is positive and the target is
    // at or after it.
    static int32_t periodAt(const std::vector<PeriodMeta>& periods, double targetSecs, double endSecs,
                            double* intoSecs);

    // ---- Periods (DASHPlaylistFetcherPeriods.cpp) ----

    // What a fetcher plays, by which it finds its adaptation set in every
    // period: the kind of stream (a MimeClass: MIME classification, else
    // the content type), the language, the role, and its position among the
    // sets of that kind where it was found.
    struct StreamIdentity {
        int32_t kind = MIME_UNKNOWN;
        std::string lang;
        std::string role;
        int32_t ordinal = 0;
    };
    // The kind of stream a set carries, MIME_UNKNOWN for none played.
    static int32_t kindOf(const AdaptationMeta& set);
    static StreamIdentity identityOf(const PeriodMeta& period, int32_t adaptationIndex);
    // The set of `period` that plays `identity`'s stream: same kind (a set
    // of audio and video in one stream serves either when no set of the
    // kind alone exists), then the same language, then the same role, then
    // the same position; -1 when the period has none.
    static int32_t findAdaptation(const PeriodMeta& period, const StreamIdentity& identity);
    // Looper thread, before the first updateMPDlist: the adaptation set
    // index given at construction is one of period `periodIndex`, the
    // first period that has the stream (0 unless said).
    void setFirstPeriod(int32_t periodIndex);

protected:
    ~DASHPlaylistFetcher() override;
    void onMessageReceived(const sp<AMessage>& msg) override;

private:
    enum {
        kWhatStart = 'strt',
        kWhatPause = 'paus',
        kWhatResume = 'resu',
        kWhatStop = 'stop',
        kWhatMonitorQueue = 'moni',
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
    // The smallest queued duration over this fetcher's sources, and the
    // final result of the last one asked.
    int64_t bufferedDurationUs(status_t* finalResult);
    void notify(int32_t what);
    void notifyError(status_t err);
    void createDemuxer();

    // ---- The download loop (DASHPlaylistFetcherDownload.cpp) ----
    void onDownloadNext();
    bool periodInRange() const;
    void chooseRepresentation(DownloadStep* step);
    bool segmentRemains(const DownloadStep& step) const;
    // Downloads the initialization segment when due, then the next media
    // segment; advances step's segment index.
    DownloadOutcome downloadSegments(DownloadStep* step);
    DownloadOutcome downloadResource(const DownloadStep& step, int32_t segmentIndex);
    DownloadOutcome fetchChunks(const AString& url, const AString& range, ChunkInfo* info);
    // What the demuxer needs to know of the chunks of one resource.
    ChunkInfo chunkInfoFor(const DownloadStep& step, const AString& range) const;
    void storePosition(const DownloadStep& step);
    void finishPeriod();
    void endOfPresentation();
    double segmentStartSecs(const RepParams& rep, int32_t segmentIndex) const;
    AdaptationMeta& storedAdaptation();

    // ---- Extraction (DASHPlaylistFetcherExtract.cpp) ----
    status_t extractAndQueueAccessUnits(const sp<ABuffer>& chunk, const ChunkInfo& info);
    // Called once a segment's last chunk was fed.
    status_t segmentComplete();
    // Moves every unit the demuxer has ready into the packet sources.
    status_t transferAccessUnits();

    // ---- The MPD list (DASHPlaylistFetcherMpdList.cpp) ----
    const sp<MpdParser>& currentParser() const;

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
    // Queues a marker on every source this fetcher fills.
    void queueDiscontinuity(int32_t type, const sp<AMessage>& extra, bool discard);

    sp<AMessage> mNotify;
    sp<DASHLiveSession> mSession;
    uint32_t mStreamTypeMask = 0;
    const int32_t mSegmentFormat;
    std::unique_ptr<SegmentExtractor> mExtractor;
    int32_t mPeriodIndex = 0;
    // This fetcher's set in period mPeriodIndex (chosen per period).
    int32_t mAdaptationIndex;
    std::vector<PeriodMeta> vecPeriodMeta;
    bool mIsLive = false;
    uint32_t mPrevHeight = 0;
    uint32_t mPrevWidth = 0;
    // fetchFile's in/out state of the download open on the session.
    bool mInProgress = false;
    int64_t mReadOffset = 0;
    std::list<MPDInformation> mMPDList;
    std::list<MPDInformation>::iterator mCurrentMPD;
    std::map<uint32_t, sp<AnotherPacketSource>> mPacketSources;
    bool mPaused = false;
    // The monitor found the queues full and polls once a second.
    bool mWaitingForRoom = false;
    int32_t mMonitorQueueGeneration = 0;
    const AString mMasterURL;

    // ---- Periods ----
    int32_t mFirstPeriod = 0;
    StreamIdentity mIdentity;
    bool mIdentityKnown = false;
    // The period whose media the demuxer was fed last; -1 before the first.
    int32_t mMediaPeriod = -1;

    // ---- Seeking ----
    // The pending target (µs; for a live presentation within the chosen
    // MPD) and whether one is pending.
    int64_t mSeekTimeUs = -1;
    bool mSeeking = false;
    // Seconds into the period of an applied seek, until its segment is
    // placed; negative when none.
    double mSeekIntoPeriodSecs = -1;
    // The live timeline, which live placement sets: the monotonic time of
    // the first placement (-1 before), the seconds from the availability
    // start to then, the placement still to do, and the MPD whose
    // time-shift buffer depth bounds seeking.
    int64_t mLiveStartUs = -1;
    float mTimeDiffSecs = 0;
    bool mLiveStartPending = false;
    sp<MpdParser> mReferenceMPD;

    friend class DASHPlaylistFetcherTestPeer;
};

}  // namespace android
