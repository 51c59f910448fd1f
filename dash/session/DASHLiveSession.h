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
//   4 kWhatStreamError        a fault one stream survives (see below)
//   5 kWhatEvent              a timed event was found (see below)
//
// Threads: the player's threads call the public operations; the session's
// looper runs its messages and every fetcher. Each operation below says
// which thread may call it.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dash/StreamType.h"
#include "foundation/ABuffer.h"
#include "foundation/AHandler.h"
#include "foundation/AMessage.h"
#include "foundation/datasource/HTTPHeaders.h"
#include "foundation/datasource/IMediaHTTPService.h"
#include "piffss/SampleDecryptor.h"

namespace android {

class DASHLiveSession : public AHandler, public DASHStreamTypes {
public:
    // StreamType (bits of a stream mask) and Representation come from
    // DASHStreamTypes.

    // "what" of the notifications to the owner.
    enum {
        kWhatError = 1,
        kWhatPrepared = 2,
        kWhatPreparationFailed = 3,
        // A fault that costs one stream or one piece of it while the others
        // play on (a set no codec of which can be delivered, a key that is
        // missing, a broken subtitle file): int32 "err", int32 "stream" (the
        // StreamType bit it concerns, 0 for the presentation as a whole)
        // and string "message", which names what failed and why. Not an
        // end of playback: "what" 1 is still the only fatal error.
        kWhatStreamError = 4,
        // A timed event was found (in the MPD or in a segment), long before
        // playback reaches it, so that the player can prepare (an ad
        // decision, say): string "scheme", string "value", int32 "id",
        // int64 "timeUs", int64 "durationUs" (-1 unknown) and the payload
        // as an ABuffer object "data". Each event is announced once; the
        // same event is handed out by dequeueEvent when it is due.
        kWhatEvent = 5,
    };

    // A timed event: an Event of an MPD EventStream or an inband 'emsg' of
    // a scheme the MPD declares (InbandEventStream) for the representation
    // that carries it. Times are µs on the presentation timeline, the
    // timeline of the units' "timeUs". Events with the same schemeIdUri,
    // value and id are one event, however often they are carried.
    struct TimedEvent {
        std::string schemeIdUri;
        std::string value;
        uint32_t id = 0;
        int64_t timeUs = 0;
        int64_t durationUs = -1;  // -1: unknown
        std::vector<uint8_t> data;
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
    status_t seekTo(int64_t timeUs);

    // Player thread. OK with a unit; INFO_DISCONTINUITY with a marker (its
    // meta holds "discontinuity" and maybe "extra"); WOULD_BLOCK while
    // buffering, when nothing is queued yet, or when a timed event is due
    // before the unit (see dequeueEvent); the stream's final result
    // once it has ended; UNKNOWN_ERROR for a stream that is not fetched.
    // Never OK without a unit. STREAMTYPE_SUBTITLES is the text stream
    // (the text set of the setting "media.dash.text-lang", else the first):
    // cues and TTML documents with "timeUs", "durationUs" and, on cues,
    // "text" (without markup), "cueId", "cueSettings"; it never holds the
    // buffering gate, and its faults cost only itself.
    status_t dequeueAccessUnit(StreamType stream, sp<ABuffer>* accessUnit);
    // WOULD_BLOCK until the stream has a format; UNKNOWN_ERROR for a stream
    // that is not fetched.
    status_t getStreamFormat(StreamType stream, sp<AMessage>* format);
    // Player thread. OK with the next timed event that playback has
    // reached: one whose time the next unit of some stream has reached, so
    // a player that asks before every dequeueAccessUnit gets each event
    // before the first unit at or after its time (once every stream has
    // ended: every event left). WOULD_BLOCK when none is due. Events come
    // in time order, each once; after a seek, those from the target on
    // (not yet handed out) come, those before it do not. While the player
    // asks for events (it did within the last second), dequeueAccessUnit
    // gives WOULD_BLOCK for a unit that an untaken event is due before, so
    // the order holds even when the unit arrives between the two calls.
    status_t dequeueEvent(TimedEvent* event);

    // Always OK; -1 for a live or unknown duration.
    status_t getDuration(int64_t* durationUs) const;
    bool isSeekable() const;
    bool hasDynamicDuration() const { return false; }
    void getMinimumBufferingTime(int64_t* us) const;
    // The mask of streams that have a fetcher (known once prepared).
    uint32_t getStreamMask() const;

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
        // Timed events announced (kWhatEvent) and handed out by
        // dequeueEvent.
        int32_t eventsAnnounced = 0;
        int32_t eventsDelivered = 0;
    };
    void getStats(Stats* stats) const;

    // ---- Tracks ----
    // One adaptation set of the current period (the one playback started
    // in) that a player can choose: audio, video or text. Plain values.
    struct Track {
        // The set's position in its period: what selectTrack takes. Stable
        // across MPD refreshes that keep the period's sets in their order.
        int32_t id = -1;
        // STREAMTYPE_AUDIO, _VIDEO or _SUBTITLES; a set of audio and video
        // in one stream is listed as video.
        StreamType type = STREAMTYPE_VIDEO;
        std::string language;  // AdaptationSet@lang as written; "" when absent
        std::string label;     // its first Label; "" when none
        std::string codecs;    // the set's, else its first representation's
        // The values of its Role and Accessibility descriptors ("main",
        // "dub", "description", ...), in document order.
        std::vector<std::string> roles;
        std::vector<std::string> accessibility;
        int32_t channels = 0;    // 0 when the MPD does not say
        int32_t sampleRate = 0;  // Hz; 0 when the MPD does not say
        double frameRate = 0;    // frames per second; 0 when the MPD does not say
        // Bits per second of its representations, ascending: those that can
        // be delivered (all of them when none can).
        std::vector<uint32_t> bandwidths;
        // Whether the library can deliver it (codecs and container); an
        // unplayable set is never chosen.
        bool playable = false;
        // It is the one its stream plays (or, before start, will play).
        bool selected = false;
    };
    // Any thread, once prepared: the tracks of the current period, in the
    // MPD's order. NO_INIT before the presentation is known.
    status_t getTracks(std::vector<Track>* tracks) const;
    // Any thread, once prepared (before start and while playing): plays
    // `trackId` for its stream from now on. Returns at once; the change
    // takes effect at the stream's next segment boundary: a format change
    // marker (INFO_DISCONTINUITY, "extra" with int32 "trackId"), then the
    // new set's units in its format, from the first of its segments that
    // starts where the old set's last one ended (nothing twice, no time
    // going back). Later periods and MPD refreshes keep the choice by
    // language and role. OK (also for the track playing already);
    // BAD_VALUE for an unknown id, ERROR_UNSUPPORTED for an unplayable
    // track, INVALID_OPERATION when its stream is not fetched or is
    // played from a set of audio and video in one stream; NO_INIT before
    // prepared.
    status_t selectTrack(int32_t trackId);

    // ---- Encrypted presentations (Common Encryption: 'cenc', 'cens',
    // 'cbc1', 'cbcs' and PIFF in fragmented MP4) ----
    //
    // By default ("media.dash.decrypt" "auto") the session decrypts when,
    // at connection, it has keys (addKey, addKeys), a decryptor of the
    // player's (setDecryptor) or an MPD that names a ClearKey license
    // server (urn:uuid:e2719d58-a985-b3c9-781a-b030af78d30e with dashif:laurl
    // or clearkey:Laurl), whose keys it then requests itself before the
    // first segment. Otherwise encrypted samples are handed out as stored,
    // behind their per-sample header, for a player that decrypts in its
    // decoder: the behaviour of earlier versions. "decrypt" always
    // decrypts, "passthrough" never does.
    //
    // Decrypted units equal the clear presentation's; their formats keep
    // kKeyCryptoScheme, kKeyCryptoKey and kKeyPssh but no kKeyCryptoMode.
    // Every encrypted stream's format also carries what the MPD says for a
    // player's own DRM: its 'pssh' boxes (where the segments give none),
    // the default KID, kKeyCryptoSystemIDs and kKeyLicenseUrl. A sample
    // that cannot be decrypted is never delivered: the stream reports
    // kWhatStreamError once per key ID, "no key for KID <32 hex>"
    // (ERROR_DRM_NO_LICENSE) or "decryption failed for KID <32 hex>"
    // (ERROR_DRM_DECRYPT, also when the NAL lengths of a decrypted AVC or
    // HEVC sample do not add up), and goes on at the next sync sample that
    // decrypts; a failed license request is "license request to <URL>
    // failed: <why>". The other streams play on. Encrypted MPEG-2 transport
    // streams are not decrypted.

    // Any thread, any time: a content key. A key added while playing lets a
    // stream that waits for it resume at its next sync sample. OK;
    // INVALID_OPERATION when the session passes encrypted samples through
    // (the key is not kept).
    status_t addKey(const uint8_t keyID[16], const uint8_t key[16]);
    // The same for several keys, hex key ID (32 digits, dashes allowed) to
    // hex key (32 digits); BAD_VALUE, adding none, when one is not that.
    status_t addKeys(const std::map<std::string, std::string>& hexKidToKey);
    // Before connectAsync: the player's own decryptor, used for every
    // encrypted sample instead of the built-in one (the session's keys and
    // license requests are then not used). INVALID_OPERATION afterwards.
    status_t setDecryptor(const std::shared_ptr<SampleDecryptor>& decryptor);

    // ---- Live latency ----
    // How far behind the server a live presentation plays, and the rate
    // that holds the latency target.
    struct LiveLatency {
        // The server's clock now minus the wall-clock time of the media the
        // player dequeued last (the availability start plus the unit's
        // "timeUs", which counts from the period's start on).
        int64_t latencyUs = -1;
        // The latency to hold: the MPD's ServiceDescription Latency@target,
        // else the setting "media.dash.live.target-latency-ms"; 0 for none.
        int64_t targetUs = 0;
        // The playback rate the player should apply to hold the target:
        // within the ServiceDescription's PlaybackRate min/max (0.97 to
        // 1.03 when the MPD gives none); 1.0 without a target.
        float playbackRate = 1.0f;
    };
    // Any thread, once prepared. OK with the latency; WOULD_BLOCK before
    // a unit was dequeued since the start or the last seek;
    // INVALID_OPERATION for a static presentation; NO_INIT before the
    // presentation is known; BAD_VALUE for a null `out`.
    status_t getLiveLatency(LiveLatency* out) const;

    // Pass through to every fetcher; return at once.
    void start();
    void resume() { start(); }
    void pause();

    // The implementation: defined inside the library only.
    class Impl;

protected:
    ~DASHLiveSession() override;
    // Every message of the session's own; handled by its implementation.
    void onMessageReceived(const sp<AMessage>& msg) override;

private:
    // The library's own code (the tests, the tools) reaches the
    // implementation through SessionInternals (dash/session/SessionImpl.h).
    friend class SessionInternals;

    const std::unique_ptr<Impl> mImpl;
};

}  // namespace android
