#pragma once
// Downloader: every download of one session, manifest or segment, over the
// session's one HTTP connection or from a local file. It opens the
// resource (connecting with retries), reads it (a manifest whole, a segment
// one chunk per call), resumes a broken download by range from the first
// byte not received, gives up at once when asked to quit, and counts what
// it downloaded.
//
// Segments over http(s) go through the transfer engine it holds (engine(),
// see dash/fetcher/SegmentTransfer.h; one of the process's shared engines,
// foundation/datasource/TransferEngines.h), and so does a live refresh's
// MPD (fetchManifestAsync); what is left here blocks.
//
// Threads: the blocking downloads run on the session's looper (one at a
// time). The
// quit request comes from the player's thread: requestQuit() sets the flag
// under the lock and interrupts the HTTP source, so that a download that
// sleeps between attempts wakes at once and one that waits on the network
// returns; every attempt and every read checks the flag first. The live
// clock and the headers are set on the looper between downloads; stats()
// and quitRequested() may be called from any thread.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dash/SessionSettings.h"
#include "dash/download/BandwidthEstimates.h"
#include "dash/download/EarlyRefusals.h"
#include "foundation/ABuffer.h"
#include "foundation/AString.h"
#include "foundation/Errors.h"
#include "foundation/RefBase.h"
#include "foundation/datasource/DataSource.h"
#include "foundation/datasource/HTTPDataSource.h"
#include "foundation/datasource/HTTPHeaders.h"
#include "foundation/datasource/TransferRequest.h"

namespace android {

class AMessage;
class ManifestLoad;
class TransferEngine;

class Downloader : public RefBase {
public:
    // `http`: the session's connection, shared with the bandwidth estimate.
    Downloader(const sp<HTTPDataSource>& http, const SessionSettings& settings);

    // Looper thread, between downloads: the player's request headers, sent
    // with every request.
    void setHeaders(const HTTPHeaders& headers) { mHeaders = headers; }
    const HTTPHeaders& headers() const { return mHeaders; }

    // ---- Non-blocking downloads ----
    // The session's transfer engine, shared by every fetcher: http(s)
    // segments go through it without blocking the looper. Null when it
    // could not be started (the blocking path then serves).
    const std::shared_ptr<TransferEngine>& engine() const { return mEngine; }
    // A transfer of the engine ended: its bytes and time count in the
    // statistics and the bandwidth estimate.
    void noteTransfer(const TransferStats& stats);
    // A transfer was abandoned as too slow: the bandwidth estimate drops to
    // what it measured.
    void noteAbandoned(const TransferStats& stats);
    // The same, counted for the representation `key` as well
    // (BandwidthEstimates::keyOf; "" for none): a media segment.
    void noteTransfer(const TransferStats& stats, const std::string& key);
    void noteAbandoned(const TransferStats& stats, const std::string& key);
    // The estimate of each representation fetched.
    const BandwidthEstimates& estimates() const { return mEstimates; }
    // Live media segment whose presentation time is `elapsedUs` (as for
    // fetchFile): the monotonic time until which it is worth waiting for
    // (a 404 before then means "not yet"); 0 for a static presentation.
    // `retryUntilUs` (live time, as elapsedUs), when set, ends the window
    // instead: a segment asked for before its end.
    int64_t liveWindowEndUs(int64_t elapsedUs, int64_t retryUntilUs = 0) const;
    // What the session's streams learnt of each origin's early requests
    // (EarlyRefusals.h), shared so that one stream's lesson serves all.
    EarlyRefusals& earlyRefusals() { return mEarlyRefusals; }
    // Looper thread, between downloads: whether the presentation is live,
    // and its clock: at the monotonic time `syncTimeUs` the live
    // presentation time (µs from the connection MPD's availability start)
    // was `utcDiffUs`. It decides how long a live segment is waited for.
    void setLive(bool live) { mIsLive.store(live); }
    void setLiveClock(int64_t syncTimeUs, int64_t utcDiffUs);

    // Downloads one manifest whole, or one segment chunk by chunk: a call
    // with *inProgress false opens the resource, each call with it true
    // reads the next chunk of the download left open. `range` is
    // "first-last" or "first-" or empty for the whole resource; *offset is
    // the read position, reset to 0 at the end. `elapsedUs`, a live media
    // segment's presentation time (µs, below 1 for anything else), picks
    // the retries. Results: OK with *out set (an empty buffer, or the last
    // bytes, with *inProgress false at the end); WOULD_BLOCK when asked to
    // quit; 404; ERROR_OUT_OF_RANGE; the error of the last connection
    // attempt; a read error; ERROR_MALFORMED for a manifest over the size
    // limit or a bad range; ERROR_UNSUPPORTED for another scheme.
    status_t fetchFile(const char* url, sp<ABuffer>* out, const AString& range, bool* inProgress,
                       int64_t* offset, int64_t elapsedUs, int64_t retryUntilUs = 0);

    // A manifest, whole: its bytes in *out, and the URL it came from after
    // redirects in *documentUrl. The statuses of fetchFile.
    status_t fetchWhole(const char* url, sp<ABuffer>* out, std::string* documentUrl);

    // A manifest (the MPD), whole, over the transfer engine with the "mpd"
    // rule: a request that stalls is tried again, 401, 403, 410 and
    // redirect loops fail at once, and the whole load gives up by the
    // rule's deadline (60 s by default). The player's connection settings
    // (media.dash.connect-attempts, media.dash.connect-retry-ms), where
    // set, give the attempts and the pause. Blocks the calling (looper)
    // thread; a quit request ends it at once (WOULD_BLOCK). On failure
    // *message names the URL and the status ("MPD .../manifest.mpd: HTTP
    // 403"). file:// URLs and an engine that did not start go through
    // fetchWhole.
    status_t fetchManifest(const char* url, sp<ABuffer>* out, std::string* documentUrl, std::string* message);
    // One small resource (an MPD, a segment index) whole over the transfer
    // engine, by the rule of request.kind, waited for as fetchManifest is:
    // OK with the body (at most `maxBytes`, else ERROR_MALFORMED) and the URL
    // after redirects; WOULD_BLOCK on a quit request (with the bytes that
    // had come in *body, for a load that goes on later); NO_INIT without an
    // engine; else the failure, with *message naming the URL and the status.
    status_t fetchBlocking(TransferRequest request, int64_t maxBytes, std::vector<uint8_t>* body,
                           std::string* effectiveURL, std::string* message);

    // An MPD, whole, over the transfer engine with the "mpd" rule
    // (media.http.retry.mpd.*), without blocking: a live refresh, which
    // must not hold up the looper that every fetcher's download steps run
    // on. `reply` is posted once with the end ("err"; take it with
    // takeManifest) unless the call fails or the load is cancelled with
    // cancelManifest. A quit request (a seek, a disconnect) cancels every
    // load in progress, each answered with WOULD_BLOCK; a call while a quit
    // request is pending fails at once with WOULD_BLOCK (and no reply). file:// URLs and an
    // engine that did not start are read with fetchWhole, at once, the
    // reply posted likewise. `*id`: the load, kInvalidTransferId for one
    // that already ended.
    status_t fetchManifestAsync(const char* url, const sp<AMessage>& reply, TransferId* id);
    // Looper thread: ends the load without a reply (none is posted once
    // this returns). An unknown or ended load is ignored.
    void cancelManifest(TransferId id);
    // Looper thread: the end that fetchManifestAsync's reply carries: its
    // status, and on OK the bytes and the URL after redirects (what
    // relative URLs in the MPD resolve against); *message names the URL
    // and the failure. The transfer counts in the statistics here.
    status_t takeManifest(const sp<AMessage>& reply, sp<ABuffer>* out, std::string* documentUrl,
                          std::string* message);

    // How a transfer of one resource ended (see transfer()).
    struct Transfer {
        enum End {
            kComplete,    // every byte reached the sink
            kQuit,        // asked to quit: nothing more is read
            kSinkFailed,  // the sink refused a chunk (err is its status)
            kFailed,      // the download failed, also after its one resumption
        };
        End end = kComplete;
        status_t err = OK;
        int64_t received = 0;  // bytes the sink took
    };
    // Takes one non-empty chunk; OK, or the failure that ends the transfer.
    using ChunkSink = std::function<status_t(const sp<ABuffer>& chunk)>;
    // Hands every chunk of one resource to `sink` as it arrives. A download
    // that breaks is resumed once, from the first byte not yet received:
    // the bytes already taken are counted, so nothing is lost or taken
    // twice whatever the chunk sizes were. The retry asks for the rest as a
    // range ("N-" without one); a server that answers it with the whole
    // resource has the received bytes skipped by the HTTP source. With
    // `rangePastEndIsEnd`, a range that starts past the end of the resource
    // is its end, not a failure (a file read in pieces whose size was a
    // multiple of the piece).
    // `retryUntilUs` >= 1 (live time, counted as elapsedUs): a live media
    // segment's 404s are retried only until then, not until
    // kLiveLateGraceUs after elapsedUs: a request made before the
    // segment's end on the strength of an availabilityTimeOffset is not
    // held until the end by an origin that does not keep the offset (the
    // fetchers share one looper).
    Transfer transfer(const char* url, const AString& range, int64_t elapsedUs, const ChunkSink& sink,
                      bool rangePastEndIsEnd = false, int64_t retryUntilUs = 0);

    // Looper thread: forgets the download left open, and closes the
    // connection.
    void disconnect();

    // ---- The quit flag ----
    // Player's thread: the downloads give up (WOULD_BLOCK) until
    // clearQuit(); the HTTP source is interrupted.
    void requestQuit();
    // Player's thread, while a quit request waits for the looper:
    // interrupts the HTTP source again unless the looper has taken the
    // request; false once nothing more is to be done.
    bool nudgeQuit();
    // Looper thread: the request's message has been taken.
    void takeQuit();
    void clearQuit();
    bool quitRequested() const { return mNeedToQuit.load(); }
    // Waits up to `us`, or less when asked to quit.
    void sleepUnlessQuit(int64_t us);

    struct Stats {
        int64_t bytes = 0;   // manifest and segment bytes
        int64_t timeUs = 0;  // time spent downloading them
    };
    Stats stats() const;

protected:
    // Cancels the MPD loads still running: the engine may be shared with
    // other sessions and outlive this one.
    ~Downloader() override;

private:
    struct ConnectRetries {
        int32_t attempts = 1;
        int64_t pauseUs = 0;
        int64_t windowEndUs = 0;  // monotonic; 0 without a window
    };
    ConnectRetries connectRetriesFor(int64_t elapsedUs, int64_t retryUntilUs) const;
    status_t open(const char* url, const AString& range, bool inProgress, int64_t elapsedUs, int64_t retryUntilUs,
                  sp<DataSource>* source);
    status_t connectWithRetries(const std::string& url, const AString& range, int64_t elapsedUs,
                                int64_t retryUntilUs);
    status_t read(const sp<DataSource>& source, bool wholeResource, bool* inProgress, int64_t* offset,
                  sp<ABuffer>* out);
    void noteDownload(size_t bytes, int64_t us);

    const SessionSettings mSettings;
    const sp<HTTPDataSource> mHTTPDataSource;
    std::shared_ptr<TransferEngine> mEngine;
    HTTPHeaders mHeaders;
    // The source of the download left open (the HTTP source, or a file);
    // kept across the calls of one chunked download.
    sp<DataSource> mDownloadSource;
    // A chunked download's in/out state (transfer()).
    bool mInProgress = false;
    int64_t mReadOffset = 0;

    EarlyRefusals mEarlyRefusals;
    BandwidthEstimates mEstimates;
    std::atomic<bool> mIsLive{false};
    std::atomic<int64_t> mSyncTimeUs{0};
    std::atomic<int64_t> mUTCDiffUs{0};

    // Guards mNeedToQuit's changes, so that a sleeping download wakes at once.
    std::mutex mQuitLock;
    std::condition_variable mQuitCondition;
    // Set by the player's thread under mQuitLock, cleared on the looper
    // under it; read by the downloads without the lock.
    std::atomic<bool> mNeedToQuit{false};
    // Set under mQuitLock by requestQuit (false) and by the looper when it
    // takes the quit request's message (true); read by nudgeQuit.
    std::atomic<bool> mQuitTaken{false};

    mutable std::mutex mStatsLock;
    Stats mStats;

    // The player's headers without "Range" (the engine takes a range on
    // its own).
    HTTPHeaders engineHeaders() const;
    // Drops the loads that answered (mLoadsLock held).
    void sweepLoadsLocked();
    // A quit request: every load in progress ends, answered WOULD_BLOCK.
    void cancelManifestsForQuit();
    // fetchManifestAsync's loads in progress, so that a quit request
    // cancels them. Never held while cancelling: a cancel waits for the
    // load's callback in progress.
    std::mutex mLoadsLock;
    std::map<TransferId, std::shared_ptr<ManifestLoad>> mLoads;
};

}  // namespace android
