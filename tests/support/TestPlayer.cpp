/*
 * Plays a DASH session the way a player would and records what comes out: units, discontinuity
 * markers, formats, events and notifications. The session runs on one looper and its notifications
 * arrive on another, where NotifyHandler stores them under a lock. connect() waits for the first
 * deciding notification, start() launches a thread running drain(), and that thread pulls units
 * and events and makes the queued seeks. It writes the tracks and events without a lock, so read
 * them after waitForEnd() returned true or disconnect() has joined the thread.
 */
#include "support/TestPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "foundation/AHandler.h"
#include "foundation/WorkerPool.h"
#include "foundation/datasource/IMediaHTTPService.h"

namespace dashtest {

using namespace android;

namespace {

// A discontinuity whose type has either bit makes pullOne() fetch the stream's format again: types
// 2 and 6 do, type 1 does not.
constexpr int32_t kFormatBits = 2 | 4;

}  // namespace

// Receives the session's notifications on the owner's looper.
class TestPlayer::NotifyHandler : public AHandler {
public:
    // Returns a copy made under the lock, as the owner's looper may be appending meanwhile.
    std::vector<Notification> all() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mReceived;
    }
    std::vector<DASHLiveSession::TimedEvent> announced() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mAnnounced;
    }
    // Waits for the first notification that is not a stream error or an
    // event (those may come while the session prepares); false on time-out.
    bool waitForFirst(int64_t timeoutMs, Notification* first) {
        std::unique_lock<std::mutex> lock(mLock);
        // Set by the predicate below, which runs with the lock held. The lock is still held after
        // the wait, so the iterator stays valid until it is read.
        auto found = mReceived.end();
        if (!mCondition.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this, &found] {
                found = std::find_if(mReceived.begin(), mReceived.end(), [](const Notification& n) {
                    return n.what != DASHLiveSession::kWhatStreamError &&
                           n.what != DASHLiveSession::kWhatEvent;
                });
                return found != mReceived.end();
            })) {
            return false;
        }
        *first = *found;
        return true;
    }

protected:
    void onMessageReceived(const sp<AMessage>& msg) override {
        Notification n;
        msg->findInt32("what", &n.what);
        msg->findInt32("err", &n.err);
        msg->findInt32("stream", &n.stream);
        AString message;
        if (msg->findString("message", &message)) n.message = message.c_str();
        std::lock_guard<std::mutex> lock(mLock);
        // Events go to a list of their own and wake nobody, since waitForFirst() ignores them
        // anyway.
        if (n.what == DASHLiveSession::kWhatEvent) {
            mAnnounced.push_back(eventOf(msg));
            return;
        }
        mReceived.push_back(n);
        mCondition.notify_all();
    }

private:
    static DASHLiveSession::TimedEvent eventOf(const sp<AMessage>& msg) {
        DASHLiveSession::TimedEvent e;
        AString text;
        if (msg->findString("scheme", &text)) e.schemeIdUri = text.c_str();
        if (msg->findString("value", &text)) e.value = text.c_str();
        int32_t id = 0;
        msg->findInt32("id", &id);
        // The message carries the id as a signed number; the cast restores large ones, -1 to
        // 4294967295.
        e.id = static_cast<uint32_t>(id);
        msg->findInt64("timeUs", &e.timeUs);
        msg->findInt64("durationUs", &e.durationUs);
        sp<RefBase> data;
        if (msg->findObject("data", &data) && data != nullptr) {
            const ABuffer* buffer = static_cast<const ABuffer*>(data.get());
            // The bytes are copied, so the event does not depend on the message's buffer.
            e.data.assign(buffer->data(), buffer->data() + buffer->size());
        }
        return e;
    }

    mutable std::mutex mLock;
    std::condition_variable mCondition;
    std::vector<Notification> mReceived;
    std::vector<DASHLiveSession::TimedEvent> mAnnounced;
};

TestPlayer::TestPlayer(bool onSharedWorkers)
    : mSessionLooper(new ALooper), mOwnerLooper(new ALooper), mHandler(new NotifyHandler) {
    mSessionLooper->setName("session");
    mOwnerLooper->setName("owner");
    if (onSharedWorkers) {
        mSessionLooper->setWorkerPool(WorkerPool::shared());
        mOwnerLooper->setWorkerPool(WorkerPool::shared());
    }
    mSessionLooper->start();
    mOwnerLooper->start();
    // Registered before the notify message is made, so that the message's target already belongs
    // to a looper.
    mOwnerLooper->registerHandler(mHandler);
    sp<AMessage> notify = new AMessage('nfy ', mHandler);
    mSession = new DASHLiveSession(notify, IMediaHTTPService::createDefault(), 0, false, 0);
    mSessionLooper->registerHandler(mSession);
}

TestPlayer::~TestPlayer() {
    // Comes first because the pulling thread still uses the session: it has to be joined before
    // the loopers stop.
    disconnect();
    mSessionLooper->stop();
    mOwnerLooper->stop();
    mSessionLooper->unregisterHandler(mSession->id());
    mOwnerLooper->unregisterHandler(mHandler->id());
}

status_t TestPlayer::connect(const std::string& url, const HTTPHeaders* headers, int64_t timeoutMs) {
    mSession->connectAsync(url.c_str(), headers);
    Notification first;
    if (!mHandler->waitForFirst(timeoutMs, &first)) return TIMED_OUT;
    // Whatever else came first is returned as its error code, and the tracks stay marked as they
    // were.
    if (first.what != DASHLiveSession::kWhatPrepared) return first.err;
    uint32_t mask = mSession->getStreamMask();
    DASHLiveSession::Stats stats;
    mSession->getStats(&stats);
    // A live edge of 0 or more marks the presentation as live, which switches on the pacing in
    // aheadOfTheOthers().
    mLive = stats.liveEdgeUs >= 0;
    // Index 0 is audio, 1 video and 2 subtitles; `streams` in drain() and mSinceSeekUs rely on the
    // same order.
    mTracks[0].present = (mask & DASHLiveSession::STREAMTYPE_AUDIO) != 0;
    mTracks[1].present = (mask & DASHLiveSession::STREAMTYPE_VIDEO) != 0;
    mTracks[2].present = (mask & DASHLiveSession::STREAMTYPE_SUBTITLES) != 0;
    return OK;
}

void TestPlayer::start(int64_t maxMediaUs) {
    mSession->start();
    // Call start() once per player: assigning to a std::thread that is still joinable terminates
    // the process.
    mPlayer = std::thread([this, maxMediaUs] { drain(maxMediaUs); });
}

void TestPlayer::drainEvents() {
    PlayedEvent played;
    while (mSession->dequeueEvent(&played.event) == OK) {
        // The counts place the event among the units: with 40 and 12 it came after 40 audio and 12
        // video units had been taken.
        played.unitsBefore[0] = mTracks[0].units.size();
        played.unitsBefore[1] = mTracks[1].units.size();
        played.latestUnitUs = mLatestUnitUs;
        played.seeksBefore = mSeeksSeen;
        mEvents.push_back(played);
    }
}

bool TestPlayer::pullOne(DASHLiveSession::StreamType stream, PlayedTrack* track) {
    // As a player that acts on events does: those due before every unit.
    drainEvents();
    sp<ABuffer> unit;
    status_t err = mSession->dequeueAccessUnit(stream, &unit);
    // False means that nothing was there, so drain() may sleep. A unit, a marker or a final status
    // returns true.
    if (err == WOULD_BLOCK) return false;
    if (err == INFO_DISCONTINUITY) {
        PlayedTrack::Marker marker;
        unit->meta()->findInt32("discontinuity", &marker.type);
        // The index of the unit that will come next: after 120 units the marker stands before
        // units[120]. Markers in a row share the same index.
        marker.beforeUnit = track->units.size();
        sp<AMessage> extra;
        if (unit->meta()->findMessage("extra", &extra) && extra != nullptr) {
            extra->findInt64("seekTimeUs", &marker.seekTimeUs);
            extra->findInt32("periodIndex", &marker.periodIndex);
            extra->findInt64("periodStartUs", &marker.periodStartUs);
            int32_t gap = 0;
            marker.gap = extra->findInt32("gap", &gap) && gap != 0;
            extra->findInt32("trackId", &marker.trackId);
            int32_t loss = 0;
            marker.skipped = extra->findInt32("skipped", &loss) && loss != 0;
            marker.damaged = extra->findInt32("damaged", &loss) && loss != 0;
            // Media lost that the stream survives.
            for (const char* key : {"skipped", "damaged", "reanchor", "abandoned"}) {
                // When several keys are set the last in the list wins: "skipped" with "reanchor"
                // leaves "reanchor".
                int32_t set = 0;
                if (extra->findInt32(key, &set) && set != 0) marker.loss = key;
            }
            extra->findInt64("resumeUs", &marker.resumeUs);
        }
        track->markers.push_back(marker);
        sp<AMessage> format;
        if ((marker.type & kFormatBits) && mSession->getStreamFormat(stream, &format) == OK) {
            track->formats.push_back(format);
        }
        return true;
    }
    if (err != OK) {
        // End of stream and errors both land here. drain() then leaves the track alone until a
        // seek sets the status back to OK.
        track->finalStatus = err;
        return true;
    }
    // Covers a stream that begins without a format discontinuity: its format is taken with the
    // first unit.
    if (track->formats.empty()) {
        sp<AMessage> format;
        if (mSession->getStreamFormat(stream, &format) == OK) track->formats.push_back(format);
    }
    PlayedUnit played;
    played.arrivedUs = ALooper::GetNowUs();
    unit->meta()->findInt64("timeUs", &played.timeUs);
    int32_t sync = 0;
    played.sync = unit->meta()->findInt32("isSync", &sync) && sync != 0;
    int32_t damaged = 0;
    played.damaged = unit->meta()->findInt32("damaged", &damaged) && damaged != 0;
    played.data.assign(unit->data(), unit->data() + unit->size());
    sp<RefBase> prefix;
    if (unit->meta()->findObject("codec_private", &prefix) && prefix != nullptr) {
        // Limited to the unit's size so that withoutPrefix() cannot erase past the end.
        played.prefixSize = std::min(static_cast<ABuffer*>(prefix.get())->size(), played.data.size());
    }
    unit->meta()->findInt64("durationUs", &played.durationUs);
    AString text;
    if (unit->meta()->findString("text", &text)) played.text = text.c_str();
    if (unit->meta()->findString("cueId", &text)) played.cueId = text.c_str();
    if (unit->meta()->findString("cueSettings", &text)) played.cueSettings = text.c_str();
    int32_t ttml = 0;
    played.ttml = unit->meta()->findInt32("ttml", &ttml) && ttml != 0;
    // Sparse text times do not pace the seeks.
    if (stream != DASHLiveSession::STREAMTYPE_SUBTITLES) mLatestUnitUs = std::max(mLatestUnitUs, played.timeUs);
    // The pointer difference is the track's index, so `track` has to point into mTracks.
    mSinceSeekUs[track - mTracks] = played.timeUs;
    // Worked out before `played` is moved away below. With mSelectAtUs 4000000, a unit at 3960000
    // does not trigger the switch and one at 4000000 does.
    const bool selectDue = mSelectPending.load() && stream == mSelectStream && played.timeUs >= mSelectAtUs;
    track->units.push_back(std::move(played));
    if (selectDue) {
        mSelectPending.store(false);
        mSelectStatus.store(mSession->selectTrack(mSelectTrack));
    }
    return true;
}

// Leaves a request for the pulling thread. The flag is set last because pullOne() tests it before
// it reads the other three fields.
void TestPlayer::selectAt(DASHLiveSession::StreamType stream, int64_t atUs, int32_t trackId) {
    mSelectStream = stream;
    mSelectAtUs = atUs;
    mSelectTrack = trackId;
    mSelectPending.store(true);
}

// Seeks are made one by one in the order they were added, whatever their times; a negative `atUs`
// is due at once.
void TestPlayer::seekAt(int64_t atUs, int64_t targetUs) {
    std::lock_guard<std::mutex> lock(mSeekLock);
    mSeeks.push_back({atUs, targetUs});
}

status_t TestPlayer::seekNow(int64_t targetUs, int64_t* tookUs) {
    int64_t start = ALooper::GetNowUs();
    status_t err = mSession->seekTo(targetUs);
    if (tookUs != nullptr) *tookUs = ALooper::GetNowUs() - start;
    // Counted after the seek returned; drain() notices the new count and resets its own state,
    // which this thread must not touch.
    mSeeksMade.fetch_add(1);
    return err;
}

std::vector<int64_t> TestPlayer::seekDurationsUs() const {
    std::lock_guard<std::mutex> lock(mSeekLock);
    return mSeekTookUs;
}

bool TestPlayer::seekIfDue(bool ended) {
    PendingSeek next;
    {
        std::lock_guard<std::mutex> lock(mSeekLock);
        if (mNextSeek >= mSeeks.size()) return false;
        next = mSeeks[mNextSeek];
        // With `atUs` 3000000 the seek waits while the latest unit is at 2990000 and goes ahead at
        // 3010000. Once playback has ended it is made regardless, as no later unit would trigger
        // it.
        if (!ended && next.atUs >= 0 && mLatestUnitUs < next.atUs) return false;
    }
    // The lock is released by now, so seekAt() and seekDurationsUs() need not wait for the
    // session's seek.
    int64_t start = ALooper::GetNowUs();
    status_t err = mSession->seekTo(next.targetUs);
    int64_t took = ALooper::GetNowUs() - start;
    // Every stream goes on from the target, also one that had ended.
    for (PlayedTrack& track : mTracks) track.finalStatus = OK;
    // Forgets the old position, or the next queued seek could come due on units played before this
    // one.
    mLatestUnitUs = INT64_MIN;
    for (int64_t& us : mSinceSeekUs) us = INT64_MIN;
    ++mSeeksSeen;
    EXPECT_EQ(err, OK) << "seekTo";
    std::lock_guard<std::mutex> lock(mSeekLock);
    ++mNextSeek;
    mSeekTookUs.push_back(took);
    return true;
}

// A live presentation comes in real time: a track drained ahead of the
// other leaves the other's units piling up behind the buffering gate until
// its fetcher stops and falls out of the time-shift window.
// Times since the last seek only: after a seek both start again.
bool TestPlayer::aheadOfTheOthers(const PlayedTrack& track) const {
    // INT64_MIN means that no unit has come since the last seek; there is then nothing to compare.
    // Otherwise, at 4600000 against 4000000 the lead is 600000 us, above the limit of 500000, and
    // this track waits.
    const int64_t mine = mSinceSeekUs[&track - mTracks];
    if (!mLive || mine == INT64_MIN) return false;
    const int64_t nowUs = ALooper::GetNowUs();
    for (const PlayedTrack& other : mTracks) {
        const int64_t theirs = mSinceSeekUs[&other - mTracks];
        // Text is sparse: it neither waits nor is waited for.
        if (&track == &mTracks[2] || &other == &mTracks[2]) continue;
        if (&other == &track || !other.present || other.finalStatus != OK || theirs == INT64_MIN) continue;
        // One with nothing for five seconds may have a gap: it holds no one.
        if (mine - theirs > 500000 && nowUs - other.units.back().arrivedUs < 5000000) return true;
    }
    return false;
}

void TestPlayer::drain(int64_t maxMediaUs) {
    const DASHLiveSession::StreamType streams[3] = {DASHLiveSession::STREAMTYPE_AUDIO,
                                                    DASHLiveSession::STREAMTYPE_VIDEO,
                                                    DASHLiveSession::STREAMTYPE_SUBTITLES};
    int32_t seekNowSeen = 0;
    while (!mStop.load()) {
        if (seekIfDue(false)) continue;
        // After a seek of another thread every stream goes on, also one
        // that had ended.
        const int32_t made = mSeeksMade.load();
        // seekNow() ran on another thread: the same reset as in seekIfDue() is done here, by the
        // thread that owns these fields.
        if (made != seekNowSeen) {
            seekNowSeen = made;
            for (PlayedTrack& track : mTracks) track.finalStatus = OK;
            mLatestUnitUs = INT64_MIN;
            ++mSeeksSeen;
            for (int64_t& us : mSinceSeekUs) us = INT64_MIN;
        }
        // `any` tells whether something was taken in this round, `open` whether a stream still
        // wants more.
        bool any = false, open = false;
        for (int i = 0; i < 3; ++i) {
            PlayedTrack& track = mTracks[i];
            if (!track.present || track.finalStatus != OK) continue;
            // The limit is the span from the first to the last unit: with `maxMediaUs` 10000000,
            // units from 2000000 stop at 12000000.
            if (!track.units.empty() && track.units.back().timeUs - track.units.front().timeUs >= maxMediaUs) {
                continue;
            }
            open = true;
            if (aheadOfTheOthers(track)) continue;
            // pullOne() stands on the left of `||`, so it runs even when an earlier stream already
            // delivered.
            any = pullOne(streams[i], &track) || any;
        }
        // With no stream open, a queued seek is forced first and reopens the tracks. The thread
        // also stays while mHold is set or a seekNow() has been counted since this round's check.
        if (!open && !seekIfDue(true) && !mHold.load() && seekNowSeen == mSeeksMade.load()) break;
        if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // What is left once every stream has ended.
    if (!mStop.load()) drainEvents();
    // Set after the last write to tracks and events, so whoever sees it finds them complete.
    mEnded.store(true);
}

bool TestPlayer::waitForEnd(int64_t timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!mEnded.load()) {
        // A time-out leaves the pulling thread running; disconnect() is what ends it.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

status_t TestPlayer::disconnect(int64_t* tookUs) {
    status_t err = OK;
    // A second call skips the session, returns OK and leaves `tookUs` untouched, so the destructor
    // can call this after the test did.
    if (!mDisconnected) {
        mDisconnected = true;
        int64_t start = ALooper::GetNowUs();
        err = mSession->disconnect();
        if (tookUs != nullptr) *tookUs = ALooper::GetNowUs() - start;
        // Every notification was posted before the disconnect returned; the
        // last may still wait on the notify looper: taken in before the
        // test reads them.
        mOwnerLooper->waitUntilIdle(5000000);
    }
    mStop.store(true);
    // The thread is not joinable when start() was never called or an earlier call has joined it.
    if (mPlayer.joinable()) mPlayer.join();
    return err;
}

bool TestPlayer::play(const std::string& url, const HTTPHeaders* headers) {
    if (connect(url, headers) != OK) return false;
    start();
    // The session is disconnected even after a time-out, so the tracks can be read once play() has
    // connected and returned.
    bool ended = waitForEnd();
    disconnect();
    return ended;
}

std::vector<Notification> TestPlayer::notifications() const {
    return mHandler->all();
}

// These are the events as announced by notification; those taken from the session during playback
// are collected in mEvents.
std::vector<DASHLiveSession::TimedEvent> TestPlayer::announcedEvents() const {
    return mHandler->announced();
}

}  // namespace dashtest
