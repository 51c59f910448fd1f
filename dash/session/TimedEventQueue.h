#pragma once
// TimedEventQueue: the session's timed events between their discovery (an
// MPD EventStream, an inband 'emsg' of some representation) and the player.
//
// One event is one (schemeIdUri, value, id): the same event carried by
// every representation, by a refreshed MPD, or read again after a seek or a
// switch is taken once. The queue remembers every event it took (pending
// or handed out) so as to refuse it again, and forgets those far behind
// playback, so that the memory of a long live session stays bounded; an
// event that old is refused too, so a forgotten one cannot come back.
//
// A seek to a target sets a floor: pending events before it are dropped
// and forgotten (playback never reached them) and later ones before it are
// refused; events handed out stay remembered, so a seek back over an event
// does not give it again.
//
// Threads: add and seek run on the session's looper, takeDue on the
// player's thread; one lock guards everything.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "dash/session/DASHLiveSession.h"

namespace android {

class TimedEventQueue {
public:
    using TimedEvent = DASHLiveSession::TimedEvent;

    // Events whose end lies this far behind playback are forgotten.
    static constexpr int64_t kForgetBehindUs = 600000000;  // 10 minutes
    // At most this many events are remembered; beyond it the oldest that
    // were handed out go first.
    static constexpr size_t kMaxRemembered = 4096;

    // True when `event` is new, pending from now on (the caller announces
    // it); false for one known already, one before the seek floor, or one
    // that ended far behind playback.
    bool add(const TimedEvent& event);

    // The earliest pending event whose time `reachedUs` (the time the
    // playback has reached) has reached, or any pending one when `ended`
    // (every stream has ended). False when none is due.
    bool takeDue(int64_t reachedUs, bool ended, TimedEvent* out);

    // Whether a pending event lies at or before `timeUs`: one that must be
    // handed out before a unit at `timeUs`.
    bool pendingAtOrBefore(int64_t timeUs) const;

    // A seek to `targetUs`; see above.
    void seek(int64_t targetUs);

    size_t pendingCount() const;
    size_t rememberedCount() const;

private:
    using Key = std::tuple<std::string, std::string, uint32_t>;
    static Key keyOf(const TimedEvent& event) { return Key(event.schemeIdUri, event.value, event.id); }
    static int64_t endOf(const TimedEvent& event);
    // Forgets handed-out events far behind playback, and the oldest beyond
    // kMaxRemembered.
    void forgetOldLocked();

    mutable std::mutex mLock;
    // Pending, by time; equal times in the order they came.
    std::multimap<int64_t, TimedEvent> mPending;
    // Every event taken (pending or handed out), and the end time of each.
    std::map<Key, int64_t> mKnown;
    // The events handed out, by end time: the order they are forgotten in.
    std::multimap<int64_t, Key> mDeliveredByEnd;
    int64_t mFloorUs = INT64_MIN;
    // The furthest time playback reached since the last seek.
    int64_t mReachedUs = INT64_MIN;
};

}  // namespace android
