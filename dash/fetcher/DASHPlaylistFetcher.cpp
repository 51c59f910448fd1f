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
#include "foundation/media/ATSParser.h"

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
      mOutput(segmentFormat, [downloader] { return downloader->quitRequested(); },
              [this](const SegmentExtractor::TextFault& fault) { reportTextFault(fault); },
              [this](std::vector<PiffEvent>* events) { forwardInbandEvents(events); },
              [this](const SegmentExtractor::SegmentFault& fault) {
                  reportMediaLoss(fault.markerKey, fault.resumeUs, fault.err, fault.message);
              }),
      mPosition(static_cast<int32_t>(std::min<uint32_t>(adaptationSetIndex, INT32_MAX))),
      mMasterURL(masterURL != nullptr ? masterURL : ""),
      mLiveEdge(mPosition, mWalk, mMPDList, mLive, mOutput, host.get(), *this),
      mMpdFollower(mPosition, mWalk, mMPDList, mLive, mLiveEdge, mOutput, *this),
      mTransferStep(*downloader, mOutput, mPosition, *this, *this, kWhatTransferData, kWhatTransferDone),
      mIndexLoads(*downloader, mPosition, mMPDList, host.get(), *this, mMasterURL),
      mFetch(*downloader, mOutput, mPosition, mMPDList, mIndexLoads, mTransferStep, mLiveEdge, host.get(), *this,
             mMasterURL) {}

// A cue or a document lost costs only itself: the session tells the owner.
void DASHPlaylistFetcher::reportTextFault(const SegmentExtractor::TextFault& fault) {
    sp<AMessage> msg = mNotify->dup();
    msg->setInt32("what", kWhatTextError);
    msg->setInt32("err", fault.err);
    msg->setString("message", fault.message.c_str());
    msg->post();
}

// The stream error the session passes on to the player (kWhatStreamFault).
void DASHPlaylistFetcher::postStreamFault(status_t err, const std::string& message) {
    sp<AMessage> msg = mNotify->dup();
    msg->setInt32("what", kWhatStreamFault);
    msg->setInt32("err", err);
    msg->setString("message", message.c_str());
    msg->post();
}

void DASHPlaylistFetcher::reportMediaLoss(const char* markerKey, int64_t resumeUs, status_t err,
                                          const std::string& message) {
    ALOGW("%s", message.c_str());
    // Units already parsed keep their place before the marker.
    if (handOverHeldUnits() != OK) ALOGW("units held before the loss could not all be handed over");
    sp<AMessage> extra = new AMessage;
    extra->setInt32(markerKey, 1);
    extra->setInt64("resumeUs", resumeUs);
    mOutput.queueDiscontinuity(ATSParser::DISCONTINUITY_TIME, extra, false);
    postStreamFault(err, message);
}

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
        case kWhatTransferData:
            mFetch.onData(msg);
            break;
        case kWhatTransferDone:
            onTransferDone(msg);
            break;
        case kWhatUnitsReady:
            mUnitsReadyPending->store(false);
            onUnitsReady();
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
    int32_t mask = 0;
    CHECK(msg->findInt32("streamTypeMask", &mask));
    std::map<uint32_t, sp<AnotherPacketSource>> sources;
    static const struct {
        uint32_t type;
        const char* key;
    } kSources[] = {{DASHStreamTypes::STREAMTYPE_AUDIO, "audioSourceRef"},
                    {DASHStreamTypes::STREAMTYPE_VIDEO, "videoSourceRef"},
                    {DASHStreamTypes::STREAMTYPE_SUBTITLES, "subtitleSourceRef"}};
    for (const auto& s : kSources) {
        if ((static_cast<uint32_t>(mask) & s.type) == 0) continue;
        sp<RefBase> source;
        CHECK(msg->findObject(s.key, &source));
        sources[s.type] = static_cast<AnotherPacketSource*>(source.get());
    }
    // The demuxer is made at the first start; it decrypts as the session
    // says for this stream.
    const bool fresh = mOutput.demuxer() == nullptr;
    if (!mUnitsReadyArmed) {
        // The demuxer parses on its own thread: a fragment it finishes after
        // its chunk was fed goes to the sources at once, not with the next
        // chunk (a frame later when a growing segment arrives frame by
        // frame). Armed here, on the looper the fetcher is registered on;
        // one message in flight at a time.
        mUnitsReadyArmed = true;
        sp<AMessage> ready = new AMessage(kWhatUnitsReady, this);
        std::shared_ptr<std::atomic<bool>> pending = mUnitsReadyPending;
        mOutput.setUnitsReady([ready, pending] {
            if (!pending->exchange(true)) ready->dup()->post();
        });
    }
    mOutput.start(static_cast<uint32_t>(mask), sources);
    if (fresh && mOutput.demuxer() != nullptr) {
        mOutput.demuxer()->setDecryption(mHost->decryptionFor(static_cast<uint32_t>(mask), mWalk.firstPeriod(), mPosition.adaptation()));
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

void DASHPlaylistFetcher::onPause() {
    cancelMonitorQueue();
    mTransferStep.cancel(true);  // the rest of it on resume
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
    mTransferStep.cancel(false);
    mOutput.stop();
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

void DASHPlaylistFetcher::onMonitorQueue() {
    setWaitingForRoom(false);
    // One download at a time: the transfer in flight schedules the next
    // step when it completes; one cut by a pause goes on from its byte.
    if (mTransferStep.pending()) {
        if (mTransferStep.inFlight().suspended && !mPaused) mTransferStep.resumeSuspended();
        return;
    }
    // What the demuxer finished since the last chunk counts as queued; with
    // a seek pending it is of before the seek and goes with it.
    if (!mSeek.pending() && mOutput.demuxer() != nullptr) {
        status_t err = mOutput.transfer();
        if (err != OK && !mOutput.hasSources()) {
            notifyError(err);  // it held none of this fetcher's streams
            return;
        }
        if (err != OK) ALOGW("transfer failed");
    }
    status_t finalResult = OK;
    int64_t bufferedUs = mOutput.bufferedDurationUs(&finalResult);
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
    if (mOutput.noDeliverableTrack()) msg->setInt32("undeliverable", 1);
    msg->post();
}

}  // namespace android
