// DASHPlaylistFetcher: construction, control messages, notifications and
// the monitor loop that paces the downloads.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/DASHPlaylistFetcher.h"

#include <algorithm>
#include <climits>

#include "dash/StreamType.h"
#include "dash/fetcher/FetcherHost.h"
#include "dash/download/Downloader.h"
#include "dash/extract/SegmentExtractor.h"
#include "foundation/ALog.h"

namespace android {

namespace {

// How often the monitor looks again while the queues are full, paused or
// ended (a dequeue that makes room wakes it earlier).
constexpr int64_t kPollUs = 1000000;

}  // namespace

DASHPlaylistFetcher::DASHPlaylistFetcher(const sp<AMessage>& notify, const sp<FetcherHost>& host,
                                         const sp<Downloader>& downloader, int32_t segmentFormat,
                                         const char* masterURL, uint32_t adaptationSetIndex)
    : mNotify(notify),
      mHost(host),
      mDownloader(downloader),
      mSegmentFormat(segmentFormat),
      mAdaptationIndex(static_cast<int32_t>(std::min<uint32_t>(adaptationSetIndex, INT32_MAX))),
      mMasterURL(masterURL != nullptr ? masterURL : "") {}

DASHPlaylistFetcher::~DASHPlaylistFetcher() {
    // A fetcher that goes while waiting no longer counts.
    if (mWaitingForRoom) mHost->noteWaitingForRoom(false);
}

void DASHPlaylistFetcher::startAsync(const sp<AnotherPacketSource>& audioSource,
                                     const sp<AnotherPacketSource>& videoSource,
                                     const sp<AnotherPacketSource>& subtitleSource, bool seek) {
    sp<AMessage> msg = new AMessage(kWhatStart, this);
    uint32_t mask = 0;
    if (audioSource != nullptr) {
        msg->setPointer("audioSource", audioSource.get());
        mask |= DASHStreamTypes::STREAMTYPE_AUDIO;
    }
    if (videoSource != nullptr) {
        msg->setPointer("videoSource", videoSource.get());
        mask |= DASHStreamTypes::STREAMTYPE_VIDEO;
    }
    if (subtitleSource != nullptr) {
        msg->setPointer("subtitleSource", subtitleSource.get());
        mask |= DASHStreamTypes::STREAMTYPE_SUBTITLES;
    }
    // The pointers are borrowed: the message also holds the sources, so
    // they live until the fetcher has taken them.
    if (audioSource != nullptr) msg->setObject("audioSourceRef", audioSource);
    if (videoSource != nullptr) msg->setObject("videoSourceRef", videoSource);
    if (subtitleSource != nullptr) msg->setObject("subtitleSourceRef", subtitleSource);
    msg->setInt32("streamTypeMask", static_cast<int32_t>(mask));
    msg->setInt32("seek", seek ? 1 : 0);
    msg->post();
}

void DASHPlaylistFetcher::pauseAsync() {
    (new AMessage(kWhatPause, this))->post();
}

void DASHPlaylistFetcher::resumeAsync() {
    (new AMessage(kWhatResume, this))->post();
}

void DASHPlaylistFetcher::stopAsync() {
    sp<AMessage> msg = new AMessage(kWhatStop, this);
    msg->setInt32("seek", 0);
    msg->post();
}

void DASHPlaylistFetcher::stopAsyncForSeek() {
    sp<AMessage> msg = new AMessage(kWhatStop, this);
    msg->setInt32("seek", 1);
    msg->post();
}

void DASHPlaylistFetcher::onMessageReceived(const sp<AMessage>& msg) {
    switch (msg->what()) {
        case kWhatStart: {
            int32_t seek = 0;
            CHECK(msg->findInt32("seek", &seek));
            ALOGI("sending onStart with seek:%d", seek);
            sp<AMessage> notify = mNotify->dup();
            notify->setInt32("what", kWhatStarted);
            notify->setInt32("err", onStart(msg, seek != 0));
            notify->post();
            break;
        }
        case kWhatPause:
            onPause();
            notify(kWhatPaused);
            break;
        case kWhatResume:
            onResume();
            notify(kWhatResumed);
            break;
        case kWhatStop:
            onStop(msg);
            break;
        case kWhatMonitorQueue: {
            int32_t generation = 0;
            CHECK(msg->findInt32("generation", &generation));
            if (generation == mMonitorQueueGeneration) onMonitorQueue();
            break;
        }
        default:
            ALOGE("Should not be here");
            TRESPASS();
    }
}

status_t DASHPlaylistFetcher::onStart(const sp<AMessage>& msg, bool seek) {
    mPacketSources.clear();
    int32_t mask = 0;
    CHECK(msg->findInt32("streamTypeMask", &mask));
    mStreamTypeMask = static_cast<uint32_t>(mask);
    if (mExtractor == nullptr) createDemuxer();
    static const struct {
        uint32_t type;
        const char* key;
    } kSources[] = {{DASHStreamTypes::STREAMTYPE_AUDIO, "audioSourceRef"},
                    {DASHStreamTypes::STREAMTYPE_VIDEO, "videoSourceRef"},
                    {DASHStreamTypes::STREAMTYPE_SUBTITLES, "subtitleSourceRef"}};
    for (const auto& s : kSources) {
        if ((mStreamTypeMask & s.type) == 0) continue;
        sp<RefBase> source;
        CHECK(msg->findObject(s.key, &source));
        mPacketSources[s.type] = static_cast<AnotherPacketSource*>(source.get());
    }
    if (seek) {
        cancelMonitorQueue();  // one monitor chain, however often it restarts
        postMonitorQueue(0);
    } else if (loadFirstSegmentIndex()) {
        // A single-file representation is prepared once its segments are
        // known: whether it can be sought in is then known too.
        notify(kWhatPrepared);
    }
    return OK;
}

void DASHPlaylistFetcher::createDemuxer() {
    mExtractor = SegmentExtractor::create(mSegmentFormat);
    if (mExtractor == nullptr) {
        ALOGE("invalid format type while selecting the parser ");
        return;
    }
    // Its waits give the looper back when the session quits (a seek or a
    // disconnect waits for it).
    sp<Downloader> downloader = mDownloader;
    mExtractor->setStopCheck([downloader] { return downloader->quitRequested(); });
    mExtractor->setDecryption(mHost->decryptionFor(mStreamTypeMask, mFirstPeriod, mAdaptationIndex));
}

void DASHPlaylistFetcher::onPause() {
    cancelMonitorQueue();
    mPaused = true;
}

void DASHPlaylistFetcher::onResume() {
    // One monitor chain at a time: a resume while one is pending (start()
    // called twice) must not start a second.
    cancelMonitorQueue();
    postMonitorQueue(0);
    mPaused = false;
}

void DASHPlaylistFetcher::onStop(const sp<AMessage>& msg) {
    cancelMonitorQueue();
    mPacketSources.clear();
    mStreamTypeMask = 0;
    int32_t seek = 0;
    msg->findInt32("seek", &seek);
    ALOGI("stopAsyncForSeek: kWhatStop %d", seek);
    sp<AMessage> notify = mNotify->dup();
    notify->setInt32("what", kWhatStopped);
    if (seek != 0) notify->setInt32("seek", seek);
    notify->post();
}

void DASHPlaylistFetcher::cancelMonitorQueue() {
    ++mMonitorQueueGeneration;
    setWaitingForRoom(false);
}

void DASHPlaylistFetcher::setWaitingForRoom(bool waiting) {
    if (waiting == mWaitingForRoom) return;
    mWaitingForRoom = waiting;
    mHost->noteWaitingForRoom(waiting);
}

void DASHPlaylistFetcher::postMonitorQueue(int64_t delayUs) {
    sp<AMessage> msg = new AMessage(kWhatMonitorQueue, this);
    msg->setInt32("generation", mMonitorQueueGeneration);
    msg->post(delayUs > 0 ? delayUs : 0);
}

void DASHPlaylistFetcher::wakeIfIdle() {
    if (!mWaitingForRoom || mPaused) return;
    cancelMonitorQueue();
    postMonitorQueue(0);
}

int64_t DASHPlaylistFetcher::bufferedDurationUs(status_t* finalResult) {
    *finalResult = OK;
    if (mStreamTypeMask == DASHStreamTypes::STREAMTYPE_SUBTITLES) {
        auto it = mPacketSources.find(DASHStreamTypes::STREAMTYPE_SUBTITLES);
        if (it == mPacketSources.end()) return INT64_MAX;
        int64_t us = it->second->getBufferedDurationUs(finalResult);
        *finalResult = OK;  // a subtitle stream's end never stops the loop
        return us;
    }
    int64_t smallest = INT64_MAX;
    for (const auto& entry : mPacketSources) {
        if ((entry.first & mStreamTypeMask) == 0) continue;
        smallest = std::min(smallest, entry.second->getBufferedDurationUs(finalResult));
    }
    return smallest;
}

void DASHPlaylistFetcher::onMonitorQueue() {
    setWaitingForRoom(false);
    // What the demuxer finished since the last chunk counts as queued; with
    // a seek pending it is of before the seek and goes with it.
    if (!mSeeking && mExtractor != nullptr) {
        status_t err = transferAccessUnits();
        if (err != OK && mPacketSources.empty()) {
            notifyError(err);  // it held none of this fetcher's streams
            return;
        }
        if (err != OK) ALOGW("transfer failed");
    }
    status_t finalResult = OK;
    int64_t bufferedUs = bufferedDurationUs(&finalResult);
    bool downloadMore = bufferedUs < mHost->bufferAheadUs();
    if (finalResult == OK && downloadMore && !mPaused) {
        onDownloadNext();
        return;
    }
    notify(kWhatPrepared);
    postMonitorQueue(kPollUs);
    setWaitingForRoom(finalResult == OK && !mPaused);
}

void DASHPlaylistFetcher::notify(int32_t what) {
    sp<AMessage> msg = mNotify->dup();
    msg->setInt32("what", what);
    msg->post();
}

void DASHPlaylistFetcher::notifyError(status_t err) {
    sp<AMessage> msg = mNotify->dup();
    msg->setInt32("what", kWhatError);
    msg->setInt32("err", err);
    msg->post();
}

}  // namespace android
