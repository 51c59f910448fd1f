// dashdump play: drives the streaming session exactly as a player does -
// construct, connectAsync with the headers, wait for the prepared
// notification, start, pull units from each stream until the end, then
// disconnect - and reports what came out.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "dash/session/DASHLiveSession.h"
#include "dash/download/StatusText.h"
#include "foundation/AHandler.h"
#include "foundation/ALog.h"
#include "foundation/ALooper.h"
#include "foundation/WorkerPool.h"
#include "foundation/Properties.h"
#include "foundation/datasource/IMediaHTTPService.h"
#include "mpd/UriReference.h"
#include "tools/dashdump/Commands.h"
#include "tools/dashdump/PlayLines.h"
#include "tools/dashdump/PlayReport.h"
#include "tools/dashdump/PlayTracks.h"
#include "tools/dashdump/PlayWriters.h"
#include "tools/dashdump/SamplePrinter.h"
#include "tools/dashdump/TextWriter.h"

namespace dashdump {

using namespace android;

namespace {

std::atomic<bool> gInterrupted{false};

extern "C" void onInterrupt(int) {
    gInterrupted.store(true);
}

std::string hexOf(const std::vector<uint8_t>& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// A fault one stream survives, as the session told it.
struct StreamError {
    int32_t stream = 0;
    int32_t err = 0;
    std::string message;
};

const char* streamName(int32_t stream) {
    switch (stream) {
        case DASHLiveSession::STREAMTYPE_AUDIO: return "audio";
        case DASHLiveSession::STREAMTYPE_VIDEO: return "video";
        case DASHLiveSession::STREAMTYPE_SUBTITLES: return "text";
        default: return "presentation";
    }
}

// The owner's side of the session: its notifications, on a looper.
class Owner : public AHandler {
public:
    // Returns once every notification posted to this handler before the
    // call has been taken in (they are handled in order).
    void sync() {
        sp<AMessage> response;
        (new AMessage(kWhatSync, this))->postAndAwaitResponse(&response);
    }
    // The stream errors that came since the last call.
    std::vector<StreamError> takeStreamErrors() {
        std::lock_guard<std::mutex> lock(mLock);
        std::vector<StreamError> out;
        out.swap(mStreamErrors);
        return out;
    }
    // The first notification; false when none came before the deadline or
    // an interrupt.
    // The first notification (the connection's answer), once it came.
    bool firstNotification(int32_t* what, int32_t* err) {
        std::lock_guard<std::mutex> lock(mLock);
        if (mReceived.empty()) return false;
        *what = mReceived.front().first;
        *err = mReceived.front().second;
        return true;
    }
    // The error of a "what" 1 notification, OK when none came.
    status_t playbackError() {
        std::lock_guard<std::mutex> lock(mLock);
        for (const auto& n : mReceived) {
            if (n.first == DASHLiveSession::kWhatError) return n.second;
        }
        return OK;
    }

protected:
    void onMessageReceived(const sp<AMessage>& msg) override {
        if (msg->what() == kWhatSync) {
            sp<AReplyToken> token;
            if (msg->senderAwaitsResponse(&token)) (new AMessage)->postReply(token);
            return;
        }
        int32_t what = 0, err = 0;
        msg->findInt32("what", &what);
        msg->findInt32("err", &err);
        // Timed events are taken with dequeueEvent, in order with the units.
        if (what == DASHLiveSession::kWhatEvent) return;
        std::lock_guard<std::mutex> lock(mLock);
        if (what == DASHLiveSession::kWhatStreamError) {
            StreamError e;
            e.err = err;
            msg->findInt32("stream", &e.stream);
            AString message;
            if (msg->findString("message", &message)) e.message = message.c_str();
            mStreamErrors.push_back(std::move(e));
            return;
        }
        mReceived.emplace_back(what, err);
        mCondition.notify_all();
    }

private:
    enum { kWhatSync = 'sync' };
    std::mutex mLock;
    std::condition_variable mCondition;
    std::vector<std::pair<int32_t, int32_t>> mReceived;
    std::vector<StreamError> mStreamErrors;
};

// Keeps the last reason the library logged for a failure, and prints the
// log only when the user asked for it (-v).
class LogTap {
public:
    LogTap() : mUserLevel(getLogLevel()) {
        setLogLevel(std::min(mUserLevel, static_cast<int>(ANDROID_LOG_ERROR)));
        setLogSink([this](int priority, const char* tag, const char* message) {
            if (priority >= mUserLevel) fprintf(stderr, "%s: %s\n", tag ? tag : "", message);
            if (priority < ANDROID_LOG_ERROR || tag == nullptr) return;
            std::string text = message;
            bool reason = (strcmp(tag, "MediaHTTP") == 0 && text.find("failed:") != std::string::npos) ||
                          (strcmp(tag, "DASHLiveSession") == 0 &&
                           (text.find("cannot be used") != std::string::npos ||
                            text.find("could not be downloaded") != std::string::npos));
            if (!reason) return;
            // The first reason is the closest to the cause.
            std::lock_guard<std::mutex> lock(mLock);
            if (mReason.empty()) mReason = text;
            if (mReasons.size() < kMaxReasons) mReasons.push_back(text);
        });
    }
    ~LogTap() {
        setLogSink(nullptr);
        setLogLevel(mUserLevel);
    }
    std::string reason() {
        std::lock_guard<std::mutex> lock(mLock);
        return mReason;
    }
    // With several presentations in the process: the first reason that
    // names `mpdUrl` itself, else the first that names a URL in its folder
    // (its segments), so that one presentation's failure is not explained
    // by another's.
    std::string reasonAbout(const std::string& mpdUrl) {
        const std::string folder = mpdUrl.substr(0, mpdUrl.rfind('/') + 1);
        std::lock_guard<std::mutex> lock(mLock);
        for (const std::string& text : mReasons) {
            if (text.find(mpdUrl) != std::string::npos) return text;
        }
        for (const std::string& text : mReasons) {
            if (text.find(folder) != std::string::npos) return text;
        }
        return std::string();
    }

private:
    static constexpr size_t kMaxReasons = 256;
    const int mUserLevel;
    std::mutex mLock;
    std::string mReason;
    std::vector<std::string> mReasons;
};

bool parseHeader(const std::string& text, std::string* name, std::string* value) {
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    *name = text.substr(0, colon);
    size_t start = text.find_first_not_of(" \t", colon + 1);
    *value = start == std::string::npos ? "" : text.substr(start);
    return name->find_first_of(" \t") == std::string::npos;
}

// "KID:KEY": 32 hex digits each, dashes allowed in the KID (a UUID).
bool parseKey(const std::string& text, std::string* kid, std::string* key) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    *kid = text.substr(0, colon);
    *key = text.substr(colon + 1);
    std::string digits;
    for (char c : *kid) {
        if (c != '-') digits += c;
    }
    auto hex32 = [](const std::string& s) {
        return s.size() == 32 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    };
    return hex32(digits) && hex32(*key);
}

const char* failureWhat(status_t err) {
    switch (err) {
        case ERROR_IO: return "manifest could not be fetched";
        case ERROR_MALFORMED: return "manifest could not be used";
        case ERROR_UNSUPPORTED: return "presentation cannot be played";
        default: return "preparation failed";
    }
}

class Player {
public:
    Player(const PlayOptions& options, const std::string& url, LogTap* log)
        : Player(options, url, log, std::cout, -1) {}
    // One of several presentations played at once: `index` is its URL's
    // place on the command line; its lines go to `out`, and the summary
    // is one line (also when it fails).
    Player(const PlayOptions& options, const std::string& url, LogTap* log, std::ostream& out, int index)
        : mOptions(options), mUrl(url), mLog(log), mOut(out), mIndex(index), mPrinter(out, true, false) {}

    // Plays it to the end on the calling thread: begin(), step() until the
    // play is over (waiting a little whenever nothing came), end().
    int run(const HTTPHeaders& headers);

    // The play in steps, so that one thread can play many presentations:
    // begin() connects and returns; step() does what is due now (takes the
    // connection's answer, then one pull of each stream), tells in *any
    // whether anything came and returns false once the play is over;
    // end() disconnects and gives the exit code.
    void begin(const HTTPHeaders& headers);
    bool step(bool* any);
    int end();

private:
    // The connection's answer: true when prepared and started.
    bool onConnected(int32_t what, int32_t err);
    // One pull of each stream; false once playback is over.
    bool pullStep(bool* any);
    // What follows the last pull: the events at the very end, the last
    // stream errors and progress.
    void afterPulling();
    // Seeks as a player does, from its own thread, and says so with --json.
    void seekTo(double seconds);
    // --seek-at: the next seek once playback reached its time.
    void seekWhenDue(int64_t timeUs);
    // One dequeue; false when nothing came.
    bool pullOne(TrackReport* track);
    // "event" lines for the timed events playback has reached.
    void drainEvents();
    void onFormat(TrackReport* track);
    // A "discontinuity" line with what the marker says (a seek's target, a
    // period's start, a gap), and a "period" line where a period starts.
    void onDiscontinuity(TrackReport* track, int32_t type, const sp<AMessage>& meta);
    void onUnit(TrackReport* track, const sp<ABuffer>& unit);
    // A text unit: a cue line (or a TTML document's) and text.vtt.
    void onTextUnit(TrackReport* track, const sp<ABuffer>& unit, int64_t timeUs);
    bool done() const;
    bool aheadOfTheOthers(const TrackReport& track) const;
    void showProgress(bool last);
    // Prints the faults the streams survived, as they come.
    void reportStreamErrors();
    // --json, live: a "latency" line once a second.
    void reportLatency();
    int finish();
    void fail(const char* what, status_t err);

    const PlayOptions& mOptions;
    const std::string mUrl;
    LogTap* mLog;
    std::ostream& mOut;
    const int mIndex;
    // With several presentations: the summary line, made at the end, and
    // why it failed.
    std::string mSummaryLine;
    std::string mFailure;
    void printOneLineSummary(int code);
    // What run() waits when no stream had anything.
    void idle();
    // Event lines, with --json only.
    SamplePrinter mPrinter;
    void note(const char* type, const nlohmann::json& fields) {
        if (mOptions.json) mPrinter.note(type, fields);
    }
    sp<ALooper> mSessionLooper = new ALooper;
    sp<ALooper> mOwnerLooper = new ALooper;
    sp<Owner> mOwner = new Owner;
    sp<DASHLiveSession> mSession;
    TrackReport mTracks[3] = {TrackReport("audio", DASHLiveSession::STREAMTYPE_AUDIO),
                              TrackReport("video", DASHLiveSession::STREAMTYPE_VIDEO),
                              TrackReport("text", DASHLiveSession::STREAMTYPE_SUBTITLES)};
    // -o DIR: text.vtt, made with the first cue.
    std::unique_ptr<WebVttWriter> mTextWriter;
    std::chrono::steady_clock::time_point mStart = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point mLastProgress;
    bool mProgress = false;
    bool mWriteFailed = false;
    size_t mNextSeekAt = 0;
    std::chrono::steady_clock::time_point mLastSeekAt;
    bool mFirstUnitSeen = false;
    LiveReport mLive;
    // The streams a stream error was reported for.
    uint32_t mStreamErrorMask = 0;
    std::chrono::steady_clock::time_point mLastLatency;
    enum class Phase { kConnecting, kPulling, kOver };
    Phase mPhase = Phase::kConnecting;
    int mCode = 1;
};

int Player::run(const HTTPHeaders& headers) {
    begin(headers);
    bool any = false;
    while (step(&any)) {
        if (!any) idle();
    }
    return end();
}

void Player::begin(const HTTPHeaders& headers) {
    mSessionLooper->setName("session");
    mOwnerLooper->setName("owner");
    // Both run on the shared workers, so that many presentations in one
    // process do not each hold threads: the owner only records
    // notifications, and the session's waits for its parsers deliver the
    // parsers' work themselves (ALooper::helpDeliverOne).
    mOwnerLooper->setWorkerPool(WorkerPool::shared());
    mSessionLooper->setWorkerPool(WorkerPool::shared());
    mSessionLooper->start();
    mOwnerLooper->start();
    mOwnerLooper->registerHandler(mOwner);
    mSession = new DASHLiveSession(new AMessage('plyr', mOwner), IMediaHTTPService::createDefault(), 0,
                                   false, 0);
    mSessionLooper->registerHandler(mSession);
    std::map<std::string, std::string> keys;
    for (const std::string& text : mOptions.keys) {
        std::string kid, key;
        if (parseKey(text, &kid, &key)) keys[kid] = key;
    }
    if (!keys.empty() && mSession->addKeys(keys) != OK) {
        fprintf(stderr, "%s: the keys could not be used\n", mUrl.c_str());
    }
    mProgress = mIndex < 0 && !mOptions.quiet && !mOptions.json && isatty(STDERR_FILENO);
    mSession->connectAsync(mUrl.c_str(), headers.empty() ? nullptr : &headers);
}

bool Player::step(bool* any) {
    *any = false;
    switch (mPhase) {
        case Phase::kConnecting: {
            int32_t what = 0, err = 0;
            if (gInterrupted.load()) {
                mCode = 130;
                mPhase = Phase::kOver;
                return false;
            }
            if (!mOwner->firstNotification(&what, &err)) return true;
            *any = true;
            if (!onConnected(what, err)) {
                mCode = gInterrupted.load() ? 130 : 1;
                mPhase = Phase::kOver;
                return false;
            }
            mPhase = Phase::kPulling;
            return true;
        }
        case Phase::kPulling:
            if (pullStep(any)) return true;
            afterPulling();
            mCode = finish();
            mPhase = Phase::kOver;
            return false;
        case Phase::kOver:
            break;
    }
    return false;
}

int Player::end() {
    int code = mCode;
    mSession->disconnect();
    for (TrackReport& track : mTracks) {
        if (track.writer != nullptr && !track.writer->close()) mWriteFailed = true;
    }
    if (mTextWriter != nullptr && !mTextWriter->close()) mWriteFailed = true;
    mSessionLooper->unregisterHandler(mSession->id());
    mSessionLooper->stop();
    mOwnerLooper->stop();
    if (mWriteFailed && code == 0) {
        fprintf(stderr, "%s: the output files could not be written completely\n", mUrl.c_str());
        if (mFailure.empty()) mFailure = "the output files could not be written completely";
        code = 1;
    }
    if (mIndex >= 0 && !mOptions.quiet) printOneLineSummary(code);
    return code;
}

bool Player::onConnected(int32_t what, int32_t err) {
    if (what != DASHLiveSession::kWhatPrepared) {
        fail(failureWhat(err), err);
        return false;
    }
    uint32_t mask = mSession->getStreamMask();
    for (TrackReport& track : mTracks) track.present = (mask & track.type) != 0;
    DASHLiveSession::Stats stats;
    mSession->getStats(&stats);
    mLive.live = stats.liveEdgeUs >= 0;
    mLive.preparedEdgeUs = stats.liveEdgeUs;
    std::vector<DASHLiveSession::Track> tracks;
    if (mOptions.json && mSession->getTracks(&tracks) == OK) {
        nlohmann::json list = nlohmann::json::array();
        for (const DASHLiveSession::Track& track : tracks) list.push_back(trackFields(track));
        note("tracks", {{"tracks", list}});
    }
    if (mOptions.seekSecs >= 0) seekTo(mOptions.seekSecs);
    mSession->start();
    return true;
}

void Player::seekTo(double seconds) {
    const int64_t targetUs = static_cast<int64_t>(seconds * 1e6);
    mLastSeekAt = std::chrono::steady_clock::now();
    status_t err = mSession->seekTo(targetUs);
    auto tookUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - mLastSeekAt);
    note("seek", {{"seekTimeUs", targetUs}, {"status", err}, {"tookUs", tookUs.count()}});
    if (err != OK) {
        // Refused (a file without a segment index): playback goes on.
        fail("seek refused", err);
        return;
    }
    // The streams go on from the target, also one that had ended.
    for (TrackReport& track : mTracks) {
        if (!track.present) continue;
        track.ended = false;
        track.limitReached = false;
        track.finalStatus = OK;
        track.awaitingSeek = true;
    }
}

void Player::seekWhenDue(int64_t timeUs) {
    if (mNextSeekAt >= mOptions.seekAt.size()) return;
    const auto& next = mOptions.seekAt[mNextSeekAt];
    if (timeUs < static_cast<int64_t>(next.first * 1e6)) return;
    ++mNextSeekAt;
    seekTo(next.second);
}

void Player::fail(const char* what, status_t err) {
    std::string reason = mIndex >= 0 ? mLog->reasonAbout(mUrl) : mLog->reason();
    fprintf(stderr, "%s: %s: %s (%d)%s%s\n", mUrl.c_str(), what, statusText(err), err,
            reason.empty() ? "" : " - ", reason.c_str());
    if (mFailure.empty()) {
        mFailure = std::string(what) + ": " + statusText(err) + " (" + std::to_string(err) + ")" +
                   (reason.empty() ? "" : " - " + reason);
    }
}

bool Player::done() const {
    bool media = false;
    for (const TrackReport& track : mTracks) {
        if (track.type == DASHLiveSession::STREAMTYPE_SUBTITLES) continue;
        media = media || track.present;
        if (track.present && !track.ended) return false;
    }
    // Text goes on no longer than the media it belongs to (a live one, or
    // --duration, would otherwise never end).
    const TrackReport& text = mTracks[2];
    return media || !text.present || text.ended;
}

// A live presentation arrives in real time. Pulling one stream ahead of the
// other leaves the other's units piling up behind the buffering gate, until
// its fetcher stops for want of room and falls out of the time-shift window.
// So, as a player presenting both does, a stream more than kMaxLeadUs ahead
// of another waits for it, unless that one has given nothing for a while
// (it may have a gap).
bool Player::aheadOfTheOthers(const TrackReport& track) const {
    constexpr int64_t kMaxLeadUs = 500000;
    constexpr auto kStalled = std::chrono::seconds(5);
    // After a seek a stream's last time is that of before it, until its
    // first unit from the target comes.
    if (!mLive.live || track.units == 0 || track.awaitingSeek) return false;
    // Text is sparse: it neither waits nor is waited for.
    if (track.type == DASHLiveSession::STREAMTYPE_SUBTITLES) return false;
    for (const TrackReport& other : mTracks) {
        if (other.type == DASHLiveSession::STREAMTYPE_SUBTITLES) continue;
        if (&other == &track || !other.present || other.ended || other.units == 0 || other.awaitingSeek) continue;
        if (track.lastUs - other.lastUs > kMaxLeadUs &&
            std::chrono::steady_clock::now() - other.lastUnitAt < kStalled) {
            return true;
        }
    }
    return false;
}

bool Player::pullStep(bool* any) {
    // A seek still due after the end (its time was never reached) is made
    // then, so that every one the user asked for happens.
    if (done() && mNextSeekAt < mOptions.seekAt.size()) seekWhenDue(INT64_MAX);
    if (done() || gInterrupted.load()) return false;
    for (TrackReport& track : mTracks) {
        if (track.present && !track.ended && !aheadOfTheOthers(track)) *any = pullOne(&track) || *any;
    }
    reportStreamErrors();
    reportLatency();
    if (mProgress) showProgress(false);
    return true;
}

void Player::afterPulling() {
    // Those at the very end, once every stream has ended.
    if (!gInterrupted.load()) drainEvents();
    reportStreamErrors();
    if (mProgress) showProgress(true);
}

void Player::idle() {
    // Alone, the player polls every millisecond.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Player::reportStreamErrors() {
    for (const StreamError& e : mOwner->takeStreamErrors()) {
        mStreamErrorMask |= static_cast<uint32_t>(e.stream);
        if (mOptions.json) {
            mPrinter.note("error", {{"track", streamName(e.stream)}, {"status", e.err}, {"message", e.message}});
        } else if (!mOptions.quiet) {
            // The session's messages may begin with the stream's name.
            const std::string prefix = std::string(streamName(e.stream)) + ": ";
            const bool named = e.message.compare(0, prefix.size(), prefix) == 0;
            fprintf(stderr, "%s: %s%s\n", mUrl.c_str(), named ? "" : prefix.c_str(), e.message.c_str());
        }
    }
}

void Player::reportLatency() {
    if (!mOptions.json || !mLive.live) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - mLastLatency < std::chrono::seconds(1)) return;
    DASHLiveSession::LiveLatency latency;
    if (mSession->getLiveLatency(&latency) != OK) return;  // no unit yet
    mLastLatency = now;
    note("latency", {{"latencyUs", latency.latencyUs},
                     {"rate", std::round(latency.playbackRate * 1000.0) / 1000.0},
                     {"targetUs", latency.targetUs}});
}

void Player::drainEvents() {
    DASHLiveSession::TimedEvent event;
    while (mSession->dequeueEvent(&event) == OK) {
        note("event", {{"scheme", event.schemeIdUri}, {"value", event.value}, {"id", event.id},
                       {"timeUs", event.timeUs}, {"durationUs", event.durationUs},
                       {"data", hexOf(event.data)}});
    }
}

bool Player::pullOne(TrackReport* track) {
    // The events playback has reached come before the next unit.
    drainEvents();
    sp<ABuffer> unit;
    status_t err = mSession->dequeueAccessUnit(track->type, &unit);
    if (err == WOULD_BLOCK) return false;
    if (err == INFO_DISCONTINUITY) {
        int32_t type = 0;
        unit->meta()->findInt32("discontinuity", &type);
        onDiscontinuity(track, type, unit->meta());
        if (type & (2 | 4)) onFormat(track);
        return true;
    }
    if (err != OK) {
        track->ended = true;
        track->finalStatus = err;
        if (err == ERROR_END_OF_STREAM) {
            note("eos", {{"track", track->name}});
        } else {
            note("error", {{"track", track->name}, {"status", err}});
        }
        return true;
    }
    if (track->format == nullptr) onFormat(track);
    int64_t timeUs = 0;
    if (track->type == DASHLiveSession::STREAMTYPE_SUBTITLES) {
        unit->meta()->findInt64("timeUs", &timeUs);
        onTextUnit(track, unit, timeUs);
        return true;
    }
    onUnit(track, unit);
    return true;
}

void Player::onDiscontinuity(TrackReport* track, int32_t type, const sp<AMessage>& meta) {
    nlohmann::json fields = {{"track", track->name}, {"discontinuity", type}};
    sp<AMessage> extra;
    int64_t seekTimeUs = 0, startUs = 0, resumeUs = 0;
    int32_t period = -1, gap = 0;
    if (meta->findMessage("extra", &extra) && extra != nullptr) {
        if (extra->findInt64("seekTimeUs", &seekTimeUs)) fields["seekTimeUs"] = seekTimeUs;
        if (extra->findInt32("periodIndex", &period)) fields["periodIndex"] = period;
        if (extra->findInt64("periodStartUs", &startUs)) fields["periodStartUs"] = startUs;
        if (extra->findInt32("gap", &gap) && gap != 0) {
            fields["gap"] = true;
            if (extra->findInt64("resumeUs", &resumeUs)) fields["resumeUs"] = resumeUs;
        }
        // Media lost while the stream goes on: a segment skipped, units
        // that a cut segment broke dropped.
        for (const char* key : {"skipped", "damaged"}) {
            int32_t lost = 0;
            if (!extra->findInt32(key, &lost) || lost == 0) continue;
            fields[key] = true;
            if (extra->findInt64("resumeUs", &resumeUs)) fields["resumeUs"] = resumeUs;
        }
    }
    note("discontinuity", fields);
    if (period >= 0 && gap == 0) {
        note("period", {{"track", track->name}, {"periodIndex", period}, {"periodStartUs", startUs}});
    }
}

void Player::onFormat(TrackReport* track) {
    sp<AMessage> format;
    if (mSession->getStreamFormat(track->type, &format) != OK || format == nullptr) return;
    track->format = format;
    AString scheme;
    if (format->findString("crypto-scheme", &scheme)) {
        int32_t mode = 0;
        track->scheme = scheme.c_str();
        // A decrypted stream's format says how it was encrypted, not how
        // to decrypt it.
        track->protection = format->findInt32("crypto-mode", &mode) ? "encrypted" : "decrypted";
    }
    note("format", formatFields(track->name, format));
    if (mOptions.outDir.empty() || mWriteFailed) return;
    if (track->type == DASHLiveSession::STREAMTYPE_SUBTITLES) return;  // text.vtt comes with the first cue
    if (track->writer != nullptr) {
        track->writer->setFormat(format);
        return;
    }
    std::string error;
    track->writer = track->type == DASHLiveSession::STREAMTYPE_VIDEO
                            ? makeVideoWriter(mOptions.outDir, format, &error)
                            : makeAudioWriter(mOptions.outDir, format, &error);
    if (track->writer == nullptr) {
        fprintf(stderr, "%s: %s\n", mUrl.c_str(), error.c_str());
        mWriteFailed = true;
    }
}

void Player::onUnit(TrackReport* track, const sp<ABuffer>& unit) {
    int64_t timeUs = 0;
    unit->meta()->findInt64("timeUs", &timeUs);
    if (!mFirstUnitSeen && mLive.live) {
        DASHLiveSession::Stats stats;
        mSession->getStats(&stats);
        mLive.startBehindUs = mLive.preparedEdgeUs - timeUs;
        mLive.firstUnitBehindUs = stats.liveEdgeUs - timeUs;
    }
    mFirstUnitSeen = true;
    track->add(timeUs, unit->size());
    if (track->awaitingSeek) {
        // The first unit after the seek: --duration counts from here.
        track->awaitingSeek = false;
        track->spanFromUs = timeUs;
        track->seekToFirstUnitUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                           std::chrono::steady_clock::now() - mLastSeekAt)
                                           .count();
    }
    if (track->writer != nullptr) track->writer->write(unit->data(), unit->size());
    if (mOptions.json) {
        nlohmann::json line = {{"track", track->name}, {"timeUs", timeUs}, {"size", unit->size()},
                               {"md5", SamplePrinter::md5Hex(unit->data(), unit->size())}};
        // The demuxers mark every video sync unit; an audio stream's marks,
        // where it has them.
        int32_t sync = 0;
        bool marked = unit->meta()->findInt32("isSync", &sync);
        if (marked || track->type == DASHLiveSession::STREAMTYPE_VIDEO) line["keyframe"] = marked && sync != 0;
        mOut << line.dump() << '\n' << std::flush;
    }
    if (mOptions.durationSecs > 0 && track->spanUs() >= static_cast<int64_t>(mOptions.durationSecs * 1e6)) {
        track->ended = true;  // as much as was asked for
        track->limitReached = true;
    }
    seekWhenDue(timeUs);
}

void Player::onTextUnit(TrackReport* track, const sp<ABuffer>& unit, int64_t timeUs) {
    track->add(timeUs, unit->size());
    if (track->awaitingSeek) {
        track->awaitingSeek = false;
        track->spanFromUs = timeUs;
    }
    int64_t durationUs = 0;
    unit->meta()->findInt64("durationUs", &durationUs);
    int32_t ttml = 0;
    if (unit->meta()->findInt32("ttml", &ttml) && ttml != 0) {
        // The document itself; its paragraphs follow as cues.
        if (mOptions.json) {
            mOut << nlohmann::json({{"track", track->name}, {"timeUs", timeUs}, {"durationUs", durationUs},
                                         {"ttml", true}, {"size", unit->size()}})
                                 .dump()
                      << '\n' << std::flush;
        }
        return;
    }
    TextCueLine cue;
    cue.timeUs = timeUs;
    cue.durationUs = durationUs;
    AString value;
    if (unit->meta()->findString("text", &value)) cue.text = value.c_str();
    if (unit->meta()->findString("cueId", &value)) cue.id = value.c_str();
    if (unit->meta()->findString("cueSettings", &value)) cue.settings = value.c_str();
    if (mOptions.json) {
        // Text from outside: dump() escapes it, and a byte that is no UTF-8
        // is replaced rather than failing the line.
        mOut << nlohmann::json({{"track", track->name}, {"timeUs", timeUs}, {"durationUs", durationUs},
                                     {"text", cue.text}})
                             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                  << '\n' << std::flush;
    }
    if (!mOptions.outDir.empty() && !mWriteFailed) {
        if (mTextWriter == nullptr) {
            std::string error;
            mTextWriter = WebVttWriter::create(mOptions.outDir, &error);
            if (mTextWriter == nullptr) {
                fprintf(stderr, "%s: %s\n", mUrl.c_str(), error.c_str());
                mWriteFailed = true;
            }
        }
        if (mTextWriter != nullptr) mTextWriter->write(cue);
    }
}

void Player::showProgress(bool last) {
    auto now = std::chrono::steady_clock::now();
    if (!last && now - mLastProgress < std::chrono::milliseconds(250)) return;
    mLastProgress = now;
    DASHLiveSession::Stats stats;
    mSession->getStats(&stats);
    int64_t durationUs = -1;
    mSession->getDuration(&durationUs);
    std::string line = progressLine(mTracks, 3, stats, durationUs);
    fprintf(stderr, "\r%-100s%s", line.c_str(), last ? "\n" : "");
    fflush(stderr);
}

int Player::finish() {
    // The session posts a stream error before it ends the stream: every
    // one posted so far is taken in before the summary.
    mOwner->sync();
    reportStreamErrors();
    // A stream that ended with an error waits a moment for its stream
    // error all the same.
    for (int i = 0; i < 50 && !gInterrupted.load(); ++i) {
        bool waiting = false;
        for (const TrackReport& track : mTracks) {
            if (track.present && track.ended && track.finalStatus != OK && track.finalStatus != ERROR_END_OF_STREAM &&
                (mStreamErrorMask & track.type) == 0) {
                waiting = true;
            }
        }
        if (!waiting) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        reportStreamErrors();
    }
    DASHLiveSession::Stats stats;
    mSession->getStats(&stats);
    double wallSecs = std::chrono::duration<double>(std::chrono::steady_clock::now() - mStart).count();
    if (mLive.live) {
        int64_t lastUs = 0;
        for (const TrackReport& track : mTracks) lastUs = std::max(lastUs, track.lastUs);
        mLive.endBehindUs = stats.liveEdgeUs - lastUs;
    }
    std::vector<DASHLiveSession::Track> tracks;
    if (mSession->getTracks(&tracks) == OK) {
        for (TrackReport& report : mTracks) {
            DASHLiveSession::Track track;
            if (!report.present || !selectedTrack(tracks, report.type, &track)) continue;
            report.trackText = trackText(track);
            report.trackFields = trackFields(track);
        }
    }
    if (mIndex >= 0) {
        // Kept for the one line printed at the end, with the exit status.
        std::ostringstream text;
        printSummary(text, true, mUrl, mTracks, 3, stats, wallSecs, mLive);
        mSummaryLine = text.str();
    } else if (!mOptions.quiet) {
        printSummary(std::cout, mOptions.json, mUrl, mTracks, 3, stats, wallSecs, mLive);
    }
    if (gInterrupted.load()) return 130;
    for (const TrackReport& track : mTracks) {
        if (!track.present || track.limitReached || track.finalStatus == ERROR_END_OF_STREAM) continue;
        // A text fault was reported as an error line; it costs only the text.
        if (track.type == DASHLiveSession::STREAMTYPE_SUBTITLES) continue;
        // A stream the session gave up with a stream error (its segments
        // hold nothing it can deliver) was reported already; the others
        // played.
        if (track.finalStatus != OK && (mStreamErrorMask & track.type) != 0) continue;
        status_t err = track.finalStatus != OK ? track.finalStatus : mOwner->playbackError();
        fail("playback failed", err);
        return 1;
    }
    return 0;
}

void Player::printOneLineSummary(int code) {
    const char* status = code == 0 ? "played" : (code == 130 ? "interrupted" : "failed");
    nlohmann::json line = nlohmann::json::parse(mSummaryLine, nullptr, false);
    if (!line.is_object()) line = {{"type", "summary"}};
    if (mOptions.json) {
        // "url" is the index the output stream puts first; the URL itself
        // is "mpd".
        line.erase("url");
        line["mpd"] = mUrl;
        line["status"] = status;
        line["exit"] = code;
        if (code != 0 && !mFailure.empty()) line["error"] = mFailure;
        mOut << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        return;
    }
    std::string text = "[" + std::to_string(mIndex) + "] " + mUrl + ": " + status;
    if (line.contains("tracks")) {
        for (const auto& track : line["tracks"].items()) {
            text += ", " + track.key() + " " + std::to_string(track.value().value("units", 0)) + " units";
        }
        char media[96];
        snprintf(media, sizeof(media), ", %.1f s of media in %.2f s", line.value("mediaSeconds", 0.0),
                 line.value("wallSeconds", 0.0));
        text += media;
    }
    if (code != 0 && !mFailure.empty()) text += " - " + mFailure;
    mOut << text << '\n';
}

// One presentation of several, with the stream its lines go to.
struct SharedPlay {
    SharedPlay(const PlayOptions& options, const std::string& url, LogTap* log, int index)
        : lines(stdout, index), out(&lines), player(options, url, log, out, index) {}
    PlayLines lines;
    std::ostream out;
    Player player;
    bool over = false;
};

// Plays presentations `first`, `first + stride`, ... of `urls` in turn on
// the calling thread, each step of each while any goes on. When none had
// anything, the thread waits longer each time, from 1 ms up to 16 ms (the
// queues hold seconds), and starts over when a unit comes.
void playShare(const std::vector<PlayOptions>& options, const std::vector<std::string>& urls,
               const HTTPHeaders& headers, LogTap* log, size_t first, size_t stride, std::vector<int>* codes) {
    std::vector<std::unique_ptr<SharedPlay>> plays;
    std::vector<size_t> indexes;
    for (size_t i = first; i < urls.size(); i += stride) {
        plays.push_back(std::make_unique<SharedPlay>(options[i], urls[i], log, static_cast<int>(i)));
        indexes.push_back(i);
    }
    for (auto& play : plays) play->player.begin(headers);
    size_t left = plays.size();
    int idleUs = 1000;
    while (left > 0) {
        bool anyCame = false;
        for (size_t p = 0; p < plays.size(); ++p) {
            SharedPlay& play = *plays[p];
            if (play.over) continue;
            bool any = false;
            if (!play.player.step(&any)) {
                (*codes)[indexes[p]] = play.player.end();
                play.over = true;
                --left;
            }
            anyCame = anyCame || any;
        }
        if (anyCame || left == 0) {
            idleUs = 1000;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(idleUs));
        idleUs = std::min(idleUs * 2, 16000);
    }
}


// Several presentations at once, each with its own session (as many
// players in one process would), on a few threads that take turns with
// them (playShare), sharing stdout line by line. -o DIR gives each its
// folder DIR/INDEX.
int playAll(const PlayOptions& options, const std::vector<std::string>& urls, const HTTPHeaders& headers,
            LogTap* log) {
    std::vector<PlayOptions> perUrl(urls.size(), options);
    for (size_t i = 0; i < urls.size(); ++i) {
        if (options.outDir.empty()) continue;
        perUrl[i].outDir = (std::filesystem::path(options.outDir) / std::to_string(i)).string();
        std::error_code error;
        std::filesystem::create_directories(perUrl[i].outDir, error);
        if (error || !std::filesystem::is_directory(perUrl[i].outDir)) {
            fprintf(stderr, "--output %s: not a folder that can be made (%s)\n", perUrl[i].outDir.c_str(),
                    error ? error.message().c_str() : "a file is in the way");
            return 2;
        }
    }
    std::vector<int> codes(urls.size(), 1);
    // A few threads, each playing its share of the presentations in turn,
    // rather than a thread each: a thousand channels cost a few threads.
    const size_t threadCount =
            std::min<size_t>(urls.size(), std::max<unsigned>(1, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] { playShare(perUrl, urls, headers, log, t, threadCount, &codes); });
    }
    for (std::thread& thread : threads) thread.join();
    if (gInterrupted.load()) return 130;
    return std::any_of(codes.begin(), codes.end(), [](int code) { return code != 0; }) ? 1 : 0;
}

}  // namespace

int runPlay(const PlayOptions& options) {
    HTTPHeaders headers;
    for (const std::string& text : options.headers) {
        std::string name, value;
        if (!parseHeader(text, &name, &value)) {
            fprintf(stderr, "--header '%s': expected 'Name: value'\n", text.c_str());
            return 2;
        }
        headers[name] = value;
    }
    if (!options.outDir.empty()) {
        std::error_code error;
        std::filesystem::create_directories(options.outDir, error);
        if (error || !std::filesystem::is_directory(options.outDir)) {
            fprintf(stderr, "--output %s: not a folder that can be made (%s)\n", options.outDir.c_str(),
                    error ? error.message().c_str() : "a file is in the way");
            return 2;
        }
    }
    for (const std::string& text : options.keys) {
        std::string kid, key;
        if (!parseKey(text, &kid, &key)) {
            // The key itself is not repeated: it is a secret.
            fprintf(stderr, "--key: expected KID:KEY, 32 hex digits each\n");
            return 2;
        }
    }
    if (options.noDecrypt && !options.keys.empty()) {
        fprintf(stderr, "--key and --no-decrypt exclude each other\n");
        return 2;
    }
    if (options.noDecrypt) property_set("media.dash.decrypt", "passthrough");
    if (options.maxBandwidth > 0) {
        property_set("media.httplive.max-bw", std::to_string(options.maxBandwidth).c_str());
    }
    const std::pair<const char*, const std::string*> languages[] = {
            {"audio", &options.audioLang}, {"text", &options.textLang}};
    for (const auto& language : languages) {
        if (language.second->empty()) continue;
        if (!isLanguageTag(*language.second)) {
            fprintf(stderr, "--%s-lang '%s': expected a language tag (en, fr-CA, fra)\n", language.first,
                    language.second->c_str());
            return 2;
        }
        property_set((std::string("media.dash.") + language.first + "-lang").c_str(), language.second->c_str());
    }
    std::vector<std::string> urls;
    for (const std::string& given : options.urls.empty() ? std::vector<std::string>{options.url} : options.urls) {
        urls.push_back(hasUriScheme(given) ? given : fileUrlFromPath(given));
    }
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigaction(SIGINT, &action, nullptr);
    LogTap log;
    if (urls.size() > 1) return playAll(options, urls, headers, &log);
    Player player(options, urls.front(), &log);
    return player.run(headers);
}

}  // namespace dashdump
