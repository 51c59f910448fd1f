// minimal_player MPD-URL [SECONDS]: plays an MPEG-DASH presentation (an
// http, https or file URL) as a player embeds dashstream and prints what each
// stream delivered; SECONDS (default 120) bounds the run. Exits 0 when every
// stream delivered units and ended, or was still playing at the time limit.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <dashstream/DASHLiveSession.h>
#include <dashstream/foundation/AHandler.h>
#include <dashstream/foundation/ALooper.h>
#include <dashstream/foundation/datasource/IMediaHTTPService.h>

using namespace android;
using Clock = std::chrono::steady_clock;

// The what-code of the session's notifications to us (any value: the
// listener handles nothing else).
constexpr uint32_t kWhatSessionNotify = 1;

// Receives the session's notifications on the player's own looper.
class Listener : public AHandler {
public:
    // The first notification's "what" (2 prepared, 3 failed, 0 none yet).
    int32_t waitForFirst(Clock::time_point deadline, int32_t* err) {
        std::unique_lock<std::mutex> lock(mLock);
        mCondition.wait_until(lock, deadline, [this] { return mWhat != 0; });
        *err = mErr;
        return mWhat;
    }

protected:
    void onMessageReceived(const sp<AMessage>& msg) override {
        int32_t what = 0, err = 0;
        msg->findInt32("what", &what);
        msg->findInt32("err", &err);
        if (what == DASHLiveSession::kWhatError) fprintf(stderr, "session error %d\n", err);
        std::lock_guard<std::mutex> lock(mLock);
        if (mWhat != 0) return;
        mWhat = what;
        mErr = err;
        mCondition.notify_all();
    }

private:
    std::mutex mLock;
    std::condition_variable mCondition;
    int32_t mWhat = 0, mErr = 0;
};

struct Track {
    const char* name;
    DASHLiveSession::StreamType type;
    bool present = false;
    status_t final = OK;  // what ended it: ERROR_END_OF_STREAM or an error
    size_t units = 0, bytes = 0, discontinuities = 0;
    int64_t firstUs = -1, lastUs = -1;
};

static void printFormat(const sp<DASHLiveSession>& session, const Track& track) {
    sp<AMessage> format;
    if (session->getStreamFormat(track.type, &format) != OK) return;
    AString mime;
    int32_t a = 0, b = 0;
    format->findString("mime", &mime);
    if (format->findInt32("width", &a) && format->findInt32("height", &b)) {
        printf("%s: %s %dx%d\n", track.name, mime.c_str(), a, b);
    } else if (format->findInt32("sample-rate", &a) && format->findInt32("channel-count", &b)) {
        printf("%s: %s %d Hz, %d channels\n", track.name, mime.c_str(), a, b);
    }
}

// One dequeue; false when the session has nothing yet (-11: buffering).
static bool pullOne(const sp<DASHLiveSession>& session, Track* track) {
    sp<ABuffer> unit;
    status_t err = session->dequeueAccessUnit(track->type, &unit);
    if (err == WOULD_BLOCK) return false;
    if (err == INFO_DISCONTINUITY) {  // a seek, or a new format: bit 2 audio, 4 video
        int32_t type = 0;
        unit->meta()->findInt32("discontinuity", &type);
        ++track->discontinuities;
        if (type & (2 | 4)) printFormat(session, *track);
    } else if (err != OK) {
        track->final = err;
    } else {
        if (track->units++ == 0) printFormat(session, *track);
        int64_t timeUs = 0;
        unit->meta()->findInt64("timeUs", &timeUs);
        if (track->firstUs < 0) track->firstUs = timeUs;
        track->lastUs = timeUs;
        track->bytes += unit->size();
    }
    return true;
}

// Pulls every stream the session fetches until each has ended.
static void drain(const sp<DASHLiveSession>& session, Track* tracks, Clock::time_point deadline) {
    for (bool open = true; open && Clock::now() < deadline;) {
        bool progress = false;
        open = false;
        for (int i = 0; i < 2; ++i) {
            if (!tracks[i].present || tracks[i].final != OK) continue;
            open = true;
            progress = pullOne(session, &tracks[i]) || progress;
        }
        if (!progress) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s MPD-URL [SECONDS]\n", argv[0]);
        return 2;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(argc > 2 ? atoi(argv[2]) : 120);
    // The session runs on a looper of its own; notifications come to ours.
    sp<ALooper> sessionLooper = new ALooper, playerLooper = new ALooper;
    sessionLooper->start();
    playerLooper->start();
    sp<Listener> listener = new Listener;
    playerLooper->registerHandler(listener);
    sp<DASHLiveSession> session = new DASHLiveSession(new AMessage(kWhatSessionNotify, listener),
                                                      IMediaHTTPService::createDefault(), 0, false, 0);
    sessionLooper->registerHandler(session);

    session->connectAsync(argv[1], nullptr);
    int32_t err = 0, what = listener->waitForFirst(deadline, &err);
    Track tracks[2] = {{"audio", DASHLiveSession::STREAMTYPE_AUDIO}, {"video", DASHLiveSession::STREAMTYPE_VIDEO}};
    bool ok = what == DASHLiveSession::kWhatPrepared && session->getStreamMask() != 0;
    if (!ok) fprintf(stderr, "%s: not prepared (what %d, err %d)\n", argv[1], what, err);
    if (ok) {
        int64_t durationUs = 0;
        session->getDuration(&durationUs);  // -1 when live or unknown
        printf("prepared: duration %.3f s, %sseekable\n", durationUs / 1e6, session->isSeekable() ? "" : "not ");
        for (Track& t : tracks) t.present = (session->getStreamMask() & t.type) != 0;
        session->start();
        std::thread(drain, session, tracks, deadline).join();  // the player's own thread
    }
    session->disconnect();  // blocks until every download has stopped
    sessionLooper->stop();
    playerLooper->stop();
    for (const Track& t : tracks) {
        if (!t.present) continue;
        printf("%s: %zu units, %zu bytes, %.3f-%.3f s, %zu discontinuities, %s (%d)\n", t.name, t.units,
               t.bytes, t.firstUs / 1e6, t.lastUs / 1e6, t.discontinuities,
               t.final == ERROR_END_OF_STREAM ? "ended" : t.final == OK ? "still playing" : "failed", t.final);
        ok = ok && t.units > 0 && (t.final == ERROR_END_OF_STREAM || t.final == OK);
    }
    return ok ? 0 : 1;
}
