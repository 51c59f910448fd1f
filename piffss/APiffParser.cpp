// Feeds chunks to a box parser and turns each completed fragment into queued units through a chain
// of messages the parser posts to itself, with at most one outstanding. feedFragment buffers bytes
// and readies the tracks under mLock; onParse then takes one fragment with its FragmentEntry,
// works on it under mTrackLock and posts the next message. The message that finds no fragment ends
// the chain, applies a pending end of stream and wakes the waiters. mFragments runs parallel to
// the box parser's queue, so both change within one hold of mLock. Inband events bypass the chain:
// the feeding side converts and queues them itself.
#define LOG_TAG "APiffParser"
#include "piffss/APiffParser.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include "foundation/ALog.h"
#include "foundation/WorkerPool.h"
#include "piffss/PiffTime.h"

namespace android {

namespace {

// Waits re-check at least this often.
constexpr int64_t kRecheckUs = 300000;

// The segment time offset (seconds) as the box parser's start time (µs).
int64_t segmentStartUs(double seconds) {
    const double us = seconds * 1e6;
    // Written as a negated less-than so that NaN is caught by the clamp too, since llround has no
    // defined result for it. An ordinary offset such as 2.5 s passes through and gives 2500000.
    if (!(us < static_cast<double>(std::numeric_limits<int64_t>::max() / 2))) {
        return std::numeric_limits<int64_t>::max() / 2;
    }
    return std::llround(us);
}

}  // namespace

APiffParser::APiffParser(uint32_t flags) : mFlags(flags), mLooper(new ALooper) {
    // Parse messages only compute (see the threads note): they need no
    // thread of their own.
    mLooper->setWorkerPool(WorkerPool::shared());
}

APiffParser::~APiffParser() {
    // An id of 0 means the handler is not registered with the looper, so there is nothing to stop.
    if (id() != 0) stop();
}

status_t APiffParser::start() {
    if (mLooper == nullptr) {
        ALOGE("APiffParser::start - mLooper is NULL ");
        return INVALID_OPERATION;
    }
    std::lock_guard<std::mutex> lock(mLock);
    if (runningLocked()) return INVALID_OPERATION;
    ALOGE("APiffParser::start - mLooper - register ");
    mLooper->setName("APiffParserThread");
    // Parse messages are addressed to id(), so registration has to come before anything can be
    // posted. A handler that is still registered keeps its id.
    if (id() == 0) mLooper->registerHandler(this);
    const status_t status = mLooper->start();
    if (status != OK) {
        mLooper->unregisterHandler(id());
        return status;
    }
    // The state must be 1 before the onParseFragment call below, which posts nothing while
    // runningLocked() is false.
    mState = 1;
    mParsePosted = false;
    // Fragments fed before the thread ran.
    if (!mMoofParser.IsEmptyFragment()) onParseFragment(mLastFeedType);
    return OK;
}

status_t APiffParser::stop() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        ALOGE("APiffParser::start - mLooper - unregister ");
        mState = 4;
        mParsePosted = false;
        // Waiters see state 4 and give up at once instead of sleeping out the rest of their
        // re-check interval.
        mCondition.notify_all();
    }
    // Not under mLock: the parser thread may be waiting for it.
    if (id() != 0) mLooper->unregisterHandler(id());
    mLooper->stop();
    return OK;
}

// Each condition covers a gap the others leave: state 2 is a fragment already taken from the queue
// but not finished, mParsePosted is a message not yet delivered, and the queue holds what is still
// to be taken. After the last fragment the state stays 2 until one more message finds the queue
// empty.
bool APiffParser::idleLocked() const {
    return mState != 2 && !mParsePosted && mMoofParser.IsEmptyFragment();
}

template <typename Done>
bool APiffParser::waitLocked(std::unique_lock<std::mutex>& lock, Done done, int64_t deadlineUs) {
    // The feeder on a pool thread (a session whose looper is on the pool)
    // parses what it waits for itself while the parser's own delivery has
    // not started: with every pool thread waiting for a parser, none would
    // be left to parse.
    const bool help = WorkerPool::onAnyPoolThread();
    while (!done()) {
        // A parser that was not started or has been stopped will never make `done` true, so the
        // wait ends here. Callers that ignore the result simply carry on.
        if (!runningLocked()) return false;
        if (help) {
            sp<ALooper> looper = mLooper;
            // onParse takes mLock itself, so delivering a message here with the lock held would
            // deadlock. The local sp keeps the looper alive meanwhile.
            lock.unlock();
            const bool delivered = looper->helpDeliverOne();
            lock.lock();
            // What the parser finished while the lock was let go woke no
            // one: look again before waiting.
            if (delivered || done()) continue;
        }
        int64_t waitUs = kRecheckUs;
        if (deadlineUs > 0) {
            const int64_t leftUs = deadlineUs - ALooper::GetNowUs();
            if (leftUs <= 0) return false;
            // The last sleep is cut to the time left: with 100 ms to the deadline it lasts 100 ms,
            // not the usual 300 ms.
            waitUs = std::min(waitUs, leftUs);
        }
        mCondition.wait_for(lock, std::chrono::microseconds(waitUs));
    }
    return true;
}

// `before` must be read in the same hold of mLock as this call, because onParse removes fragments
// under that lock. With 2 queued before and 4 after, two entries are added; with 5 before and 2
// after, none is added and the oldest are popped until 2 remain, so the front entry still belongs
// to the front fragment.
void APiffParser::noteFragmentsLocked(size_t before, int32_t type, int64_t timeOffsetUs) {
    const size_t after = mMoofParser.queuedFragmentCount();
    for (size_t i = before; i < after; ++i) mFragments.push_back(FragmentEntry{type, timeOffsetUs});
    // The box parser dropped fragments of its own accord: keep the newest.
    while (mFragments.size() > after) mFragments.pop_front();
}

status_t APiffParser::feedFragment(const PiffData& data, int32_t type) {
    // A chunk of size 0 passes, even with a null pointer; a negative size, or bytes without a
    // pointer, is refused.
    if (data.size < 0 || (data.size > 0 && data.data == nullptr)) return BAD_VALUE;
    const bool segmentStart = type == SOURCE_DASH && data.segTimeOffset >= 0;
    int64_t startTimeUs = data.startTime;
    // For DASH the caller's startTime is ignored: the first chunk of a segment carries the
    // segment's offset, and later chunks pass -1. PIFF chunks keep their own startTime.
    if (type == SOURCE_DASH) startTimeUs = segmentStart ? segmentStartUs(data.segTimeOffset) : -1;

    std::unique_lock<std::mutex> lock(mLock);
    // Only the stopped state refuses data. In state 0 the chunk is buffered, and start() posts the
    // first parse message for it.
    if (mState == 4) return INVALID_OPERATION;
    // More data withdraws an end of stream that has not reached the sources yet.
    mEOSPending = false;
    if (segmentStart || piffLevelChangeLocked(type, data.qualityIndex)) {
        // A segment - perhaps a new initialization segment, which replaces
        // the tracks - or another PIFF quality level starts only once what
        // came before is parsed, so that every fragment is read with the
        // description it was made for.
        waitLocked(lock, [this] { return idleLocked(); });
    }
    if (segmentStart) {
        mMoofParser.beginSegment(data.segmentOffset);
        // What the previous segment left unplaced goes out with its start.
        collectEventsLocked();
        mEventSegmentStartUs = startTimeUs;
    }
    // Set only after the collection above, so events left over from the previous segment keep the
    // offset of the chunks they came with.
    mEventTimeOffsetUs = data.timeOffsetUs;
    // Counted after the waits above, which release mLock and let the parser take fragments.
    const size_t before = mMoofParser.queuedFragmentCount();
    mMoofParser.open(static_cast<const char*>(data.data), data.size, startTimeUs);
    noteFragmentsLocked(before, type, data.timeOffsetUs);
    collectEventsLocked();
    mLastFeedType = type;
    mLastTimeOffsetUs = data.timeOffsetUs;
    // Comes after open(), which may have read a new movie box, and before mLock is released.
    // onParse needs that lock to take a fragment, so the tracks for the fragments completed by
    // this chunk are set up before any of them is parsed.
    setFormatChanged(type, data.qualityIndex);
    if (!mMoofParser.IsEmptyFragment()) onParseFragment(type);
    // Memory stays bounded: the feeder waits while the parser catches up.
    waitLocked(lock, [this] { return mMoofParser.queuedFragmentCount() <= kMaxQueuedFragments; });
    return OK;
}

bool APiffParser::piffLevelChangeLocked(int32_t type, int32_t index) const {
    const APiffTrack* track = type == SOURCE_PIFF_VIDEO   ? static_cast<const APiffTrack*>(mVideo.get())
                              : type == SOURCE_PIFF_AUDIO ? mAudio.get()
                                                          : nullptr;
    // A negative qualityIndex() on the track gives false, so the first chunk of a PIFF track does
    // not wait. DASH chunks have no track selected here and give false too.
    return track != nullptr && track->qualityIndex() >= 0 && track->qualityIndex() != index;
}

// Reads the published pointers rather than the tracks, so a consumer is not held up while a track
// is rebuilt or a fragment is parsed.
sp<APiffSource> APiffParser::getSource(int32_t type) {
    std::lock_guard<std::mutex> lock(mSourcesLock);
    if (type == SOURCE_PIFF_VIDEO) return mVideoSource;
    if (type == SOURCE_PIFF_AUDIO) return mAudioSource;
    if (type == SOURCE_TEXT) return mTextSource;
    return nullptr;
}

// Must run after a track is built or its format changed, since consumers see only what is copied
// here. The damage counter is shared with the text track, so it can be read without touching the
// track.
void APiffParser::publishSourcesLocked() {
    std::lock_guard<std::mutex> lock(mSourcesLock);
    mVideoSource = mVideo ? mVideo->getSource() : nullptr;
    mAudioSource = mAudio ? mAudio->getSource() : nullptr;
    mTextSource = mText ? mText->getSource() : nullptr;
    if (mText) mTextDamage = mText->damagedSamples();
}

void APiffParser::signalDiscontinuity(int32_t type, const sp<AMessage>& extra) {
    std::unique_lock<std::mutex> lock(mLock);
    // An equality test, not a bit test: type 7 also contains bit 1, yet it keeps the buffered data
    // and lets it be parsed ahead of the marker.
    if (type == DISCONTINUITY_TIME) {
        mMoofParser.clearBuf();
        // Cleared together with the box parser's queue; leftover entries would be matched to
        // fragments fed after the seek.
        mFragments.clear();
        mEOSPending = false;
    }
    // Even after the buffers are dropped, one fragment may still be in work. Without the wait its
    // units could land behind the marker.
    if (type & (DISCONTINUITY_TIME | DISCONTINUITY_AUDIO_FORMAT | DISCONTINUITY_VIDEO_FORMAT)) {
        // The marker follows every unit of the data fed before it.
        waitLocked(lock, [this] { return idleLocked(); });
        if (type & DISCONTINUITY_AUDIO_FORMAT) mAudioFormatChanged = true;
        if (type & DISCONTINUITY_VIDEO_FORMAT) mVideoFormatChanged = true;
    }
    // Each source gets its own copy of the caller's fields.
    auto markerExtra = [&extra](int32_t audio) {
        sp<AMessage> copy = extra != nullptr ? extra->dup() : sp<AMessage>(new AMessage);
        copy->setInt32("audio", audio);
        return copy;
    };
    if (mAudio) mAudio->signalDiscontinuity(type, markerExtra(1));
    if (mVideo) mVideo->signalDiscontinuity(type, markerExtra(0));
    if (mText) {
        sp<AMessage> text = markerExtra(0);
        text->setInt32("text", 1);
        mText->signalDiscontinuity(type, text);
    }
}

void APiffParser::signalEOS(status_t result) {
    std::lock_guard<std::mutex> lock(mLock);
    mEOSResult = result != OK ? result : ERROR_END_OF_STREAM;
    mEOSPending = true;
    const size_t before = mMoofParser.queuedFragmentCount();
    // Ending the input may complete a last fragment, which is recorded with the type and offset of
    // the latest feed.
    mMoofParser.endOfInput();
    noteFragmentsLocked(before, mLastFeedType, mLastTimeOffsetUs);
    collectEventsLocked();
    // Stopped, nothing more is parsed: the end applies at once.
    if (mState == 4 || idleLocked()) {
        setEOS();
    } else if (!mMoofParser.IsEmptyFragment()) {
        // If the queue is empty but a message is posted or a fragment is in work, nothing is
        // needed here: the message that later finds no fragment calls setEOS(). Before start()
        // this call posts nothing, and start() takes up the queued fragments.
        onParseFragment(mLastFeedType);
    }
}

status_t APiffParser::drain(int64_t timeoutUs) {
    std::unique_lock<std::mutex> lock(mLock);
    if (!runningLocked()) return INVALID_OPERATION;
    const size_t before = mMoofParser.queuedFragmentCount();
    mMoofParser.endOfInput();
    noteFragmentsLocked(before, mLastFeedType, mLastTimeOffsetUs);
    collectEventsLocked();
    if (!mMoofParser.IsEmptyFragment()) onParseFragment(mLastFeedType);
    // A timeout of zero or less becomes 1 µs, which makes the call little more than a poll.
    const int64_t deadlineUs = ALooper::GetNowUs() + std::max<int64_t>(timeoutUs, 1);
    const bool done = waitLocked(lock, [this] { return idleLocked(); }, deadlineUs);
    // Checked before `done`, so a stop() during the wait is not reported as a timeout. After
    // TIMED_OUT the fragments stay queued and parsing goes on.
    if (!runningLocked()) return INVALID_OPERATION;
    return done ? OK : TIMED_OUT;
}

// Needs mLock. mParsePosted allows one outstanding message, which is enough because onParse posts
// the next one itself.
void APiffParser::onParseFragment(int32_t type) {
    if (mParsePosted || !runningLocked()) return;
    const uint32_t what = type == SOURCE_PIFF_VIDEO   ? kWhatParseVideo
                          : type == SOURCE_PIFF_AUDIO ? kWhatParseAudio
                                                      : kWhatParseFragment;
    // If the post fails the flag stays false, so a later call can try again.
    mParsePosted = (new AMessage(what, id()))->post() == OK;
}

void APiffParser::onMessageReceived(const sp<AMessage>& msg) {
    switch (msg->what()) {
        case kWhatParseFragment:
        case kWhatParseVideo:
        case kWhatParseAudio:
            onParse(static_cast<int32_t>(msg->what()));
            break;
        case kWhatBufferEmpty:
            onBufferEmptyQuery(msg);
            break;
        default:
            break;
    }
}

void APiffParser::onParse(int32_t what) {
    sp<ABuffer> fragment;
    FragmentEntry entry;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Cleared on delivery; otherwise the post at the end of this method would be refused and
        // the chain would stop after one fragment.
        mParsePosted = false;
        if (!runningLocked()) return;
        // A negative result is the ordinary end of the chain, despite the error log: the queue has
        // run dry.
        if (mMoofParser.getFragmentBuffer(fragment) < 0) {
            ALOGE(" onMessageReceived -EThreadNotActive");
            mFragments.clear();
            // The end of stream is passed on before the state changes and the waiters wake, so
            // whoever waited for idle finds it already applied.
            setEOS();
            mState = 3;
            mCondition.notify_all();
            return;
        }
        // Set in the same hold of mLock that took the fragment. Otherwise idleLocked() could see
        // an empty queue and report idle while the fragment is still unparsed.
        mState = 2;
        // Each fragment goes to the track(s) it was fed for.
        entry.type = what == kWhatParseVideo   ? SOURCE_PIFF_VIDEO
                     : what == kWhatParseAudio ? SOURCE_PIFF_AUDIO
                                               : SOURCE_DASH;
        entry.timeOffsetUs = mLastTimeOffsetUs;
        // The recorded entry overrides the message's type, so a message posted for PIFF audio can
        // still carry out a video fragment. The message type is only the fallback for an empty
        // list.
        if (!mFragments.empty()) {
            entry = mFragments.front();
            mFragments.pop_front();
        }
    }
    // The fragment's work runs without mLock, so that the feeder goes on
    // buffering chunks meanwhile; mState 2 keeps waiters waiting.
    parseAndQueue(fragment, entry);
    std::function<void()> queued;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mCondition.notify_all();
        // Posts even when the queue is empty: that extra message is what moves the state from 2 to
        // 3 and delivers a pending end of stream.
        onParseFragment(entry.type);
        // Copied under the lock and called outside it, so setUnitsQueued() can replace the
        // callback meanwhile.
        queued = mUnitsQueued;
    }
    if (queued) queued();
}

void APiffParser::setUnitsQueued(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(mLock);
    mUnitsQueued = std::move(callback);
}

void APiffParser::parseAndQueue(const sp<ABuffer>& fragment, const FragmentEntry& entry) {
    std::lock_guard<std::mutex> work(mTrackLock);
    int64_t timeUs = 0;
    fragment->meta()->findInt64("timeUs", &timeUs);
    const int size = static_cast<int>(fragment->size());
    // Parsed before any track is fed, because the tracks hold a pointer to this same box parser. A
    // DASH fragment is then offered to every existing track, a PIFF fragment only to the track of
    // its kind.
    mMoofParser.parseFragment(fragment);
    if (mVideo && (entry.type == SOURCE_DASH || entry.type == SOURCE_PIFF_VIDEO)) {
        mVideo->feedFragment(fragment->data(), size, timeUs, entry.timeOffsetUs);
    }
    if (mAudio && (entry.type == SOURCE_DASH || entry.type == SOURCE_PIFF_AUDIO)) {
        mAudio->feedFragment(fragment->data(), size, timeUs, entry.timeOffsetUs);
    }
    if (mText && entry.type == SOURCE_DASH) mText->feedFragment(fragment->data(), size, timeUs, entry.timeOffsetUs);
}

void APiffParser::onBufferEmptyQuery(const sp<AMessage>& msg) {
    sp<AReplyToken> replyID;
    // The query must be sent as a request awaiting a response; a plain post aborts here.
    CHECK(msg->senderAwaitsResponse(&replyID));
    sp<AMessage> response = new AMessage;
    {
        std::lock_guard<std::mutex> lock(mLock);
        response->setInt32("buffer-empty", mMoofParser.IsEmptyFragment() ? 1 : 0);
    }
    response->postReply(replyID);
}

void APiffParser::setEOS() {
    // onParse comes here each time the queue runs dry, as it does after a drained segment, so
    // without a pending end nothing may happen. Clearing the flag below makes each signalEOS()
    // take effect once.
    if (!mEOSPending) return;
    ALOGE("set EOS");
    if (mAudio) mAudio->signalEOS(mEOSResult);
    if (mVideo) mVideo->signalEOS(mEOSResult);
    if (mText) mText->signalEOS(mEOSResult);
    mEOSPending = false;
}

sp<AMessage> APiffParser::trackNotify() { return new AMessage(kWhatBufferEmpty, id()); }

namespace {

// A PIFF track of kind `Track` with a copy of `tracks`; `record` keeps
// another copy, as the parser owns one per kind.
template <typename Track>
void setPiffTrack(std::unique_ptr<Track>& track, std::unique_ptr<typename Track::Record>& record,
                  const typename Track::Record& tracks, int32_t sourceType, const sp<AMessage>& notify,
                  kelp::MoofParser* parser, const std::function<void(APiffTrack*)>& prepare) {
    // An existing track is reused, not replaced, when a new description arrives.
    if (!track) track = std::make_unique<Track>(sourceType, notify);
    prepare(track.get());
    record = std::make_unique<typename Track::Record>(tracks);
    track->setRecord(tracks);
    track->setParser(parser);
}

// Builds (or rebuilds) a DASH track from the init segment's description.
template <typename Track>
void setUpDashTrack(std::unique_ptr<Track>& track, std::unique_ptr<typename Track::Record>& record,
                    const DashTrackFacts& facts, const char* newTrackLog, const sp<AMessage>& notify,
                    kelp::MoofParser* parser, const std::function<void(APiffTrack*)>& prepare) {
    if (!track) {
        ALOGE("%s", newTrackLog);
        track = std::make_unique<Track>(APiffParser::SOURCE_DASH, notify);
    }
    prepare(track.get());
    if (!record) record = std::make_unique<typename Track::Record>();
    record->timescale = facts.timescale;
    track->setDashFacts(facts);
    track->setRecord(*record);
    track->setParser(parser);
    // Last, once the decryption settings, facts, record and parser are all in place on the track.
    track->setFormatChanged_forDASH();
}

}  // namespace

int32_t APiffParser::setAudioTracks(const audioTracks& tracks) {
    std::lock_guard<std::mutex> lock(mLock);
    std::lock_guard<std::mutex> work(mTrackLock);
    setPiffTrack(mAudio, mAudioTracks, tracks, SOURCE_PIFF_AUDIO, trackNotify(), &mMoofParser,
                 [this](APiffTrack* track) { applyDecryptionLocked(track, 1); });
    // Makes the next PIFF audio chunk build the format even if its quality index equals the
    // track's current one. The source is published at that point, not here.
    mAudioFormatChanged = true;
    return 0;
}

int32_t APiffParser::setVideoTracks(const videoTracks& tracks) {
    std::lock_guard<std::mutex> lock(mLock);
    std::lock_guard<std::mutex> work(mTrackLock);
    setPiffTrack(mVideo, mVideoTracks, tracks, SOURCE_PIFF_VIDEO, trackNotify(), &mMoofParser,
                 [this](APiffTrack* track) { applyDecryptionLocked(track, 0); });
    mVideoFormatChanged = true;
    return 0;
}

void APiffParser::setFormatChanged(int32_t type, int32_t index) {
    if (type == SOURCE_PIFF_VIDEO || type == SOURCE_PIFF_AUDIO) {
        setFormatChanged_forPIFF(type, index);
    } else if (type == SOURCE_DASH) {
        setFormatChanged_forDASH();
    }
}

void APiffParser::setFormatChanged_forPIFF(int32_t type, int32_t index) {
    APiffTrack* track = type == SOURCE_PIFF_VIDEO ? static_cast<APiffTrack*>(mVideo.get()) : mAudio.get();
    bool& changed = type == SOURCE_PIFF_VIDEO ? mVideoFormatChanged : mAudioFormatChanged;
    // Returns before mTrackLock is taken, so ordinary chunks of an unchanged level do not wait for
    // the fragment in work.
    if (track == nullptr || (!changed && index == track->qualityIndex())) return;
    std::lock_guard<std::mutex> work(mTrackLock);
    track->setParser(&mMoofParser);
    track->setFormatChanged_forPIFF(index);
    changed = false;
    publishSourcesLocked();
}

void APiffParser::setFormatChanged_forDASH() {
    if (!mMoofParser.moovParsed()) return;
    // Nothing to do unless a movie box came or a format change was asked
    // for since the tracks were last looked at (every chunk comes here).
    const uint64_t generation = mMoofParser.movieGeneration();
    // The flags are compared with their last seen values, not tested for true. In an audio-only
    // stream mVideoFormatChanged stays true because no video set-up ever clears it; with the
    // snapshot also true, later chunks still return here. A flag raised by signalDiscontinuity()
    // differs from its snapshot and forces a fresh look.
    if (mFactsRead && generation == mFactsGeneration && mVideoFormatChanged == mFactsVideoChanged &&
        mAudioFormatChanged == mFactsAudioChanged) {
        return;
    }
    const DashTrackFacts video = readDashTrackFacts(mMoofParser, true);
    const DashTrackFacts audio = readDashTrackFacts(mMoofParser, false);
    // A new initialization segment with other tracks is a format change; a
    // repeated one is not.
    const bool videoSetup = video.present && (mVideoFormatChanged || !mVideo || video != mVideo->dashFacts());
    const bool audioSetup = audio.present && (mAudioFormatChanged || !mAudio || audio != mAudio->dashFacts());
    const DashTextFacts text = readDashTextFacts(mMoofParser);
    const bool textSetup = text.present && (!mText || text != mText->textFacts());
    mFactsRead = true;
    mFactsGeneration = generation;
    // Again decided before mTrackLock is taken, so a repeated initialization segment does not
    // stall the feeder.
    if (!videoSetup && !audioSetup && !textSetup) {
        mFactsVideoChanged = mVideoFormatChanged;
        mFactsAudioChanged = mAudioFormatChanged;
        return;
    }
    // A set-up waits for the fragment being parsed, if any.
    std::lock_guard<std::mutex> work(mTrackLock);
    if (textSetup) {
        if (!mText) mText = std::make_unique<APiffTextTrack>(trackNotify());
        mText->setTextFacts(text);
        mText->setParser(&mMoofParser);
        mText->setFormatChanged_forDASH();
        // Published here as well, because a change to the text track alone returns just below.
        publishSourcesLocked();
    }
    if (!videoSetup && !audioSetup) {
        mFactsVideoChanged = mVideoFormatChanged;
        mFactsAudioChanged = mAudioFormatChanged;
        return;
    }

    const auto& summary = mMoofParser.SegmentSummary;
    ALOGE("APiffParser::feedFragment - STRM INFO ------------");
    ALOGE("APiffParser::feedFragment - strm count %d\n", summary.trackCount);
    ALOGE("APiffParser::feedFragment - moof count %d\n", summary.moofCount);
    ALOGE("APiffParser::feedFragment - moof vid count %d\n", summary.videoTrafCount);
    if (videoSetup) {
        mVideoFormatChanged = false;
        setUpDashTrack(mVideo, mVideoTracks, video, "APiffParser::feedFragment - mVideo new !!!", trackNotify(),
                       &mMoofParser, [this](APiffTrack* track) { applyDecryptionLocked(track, 0); });
    }
    if (audioSetup) {
        mAudioFormatChanged = false;
        setUpDashTrack(mAudio, mAudioTracks, audio, "APiffParser::feedFragment - mAudio new !!!", trackNotify(),
                       &mMoofParser, [this](APiffTrack* track) { applyDecryptionLocked(track, 1); });
    }
    publishSourcesLocked();
    // The snapshot is taken after the set-ups have cleared their flags; an earlier one would
    // differ on the next chunk and cause a needless second look.
    mFactsVideoChanged = mVideoFormatChanged;
    mFactsAudioChanged = mAudioFormatChanged;
}

uint32_t APiffParser::takeDamagedTextSamples() {
    std::lock_guard<std::mutex> lock(mSourcesLock);
    // exchange() reads and resets in one atomic step, so a sample counted by the parser thread at
    // the same moment is not lost.
    return mTextDamage != nullptr ? mTextDamage->exchange(0) : 0;
}

size_t APiffParser::takeEvents(std::vector<PiffEvent>* out) {
    std::lock_guard<std::mutex> lock(mEventsLock);
    const size_t n = mEvents.size();
    // A null `out` discards the queued events but still returns their number.
    if (out != nullptr) out->insert(out->end(), mEvents.begin(), mEvents.end());
    mEvents.clear();
    return n;
}

void APiffParser::setEventNotify(const sp<AMessage>& notify) {
    std::lock_guard<std::mutex> lock(mEventsLock);
    // Applies to batches queued from now on; events already waiting do not trigger a message.
    mEventNotify = notify;
}

void APiffParser::collectEventsLocked() {
    std::vector<kelp::MoofParser::InbandEvent> found;
    if (mMoofParser.takeEvents(&found) == 0) return;
    std::vector<PiffEvent> converted;
    for (const kelp::MoofParser::InbandEvent& event : found) {
        PiffEvent out;
        if (convertEventLocked(event, &out)) converted.push_back(std::move(out));
    }
    if (converted.empty()) return;
    sp<AMessage> notify;
    {
        std::lock_guard<std::mutex> lock(mEventsLock);
        mEvents.insert(mEvents.end(), converted.begin(), converted.end());
        notify = mEventNotify;
    }
    if (notify != nullptr) {
        sp<AMessage> msg = notify->dup();
        // The count is that of this batch, not of the whole queue: with 3 events waiting and 2 new
        // ones it says 2, while takeEvents() returns 5. The post happens after mEventsLock is
        // released.
        msg->setInt32("count", static_cast<int32_t>(converted.size()));
        msg->post();
    }
}

bool APiffParser::convertEventLocked(const kelp::MoofParser::InbandEvent& found, PiffEvent* out) const {
    const kelp::EventMessage& message = found.message;
    const uint64_t timescale = message.timescale;
    int64_t presentation = found.presentationTime;
    if (!found.placed) {
        // Version 0 in a segment the box parser could not time: counted
        // from the segment start the feeder gave.
        if (mEventSegmentStartUs < 0) {
            ALOGW("emsg id %u (%s) skipped: no time for it", message.id, message.schemeIdUri.c_str());
            return false;
        }
        // For a segment start of 10000000 µs, a timescale of 90000 and a delta of 45000, this
        // gives 900000 + 45000 = 945000 ticks, or 10.5 s. The sum is made in 128 bits and
        // saturated, so a huge delta cannot wrap.
        presentation = saturateToInt64(static_cast<__int128>(usToTicks(mEventSegmentStartUs, timescale)) +
                                       message.presentationTimeDelta);
        out->placedBySegmentStart = true;
    }
    out->schemeIdUri = message.schemeIdUri;
    out->value = message.value;
    out->id = message.id;
    out->version = message.version;
    out->timescale = message.timescale;
    out->presentationTime = presentation;
    // Only timeUs includes the feeder's time offset, which places it on the units' timeline;
    // presentationTime stays in the event's own ticks without it.
    out->timeUs = addSaturated(ticksToUs(presentation, timescale), mEventTimeOffsetUs);
    out->durationTicks = message.eventDuration;
    out->durationUs = message.eventDuration == kelp::EventMessage::kUnknownDuration
                              ? -1
                              : ticksToUs(message.eventDuration, timescale);
    const auto summary = mMoofParser.segmentSummary();
    // The reference track is video if there is one, then audio, then text. With none,
    // trackTimescale and trackTime keep their defaults.
    const int32_t trackID = summary.videoTrackID >= 0   ? summary.videoTrackID
                            : summary.audioTrackID >= 0 ? summary.audioTrackID
                                                        : summary.textTrackID;
    if (trackID >= 0) {
        out->trackTimescale = static_cast<uint32_t>(mMoofParser.getTimeScale(trackID));
        // Rescales to the track's ticks: 945000 at 90000 becomes 315000 at 30000. Multiplying
        // first, in 128 bits, keeps precision without overflow.
        out->trackTime = saturateToInt64(static_cast<__int128>(presentation) * out->trackTimescale / timescale);
    }
    out->messageData = message.messageData;
    return true;
}

void APiffParser::setDecryption(DecryptionMode mode, std::shared_ptr<SampleDecryptor> decryptor,
                                DecryptionErrorCallback onError) {
    std::lock_guard<std::mutex> lock(mLock);
    std::lock_guard<std::mutex> work(mTrackLock);
    mDecryptionMode = mode;
    mDecryptor = std::move(decryptor);
    mOnDecryptionError = std::move(onError);
    // Existing audio and video tracks are updated now; tracks created later receive the stored
    // settings through the `prepare` callback of their set-up.
    if (mVideo) applyDecryptionLocked(mVideo.get(), 0);
    if (mAudio) applyDecryptionLocked(mAudio.get(), 1);
}

void APiffParser::applyDecryptionLocked(APiffTrack* track, int32_t sourceType) {
    DecryptionErrorCallback report;
    if (mOnDecryptionError) {
        // The lambda holds its own copy of the callback rather than `this`, so a later
        // setDecryption() does not change it under a track.
        DecryptionErrorCallback callback = mOnDecryptionError;
        report = [callback, sourceType](const DecryptionError& error) {
            DecryptionError tagged = error;
            // Overwrites whatever the track reported with 0 for video or 1 for audio, for DASH as
            // well as PIFF, so one callback can tell the two tracks apart.
            tagged.sourceType = sourceType;
            callback(tagged);
        };
    }
    track->setDecryption(mDecryptionMode, mDecryptor, std::move(report));
}

}  // namespace android
