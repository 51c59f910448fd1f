#pragma once
// StreamDelivery: the player's side of the session. It owns the packet
// sources the fetchers fill (one per stream type, made at construction and
// never changed), hands their access units and formats to the player, and
// holds the player back at the buffering gate until every stream has
// enough queued.
//
// The gate: closed at the start and by a seek; it opens when audio and
// video have gateThresholdUs() queued (or one has ended), and closes again
// when one of them runs dry while both still have media to come; it then
// waits only for the streams that ran dry (the others have media queued:
// waiting for them to fill up as well would only add latency). A live
// stream that follows a latency target and runs dry at the live edge
// (closer to it than the gate's threshold) closes nothing: what the gate
// would wait for has not been produced yet (see atLiveEdge). Text is
// sparse and never holds the gate: it waits for nothing and an empty text
// queue closes nothing.
//
// Threads: dequeueAccessUnit, getStreamFormat and the getters run on the
// player's threads; the presentation facts and the stream mask are written
// on the looper while connecting (before the player can see a stream), the
// gate is closed on the looper by a seek. Every shared field is atomic and
// says who writes it.
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>

#include "dash/StreamType.h"
#include "dash/SessionSettings.h"
#include "foundation/ABuffer.h"
#include "foundation/AMessage.h"
#include "foundation/media/AnotherPacketSource.h"

namespace android {

class StreamDelivery {
public:
    explicit StreamDelivery(const SessionSettings& settings);

    // At construction of the session: called on a dequeuing thread when a
    // dequeue leaves room in a queue while a fetcher waits for room; it
    // posts the session's wake message (at most one is in flight).
    void setWake(std::function<void()> wake) { mWake = std::move(wake); }

    // ---- Presentation facts (looper writes, any thread reads) ----
    void setLive(bool live) { mIsLive.store(live); }
    bool isLive() const { return mIsLive.load(); }
    void setDurationUs(int64_t us) { mDurationUs.store(us); }
    int64_t durationUs() const { return mDurationUs.load(); }
    void setMinBufferingTimeUs(int64_t us) { mMinBufferingTimeUs.store(us); }
    // The live latency to hold (µs; 0: none): the gate of a live
    // presentation follows it (see gateThresholdUs).
    void setLatencyTargetUs(int64_t us) { mLatencyTargetUs.store(us > 0 ? us : 0); }
    int64_t minBufferingTimeUs() const { return mMinBufferingTimeUs.load(); }
    // The streams that have a fetcher; added once their sources are in
    // place (release), read by the player (acquire).
    void addStreams(uint32_t mask) { mStreamMask.fetch_or(mask, std::memory_order_release); }
    uint32_t streamMask() const { return mStreamMask.load(std::memory_order_acquire); }
    // Tests: the mask as it is given.
    void setStreamMask(uint32_t mask) { mStreamMask.store(mask); }

    // The source of `stream` (a StreamType bit); null for no such type.
    sp<AnotherPacketSource> sourceOf(uint32_t stream) const;
    size_t sourceCount() const { return mPacketSources.size(); }
    // Ends every source of `streamMask` with `err`.
    void signalEOSOn(uint32_t streamMask, status_t err);

    // ---- The player ----
    // OK with a unit; INFO_DISCONTINUITY with a marker; WOULD_BLOCK while
    // buffering or when nothing is queued yet; the stream's final result
    // once it has ended; UNKNOWN_ERROR for a stream that is not fetched.
    status_t dequeueAccessUnit(DASHStreamTypes::StreamType stream, sp<ABuffer>* accessUnit);
    status_t getStreamFormat(DASHStreamTypes::StreamType stream, sp<AMessage>* format);

    // At construction of the session: true when the unit at `timeUs` must
    // wait for an event the player is to take first (see dequeueEvent);
    // the dequeue then returns WOULD_BLOCK. Called on a dequeuing thread.
    void setEventHold(std::function<bool(int64_t timeUs)> hold) { mEventHold = std::move(hold); }
    // At construction of the session: the presentation time being produced
    // now on the units' timeline (a live presentation's edge, on the
    // server's clock), INT64_MIN while it is not known. Called on a
    // dequeuing thread.
    void setLiveEdge(std::function<int64_t()> edgeUs) { mLiveEdge = std::move(edgeUs); }

    // ---- How far playback has reached (timed events) ----
    // The latest "timeUs" of the units that are next to be dequeued and of
    // those handed out since the last seek, over every stream; INT64_MIN
    // before any. *ended: every stream has ended and been drained.
    int64_t reachedUs(bool* ended);
    // Looper (a seek): what was handed out before no longer counts.
    void resetReached() {
        mLastDeliveredUs.store(INT64_MIN);
        mLastAudioUs.store(INT64_MIN);
        mLastVideoUs.store(INT64_MIN);
    }
    // The latest "timeUs" of the audio and video units handed out since
    // the last seek; INT64_MIN before any.
    int64_t lastDeliveredUs() const { return mLastDeliveredUs.load(); }

    // ---- The gate ----
    bool haveSufficientDataOnAllTracks();
    // What the gate waits for on every stream.
    int64_t gateThresholdUs() const;
    // How much media a fetcher keeps queued ahead of the player: the
    // setting, but never less than what the gate waits for, or the gate
    // would wait for ever.
    int64_t bufferAheadUs() const;
    // Looper (a seek): the player waits until every stream has enough from
    // the target on, as at the start.
    void closeGate() {
        mDryStreams.store(0);
        mBuffering.store(true);
    }
    bool buffering() const { return mBuffering.load(); }

    // ---- Fetchers waiting for room ----
    // Looper: a fetcher starts (true) or stops (false) waiting.
    void noteWaitingForRoom(bool waiting) { mFetchersWaiting.fetch_add(waiting ? 1 : -1); }
    // Looper: the wake message was taken; the next dequeue may post one.
    void wakeTaken() { mWakePending.store(false); }

private:
    // After a dequeue: posts the wake message when the queue has room.
    void noteDequeued(const sp<AnotherPacketSource>& source);
    // `timeUs` of `stream` (audio or video) was handed out.
    void noteDelivered(uint32_t stream, int64_t timeUs);
    // `stream` of a live presentation with a latency target has handed out
    // a unit closer to the live edge than gateThresholdUs(): its queue is
    // empty because the origin has produced nothing newer, not because the
    // downloads fell behind.
    bool atLiveEdge(uint32_t stream) const;

    const SessionSettings mSettings;
    // Created at construction and never changed: sources 1, 2 and 4.
    std::map<uint32_t, sp<AnotherPacketSource>> mPacketSources;
    std::function<void()> mWake;
    std::function<bool(int64_t)> mEventHold;
    std::function<int64_t()> mLiveEdge;
    std::atomic<bool> mIsLive{false};
    std::atomic<int64_t> mDurationUs{0};
    std::atomic<int64_t> mMinBufferingTimeUs{0};
    std::atomic<int64_t> mLatencyTargetUs{0};
    std::atomic<uint32_t> mStreamMask{0};
    // The dequeuing threads read and write it, and a seek sets it on the
    // looper; atomic because a player may dequeue its streams from two
    // threads.
    std::atomic<bool> mBuffering{true};
    // The streams whose queue ran dry and closed the gate (dequeuing
    // threads write, a seek clears); 0 while the gate waits for every
    // stream (the start, a seek).
    std::atomic<uint32_t> mDryStreams{0};
    // Set by a dequeuing thread when it posts the wake message, cleared by
    // the looper when it takes it: at most one wake is in flight.
    std::atomic<bool> mWakePending{false};
    // Fetchers waiting for room, counted on the looper; a dequeue looks at
    // its queue's length only while one waits.
    std::atomic<int32_t> mFetchersWaiting{0};
    // The latest unit time handed out since the last seek (dequeuing
    // threads write, reachedUs reads, a seek resets).
    std::atomic<int64_t> mLastDeliveredUs{INT64_MIN};
    // The same per stream (the stream's own dequeuing thread writes).
    std::atomic<int64_t> mLastAudioUs{INT64_MIN};
    std::atomic<int64_t> mLastVideoUs{INT64_MIN};
};

}  // namespace android
