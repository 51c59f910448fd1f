#pragma once
// DASHLiveSession::Impl: everything of the session but its API. The API
// (DASHLiveSession.h) forwards every call here; the session's messages
// come here from DASHLiveSession::onMessageReceived. The player's side of
// the streams is StreamDelivery, every download the Downloader, what the
// fetchers ask of the session SessionHost.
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
//   live       'mpdp', 'clkm' (from the       a parsed MPD to every       same
//              refresh's workers)         fetcher; the clock slewed
//   'umpd', 'mpdp' and 'clkm' of an older generation (posted before 'disc')
//   are dropped. LiveRefresh.h has the refresh's own table.
//
// Threads: the player's threads call the public operations; the looper
// thread runs the handlers and every fetcher. They meet in the packet
// sources (thread-safe queues, StreamDelivery), the downloader's quit flag
// (set by the player's thread, read by every download on the looper) and a
// few atomics (each says below who writes it and who reads it).
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "dash/session/DASHLiveSession.h"
#include "dash/session/LiveLatency.h"
#include "dash/session/LiveRefresh.h"
#include "dash/session/SessionKeys.h"
#include "dash/SessionSettings.h"
#include "dash/session/StreamDelivery.h"
#include "dash/session/TrackSelection.h"
#include "dash/fetcher/AdaptationChoice.h"
#include "dash/session/TimedEventQueue.h"
#include "foundation/AString.h"
#include "foundation/datasource/HTTPDataSource.h"
#include "mpd/MpdParser.h"
#include "mpd/MpdTypes.h"
#include "piffss/PiffEvent.h"

namespace android {

class DASHPlaylistFetcher;
class Downloader;
class SessionHost;
class SideloadedText;

class DASHLiveSession::Impl {
public:
    // `owner`: the session whose messages these are (the target of every
    // message the session posts to itself).
    Impl(DASHLiveSession* owner, const sp<AMessage>& notify, const sp<IMediaHTTPService>& httpService,
         uint32_t flags, bool uidValid, uint32_t uid);
    ~Impl();

    // ---- The API (DASHLiveSession.h says what each does) ----
    void connectAsync(const char* url, const HTTPHeaders* headers);
    status_t disconnect();
    status_t seekTo(int64_t timeUs);
    status_t getDuration(int64_t* durationUs) const;
    bool isSeekable() const;
    void getMinimumBufferingTime(int64_t* us) const;
    void getStats(Stats* stats) const;
    void start();
    void pause();
    status_t getTracks(std::vector<Track>* tracks) const { return mTracks.tracks(tracks); }
    status_t selectTrack(int32_t trackId);
    // See DASHLiveSession::getLiveLatency (SessionLatency.cpp).
    status_t getLiveLatency(LiveLatency* out) const;
    // Encrypted presentations (SessionKeys.h); any thread.
    SessionKeys& keys() { return mKeys; }
    StreamDelivery& delivery() { return mDelivery; }
    const StreamDelivery& delivery() const { return mDelivery; }

    void onMessageReceived(const sp<AMessage>& msg);

    // ---- Called by the fetchers (through SessionHost), on the looper ----

    // Downloads one manifest whole, or one segment chunk by chunk through
    // the session's Downloader (see Downloader::fetchFile; `streamType` is
    // not used).
    status_t fetchFile(const char* url, sp<ABuffer>* out, const AString& range, bool* inProgress,
                       int64_t* offset, int32_t streamType, int64_t elapsedUs);

    // Downloads and parses the MPD; null when it cannot be downloaded or
    // parsed (*err tells which: the download status or ERROR_MALFORMED).
    // *isNew is false when the bytes equal the last manifest parsed.
    // With `message` (the load at the connection): through the transfer
    // engine's MPD rule, a failure's reason, naming the URL and the status,
    // left in *message. Without (a live refresh): quick blocking tries, the
    // refresh chain retrying on its own.
    sp<MpdParser> fetchPlaylist(const char* url, bool* isNew, status_t* err = nullptr,
                                std::string* message = nullptr);

    // A fetcher plays a file without a segment index, in which no position
    // can be found; from now on isSeekable() is false.
    void noteNotSeekable() { mNotSeekable.store(true); }
    // A fetcher starts (true) or stops (false) waiting for room in its
    // queues.
    void noteWaitingForRoom(bool waiting) { mDelivery.noteWaitingForRoom(waiting); }
    // The fetcher of `streamMask` fetches from `rep`.
    void noteRepresentation(uint32_t streamMask, const Representation& rep);

    // The representation to fetch next: the highest whose bandwidth fits
    // 80 % of the measured rate (capped by "media.httplive.max-bw"); 0
    // before anything was measured; -1 for an empty list.
    int32_t getBandwidthIndex(const AdaptationMeta& adaptation);

    // How the demuxer of the fetcher of `streamMask` (set `adaptationIndex`
    // of period `periodIndex`) treats encrypted samples.
    ExtractorDecryption decryptionFor(uint32_t streamMask, int32_t periodIndex, int32_t adaptationIndex);

    // Fills the presentation facts from `parser`; nonzero on success.
    int getMpdMeta(const sp<MpdParser>& parser);

    // The settings this session was made with.
    const SessionSettings& settings() const { return mSettings; }
    // How much media a fetcher keeps queued ahead of the player.
    int64_t bufferAheadUs() const { return mDelivery.bufferAheadUs(); }

    // Any thread: a seek or a disconnect wants the looper back.
    bool quitRequested() const;
    // Live: the server's clock now, Unix µs (0 before a live connection),
    // and whether there is one yet; any thread.
    int64_t serverTimeNowUs() const { return mLive->serverTimeNowUs(); }
    bool hasLiveClock() const { return mDelivery.isLive() && mLive->started(); }
    // See LiveRefresh::clockUncertaintyUs.
    int64_t liveClockUncertaintyUs() const { return mLive->clockUncertaintyUs(); }

    // ---- Timed events (SessionEvents.cpp) ----
    // Player thread: see DASHLiveSession::dequeueEvent.
    status_t dequeueEvent(TimedEvent* event);
    // Looper: inband events a fetcher of `streamMask` found in a
    // representation that declares their scheme, on the presentation
    // timeline.
    void onInbandEvents(uint32_t streamMask, const std::vector<PiffEvent>& events);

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
        kWhatLoadText = 'txtl',
        kWhatSelectTrack = 'strk',
        kWhatLicensesDone = 'lidn',
    };

    struct FetcherInfo {
        sp<DASHPlaylistFetcher> mFetcher;
        bool mIsPrepared = false;
        // The streams it fills (bits of StreamType).
        uint32_t mStreamMask = 0;
        // The set it was given and its period.
        int32_t mPeriodIndex = 0;
        int32_t mAdaptationIndex = 0;
        // Seek stops asked of it and not yet reported: what it says until
        // the last one (an end or an error of an old position) no longer
        // holds.
        int32_t mSeekStopsPending = 0;
    };

    // ---- Connection and lifecycle ----
    void onConnect(const sp<AMessage>& msg);
    // Ends the connection attempt: `err` OK (prepared) or the failure.
    // A failure may carry a string "message" saying why (the MPD's URL and
    // status).
    void postPrepared(status_t err, const std::string& message = std::string());
    // The fetchers of the connection's MPD (`oldParser`: the one before).
    void startFetchers(const sp<MpdParser>& oldParser);
    void onLicensesDone();
    void addFetchers();
    // A fetcher of `streamMask` for adaptation set `adaptationIndex` of
    // period `periodIndex`, the first period that has the stream.
    void addFetcher(const char* key, uint32_t streamMask, size_t periodIndex, size_t adaptationIndex);
    // Tells the owner of a fault that one stream survives or that costs
    // it: "what" kWhatStreamError, logged as a warning too.
    void notifyStreamError(uint32_t streamMask, status_t err, const std::string& message);
    // ---- Tracks (SessionTracks.cpp) ----
    // The current period's tracks from mMPDParser, and the sets the
    // streams play in it.
    void describeTracks();
    // The default set of `stream` in `period` (the preferred language, else
    // Role main, else the first playable); -1 for none.
    int32_t defaultSetOf(uint32_t stream, const PeriodMeta& period) const;
    // Tells the owner of every stream the current period has sets of but
    // none that can be delivered, and logs every set skipped for that.
    void reportUnplayable(const std::vector<std::vector<std::string>>& skipped, uint32_t played);
    void onSelectTrack(const sp<AMessage>& msg);
    // A fetcher whose segments hold no track it can deliver: its streams
    // end with `err` and a stream error, and the others play on. False
    // when no other stream is left (a fatal error then).
    bool endUndeliverable(FetcherInfo& info, status_t err);
    // Whether a stream other than those of fetcher `key` still plays.
    bool othersPlay(const AString& key) const;

    void onFetcherNotify(const sp<AMessage>& msg);
    void onFetcherFault(const sp<AMessage>& msg);
    void onFetcherStopped(const sp<AMessage>& msg);
    void onFetcherError(const sp<AMessage>& msg);
    void onFetcherPrepared(const sp<AMessage>& msg);
    void finishDisconnect(const sp<AMessage>& msg);
    void onFinishDisconnect2();
    void onWakeFetchers();
    sp<AnotherPacketSource> sourceOf(uint32_t stream) const { return mDelivery.sourceOf(stream); }

    // ---- Live presentations (LiveRefresh does the work) ----
    // The server's clock and the first refresh; OK to go on with the
    // fetchers.
    status_t setUpLive();
    // Gives every fetcher the live clock, once they exist.
    void startLiveFetchers();
    // Hands a refreshed MPD that differs from the last to every fetcher.
    void applyNewMPD(const sp<MpdParser>& parser, const LiveRefresh::Digest& digest);
    // Seconds since `parser`'s availability start now, on the server clock.
    double liveSecondsOf(const sp<MpdParser>& parser) const { return mLive->liveSecondsOf(parser); }
    // The latency goal of the MPD in use (SessionLatency.cpp); looper.
    void setLatencyGoal(const LatencyGoal& goal);

    // ---- Timed events (SessionEvents.cpp) ----
    // Every Event of every Period EventStream of `parser`; those known
    // already are not taken again.
    void offerMpdEvents(const sp<MpdParser>& parser);
    // Takes a new event: announced (kWhatEvent), pending for dequeueEvent;
    // the MPD's own scheme, found in a segment (`inband`), also refreshes a
    // live MPD at once.
    void offerEvent(const TimedEvent& event, bool inband);
    // Live: a refresh now, in place of the one scheduled.
    void refreshMpdNow();
    // Whether the unit at `timeUs` waits for an event the player is to
    // take first: one is pending at or before it, and the player has asked
    // for events within the last second (one that stopped asking is not
    // held up).
    bool holdForEvent(int64_t timeUs) const;

    // ---- Seeking ----
    // Stops every fetcher for the seek, empties their sources and hands
    // them the target; always OK (the reply's "err").
    status_t onSeek(const sp<AMessage>& msg);

    // ---- The text stream (SessionText.cpp) ----
    // The text set that plays (TextChoice), when the presentation has one:
    // a fetcher for segmented text, or the sideloaded files. Returns
    // STREAMTYPE_SUBTITLES when text plays, else 0.
    uint32_t addTextStream();
    // Fetches the sideloaded files still to come ('txtl').
    void onLoadText();
    // A refreshed MPD may name other subtitle files.
    void refreshSideloadedText(const sp<MpdParser>& parser);
    // A seek: the sideloaded cues again from the target.
    void seekSideloadedText(int64_t timeUs);
    // A fault of the text fetcher: it costs the text stream only. True when
    // `key` names the text fetcher (the fault is handled).
    bool onTextFetcherError(const AString& key, status_t err);

    DASHLiveSession* const mOwner;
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
    // The packet sources, the buffering gate and the presentation facts
    // the player reads.
    StreamDelivery mDelivery;
    // Keys, decryptors and license requests.
    SessionKeys mKeys;
    // The connection waits for the license requests of the MPD's key IDs
    // before its fetchers start; the MPD in use before it.
    bool mAwaitingLicenses = false;
    sp<MpdParser> mParserBeforeLicenses;
    int32_t mCurrentPeriodIndex = 0;
    long long mMPDDurationUs = 0;
    int32_t mSegmentFormat = -1;
    // Set on the looper by a fetcher (noteNotSeekable); read by isSeekable.
    std::atomic<bool> mNotSeekable{false};

    // Guards the manifest digest.
    std::mutex mLock;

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
    // mPeriodMetas with only what can be delivered (what the fetchers
    // choose from too).
    std::vector<PeriodMeta> mPlayableMetas;
    // The tracks of the current period and the set each stream plays
    // there; what each stream plays, by which a refreshed MPD finds it.
    TrackSelection mTracks;
    std::map<uint32_t, StreamIdentity> mChosen;
    // Streams ended because their segments hold nothing deliverable.
    uint32_t mUndeliverable = 0;
    int32_t mContinuationCounter = 0;
    sp<AMessage> mContinuation;
    sp<AReplyToken> mDisconnectReplyID;

    // The timed events on their way to the player.
    TimedEventQueue mEvents;
    // Monotonic time of the player's last dequeueEvent (player thread
    // writes, the dequeuing threads read): while a player takes events, a
    // unit waits for the events due before it.
    std::atomic<int64_t> mLastEventAskUs{INT64_MIN};

    // Written on the looper by the fetchers, read by getStats on any
    // thread.
    mutable std::mutex mStatsLock;
    Stats mStats;

    // ---- Live presentations ----
    // System time (Unix µs) at which the last manifest download ended: the
    // moment a UTCTiming direct value describes (looper).
    int64_t mManifestArrivalUs = -1;
    // The refresh chain and the server's clock.
    std::unique_ptr<LiveRefresh> mLive;
    // The latency goal of the MPD in use: written on the looper (connect,
    // refresh), read by getLiveLatency on any thread.
    mutable std::mutex mLatencyLock;
    LatencyGoal mLatencyGoal;

    // ---- The text stream (looper thread) ----
    // The sideloaded subtitle files; null when the text set plays through a
    // fetcher, or there is none.
    std::unique_ptr<SideloadedText> mSideloadedText;
};

// The way the library's own code (the tests, the tools) reaches a session's
// implementation. Not for players.
class SessionInternals {
public:
    static DASHLiveSession::Impl& of(DASHLiveSession& session) { return *session.mImpl; }
};

}  // namespace android
