// DASHPlaylistFetcher: construction, control messages, notifications, the
// monitor loop that paces the downloads and the download step that runs on
// the fetcher's parts (the header names them).
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/DASHPlaylistFetcher.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>

#include "dash/StreamType.h"
#include "dash/download/Downloader.h"
#include "dash/extract/SegmentExtractor.h"
#include "dash/fetcher/AdaptationChoice.h"
#include "dash/fetcher/FetcherHost.h"
#include "dash/fetcher/InbandEventFilter.h"
#include "dash/fetcher/SeekIndex.h"
#include "dash/fetcher/SeekPlacement.h"
#include "foundation/ALog.h"
#include "foundation/ALooper.h"
#include "foundation/media/ATSParser.h"

namespace android {

namespace {

// How often the monitor looks again while the queues are full, paused or
// ended (a dequeue that makes room wakes it earlier).
constexpr int64_t kPollUs = 1000000;
constexpr int32_t kInitSegment = -1;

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
      mMasterURL(masterURL != nullptr ? masterURL : ""),
      mPosition(static_cast<int32_t>(std::min<uint32_t>(adaptationSetIndex, INT32_MAX))),
      mLiveEdge(mPosition, mWalk, mMPDList, mLive, mOutput, host.get(), *this, downloader->earlyRefusals()),
      mMpdFollower(mPosition, mWalk, mMPDList, mLive, mLiveEdge, mOutput, *this),
      mTransferStep(*downloader, mOutput, mPosition, mMPDList, *this, *this, kWhatTransferData, kWhatTransferDone),
      mIndexLoads(*downloader, mPosition, mMPDList, host.get(), *this, mMasterURL),
      mFetch(*downloader, mOutput, mPosition, mMPDList, mIndexLoads, mTransferStep, mLiveEdge, host.get(), *this,
             mMasterURL),
      mCompletion({*downloader, mOutput, mPosition, mTransferStep, mFetch, mChoice, mIndexLoads, mLive, mLiveEdge,
                   mMpdFollower, *this}) {}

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
            mCompletion.onDone(msg);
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
        mOutput.demuxer()->setDecryption(
                mHost->decryptionFor(static_cast<uint32_t>(mask), mWalk.firstPeriod(), mPosition.adaptation()));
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

void DASHPlaylistFetcher::onDownloadNext() {
    // A pending seek first; the first step finds the stream's set.
    if (mSeek.pending() && !applySeek()) return;
    if (mWalk.mediaPeriod() < 0 && !enterPeriod(mPosition.period())) return;
    if (mSwitch.pending() && !applySwitch()) return;
    if (!periodInRange()) return;
    if (mPosition.isLive() && !mLiveEdge.placeAtLiveEdge()) return;  // waits for the availability start
    DownloadStep step;
    chooseRepresentation(&step);
    if (!prepareSegmentIndex(&step)) return;
    placeSeekSegment(&step);  // once the representation's segments are known
    placeSwitchSegment(&step);
    if (!segmentRemains(step)) {
        if (mPosition.isLive() && mLiveEdge.waitForNextPeriod()) return;
        finishPeriod();
        return;
    }
    // Live: waits for the segment to become available.
    ResourceFetch::Pacing& pacing = mFetch.pacing();
    if (mPosition.isLive()) {
        AString url, range;
        mIndexLoads.address(step, step.currentSegmentIndex, &url, &range);
        if (!mLiveEdge.pace(step, url, &pacing.completeUs, &pacing.earlyUntilUs)) return;
    }
    DownloadOutcome outcome = downloadSegments(&step);
    // A transfer in flight finishes the step when it completes
    // (StepCompletion).
    if (outcome == DownloadOutcome::kStopped || outcome == DownloadOutcome::kPending) return;
    mCompletion.finishStep(step);
}

bool DASHPlaylistFetcher::periodInRange() const {
    if (mPosition.inRange()) return true;
    ALOGE("[onDownloadNext] - ERROR: mPeriodIndex reached beyond the vecPeriodMeta size , mPeriodIndex : %d",
          mPosition.period());
    return false;
}

void DASHPlaylistFetcher::chooseRepresentation(DownloadStep* step) {
    const AdaptationMeta& adapt = mPosition.stored();
    step->currentRepIndex = adapt.currentRepIndex;
    step->currentSegmentIndex = adapt.currentSegmentIndex;
    // A file read in pieces keeps its representation to its end.
    const RepresentationIndexes::Pieces& pieces = mIndexLoads.pieces();
    const int32_t wanted = pieces.reading() ? static_cast<int32_t>(pieces.repIdx) : mHost->getBandwidthIndex(adapt);
    // After an abandoned transfer: below the one that was too slow. After a
    // missing initialization segment: the representation to try instead.
    const int32_t index = mChoice.entryFor(wanted, adapt.repParams.size(), mPosition.period());
    step->repIdx = static_cast<size_t>(index);
    step->rep = adapt.repParams.empty() ? nullptr : &adapt.repParams[step->repIdx];
    if (step->rep == nullptr) return;
    const RepParams& rep = *step->rep;
    ALOGI("[onDownloadNext] - Selected Rep : %d --> %d ", adapt.currentRepIndex,
          static_cast<int32_t>(rep.repIndex));
    if (adapt.currentRepIndex != static_cast<int32_t>(rep.repIndex)) {
        ALOGI("[onDownloadNext] -  StreamType :%d, Selected Seg : %d, PrevHeight : %u, PrevWidth : %u",
              rep.streamType, adapt.currentSegmentIndex, mPrevHeight, mPrevWidth);
        // A transport stream carries its configuration in every segment.
        step->initPending = mSegmentFormat != 1;
    }
    DASHStreamTypes::Representation chosen;
    chosen.bandwidth = step->repIdx < adapt.bandwidths.size() ? adapt.bandwidths[step->repIdx] : 0;
    chosen.width = rep.width;
    chosen.height = rep.height;
    mHost->noteRepresentation(mOutput.mask(), chosen);
    if (rep.streamType == MIME_VIDEO) {
        ALOGI("[onDownloadNext] - Reconfigure the Resolution : %dX%d", rep.height, rep.width);
        mPrevHeight = rep.height;
        mPrevWidth = rep.width;
    }
    step->currentRepIndex = static_cast<int32_t>(rep.repIndex);
}

bool DASHPlaylistFetcher::segmentRemains(const DownloadStep& step) const {
    return step.rep != nullptr &&
           (step.currentSegmentIndex < step.rep->segmentCount || (mPosition.isLive() && mPosition.periodOpen()));
}

DownloadOutcome DASHPlaylistFetcher::downloadSegments(DownloadStep* step) {
    const int64_t liveElapsedUs = mFetch.pacing().completeUs;
    if (step->initPending) {
        // Without an initialization segment in the MPD, the media segments
        // initialize themselves.
        mFetch.pacing().completeUs = 0;
        DownloadOutcome outcome = mFetch.download(*step, kInitSegment);
        if (outcome == DownloadOutcome::kPending) {
            mTransferStep.inFlight().liveElapsedUs = liveElapsedUs;  // for the media segment after it
            mFetch.pacing().completeUs = 0;
            return outcome;
        }
        if (outcome == DownloadOutcome::kStopped) return outcome;
        step->initPending = false;
    }
    mFetch.pacing().completeUs = liveElapsedUs;
    DownloadOutcome outcome = mFetch.download(*step, step->currentSegmentIndex);
    mFetch.pacing().completeUs = 0;
    if (outcome == DownloadOutcome::kPending) return outcome;
    return mCompletion.afterMediaSegment(step, outcome);
}

// The adaptation set's last segment of this period is done; the next
// period that has the stream follows.
void DASHPlaylistFetcher::finishPeriod() {
    mPosition.stored().currentSegmentIndex = 0;  // rewound for a later visit
    if (enterPeriod(mPosition.period() + 1)) postMonitorQueue(0);
}

// Every unit the demuxer still holds goes to the player before the end.
void DASHPlaylistFetcher::endOfPresentation() {
    status_t err = handOverHeldUnits();
    if (err != OK) {
        if (err != WOULD_BLOCK) notifyError(err);  // WOULD_BLOCK: the session quits
        return;
    }
    notifyError(ERROR_END_OF_STREAM);
    ALOGI("[onDownloadNext] - End of the stream sent");
}

status_t DASHPlaylistFetcher::handOverHeldUnits() {
    return mOutput.handOver();
}

void DASHPlaylistFetcher::onUnitsReady() {
    if (!mOutput.hasSources()) return;  // stopped: nothing is filled now
    const status_t err = mOutput.transfer();
    if (err == OK) return;
    // As when a chunk is fed: the download stops and the player learns why.
    ALOGE("handing over the units of %s failed: %d", mTransferStep.inFlight().url.c_str(), err);
    mTransferStep.cancel(false);
    if (err != WOULD_BLOCK) notifyError(err);
}

bool DASHPlaylistFetcher::loadFirstSegmentIndex() {
    if (!mMPDList.hasCurrent() || !mPosition.inRange()) return true;  // the download loop reports it
    const AdaptationMeta& adapt = mPosition.stored();
    if (adapt.repParams.empty()) return true;
    int32_t index = mHost->getBandwidthIndex(adapt);
    if (index < 0 || static_cast<size_t>(index) >= adapt.repParams.size()) index = 0;
    if (!RepresentationIndexes::describedByIndex(adapt.repParams[static_cast<size_t>(index)])) return true;
    std::shared_ptr<const SegmentIndexTable> table;
    status_t err = mIndexLoads.ensure(static_cast<size_t>(index), indexFallback(), &table);
    if (err == WOULD_BLOCK) return false;
    if (err != OK) {
        notifyError(err);
        return false;
    }
    return true;
}

bool DASHPlaylistFetcher::prepareSegmentIndex(DownloadStep* step) {
    if (step->rep == nullptr) return true;
    if (RepresentationIndexes::describedByIndex(*step->rep) || mIndexLoads.of(*step) != nullptr) {
        std::shared_ptr<const SegmentIndexTable> table;
        status_t err = mIndexLoads.ensure(step->repIdx, indexFallback(), &table);
        if (err == WOULD_BLOCK) return false;
        if (err != OK) {
            notifyError(err);
            return false;
        }
    }
    mIndexLoads.placeAfterSwitch(step);
    return true;
}

RepresentationIndexes::Download DASHPlaylistFetcher::indexFallback() {
    return [this](const AString& url, const AString& range, const RepresentationIndexes::ChunkSink& sink) {
        return mFetch.fetchChunks(url, range, sink) == DownloadOutcome::kComplete;
    };
}

void DASHPlaylistFetcher::setFirstPeriod(int32_t periodIndex) {
    mWalk.setFirstPeriod(periodIndex);
}

bool DASHPlaylistFetcher::crossToStoredPeriod() {
    if (!mWalk.mustCross(mPosition, mFetch.fedFrom().period >= 0)) return true;
    const int32_t period = mPosition.period();
    const int32_t segment = mPosition.stored().currentSegmentIndex;
    if (!enterPeriod(period)) return false;
    if (mPosition.period() == period) mPosition.stored().currentSegmentIndex = segment;
    return true;
}

bool DASHPlaylistFetcher::enterPeriod(int32_t periodIndex) {
    const PeriodWalk::Entry entry = mWalk.enter(&mPosition, &mOutput, periodIndex);
    switch (entry.kind) {
        case PeriodWalk::Entry::kEntered:
            mIndexLoads.resetPieces();
            return true;
        case PeriodWalk::Entry::kEnded:
            endOfPresentation();
            return false;
        case PeriodWalk::Entry::kStopped:
            if (entry.err != WOULD_BLOCK) notifyError(entry.err);
            return false;
    }
    return false;
}

int DASHPlaylistFetcher::getMpdMeta(const sp<MpdParser>& parser) {
    mPosition.load(parser);
    mWalk.chooseAgain(&mPosition);  // the periods may list their sets anew
    if (parser->getAvailabilityStartTime()) return 1;
    if (!mPosition.isLive()) return 1;
    ALOGE("no AvailabilityStartTime ");
    return 0;
}

const sp<MpdParser>& DASHPlaylistFetcher::currentParser() const {
    return mMPDList.currentParser();
}

void DASHPlaylistFetcher::updateMPDlist(const sp<MpdParser>& oldParser, const sp<MpdParser>& newParser) {
    mMpdFollower.update(oldParser, newParser);
}

void DASHPlaylistFetcher::updateMpd(double utcDiffSeconds) {
    mLiveEdge.setClock(utcDiffSeconds);
}

void DASHPlaylistFetcher::seek(int64_t timeUs) {
    // A monitor message already queued would apply the seek before the
    // stop, while the session still counts this fetcher's reports as of
    // the old position: the seek waits for the restart.
    cancelMonitorQueue();
    mSeek.request(timeUs);
    mSwitch.clearPlacement();
    if (mPosition.isLive()) SeekToMPD(mSeek.targetUs());
}

// The live edge, in seconds since the availability start that live seek
// times count from (the units' own times): the one the first live
// placement put on the monotonic clock, else the first MPD's on the
// session's clock.
double DASHPlaylistFetcher::liveEdgeSecs() const {
    if (mLive.startRecorded()) return (ALooper::GetNowUs() - mLive.startUs()) / 1e6;
    if (mLive.hasClock() && !mMPDList.empty()) return mLiveEdge.liveSecondsOf(mMPDList.front().mpdParser);
    return -1;
}

void DASHPlaylistFetcher::SeekToMPD(int64_t timeUs) {
    const double edgeSecs = liveEdgeSecs();
    mLive.seekApplied();  // the seek replaces the live-edge placement
    if (!mSeek.placeLive(&mMPDList, timeUs, edgeSecs)) return;
    mLive.setSegmentEndSecs(0);
    if (getMpdMeta(mMPDList.current()->mpdParser) == 0) {
        ALOGE("Error in getMpdMeta");
        notifyError(ERROR_IO);
    }
}

bool DASHPlaylistFetcher::applySeek() {
    mIndexLoads.resetPieces();
    const int64_t targetUs = mSeek.takeAndMark(&mOutput);

    double intoSecs = 0;
    const int32_t period = SeekIndex::periodAt(mPosition.periods(), targetUs / 1e6,
                                               mPosition.presentationEndSecs(mHost->durationUs()), &intoSecs);
    ALOGI("[onDownloadNext] - Queue Discontinuity (mSeeking - %" PRId64 ", period %d, %.6f s into it)", targetUs,
          period, intoSecs);
    if (period < 0) {
        // Past the end: the player gets the end of stream after the marker.
        mPosition.setPeriod(mPosition.periodCount());
        endOfPresentation();
        return false;
    }
    if (period != mWalk.mediaPeriod() || mPosition.period() != period) {
        if (period == mWalk.mediaPeriod()) {
            mPosition.setPeriod(period);  // back from the end: the set and its initialization are in place
        } else if (!enterPeriod(period)) {
            return false;
        }
        // A period without the stream leaves it at the start of the next.
        if (mPosition.period() != period) return true;
    }
    mSeek.placeAt(intoSecs);
    return true;
}

void DASHPlaylistFetcher::placeSeekSegment(DownloadStep* step) {
    if (step->rep == nullptr) return;
    const double intoSecs = mSeek.intoPeriodSecs();
    const int32_t index = mSeek.takeSegment(*step->rep, mPosition.isLive());
    if (index < 0) return;
    ALOGE("[onDownloadNext] - Reconfigure the index : (Stream Type : %d), (Selected Seg : %d) SeekTime : %f, Dur : %f ",
          step->rep->streamType, index, intoSecs, step->rep->segmentDuration);
    step->currentSegmentIndex = index;
    mPosition.stored().currentSegmentIndex = index;
}

void DASHPlaylistFetcher::selectAdaptation(int32_t periodIndex, int32_t adaptationIndex, int32_t trackId) {
    mSwitch.select(&mPosition, &mWalk, periodIndex, adaptationIndex, trackId);
}

bool DASHPlaylistFetcher::applySwitch() {
    const TrackSwitch::Applied applied = mSwitch.apply(&mPosition, &mWalk, &mOutput, &mSeek);
    if (applied.kind == TrackSwitch::Applied::kSwitched) mIndexLoads.resetPieces();
    if (applied.kind == TrackSwitch::Applied::kStopped && applied.err != WOULD_BLOCK) notifyError(applied.err);
    return applied.kind != TrackSwitch::Applied::kStopped;
}

void DASHPlaylistFetcher::placeSwitchSegment(DownloadStep* step) {
    if (step->rep == nullptr) return;
    const int32_t index = mSwitch.takeSegment(*step->rep, mPosition.isLive());
    if (index < 0) return;
    step->currentSegmentIndex = index;
    mPosition.stored().currentSegmentIndex = index;
}

void DASHPlaylistFetcher::forwardInbandEvents(std::vector<PiffEvent>* found) {
    std::vector<PiffEvent>& events = *found;
    const sp<MpdParser>& parser = currentParser();
    const ResourceFetch::Origin& from = mFetch.fedFrom();
    if (parser == nullptr || parser->mpd() == nullptr || from.period < 0 || from.set < 0) {
        ALOGW("%zu inband events dropped: no representation to check them against", events.size());
        return;
    }
    InbandEventFilter(*parser->mpd(), static_cast<size_t>(from.period), static_cast<size_t>(from.set), from.rep)
            .filter(&events);
    if (!events.empty()) mHost->noteInbandEvents(mOutput.mask(), events);
}

}  // namespace android
