#pragma once
// DASHLiveSession: the object a player holds to play one MPEG-DASH
// presentation. The player registers it on a looper of its own, calls
// connectAsync, waits for the prepared notification, start()s it and pulls
// access units and formats per stream with dequeueAccessUnit and
// getStreamFormat from its own thread; disconnect() ends it.
//
// The session downloads the MPD, creates one DASHPlaylistFetcher per stream
// of the current period (registered on the session's looper) and gives
// each the packet sources it fills. Every download of the system runs on
// the looper thread through the session's Downloader.
//
// Notifications to the owner: duplicates of the notify message with int32
// "what":
//   1 kWhatError              "err": a fetcher failed (a real error; the end
//                             of the presentation is not one: the streams
//                             then end with ERROR_END_OF_STREAM)
//   2 kWhatPrepared           every fetcher is prepared
//   3 kWhatPreparationFailed  "err": ERROR_IO when the MPD could not be
//                             downloaded (or is live without an
//                             availabilityStartTime), ERROR_MALFORMED when
//                             it could not be used (also a static MPD
//                             without a duration, a live one whose
//                             availabilityStartTime is no date),
//                             ERROR_UNSUPPORTED for one without audio or
//                             video
//
// State table (looper thread; "notf" is a fetcher notification):
//
//   state          message                    action                      next
//   -------------  -------------------------  --------------------------  -------------
//   Constructed    'conn'                     onConnect: MPD, fetchers    Preparing, or
//                                                                         Failed (what 3)
//   Preparing      notf prepared (all)        what 2                      Prepared
//   Preparing      notf error (not -1011)     what 3, streams end, what 1 Failed
//   Prepared       'rsmf' / 'pauf' (start,    resume / pause every        Playing / Paused
//                  pause)                     fetcher
//   any            notf error -1011           that fetcher's streams end  (unchanged;
//                                             (what 2 if still preparing) Prepared)
//   Playing        notf error (other)         streams end, what 1         Failed
//   Playing        'wake' (a dequeue left     wake fetchers that wait     Playing
//                  room in a queue)           for room
//   Prepared,      'seek' (seekTo)            stop every fetcher for the  Seeking
//   Playing, Ended                            seek, empty the queues, give
//                                             the target, gate closed,
//                                             reply
//   Seeking        notf stopped, "seek" 1     restart that fetcher at     Playing
//                                             once on its own sources
//   live, any but  'umpd' (this generation)   refresh the MPD; a new one  same
//   Disconnected                              goes to every fetcher; the
//                                             next on the update grid, or
//                                             after a bounded backoff
//                                             when the refresh failed
//   any            'disc'                     stop every fetcher          Disconnecting
//   Disconnecting  notf stopped, "seek" 0     forget it; last: 'fin2'     Disconnecting
//   Disconnecting  'fin2'                     close HTTP, end streams,    Disconnected
//                                             reply to disconnect()
//   'umpd' of an older generation (one posted before 'disc') is dropped.
//
// Threads: the player's thread calls the public operations; the looper
// thread runs the handlers and every fetcher. They meet in the packet
// sources (thread-safe queues), the downloader's quit flag (set by the
// player's thread, read by every download on the looper) and a few atomics
// (each says below who writes it and who reads it).
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "dash/StreamType.h"
#include "dash/session/SessionSettings.h"
#include "foundation/ABuffer.h"
#include "foundation/AHandler.h"
#include "foundation/AMessage.h"
#include "foundation/AString.h"
#include "foundation/datasource/DataSource.h"
#include "foundation/datasource/HTTPDataSource.h"
#include "foundation/datasource/HTTPHeaders.h"
#include "foundation/datasource/IMediaHTTPService.h"
#include "foundation/media/AnotherPacketSource.h"
#include "mpd/MpdParser.h"
#include "mpd/MpdTypes.h"

namespace android {

class DASHPlaylistFetcher;
class Downloader;
class SessionHost;

class DASHLiveSession : public AHandler, public DASHStreamTypes {
public:
    // StreamType (bits of a stream mask) and Representation come from
    // DASHStreamTypes.

    // "what" of the notifications to the owner.
    enum {
        kWhatError = 1,
        kWhatPrepared = 2,
        kWhatPreparationFailed = 3,
    };

    // `notify`: template of every notification (its target is the owner's
    // handler). `httpService` makes the one HTTP connection of the session.
    DASHLiveSession(const sp<AMessage>& notify, const sp<IMediaHTTPService>& httpService,
                    uint32_t flags, bool uidValid, uint32_t uid);

    // Posts the connection; `headers` (may be null) are copied and sent with
    // every request.
    void connectAsync(const char* url, const HTTPHeaders* headers);

    // Blocks until every fetcher has stopped and the streams have ended;
    // a download in progress gives up at once. Returns the status of the
    // wait itself.
    status_t disconnect();

    // Player thread. Moves playback to `timeUs` on the presentation
    // timeline (a negative one counts as 0) and returns once the looper has
    // taken the seek, within milliseconds even while a download stalls or a
    // connection hangs: the status of that wait (OK), not of the seek.
    // Every stream then gives a time discontinuity marker whose "extra"
    // holds int64 "seekTimeUs", then the units of the segment that holds
    // the target, from its start (a random-access point at or before the
    // target); nothing queued before the seek. Past the end of a static
    // presentation the streams end after the marker. Not at the same time
    // as disconnect(). ERROR_UNSUPPORTED, with nothing changed, once a
    // file without a segment index plays (isSeekable() is then false).
    // (DASHLiveSessionSeek.cpp)
    status_t seekTo(int64_t timeUs);

    // Player thread. OK with a unit; INFO_DISCONTINUITY with a marker (its
    // meta holds "discontinuity" and maybe "extra"); WOULD_BLOCK while
    // buffering or when nothing is queued yet; the stream's final result
    // once it has ended; UNKNOWN_ERROR for a stream that is not fetched.
    // Never OK without a unit.
    status_t dequeueAccessUnit(StreamType stream, sp<ABuffer>* accessUnit);
    // WOULD_BLOCK until the stream has a format; UNKNOWN_ERROR for a stream
    // that is not fetched.
    status_t getStreamFormat(StreamType stream, sp<AMessage>* format);

    // Always OK; -1 for a live or unknown duration.
    status_t getDuration(int64_t* durationUs) const;
    bool isSeekable() const;
    bool hasDynamicDuration() const { return false; }
    void getMinimumBufferingTime(int64_t* us) const;
    // The mask of streams that have a fetcher (known once prepared).
    uint32_t getStreamMask() const { return mStreamMask.load(); }

    // What a player may show while it plays; any thread.
    struct Stats {
        int64_t bytesDownloaded = 0;  // manifest and segment bytes
        int64_t downloadTimeUs = 0;   // time spent downloading them
        int32_t bandwidthBps = -1;    // the rate estimate; -1 before one
        // Live presentations: the presentation time being produced now on
        // the server's clock (the live edge, on the units' timeline of the
        // newest MPD), and the MPD refreshes: downloads that succeeded,
        // those that brought a new MPD, and those that failed. -1 and 0
        // for a static presentation.
        int64_t liveEdgeUs = -1;
        int32_t manifestRefreshes = 0;
        int32_t manifestUpdates = 0;
        int32_t manifestRefreshFailures = 0;
        // Per stream (a StreamType bit): every representation fetched, in
        // the order of first use, the current one and the media queued.
        std::map<uint32_t, std::vector<Representation>> representations;
        std::map<uint32_t, Representation> current;
        std::map<uint32_t, int64_t> bufferedUs;
    };
    void getStats(Stats* stats) const;

    // Pass through to every fetcher; return at once.
    void start();
    void resume() { start(); }
    void pause();

    // ---- Called by the fetchers, on the looper thread ----

    // Downloads one manifest whole, or one segment chunk by chunk through
    // the session's Downloader (see Downloader::fetchFile; `streamType` is
    // not used).
    status_t fetchFile(const char* url, sp<ABuffer>* out, const AString& range, bool* inProgress,
                       int64_t* offset, int32_t streamType, int64_t elapsedUs);

    // Downloads and parses the MPD; null when it cannot be downloaded or
    // parsed (*err tells which: the download status or ERROR_MALFORMED).
    // *isNew is false when the bytes equal the last manifest parsed.
    sp<MpdParser> fetchPlaylist(const char* url, bool* isNew, status_t* err = nullptr);

    // Looper thread: a fetcher plays a file without a segment index, in
    // which no position can be found; from now on isSeekable() is false.
    void noteNotSeekable() { mNotSeekable.store(true); }

    // Looper thread: a fetcher starts (true) or stops (false) waiting for
    // room in its queues.
    void noteWaitingForRoom(bool waiting);

    // Looper thread: the fetcher of `streamMask` fetches from `rep`.
    void noteRepresentation(uint32_t streamMask, const Representation& rep);

    // The representation to fetch next: the highest whose bandwidth fits
    // 80 % of the measured rate (capped by "media.httplive.max-bw"); 0
    // before anything was measured; -1 for an empty list.
    int32_t getBandwidthIndex(const AdaptationMeta& adaptation);

    // Fills the presentation facts from `parser`; nonzero on success.
    int getMpdMeta(const sp<MpdParser>& parser);

    // The settings this session was made with.
    const SessionSettings& settings() const { return mSettings; }
    // How much media a fetcher keeps queued ahead of the player: the
    // setting, but never less than what the buffering gate waits for, or
    // the gate would wait for ever.
    int64_t bufferAheadUs() const;

    // Any thread: a seek or a disconnect wants the looper back.
    bool quitRequested() const;

protected:
    ~DASHLiveSession() override;
    void onMessageReceived(const sp<AMessage>& msg) override;

private:
    // The tests set the presentation facts and fill the queues directly.
    friend class DASHLiveSessionTestPeer;
    // The live tests read the fetchers' MPD lists (on the looper).
    friend class DASHLiveTestPeer;

    enum {
        kWhatConnect = 'conn',
        kWhatDisconnect = 'disc',
        kWhatSeek = 'seek',
        kWhatStart = 'star',
        kWhatFinishDisconnect2 = 'fin2',
        kWhatFetcherNotify = 'notf',
        kWhatResumeFetchers = 'rsmf',
        kWhatPauseFetchers = 'pauf',
        kWhatWakeFetchers = 'wake',
        kWhatUpdateMPD = 'umpd',
    };

    struct FetcherInfo {
        sp<DASHPlaylistFetcher> mFetcher;
        bool mIsPrepared = false;
        // The streams it fills (bits of StreamType).
        uint32_t mStreamMask = 0;
        // Seek stops asked of it and not yet reported: what it says until
        // the last one (an end or an error of an old position) no longer
        // holds.
        int32_t mSeekStopsPending = 0;
    };

    // ---- Connection and lifecycle (DASHLiveSession.cpp) ----
    void onConnect(const sp<AMessage>& msg);
    // Ends the connection attempt: `err` OK (prepared) or the failure.
    void postPrepared(status_t err);
    void addFetchers();
    // A fetcher of `streamMask` for adaptation set `adaptationIndex` of
    // period `periodIndex`, the first period that has the stream.
    void addFetcher(const char* key, uint32_t streamMask, size_t periodIndex, size_t adaptationIndex);
    void onFetcherNotify(const sp<AMessage>& msg);
    void onFetcherStopped(const sp<AMessage>& msg);
    void onFetcherError(const sp<AMessage>& msg);
    void onFetcherPrepared(const sp<AMessage>& msg);
    void finishDisconnect(const sp<AMessage>& msg);
    void onFinishDisconnect2();
    void signalEOSOn(uint32_t streamMask, status_t err);
    // ---- Live presentations (DASHLiveSessionLive.cpp) ----
    // The server's clock and the first refresh; OK to go on with the
    // fetchers.
    status_t setUpLive();
    // Gives every fetcher the live clock, once they exist.
    void startLiveFetchers();
    // `updateUs` in: the minimumUpdatePeriod (µs, -1 when absent); out: the
    // delay of the first refresh (-1: none). `diffSeconds`: the seconds
    // since the availability start now, 0 before it. Returns 0.
    int calculateTimeDifference(const sp<MpdParser>& parser, double* updateUs, double* diffSeconds);
    void postUpdateMPD(int64_t delayUs);
    void onUpdateMPD(const sp<AMessage>& msg);
    // Hands a refreshed MPD that differs from the last to every fetcher.
    void applyNewMPD(const sp<MpdParser>& parser);
    // Seconds since `parser`'s availability start now, on the server clock.
    double liveSecondsOf(const sp<MpdParser>& parser) const;
    // Server clock now, Unix µs.
    int64_t serverTimeNowUs() const;
    // The monotonic time at which the live presentation time `elapsedUs`
    // (µs from the connection MPD's availability start) is reached.
    int64_t liveDeadlineUs(int64_t elapsedUs) const;

    // ---- Seeking (DASHLiveSessionSeek.cpp) ----
    // Stops every fetcher for the seek, empties their sources and hands
    // them the target; always OK (the reply's "err").
    status_t onSeek(const sp<AMessage>& msg);

    // ---- Delivery (DASHLiveSessionDelivery.cpp) ----
    bool haveSufficientDataOnAllTracks();
    // What the gate waits for on every stream.
    int64_t gateThresholdUs() const;
    sp<AnotherPacketSource> sourceOf(uint32_t stream) const;
    // After a dequeue: wakes the fetchers when the queue has room.
    void noteDequeued(const sp<AnotherPacketSource>& source);
    void onWakeFetchers();

    const SessionSettings mSettings;
    sp<IMediaHTTPService> mHTTPService;
    const uint32_t mFlags;
    const bool mUIDValid;
    const uint32_t mUID;
    sp<HTTPDataSource> mHTTPDataSource;
    // Every download of the session, and the quit flag.
    const sp<Downloader> mDownloader;
    // What the fetchers ask of the session.
    const sp<SessionHost> mHost;
    int32_t mCurrentPeriodIndex = 0;
    long long mMPDDurationUs = 0;
    int32_t mSegmentFormat = -1;
    // Written on the looper while connecting; read by the buffering gate.
    std::atomic<bool> mIsLive{false};
    // Written on the looper while connecting; read by the player's getters.
    std::atomic<int64_t> mDurationUs{0};
    std::atomic<int64_t> mMinBufferingTimeUs{0};
    // Set on the looper by a fetcher (noteNotSeekable); read by isSeekable.
    std::atomic<bool> mNotSeekable{false};

    // Guards the manifest digest.
    std::mutex mLock;

    // The dequeuing thread reads and writes it, and a seek sets it on the
    // looper; atomic because a player may dequeue its streams from two
    // threads.
    std::atomic<bool> mBuffering{true};
    // Set by a dequeuing thread when it posts 'wake', cleared by the looper
    // when it handles it: at most one wake is in flight.
    std::atomic<bool> mWakePending{false};
    // Fetchers waiting for room, counted on the looper; a dequeue looks at
    // its queue's length only while one waits.
    std::atomic<int32_t> mFetchersWaiting{0};

    std::array<uint8_t, 16> mMPDDigest{};
    bool mHaveDigest = false;
    sp<AMessage> mNotify;
    bool mInPreparationPhase = true;
    HTTPHeaders mExtraHeaders;
    AString mMasterURL;
    // The MPD's URL after redirects: the base of relative segment URLs.
    AString mBaseURL;
    std::vector<PeriodMeta> mPeriodMetas;
    sp<MpdParser> mMPDParser;
    std::map<AString, FetcherInfo> mFetcherInfos;
    // Written on the looper while connecting (release), read by the
    // player's thread (acquire).
    std::atomic<uint32_t> mStreamMask{0};
    // Created at construction and never changed: sources 1, 2 and 4.
    std::map<uint32_t, sp<AnotherPacketSource>> mPacketSources;
    int32_t mContinuationCounter = 0;
    sp<AMessage> mContinuation;
    sp<AReplyToken> mDisconnectReplyID;

    // Written on the looper by the downloads and the fetchers, read by
    // getStats on any thread.
    mutable std::mutex mStatsLock;
    Stats mStats;

    // ---- Live presentations (looper thread unless marked) ----
    // The server's clock, measured once when connecting: at the monotonic
    // time mSyncTimeUs the live presentation time (since the availability
    // start mAvailabilityStartUs of the connection's MPD) was mUTCDiffUs.
    // Written on the looper before the player can start; atomic because
    // getStats reads them on any thread.
    std::atomic<int64_t> mSyncTimeUs{0};
    std::atomic<int64_t> mUTCDiffUs{0};
    std::atomic<int64_t> mAvailabilityStartUs{0};
    // The availability start of the newest MPD (Unix µs): the timeline of
    // Stats::liveEdgeUs. Written on the looper, read by getStats.
    std::atomic<int64_t> mNewestAvailabilityStartUs{0};
    // System time (Unix µs) at which the last manifest download ended: the
    // moment a UTCTiming direct value describes.
    int64_t mManifestArrivalUs = -1;
    // Refreshes of an older generation are dropped (disconnect).
    int32_t mRefreshGeneration = 0;
    // Failed refreshes in a row: the backoff of the next attempt.
    int32_t mRefreshFailures = 0;
};

}  // namespace android
