#pragma once
// A small player for the session tests: it drives a real DASHLiveSession
// exactly as a player does (a looper of its own, connectAsync, the prepared
// notification, start, both streams drained on a thread of its own with
// dequeueAccessUnit and getStreamFormat, disconnect) and records what came
// out, so that a test states only its presentation, its fault and what the
// units must be.
//
// Threads: the public operations are called from the test's thread; the
// recorded tracks may be read once the player has ended (waitForEnd) or
// after disconnect().
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dash/session/DASHLiveSession.h"
#include "foundation/ALooper.h"
#include "foundation/AMessage.h"

namespace dashtest {

using android::sp;
using android::status_t;

struct PlayedUnit {
    int64_t timeUs = 0;
    std::vector<uint8_t> data;
    bool sync = false;
    bool damaged = false;  // the demuxer says it lost data
    int64_t arrivedUs = 0;  // monotonic time the player took it
    // Bytes of "codec_private" (parameter sets) the data begins with.
    size_t prefixSize = 0;
    // Text units: "durationUs" (-1 when absent), the plain "text", the
    // cue's id and settings, and whether it is a whole TTML document.
    int64_t durationUs = -1;
    std::string text, cueId, cueSettings;
    bool ttml = false;
};

struct PlayedTrack {
    std::vector<PlayedUnit> units;
    // The format before the first unit, then the one after every format
    // change, in order.
    std::vector<sp<android::AMessage>> formats;
    // Every discontinuity marker: its type and the index of the unit that
    // followed it.
    struct Marker {
        int32_t type = 0;
        size_t beforeUnit = 0;
        // From its "extra": a seek's target, a period's index and start,
        // whether it announces a gap; -1 / false when absent.
        int64_t seekTimeUs = -1;
        int32_t periodIndex = -1;
        int64_t periodStartUs = -1;
        bool gap = false;
        int32_t trackId = -1;  // a change of track: the one chosen
        // Media lost while the stream goes on: "skipped" (a segment given
        // up) or "damaged" (broken units dropped), and where the media
        // resumes ("resumeUs", -1 when absent).
        bool skipped = false;
        bool damaged = false;
        // The same as a key ("skipped", "damaged", "reanchor",
        // "abandoned"), empty for none.
        std::string loss;
        int64_t resumeUs = -1;
    };
    std::vector<Marker> markers;
    // What ended the track (ERROR_END_OF_STREAM at a normal end), or OK
    // while it has not ended.
    status_t finalStatus = android::OK;
    bool present = false;  // the session fetches this stream
};

// A timed event as the player took it from dequeueEvent.
struct PlayedEvent {
    android::DASHLiveSession::TimedEvent event;
    // The units taken before it on the audio and the video track, and the
    // latest unit time among those since the last seek (INT64_MIN: none).
    size_t unitsBefore[2] = {0, 0};
    int64_t latestUnitUs = INT64_MIN;
    int32_t seeksBefore = 0;  // seeks made before it
};

struct Notification {
    Notification() = default;
    Notification(int32_t what_, int32_t err_) : what(what_), err(err_) {}
    int32_t what = 0;
    int32_t err = 0;
    int32_t stream = 0;    // kWhatStreamError: the stream it concerns
    std::string message;   // kWhatStreamError: what failed and why
};

class TestPlayer {
public:
    // onSharedWorkers: the session's and the notifications' loopers run on
    // the process's shared worker pool, as a player holding many sessions
    // runs them.
    explicit TestPlayer(bool onSharedWorkers = false);
    ~TestPlayer();

    TestPlayer(const TestPlayer&) = delete;
    TestPlayer& operator=(const TestPlayer&) = delete;

    // connectAsync, then waits for the first notification: "what" 2 (OK)
    // or 3 (its "err"); TIMED_OUT when none came in time.
    status_t connect(const std::string& url, const android::HTTPHeaders* headers = nullptr,
                     int64_t timeoutMs = 30000);
    // start(), and drain the streams on the player thread until every
    // stream ended (or `maxMediaUs` of media per stream were taken).
    void start(int64_t maxMediaUs = INT64_MAX);
    // True when every stream ended within the time.
    bool waitForEnd(int64_t timeoutMs = 60000);
    // Disconnects (once) and stops the player thread; *tookUs is how long
    // disconnect() blocked.
    status_t disconnect(int64_t* tookUs = nullptr);

    // connect, start, waitForEnd and disconnect in one: true when prepared
    // and played to the end.
    bool play(const std::string& url, const android::HTTPHeaders* headers = nullptr);

    // Seeks from the player thread, as a player does, in the order asked:
    // to `targetUs` once a unit at or after `atUs` was taken on any stream
    // (at once with a negative `atUs`; when every stream has ended first,
    // then). Ask before start(), or with seekNow.
    void seekAt(int64_t atUs, int64_t targetUs);
    // Chooses track `trackId` from the player thread, once a unit at or
    // after `atUs` was taken on `stream` (ask before start()); the status
    // selectTrack returned is selectStatus() (WOULD_BLOCK until then).
    void selectAt(android::DASHLiveSession::StreamType stream, int64_t atUs, int32_t trackId);
    status_t selectStatus() const { return mSelectStatus.load(); }
    // Seeks from the calling thread while the player thread goes on
    // draining, as a player's controls do; *tookUs is how long seekTo
    // blocked. The player thread takes up every stream again afterwards.
    status_t seekNow(int64_t targetUs, int64_t* tookUs = nullptr);
    // While held, the player thread keeps running when every stream has
    // ended, so that seekNow can still follow.
    void hold(bool held) { mHold.store(held); }
    // How long each seekTo of the player thread took, in order (read after
    // waitForEnd).
    std::vector<int64_t> seekDurationsUs() const;

    const PlayedTrack& audio() const { return mTracks[0]; }
    const PlayedTrack& video() const { return mTracks[1]; }
    // The text stream; drained like the others when the session fetches it.
    const PlayedTrack& text() const { return mTracks[2]; }
    std::vector<Notification> notifications() const;
    // The events taken with dequeueEvent, in order (the player asks before
    // every dequeue and once more when every stream has ended); read after
    // waitForEnd or disconnect.
    const std::vector<PlayedEvent>& events() const { return mEvents; }
    // The events announced with kWhatEvent, in order of arrival.
    std::vector<android::DASHLiveSession::TimedEvent> announcedEvents() const;
    const sp<android::DASHLiveSession>& session() const { return mSession; }
    // The loopers of the session and of its notifications, for a test that
    // steps their clock (foundation/LooperPump.h).
    const sp<android::ALooper>& sessionLooper() const { return mSessionLooper; }
    const sp<android::ALooper>& ownerLooper() const { return mOwnerLooper; }

private:
    class NotifyHandler;
    void drain(int64_t maxMediaUs);
    // One dequeue on a track; false when nothing came.
    bool pullOne(android::DASHLiveSession::StreamType stream, PlayedTrack* track);
    // Live: the track is more than half a second ahead of another that is
    // still coming, and waits for it as a player presenting both would.
    bool aheadOfTheOthers(const PlayedTrack& track) const;
    // Takes every due event (player thread).
    void drainEvents();
    // Makes the next seek asked for if it is due (`ended`: every stream
    // has ended); true when it seeked.
    bool seekIfDue(bool ended);

    sp<android::ALooper> mSessionLooper;
    sp<android::ALooper> mOwnerLooper;
    sp<NotifyHandler> mHandler;
    sp<android::DASHLiveSession> mSession;
    std::thread mPlayer;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mEnded{false};
    bool mDisconnected = false;
    bool mLive = false;
    // The newest unit time of each track since the last seek (player
    // thread only); INT64_MIN before one came.
    int64_t mSinceSeekUs[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
    PlayedTrack mTracks[3];  // audio, video, text
    std::vector<PlayedEvent> mEvents;  // player thread
    int32_t mSeeksSeen = 0;            // player thread

    struct PendingSeek {
        int64_t atUs = -1;
        int64_t targetUs = 0;
    };
    mutable std::mutex mSeekLock;
    std::vector<PendingSeek> mSeeks;  // asked for, in order
    size_t mNextSeek = 0;             // the first not yet made
    std::vector<int64_t> mSeekTookUs;
    int64_t mLatestUnitUs = INT64_MIN;  // player thread only
    // Seeks seekNow made (its thread writes, the player thread reads).
    std::atomic<int32_t> mSeeksMade{0};
    std::atomic<bool> mHold{false};
    // selectAt: the stream, the time and the track, while not yet made.
    std::atomic<bool> mSelectPending{false};
    uint32_t mSelectStream = 0;
    int64_t mSelectAtUs = 0;
    int32_t mSelectTrack = -1;
    std::atomic<status_t> mSelectStatus{android::WOULD_BLOCK};
};

}  // namespace dashtest
