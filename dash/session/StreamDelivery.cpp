// StreamDelivery: access units, formats and the buffering gate.
#define LOG_TAG "DASHLiveSession"
#include "dash/session/StreamDelivery.h"

#include <algorithm>

#include "foundation/ALog.h"
#include "foundation/media/MetaDataUtils.h"

namespace android {

namespace {

// A static presentation buffers at least this much before it plays.
constexpr int64_t kMinStaticBufferingUs = 4000000;

const char* streamName(uint32_t stream) {
    switch (stream) {
        case DASHStreamTypes::STREAMTYPE_AUDIO: return "audio";
        case DASHStreamTypes::STREAMTYPE_VIDEO: return "video";
        default: return "subs";
    }
}

}  // namespace

StreamDelivery::StreamDelivery(const SessionSettings& settings) : mSettings(settings) {
    for (uint32_t type : {DASHStreamTypes::STREAMTYPE_AUDIO, DASHStreamTypes::STREAMTYPE_VIDEO,
                          DASHStreamTypes::STREAMTYPE_SUBTITLES}) {
        mPacketSources[type] = new AnotherPacketSource(nullptr);
    }
}

void StreamDelivery::signalEOSOn(uint32_t streamMask, status_t err) {
    for (uint32_t type : {DASHStreamTypes::STREAMTYPE_AUDIO, DASHStreamTypes::STREAMTYPE_VIDEO,
                          DASHStreamTypes::STREAMTYPE_SUBTITLES}) {
        if (streamMask & type) sourceOf(type)->signalEOS(err);
    }
}

sp<AnotherPacketSource> StreamDelivery::sourceOf(uint32_t stream) const {
    auto it = mPacketSources.find(stream);
    return it != mPacketSources.end() ? it->second : nullptr;
}

status_t StreamDelivery::dequeueAccessUnit(DASHStreamTypes::StreamType stream, sp<ABuffer>* accessUnit) {
    accessUnit->clear();
    const uint32_t mask = streamMask();
    if ((mask & stream) == 0 || sourceOf(stream) == nullptr) return UNKNOWN_ERROR;
    if (mBuffering.load()) {
        if (!haveSufficientDataOnAllTracks()) return WOULD_BLOCK;
        mDryStreams.store(0);
        mBuffering.store(false);
    }
    sp<AnotherPacketSource> source = sourceOf(stream);
    status_t finalResult = OK;
    if (!source->hasBufferAvailable(&finalResult)) {
        if (finalResult != OK) return finalResult;
        // Text is sparse: an empty text queue is no reason to hold audio
        // and video back.
        if (stream == DASHStreamTypes::STREAMTYPE_SUBTITLES) return WOULD_BLOCK;
        uint32_t otherType = stream == DASHStreamTypes::STREAMTYPE_AUDIO ? DASHStreamTypes::STREAMTYPE_VIDEO : DASHStreamTypes::STREAMTYPE_AUDIO;
        sp<AnotherPacketSource> other = (mask & otherType) ? sourceOf(otherType) : nullptr;
        const int64_t durationUs = mDurationUs.load();
        if (!source->isFinished(durationUs) && other != nullptr && !other->isFinished(durationUs) &&
            !atLiveEdge(stream)) {
            ALOGI("setting buffering to true");
            mDryStreams.fetch_or(stream);
            mBuffering.store(true);
        }
        // Nothing to deliver yet: the player asks again.
        return WOULD_BLOCK;
    }

    // The unit that is next cannot change before it is dequeued (one
    // thread pulls a stream): an event due before it is taken first.
    int64_t nextUs = 0;
    if (mEventHold && source->nextBufferTime(&nextUs) == OK && mEventHold(nextUs)) return WOULD_BLOCK;
    status_t err = source->dequeueAccessUnit(accessUnit);
    const char* name = streamName(stream);
    if (err == INFO_DISCONTINUITY) {
        int32_t type = 0;
        CHECK((*accessUnit)->meta()->findInt32("discontinuity", &type));
        sp<AMessage> extra;
        bool hasExtra = (*accessUnit)->meta()->findMessage("extra", &extra);
        ALOGI("[%s] read discontinuity of type %d, extra = %s", name, type,
              hasExtra ? extra->debugString().c_str() : "NULL");
        return INFO_DISCONTINUITY;
    }
    if (err != OK) {
        ALOGI("[%s] encountered error %d", name, err);
        return err;
    }
    if (stream == DASHStreamTypes::STREAMTYPE_AUDIO || stream == DASHStreamTypes::STREAMTYPE_VIDEO) {
        int64_t timeUs = 0;
        CHECK((*accessUnit)->meta()->findInt64("timeUs", &timeUs));
        noteDelivered(stream, timeUs);
    }
    noteDequeued(source);
    return OK;
}

void StreamDelivery::noteDelivered(uint32_t stream, int64_t timeUs) {
    int64_t last = mLastDeliveredUs.load();
    while (timeUs > last && !mLastDeliveredUs.compare_exchange_weak(last, timeUs)) {
    }
    std::atomic<int64_t>& own = stream == DASHStreamTypes::STREAMTYPE_AUDIO ? mLastAudioUs : mLastVideoUs;
    // Only this stream's dequeuing thread writes it (a seek resets it).
    if (timeUs > own.load()) own.store(timeUs);
}

// The gate's threshold is a cushion of media queued ahead of the player.
// At the live edge that cushion does not exist anywhere yet: the stream's
// last unit is less than the threshold behind what the encoder is
// producing now. Closing the gate would wait for the encoder to make it,
// which adds the whole cushion to the latency; and a player that takes
// units as they come runs dry again at once, so it would play in bursts a
// threshold apart. The units go out as they arrive instead, and the
// playback rate the session recommends moves the latency towards the
// target. A stream further behind than that ran dry because its downloads
// fell behind: the gate closes, and the cushion can be had from the origin.
bool StreamDelivery::atLiveEdge(uint32_t stream) const {
    if (!mIsLive.load() || mLatencyTargetUs.load() <= 0 || !mLiveEdge) return false;
    const int64_t lastUs = stream == DASHStreamTypes::STREAMTYPE_AUDIO ? mLastAudioUs.load() : mLastVideoUs.load();
    if (lastUs == INT64_MIN) return false;
    const int64_t edgeUs = mLiveEdge();
    if (edgeUs == INT64_MIN) return false;
    // (Subtracting from the edge, which the server clock keeps in range:
    // a unit time comes from the media and may be anything.)
    return lastUs > edgeUs - gateThresholdUs();
}

int64_t StreamDelivery::reachedUs(bool* ended) {
    int64_t reached = mLastDeliveredUs.load();
    bool allEnded = true;
    const uint32_t mask = streamMask();
    for (uint32_t type : {DASHStreamTypes::STREAMTYPE_AUDIO, DASHStreamTypes::STREAMTYPE_VIDEO}) {
        sp<AnotherPacketSource> source = (mask & type) ? sourceOf(type) : nullptr;
        if (source == nullptr) continue;
        int64_t nextUs = 0;
        const status_t err = source->nextBufferTime(&nextUs);
        if (err == OK) reached = std::max(reached, nextUs);
        // A marker may be next (WOULD_BLOCK): the stream goes on.
        status_t finalResult = OK;
        if (err == OK || source->hasBufferAvailable(&finalResult) || finalResult == OK) allEnded = false;
    }
    *ended = mask != 0 && allEnded;
    return reached;
}

// A live presentation with a latency target T plays T behind the server,
// and at any moment at most T minus the origin's own delay (a chunk or a
// segment still being produced) is there to be queued. Every microsecond
// the gate waits beyond what is queued adds to the latency, so a gate of
// minBufferTime (often 2 s or more) would hold a low-latency stream back
// until it plays seconds behind the target. Half the target is a cushion
// the decoder can live on and leaves the other half for production and
// delivery, so the gate opens while the latency is still at the target;
// never more than minBufferTime, the MPD's own bound.
int64_t StreamDelivery::gateThresholdUs() const {
    const int64_t minBufferUs = mMinBufferingTimeUs.load();
    if (mIsLive.load()) {
        const int64_t targetUs = mLatencyTargetUs.load();
        return targetUs > 0 ? std::min(minBufferUs, targetUs / 2) : minBufferUs;
    }
    return minBufferUs > kMinStaticBufferingUs ? minBufferUs : kMinStaticBufferingUs;
}

int64_t StreamDelivery::bufferAheadUs() const {
    return std::max(mSettings.bufferAheadUs, gateThresholdUs());
}

bool StreamDelivery::haveSufficientDataOnAllTracks() {
    const int64_t thresholdUs = gateThresholdUs();
    const uint32_t mask = streamMask();
    sp<AnotherPacketSource> audio = (mask & DASHStreamTypes::STREAMTYPE_AUDIO) ? sourceOf(DASHStreamTypes::STREAMTYPE_AUDIO) : nullptr;
    sp<AnotherPacketSource> video = (mask & DASHStreamTypes::STREAMTYPE_VIDEO) ? sourceOf(DASHStreamTypes::STREAMTYPE_VIDEO) : nullptr;
    const int64_t durationUs = mDurationUs.load();
    if ((audio != nullptr && audio->isFinished(durationUs)) ||
        (video != nullptr && video->isFinished(durationUs))) {
        return true;
    }
    // After a queue ran dry only that queue is waited for.
    const uint32_t dry = mDryStreams.load();
    if (dry != 0) {
        if ((dry & DASHStreamTypes::STREAMTYPE_AUDIO) == 0) audio.clear();
        if ((dry & DASHStreamTypes::STREAMTYPE_VIDEO) == 0) video.clear();
    }
    status_t finalResult = OK;
    if (audio != nullptr && audio->getBufferedDurationUs(&finalResult) < thresholdUs &&
        finalResult == OK) {
        return false;
    }
    if (video != nullptr) {
        return video->getBufferedDurationUs(&finalResult) >= thresholdUs || finalResult != OK;
    }
    return true;
}

// The fetcher looks at its queues once a second while they are full; a
// consumer faster than real time would wait that second for every segment.
// So a dequeue that takes a queue below the buffer-ahead target wakes the
// fetchers at once.
void StreamDelivery::noteDequeued(const sp<AnotherPacketSource>& source) {
    if (mFetchersWaiting.load(std::memory_order_relaxed) == 0) return;
    status_t finalResult = OK;
    if (source->getBufferedDurationUs(&finalResult) >= bufferAheadUs() || finalResult != OK) {
        return;
    }
    if (mWakePending.exchange(true)) return;
    if (mWake) mWake();
}

status_t StreamDelivery::getStreamFormat(DASHStreamTypes::StreamType stream, sp<AMessage>* format) {
    if ((streamMask() & stream) == 0 || sourceOf(stream) == nullptr) {
        return UNKNOWN_ERROR;
    }
    sp<MetaData> meta = sourceOf(stream)->getFormat();
    if (meta == nullptr) return WOULD_BLOCK;
    return convertMetaDataToMessage(meta, format);
}

}  // namespace android
