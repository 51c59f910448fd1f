// DASHLiveSession: what the player calls while it plays: access units and
// formats, the buffering gate, pause and start, the presentation facts.
#define LOG_TAG "DASHLiveSession"
#include "dash/session/DASHLiveSession.h"

#include "dash/download/Downloader.h"

#include <algorithm>
#include <cinttypes>

#include "dash/fetcher/DASHPlaylistFetcher.h"
#include "foundation/ALog.h"
#include "foundation/media/MetaDataUtils.h"

namespace android {

namespace {

// A static presentation buffers at least this much before it plays.
constexpr int64_t kMinStaticBufferingUs = 4000000;

const char* streamName(uint32_t stream) {
    switch (stream) {
        case DASHLiveSession::STREAMTYPE_AUDIO: return "audio";
        case DASHLiveSession::STREAMTYPE_VIDEO: return "video";
        default: return "subs";
    }
}

}  // namespace

sp<AnotherPacketSource> DASHLiveSession::sourceOf(uint32_t stream) const {
    auto it = mPacketSources.find(stream);
    return it != mPacketSources.end() ? it->second : nullptr;
}

// Never waits: WOULD_BLOCK means ask again later, whether the gate is closed or the queue is
// empty. INFO_DISCONTINUITY also leaves a buffer in accessUnit, whose meta describes the break;
// other errors are passed on as the queue reports them.
status_t DASHLiveSession::dequeueAccessUnit(StreamType stream, sp<ABuffer>* accessUnit) {
    accessUnit->clear();
    const uint32_t mask = mStreamMask.load(std::memory_order_acquire);
    if ((mask & stream) == 0 || sourceOf(stream) == nullptr) return UNKNOWN_ERROR;
    // The gate is shared by all streams: while it is closed no stream delivers, and whichever asks
    // first once enough is buffered opens it for the others.
    if (mBuffering.load()) {
        if (!haveSufficientDataOnAllTracks()) return WOULD_BLOCK;
        mBuffering.store(false);
    }
    sp<AnotherPacketSource> source = sourceOf(stream);
    status_t finalResult = OK;
    if (!source->hasBufferAvailable(&finalResult)) {
        // The queue has run dry and has a final status, so the stream is over and there is nothing
        // to buffer for.
        if (finalResult != OK) return finalResult;
        uint32_t otherType = stream == STREAMTYPE_AUDIO ? STREAMTYPE_VIDEO : STREAMTYPE_AUDIO;
        sp<AnotherPacketSource> other = (mask & otherType) ? sourceOf(otherType) : nullptr;
        const int64_t durationUs = mDurationUs.load();
        // The gate closes only if both this stream and its partner still have data to come. A
        // stream playing alone, or beside a finished one, just gets WOULD_BLOCK and resumes with
        // its next unit, without waiting for the threshold.
        if (!source->isFinished(durationUs) && other != nullptr && !other->isFinished(durationUs)) {
            ALOGI("setting buffering to true");
            mBuffering.store(true);
        }
        // Nothing to deliver yet: the player asks again.
        return WOULD_BLOCK;
    }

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
    // Audio and video units must carry a timestamp: a unit without "timeUs" aborts here instead of
    // reaching the player. The value itself is not used.
    if (stream == STREAMTYPE_AUDIO || stream == STREAMTYPE_VIDEO) {
        int64_t timeUs = 0;
        CHECK((*accessUnit)->meta()->findInt64("timeUs", &timeUs));
    }
    noteDequeued(source);
    return OK;
}

// The minimum buffering time, raised to 4 s for a static presentation. With a minimum of 2 s, a
// static one waits for 4 s and a live one for 2 s; with 10 s, both wait for 10 s.
int64_t DASHLiveSession::gateThresholdUs() const {
    const int64_t minBufferUs = mMinBufferingTimeUs.load();
    return minBufferUs > kMinStaticBufferingUs || mIsLive.load() ? minBufferUs : kMinStaticBufferingUs;
}

// Kept at or above the gate's threshold, since queues that counted as full below it could never
// open the gate. A setting of 3 s with a threshold of 4 s gives 4 s.
int64_t DASHLiveSession::bufferAheadUs() const {
    return std::max(mSettings.bufferAheadUs, gateThresholdUs());
}

// Decides whether the gate may open. Only audio and video count; subtitles never hold playback
// back.
bool DASHLiveSession::haveSufficientDataOnAllTracks() {
    const int64_t thresholdUs = gateThresholdUs();
    const uint32_t mask = mStreamMask.load(std::memory_order_acquire);
    sp<AnotherPacketSource> audio = (mask & STREAMTYPE_AUDIO) ? sourceOf(STREAMTYPE_AUDIO) : nullptr;
    sp<AnotherPacketSource> video = (mask & STREAMTYPE_VIDEO) ? sourceOf(STREAMTYPE_VIDEO) : nullptr;
    const int64_t durationUs = mDurationUs.load();
    // One finished track is enough: what is left of it may be shorter than the threshold, and
    // waiting for more would never end.
    if ((audio != nullptr && audio->isFinished(durationUs)) ||
        (video != nullptr && video->isFinished(durationUs))) {
        return true;
    }
    status_t finalResult = OK;
    // A queue with a final status passes however little it holds, because the wait could not fill
    // it.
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
void DASHLiveSession::noteDequeued(const sp<AnotherPacketSource>& source) {
    // This runs for every delivered unit, so the usual case, no fetcher waiting for room, leaves
    // after one cheap read.
    if (mFetchersWaiting.load(std::memory_order_relaxed) == 0) return;
    status_t finalResult = OK;
    if (source->getBufferedDurationUs(&finalResult) >= bufferAheadUs() || finalResult != OK) {
        return;
    }
    // Only the first dequeue since the last wake posts a message; the others rely on the one
    // already under way, so a fast consumer does not flood the looper.
    if (mWakePending.exchange(true)) return;
    (new AMessage(kWhatWakeFetchers, this))->post();
}

// Calls must come in pairs, true and later false. An unmatched true leaves noteDequeued posting
// wakes for nobody; an unmatched false can hide a fetcher that does wait.
void DASHLiveSession::noteWaitingForRoom(bool waiting) {
    mFetchersWaiting.fetch_add(waiting ? 1 : -1);
}

void DASHLiveSession::onWakeFetchers() {
    // Cleared before the fetchers are woken, so that a dequeue during the loop posts a new wake.
    // Cleared afterwards, that wake would be lost.
    mWakePending.store(false);
    for (auto& entry : mFetcherInfos) entry.second.mFetcher->wakeIfIdle();
}

// UNKNOWN_ERROR means the stream is not part of the session, WOULD_BLOCK that its queue has no
// format yet and the player should ask again.
status_t DASHLiveSession::getStreamFormat(StreamType stream, sp<AMessage>* format) {
    if ((mStreamMask.load(std::memory_order_acquire) & stream) == 0 || sourceOf(stream) == nullptr) {
        return UNKNOWN_ERROR;
    }
    sp<MetaData> meta = sourceOf(stream)->getFormat();
    if (meta == nullptr) return WOULD_BLOCK;
    return convertMetaDataToMessage(meta, format);
}

status_t DASHLiveSession::getDuration(int64_t* durationUs) const {
    *durationUs = mDurationUs.load();
    return OK;
}

// A negative duration counts as unknown and rules seeking out, as does a representation that set
// mNotSeekable.
bool DASHLiveSession::isSeekable() const {
    int64_t durationUs = -1;
    return getDuration(&durationUs) == OK && durationUs >= 0 && !mNotSeekable.load();
}

void DASHLiveSession::getMinimumBufferingTime(int64_t* us) const {
    *us = mMinBufferingTimeUs.load();
}

// Keeps each representation once per stream, in order of first use, and the latest as current: A,
// B, A leaves the list A, B with A current. A mask with several bits records it under each of
// those streams.
void DASHLiveSession::noteRepresentation(uint32_t streamMask, const Representation& rep) {
    std::lock_guard<std::mutex> lock(mStatsLock);
    for (uint32_t stream : {STREAMTYPE_AUDIO, STREAMTYPE_VIDEO, STREAMTYPE_SUBTITLES}) {
        if ((streamMask & stream) == 0) continue;
        std::vector<Representation>& used = mStats.representations[stream];
        if (std::find(used.begin(), used.end(), rep) == used.end()) used.push_back(rep);
        mStats.current[stream] = rep;
    }
}

void DASHLiveSession::getStats(Stats* stats) const {
    {
        // The lock covers only the copy; the figures below come from other objects and atomics and
        // are filled into the caller's copy.
        std::lock_guard<std::mutex> lock(mStatsLock);
        *stats = mStats;
    }
    const Downloader::Stats downloads = mDownloader->stats();
    stats->bytesDownloaded = downloads.bytes;
    stats->downloadTimeUs = downloads.timeUs;
    int32_t bps = 0;
    // -1 stands for no estimate yet.
    stats->bandwidthBps = mHTTPDataSource->estimateBandwidth(&bps) ? bps : -1;
    // A sync time of 0 means that the live clock has not been set, so no edge can be computed. The
    // edge counts from the newest MPD's availability start, which a refresh may have moved.
    if (mIsLive.load() && mSyncTimeUs.load() != 0) {
        stats->liveEdgeUs = serverTimeNowUs() - mNewestAvailabilityStartUs.load();
    }
    const uint32_t mask = mStreamMask.load(std::memory_order_acquire);
    for (uint32_t stream : {STREAMTYPE_AUDIO, STREAMTYPE_VIDEO, STREAMTYPE_SUBTITLES}) {
        if ((mask & stream) == 0) continue;
        status_t finalResult = OK;
        stats->bufferedUs[stream] = sourceOf(stream)->getBufferedDurationUs(&finalResult);
    }
}

// The fetcher map belongs to the looper: the calls are handed to it.
void DASHLiveSession::start() {
    (new AMessage(kWhatResumeFetchers, this))->post();
}

void DASHLiveSession::pause() {
    (new AMessage(kWhatPauseFetchers, this))->post();
}

}  // namespace android
