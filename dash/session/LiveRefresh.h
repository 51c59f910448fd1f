#pragma once
// LiveRefresh: the live side of a session. It keeps the server's clock
// (LiveClock: measured when connecting, measured again on MPD refreshes at
// most once per "media.dash.live.clock-interval-ms", every correction
// slewed), refreshes the MPD on the update grid, and hands every new MPD to
// the session.
//
// A refresh downloads the MPD without blocking, on the session's transfer
// engine (Downloader::fetchManifestAsync, the "mpd" retry rule): the
// session's looper also runs every fetcher's download steps, and an origin
// that stalls the MPD must not hold them up. The download's end comes back
// as 'umpd' with "fetched" set. A seek or a disconnect (the Downloader's
// quit request) cancels it: it ends as a failed refresh, tried again
// shortly; stop() and refreshNow() cancel it without an answer. A
// manifest whose bytes equal the last one's only re-arms the timer. A new
// one is parsed on a worker looper ("LiveRefreshParse", a serial queue on
// the process's worker pool): a large MPD takes a tenth of a second or more
// to parse. The clock, when due, is measured on another ("LiveRefreshClock",
// a thread of its own), since a time source may take seconds. Each
// worker posts its result back ('mpdp', 'clkm'), and the session's looper
// applies it.
//
// States (session looper):
//
//   state      message                      action                     next
//   ---------  ---------------------------  -------------------------  ---------
//   Idle       setUp (connect)              clock, first 'umpd'        Scheduled
//   Scheduled  'umpd' (this generation)     download started           Fetching
//   Fetching   'umpd' "fetched" (this       same bytes:                Scheduled
//              generation)                  next 'umpd' on the grid
//                                           (clock due: a measurement
//                                           job to the worker too);
//                                           failed: 'umpd' after a
//                                           bounded backoff; new
//                                           bytes: a parse job (and    Parsing
//                                           the measurement, when due)
//   Parsing    'mpdp' (this generation)     a new MPD to the session   Scheduled
//                                           (malformed: a failed
//                                           refresh); next 'umpd'
//   any        'clkm' (this generation)     the clock slews to the     same
//                                           new measurement
//   any        refreshNow                   a new generation (the      Scheduled
//                                           download cancelled),
//                                           'umpd' at once
//   any        stop (disconnect)            a new generation, the      Stopped
//                                           download cancelled: every
//                                           message in flight dropped
//
// Threads: the session's looper calls every member but the clock readers
// (serverTimeNowUs, liveSecondsOf, liveEdgeUs, the counters), which any
// thread may call. The worker touches nothing of this object: it gets a
// job message and answers with a reply message.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "dash/SessionSettings.h"
#include "dash/timing/LiveClock.h"
#include "dash/timing/ServerClock.h"
#include "foundation/AHandler.h"
#include "foundation/ALooper.h"
#include "foundation/AMessage.h"
#include "foundation/datasource/IMediaHTTPService.h"
#include "foundation/datasource/TransferRequest.h"
#include "mpd/MpdParser.h"

namespace android {

class Downloader;

class LiveRefresh {
public:
    // Messages to the session's handler, which forwards them to
    // onMessage().
    enum {
        kWhatUpdateMPD = 'umpd',
        kWhatMpdParsed = 'mpdp',
        kWhatClockMeasured = 'clkm',
    };

    using Digest = std::array<uint8_t, 16>;

    // What the refresh asks of the session (looper thread).
    struct Callbacks {
        // The MPD in use.
        std::function<sp<MpdParser>()> currentMPD;
        // A refreshed MPD whose bytes (`digest`) differ from the last one's.
        std::function<void(const sp<MpdParser>& parser, const Digest& digest)> applyNewMPD;
        // The clock changed (set or slewing toward a new measurement).
        std::function<void()> clockChanged;
    };

    // `target`: the session's handler (not owned; it owns this object).
    LiveRefresh(AHandler* target, const sp<Downloader>& downloader, const sp<IMediaHTTPService>& httpService,
                const SessionSettings& settings, Callbacks callbacks);
    ~LiveRefresh();
    LiveRefresh(const LiveRefresh&) = delete;
    LiveRefresh& operator=(const LiveRefresh&) = delete;

    // Connect: the server's clock from `parser`'s UTCTiming (blocking, each
    // attempt bounded), and the first refresh on the update grid. `url`:
    // the MPD's; `digest`: of its bytes; `arrivalUs`: system time at which
    // it arrived. ERROR_MALFORMED when its availabilityStartTime is no date.
    status_t setUp(const sp<MpdParser>& parser, const std::string& url, const Digest& digest,
                   int64_t arrivalUs);
    // Handles kWhatUpdateMPD, kWhatMpdParsed and kWhatClockMeasured.
    void onMessage(const sp<AMessage>& msg);
    // A refresh now, in place of the one scheduled.
    void refreshNow();
    // The chain ends: the download in progress is cancelled, messages in
    // flight are dropped.
    void stop();
    bool started() const { return mClock.isSet(); }

    // ---- The clock (any thread) ----
    // The server's time now, Unix µs; 0 before setUp.
    int64_t serverTimeNowUs() const;
    // Seconds since `parser`'s availability start now, on the server clock.
    double liveSecondsOf(const sp<MpdParser>& parser) const;
    // The connection MPD's availability start (Unix µs): the timeline the
    // fetchers place on and the units' times count from.
    int64_t availabilityStartUs() const { return mAvailabilityStartUs.load(); }
    // The presentation time produced now on the newest MPD's timeline.
    int64_t liveEdgeUs() const { return serverTimeNowUs() - mNewestAvailabilityStartUs.load(); }
    const LiveClock& clock() const { return mClock; }
    // How far ahead of the server's the clock may be now (µs): the last
    // measurement's uncertainty, plus what the clock is still ahead of that
    // measurement while it slews back; -1 when the measurement gives no
    // bound (the system clock, a direct value).
    int64_t clockUncertaintyUs() const;

    // ---- Counters (any thread) ----
    int32_t refreshes() const { return mRefreshes.load(); }
    int32_t updates() const { return mUpdates.load(); }
    int32_t failures() const { return mFailuresTotal.load(); }

private:
    void postUpdate(int64_t delayUs);
    void onUpdate(const sp<AMessage>& msg);
    // The end of the download that onUpdate started.
    void onFetched(const sp<AMessage>& msg);
    // Cancels the download in progress, if any: no answer comes.
    void cancelTransfer();
    void onParsed(const sp<AMessage>& msg);
    // A refresh that failed: another after a bounded backoff.
    void refreshFailed(status_t err);
    // The next refresh on the grid of the MPD in use; none for an MPD that
    // is no longer live or has no minimumUpdatePeriod.
    void scheduleNext();
    bool clockDue() const;
    // The measurement a worker made: slewed into the clock.
    void takeMeasurement(const sp<AMessage>& msg);
    struct Worker {
        sp<ALooper> looper;
        sp<AHandler> handler;
    };
    // Hands a job to `worker` (started on first use, its thread `name`).
    void postJob(Worker* worker, const char* name, const sp<AMessage>& job);

    AHandler* const mTarget;
    const sp<Downloader> mDownloader;
    const sp<IMediaHTTPService> mHTTPService;
    const SessionSettings mSettings;
    const Callbacks mCallbacks;

    LiveClock mClock;
    std::atomic<int64_t> mAvailabilityStartUs{0};
    std::atomic<int64_t> mNewestAvailabilityStartUs{0};
    // The source of the connect measurement: a later one that falls back
    // to the system clock does not replace a real server's.
    ServerClock::Source mClockSource = ServerClock::SOURCE_SYSTEM;
    // The uncertainty of the measurement in use (ServerClock::Reading).
    std::atomic<int64_t> mClockUncertaintyUs{-1};
    // Monotonic time of the last measurement.
    int64_t mLastMeasureUs = 0;
    std::string mUrl;
    Digest mDigest{};
    // The digest of the bytes a worker is parsing (this generation's job).
    Digest mPendingDigest{};
    // The MPD download in progress (this generation's), or none.
    TransferId mTransferId = kInvalidTransferId;
    // Refreshes of an older generation are dropped.
    int32_t mGeneration = 0;
    // Failed refreshes in a row: the backoff of the next attempt.
    int32_t mFailures = 0;

    std::atomic<int32_t> mRefreshes{0};
    std::atomic<int32_t> mUpdates{0};
    std::atomic<int32_t> mFailuresTotal{0};

    // Parses, and clock measurements.
    Worker mParseWorker;
    Worker mClockWorker;
};

}  // namespace android
