// DASHLiveSession::Impl: connection, the fetchers and their
// notifications, the manifest, the bandwidth choice, live refresh, seek and
// disconnection.
#define LOG_TAG "DASHLiveSession"
#include "dash/session/SessionImpl.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>

#include <openssl/evp.h>

#include "dash/download/Downloader.h"
#include "dash/download/StatusText.h"
#include "dash/fetcher/AdaptationChoice.h"
#include "dash/fetcher/DASHPlaylistFetcher.h"
#include "dash/session/QuitNudger.h"
#include "dash/session/SessionHost.h"
#include "dash/session/SideloadedText.h"
#include "dash/timing/LiveTimeline.h"
#include "dash/timing/ServerClock.h"
#include "foundation/ALog.h"
#include "foundation/ALooper.h"
#include "foundation/Properties.h"
#include "foundation/datasource/MediaHTTP.h"

namespace android {


namespace {

// Carries the player's request headers in the connect message.
struct HeadersHolder : public RefBase {
    explicit HeadersHolder(const HTTPHeaders& h) : headers(h) {}
    HTTPHeaders headers;
};

const char* const kAudioKey = "STREAMTYPE_AUDIO";
const char* const kVideoKey = "STREAMTYPE_VIDEO";

}  // namespace

DASHLiveSession::Impl::Impl(DASHLiveSession* owner, const sp<AMessage>& notify,
                            const sp<IMediaHTTPService>& httpService, uint32_t flags, bool uidValid,
                            uint32_t uid)
    : mOwner(owner),
      mSettings(SessionSettings::fromProperties()),
      mHTTPService(httpService),
      mFlags(flags),
      mUIDValid(uidValid),
      mUID(uid),
      mHTTPDataSource(new MediaHTTP(httpService != nullptr ? httpService->makeHTTPConnection()
                                                           : sp<IMediaHTTPConnection>())),
      mDownloader(new Downloader(mHTTPDataSource, mSettings)),
      mHost(new SessionHost(this)),
      mDelivery(mSettings),
      mKeys(SessionKeys::settingFrom(mSettings.decrypt), mSettings.licenseTimeoutMs,
            [this](uint32_t stream, status_t err, const std::string& message) {
                notifyStreamError(stream, err, message);
            }),
      mNotify(notify) {
    // Posted only once the session is registered on its looper (the
    // player dequeues after connecting).
    mDelivery.setWake([this] { (new AMessage(kWhatWakeFetchers, mOwner))->post(); });
    mDelivery.setEventHold([this](int64_t timeUs) { return holdForEvent(timeUs); });
    // Unit times count from the connection MPD's availability start, as
    // the latency report does (SessionLatency.cpp).
    mDelivery.setLiveEdge([this] {
        return mLive->started() ? serverTimeNowUs() - mLive->availabilityStartUs() : INT64_MIN;
    });
    LiveRefresh::Callbacks live;
    live.currentMPD = [this] { return mMPDParser; };
    live.applyNewMPD = [this](const sp<MpdParser>& parser, const LiveRefresh::Digest& digest) {
        applyNewMPD(parser, digest);
    };
    // The downloader decides from the live clock how long a segment is
    // waited for.
    live.clockChanged = [this] {
        mDownloader->setLiveClock(ALooper::GetNowUs(), mLive->serverTimeNowUs() - mLive->availabilityStartUs());
    };
    mLive = std::make_unique<LiveRefresh>(mOwner, mDownloader, mHTTPService, mSettings, std::move(live));
}

DASHLiveSession::Impl::~Impl() {
    // Its looper reports stream errors through this object: first of all.
    mKeys.shutdown();
    // A fetcher that outlives the session (one handling a message now) no
    // longer reaches it.
    mHost->detach();
    // Then the refresh (a fetcher reads its clock through the host), whose
    // worker ends before anything it could answer to.
    mLive.reset();
    mHTTPDataSource.clear();
    mMPDParser.clear();
}

void DASHLiveSession::Impl::connectAsync(const char* url, const HTTPHeaders* headers) {
    sp<AMessage> msg = new AMessage(kWhatConnect, mOwner);
    msg->setString("url", url != nullptr ? url : "");
    if (headers != nullptr) msg->setObject("headers", new HeadersHolder(*headers));
    msg->post();
}

void DASHLiveSession::Impl::onMessageReceived(const sp<AMessage>& msg) {
    switch (msg->what()) {
        case kWhatConnect:
            onConnect(msg);
            break;
        case kWhatDisconnect:
            finishDisconnect(msg);
            break;
        case kWhatSeek: {
            sp<AReplyToken> replyID;
            CHECK(msg->senderAwaitsResponse(&replyID));
            sp<AMessage> response = new AMessage;
            response->setInt32("err", onSeek(msg));
            response->postReply(replyID);
            break;
        }
        case kWhatFinishDisconnect2:
            onFinishDisconnect2();
            break;
        case kWhatFetcherNotify:
            onFetcherNotify(msg);
            break;
        case kWhatStart:
            break;
        case kWhatResumeFetchers:
            for (auto& entry : mFetcherInfos) entry.second.mFetcher->resumeAsync();
            break;
        case kWhatPauseFetchers:
            for (auto& entry : mFetcherInfos) entry.second.mFetcher->pauseAsync();
            break;
        case kWhatWakeFetchers:
            onWakeFetchers();
            break;
        case LiveRefresh::kWhatUpdateMPD:
        case LiveRefresh::kWhatMpdParsed:
        case LiveRefresh::kWhatClockMeasured:
            mLive->onMessage(msg);
            break;
        case kWhatLoadText:
            onLoadText();
            break;
        case kWhatSelectTrack:
            onSelectTrack(msg);
            break;
        case kWhatLicensesDone:
            onLicensesDone();
            break;
        default:
            ALOGE("Should not be here");
            TRESPASS();
    }
}

// ---------------------------------------------------------------------------
// Connection

void DASHLiveSession::Impl::onConnect(const sp<AMessage>& msg) {
    AString url;
    CHECK(msg->findString("url", &url));
    sp<RefBase> headers;
    if (msg->findObject("headers", &headers)) {
        mExtraHeaders = static_cast<HeadersHolder*>(headers.get())->headers;
        mDownloader->setHeaders(mExtraHeaders);
    } else {
        mExtraHeaders.clear();
        mDownloader->setHeaders(mExtraHeaders);
    }
    mMasterURL = url;

    sp<MpdParser> oldParser = mMPDParser;
    bool isNew = false;
    status_t err = OK;
    std::string message;
    mMPDParser = fetchPlaylist(url.c_str(), &isNew, &err, &message);
    if (mMPDParser == nullptr) {
        ALOGE("unable to fetch mpd master playlist '%s'.", url.c_str());
        if (err != ERROR_MALFORMED) {
            ALOGE("the MPD of %s could not be downloaded: %s (%d)", url.c_str(), statusText(err), err);
        }
        // A manifest that arrived but cannot be used is malformed; anything
        // else is a failed download.
        postPrepared(err == ERROR_MALFORMED ? ERROR_MALFORMED : ERROR_IO, message);
        return;
    }
    if (getMpdMeta(mMPDParser) == 0) {
        ALOGE("Error in getMpdMeta");
        postPrepared(ERROR_IO);
        return;
    }
    long long minBufferUs = 0;
    mMPDParser->getMinimumBufferingTime(&minBufferUs);
    mDelivery.setMinBufferingTimeUs(minBufferUs);

    if (mDelivery.isLive()) {
        mDelivery.setDurationUs(-1);
        err = setUpLive();
        if (err != OK) {
            postPrepared(err);
            return;
        }
    } else {
        if (mMPDDurationUs >= 1) mDelivery.setDurationUs(mMPDDurationUs);
        if (mDelivery.durationUs() < 1) {
            mDelivery.setDurationUs(-1);
            ALOGE("invalid - duration in dashlivesession mpd file is not proper");
            // Without a duration nothing can be placed or ended: the player
            // learns it at once instead of waiting for ever.
            postPrepared(ERROR_MALFORMED);
            return;
        }
    }

    if (mSegmentFormat == -1) {
        bool isMP4 = false, isTS = false;
        mMPDParser->getFormat(&isMP4, &isTS);
        mSegmentFormat = isMP4 ? 0 : (isTS ? 1 : -1);
    }
    if (mKeys.connect(mMPDParser, mCurrentPeriodIndex, mExtraHeaders, new AMessage(kWhatLicensesDone, mOwner))) {
        // Keys the MPD names come from its license server before any
        // segment, so that none of the first samples is lost for want of one.
        mAwaitingLicenses = true;
        mParserBeforeLicenses = oldParser;
        return;
    }
    startFetchers(oldParser);
}

void DASHLiveSession::Impl::startFetchers(const sp<MpdParser>& oldParser) {
    addFetchers();
    for (auto& entry : mFetcherInfos) entry.second.mFetcher->updateMPDlist(oldParser, mMPDParser);
    if (mDelivery.isLive()) startLiveFetchers();
    if (mFetcherInfos.empty()) {
        ALOGE("the presentation has no audio or video stream to play");
        postPrepared(ERROR_UNSUPPORTED);
        return;
    }
    offerMpdEvents(mMPDParser);
}

void DASHLiveSession::Impl::onLicensesDone() {
    if (!mAwaitingLicenses) return;
    mAwaitingLicenses = false;
    sp<MpdParser> oldParser = mParserBeforeLicenses;
    mParserBeforeLicenses.clear();
    startFetchers(oldParser);
}

ExtractorDecryption DASHLiveSession::Impl::decryptionFor(uint32_t streamMask, int32_t periodIndex,
                                                         int32_t adaptationIndex) {
    const MpdProtection protection =
            mMPDParser != nullptr ? mpdProtectionOf(*mMPDParser, periodIndex, adaptationIndex) : MpdProtection();
    return mKeys.forStream(streamMask, protection);
}

int DASHLiveSession::Impl::getMpdMeta(const sp<MpdParser>& parser) {
    bool isLive = false;
    parser->getMetaData(&mPeriodMetas, &mMPDDurationUs, &isLive);
    mDelivery.setLive(isLive);
    mDownloader->setLive(isLive);
    if (parser->getAvailabilityStartTime()) return 1;
    if (!isLive) return 1;
    ALOGE("no AvailabilityStartTime ");
    return 0;
}

// One fetcher per stream, for the set it plays by default (the preferred
// language, else Role main, else the first; only sets that can be
// delivered: the next set of the kind stands in for one of a codec the
// library cannot deliver). A set of audio and video in one stream plays
// when the period has no video set of its own. A stream that only a later
// period has (an audio-only first period) gets its fetcher too; each
// fetcher finds its stream's set in every period itself. A stream whose
// sets are all unplayable is absent, with a stream error.
void DASHLiveSession::Impl::addFetchers() {
    if (mPeriodMetas.empty() || mCurrentPeriodIndex < 0 ||
        static_cast<size_t>(mCurrentPeriodIndex) >= mPeriodMetas.size()) {
        return;
    }
    mPlayableMetas = mPeriodMetas;
    std::vector<std::vector<std::string>> skipped;
    AdaptationChoice::keepPlayable(&mPlayableMetas, &skipped);
    uint32_t claimed = 0;
    for (size_t p = static_cast<size_t>(mCurrentPeriodIndex); p < mPlayableMetas.size(); ++p) {
        const PeriodMeta& period = mPlayableMetas[p];
        if ((claimed & STREAMTYPE_VIDEO) == 0) {
            int32_t set = defaultSetOf(STREAMTYPE_VIDEO, period);
            uint32_t streams = STREAMTYPE_VIDEO;
            if (set < 0 && (claimed & STREAMTYPE_AUDIO) == 0) {
                set = defaultSetOf(STREAMTYPE_VIDEO | STREAMTYPE_AUDIO, period);
                streams |= STREAMTYPE_AUDIO;
                if (set >= 0) ALOGE(" This is an audio and video stream ");
            }
            if (set >= 0) {
                claimed |= streams;
                addFetcher(kVideoKey, streams, p, static_cast<size_t>(set));
            }
        }
        if ((claimed & STREAMTYPE_AUDIO) == 0) {
            const int32_t set = defaultSetOf(STREAMTYPE_AUDIO, period);
            if (set >= 0) {
                claimed |= STREAMTYPE_AUDIO;
                addFetcher(kAudioKey, STREAMTYPE_AUDIO, p, static_cast<size_t>(set));
            }
        }
    }
    const uint32_t text = addTextStream();
    reportUnplayable(skipped, claimed | text);
    describeTracks();
}

void DASHLiveSession::Impl::addFetcher(const char* key, uint32_t streamMask, size_t periodIndex,
                                 size_t adaptationIndex) {
    sp<AMessage> notify = new AMessage(kWhatFetcherNotify, mOwner);
    notify->setString("streamtype", key);
    FetcherInfo info;
    info.mFetcher = new DASHPlaylistFetcher(notify, mHost, mDownloader, mSegmentFormat, mBaseURL.c_str(),
                                            static_cast<uint32_t>(adaptationIndex));
    CHECK(info.mFetcher != NULL);
    info.mFetcher->setFirstPeriod(static_cast<int32_t>(std::min<size_t>(periodIndex, INT32_MAX)));
    mOwner->looper()->registerHandler(info.mFetcher);
    info.mStreamMask = streamMask;
    info.mPeriodIndex = static_cast<int32_t>(std::min<size_t>(periodIndex, INT32_MAX));
    info.mAdaptationIndex = static_cast<int32_t>(std::min<size_t>(adaptationIndex, INT32_MAX));
    mChosen[streamMask] = AdaptationChoice::identityOf(mPlayableMetas[periodIndex], info.mAdaptationIndex);
    mFetcherInfos[key] = info;
    // The sources are in place before the player can see the stream.
    mDelivery.addStreams(streamMask);
    info.mFetcher->startAsync((streamMask & STREAMTYPE_AUDIO) ? sourceOf(STREAMTYPE_AUDIO) : nullptr,
                              (streamMask & STREAMTYPE_VIDEO) ? sourceOf(STREAMTYPE_VIDEO) : nullptr,
                              (streamMask & STREAMTYPE_SUBTITLES) ? sourceOf(STREAMTYPE_SUBTITLES) : nullptr,
                              false);
}

void DASHLiveSession::Impl::postPrepared(status_t err, const std::string& message) {
    CHECK(mInPreparationPhase);
    ALOGE("postPrepared: %d", err);
    sp<AMessage> notify = mNotify->dup();
    if (err == OK || err == ERROR_END_OF_STREAM) {
        notify->setInt32("what", kWhatPrepared);
    } else {
        notify->setInt32("what", kWhatPreparationFailed);
        notify->setInt32("err", err);
        if (!message.empty()) notify->setString("message", message.c_str());
    }
    notify->post();
    mInPreparationPhase = false;
}

// ---------------------------------------------------------------------------
// Fetcher notifications

void DASHLiveSession::Impl::onFetcherNotify(const sp<AMessage>& msg) {
    int32_t what = 0;
    CHECK(msg->findInt32("what", &what));
    switch (what) {
        case DASHPlaylistFetcher::kWhatStarted:
        case DASHPlaylistFetcher::kWhatPaused:
        case DASHPlaylistFetcher::kWhatResumed:
            break;
        case DASHPlaylistFetcher::kWhatStopped:
            onFetcherStopped(msg);
            break;
        case DASHPlaylistFetcher::kWhatError:
            onFetcherError(msg);
            break;
        case DASHPlaylistFetcher::kWhatPrepared:
            onFetcherPrepared(msg);
            break;
        case DASHPlaylistFetcher::kWhatTextError: {
            int32_t err = ERROR_MALFORMED;
            msg->findInt32("err", &err);
            AString message;
            msg->findString("message", &message);
            notifyStreamError(STREAMTYPE_SUBTITLES, err, message.c_str());
            break;
        }
        case DASHPlaylistFetcher::kWhatStreamFault:
            onFetcherFault(msg);
            break;
        default:
            ALOGE("Should not be here");
            TRESPASS();
    }
}

// Media lost on one stream that plays on: the player hears of it beside the
// marker already queued.
void DASHLiveSession::Impl::onFetcherFault(const sp<AMessage>& msg) {
    int32_t err = ERROR_MALFORMED;
    msg->findInt32("err", &err);
    AString message;
    msg->findString("message", &message);
    AString key;
    uint32_t mask = 0;
    if (msg->findString("streamtype", &key)) {
        auto it = mFetcherInfos.find(key);
        if (it != mFetcherInfos.end()) mask = it->second.mStreamMask;
    }
    notifyStreamError(mask, err, message.c_str());
}

void DASHLiveSession::Impl::onFetcherStopped(const sp<AMessage>& msg) {
    int32_t seek = 0;
    msg->findInt32("seek", &seek);
    ALOGI("DASHPlaylistFetcher::kWhatStopped:seek %d", seek);
    if (seek == 0) {
        AString key;
        CHECK(msg->findString("streamtype", &key));
        mFetcherInfos.erase(key);
        if (mContinuation != nullptr) {
            CHECK_GT(mContinuationCounter, 0);
            if (--mContinuationCounter == 0) mContinuation->post();
        }
        return;
    }
    if (seek != 1) return;
    ALOGI("DASHPlaylistFetcher::kWhatStopped: Now seek");
    // Only the fetcher that stopped: restarting the others as well would
    // start them once per fetcher of the session.
    AString key;
    CHECK(msg->findString("streamtype", &key));
    auto it = mFetcherInfos.find(key);
    if (it == mFetcherInfos.end()) return;
    if (it->second.mSeekStopsPending > 0) --it->second.mSeekStopsPending;
    const uint32_t mask = it->second.mStreamMask;
    it->second.mFetcher->startAsync((mask & STREAMTYPE_AUDIO) ? sourceOf(STREAMTYPE_AUDIO) : nullptr,
                                    (mask & STREAMTYPE_VIDEO) ? sourceOf(STREAMTYPE_VIDEO) : nullptr,
                                    (mask & STREAMTYPE_SUBTITLES) ? sourceOf(STREAMTYPE_SUBTITLES) : nullptr, true);
}

void DASHLiveSession::Impl::onFetcherError(const sp<AMessage>& msg) {
    int32_t err = OK;
    CHECK(msg->findInt32("err", &err));
    AString key;
    CHECK(msg->findString("streamtype", &key));
    auto stopping = mFetcherInfos.find(key);
    if (stopping != mFetcherInfos.end() && stopping->second.mSeekStopsPending > 0) {
        // Sent before the fetcher took its seek stop: a seek supersedes it.
        ALOGI("%s: error %d from before the seek, dropped", key.c_str(), err);
        return;
    }
    if (onTextFetcherError(key, err)) return;
    int32_t undeliverable = 0;
    msg->findInt32("undeliverable", &undeliverable);
    if (mInPreparationPhase && !(undeliverable != 0 && othersPlay(key))) postPrepared(err);
    if (err == ERROR_END_OF_STREAM) {
        // One stream has played to its end; the others go on. A sample of
        // it that could not be decrypted is reported first.
        mKeys.settle();
        auto it = mFetcherInfos.find(key);
        if (it != mFetcherInfos.end()) mDelivery.signalEOSOn(it->second.mStreamMask, err);
        return;
    }
    if (undeliverable != 0 && stopping != mFetcherInfos.end() && endUndeliverable(stopping->second, err)) {
        return;
    }
    ALOGE("XXX Received error %d from DASHPlaylistFetcher.", err);
    mDelivery.signalEOSOn(STREAMTYPE_AUDIO | STREAMTYPE_VIDEO | STREAMTYPE_SUBTITLES, err);
    sp<AMessage> notify = mNotify->dup();
    notify->setInt32("what", kWhatError);
    notify->setInt32("err", err);
    notify->post();
}

void DASHLiveSession::Impl::notifyStreamError(uint32_t streamMask, status_t err, const std::string& message) {
    ALOGW("stream %u: %s (%d)", streamMask, message.c_str(), err);
    sp<AMessage> notify = mNotify->dup();
    notify->setInt32("what", kWhatStreamError);
    notify->setInt32("err", err);
    notify->setInt32("stream", static_cast<int32_t>(streamMask));
    notify->setString("message", message.c_str());
    notify->post();
}

void DASHLiveSession::Impl::onFetcherPrepared(const sp<AMessage>& msg) {
    AString key;
    CHECK(msg->findString("streamtype", &key));
    auto it = mFetcherInfos.find(key);
    if (it == mFetcherInfos.end()) logAssert(LOG_TAG, "%s: key not found", key.c_str());
    it->second.mIsPrepared = true;
    if (!mInPreparationPhase) return;
    for (const auto& entry : mFetcherInfos) {
        if (!entry.second.mIsPrepared) return;
    }
    postPrepared(OK);
}

// ---------------------------------------------------------------------------
// Disconnection

bool DASHLiveSession::Impl::quitRequested() const {
    return mDownloader->quitRequested();
}

status_t DASHLiveSession::Impl::fetchFile(const char* url, sp<ABuffer>* out, const AString& range,
                                    bool* inProgress, int64_t* offset, int32_t /*streamType*/,
                                    int64_t elapsedUs) {
    return mDownloader->fetchFile(url, out, range, inProgress, offset, elapsedUs);
}

status_t DASHLiveSession::Impl::disconnect() {
    sp<AMessage> msg = new AMessage(kWhatDisconnect, mOwner);
    mDownloader->requestQuit();
    // A connect that started just before the interrupt clears it; keep
    // interrupting until the looper has taken the message.
    sp<Downloader> downloader = mDownloader;
    QuitNudger nudger([downloader] { return downloader->nudgeQuit(); });
    sp<AMessage> response;
    return msg->postAndAwaitResponse(&response);
}

void DASHLiveSession::Impl::finishDisconnect(const sp<AMessage>& msg) {
    CHECK(msg->senderAwaitsResponse(&mDisconnectReplyID));
    mDownloader->takeQuit();
    mLive->stop();  // the live refresh chain ends here
    // License requests end too; fetchers that waited for them never start.
    mKeys.disconnect();
    mAwaitingLicenses = false;
    mParserBeforeLicenses.clear();
    for (auto& entry : mFetcherInfos) entry.second.mFetcher->stopAsync();
    mContinuation = new AMessage(kWhatFinishDisconnect2, mOwner);
    mContinuationCounter = static_cast<int32_t>(mFetcherInfos.size());
    if (mContinuationCounter == 0) mContinuation->post();
}

void DASHLiveSession::Impl::onFinishDisconnect2() {
    mContinuation.clear();
    // No subtitle file is fetched after the disconnection.
    mSideloadedText.reset();
    mDownloader->clearQuit();
    ALOGI("Disconnecting HTTP connection");
    mDownloader->disconnect();
    mDelivery.signalEOSOn(STREAMTYPE_AUDIO | STREAMTYPE_VIDEO | STREAMTYPE_SUBTITLES, ERROR_END_OF_STREAM);
    sp<AMessage> response = new AMessage;
    response->setInt32("err", OK);
    response->postReply(mDisconnectReplyID);
    mDisconnectReplyID.clear();
}


// ---------------------------------------------------------------------------
// The manifest

namespace {

std::array<uint8_t, 16> md5Of(const uint8_t* data, size_t size) {
    std::array<uint8_t, 16> digest{};
    unsigned int length = 0;
    EVP_Digest(data, size, digest.data(), &length, EVP_md5(), nullptr);
    return digest;
}

}  // namespace

sp<MpdParser> DASHLiveSession::Impl::fetchPlaylist(const char* url, bool* isNew, status_t* errOut,
                                                   std::string* messageOut) {
    status_t unused = OK;
    status_t& err = errOut != nullptr ? *errOut : unused;
    sp<ABuffer> buffer;
    std::string documentUrl, message;
    if (messageOut != nullptr) {
        err = mDownloader->fetchManifest(url, &buffer, &documentUrl, &message);
        *messageOut = message;
    } else {
        err = mDownloader->fetchWhole(url, &buffer, &documentUrl);
    }
    mManifestArrivalUs = ServerClock::systemTimeUs();
    if (err != OK) return nullptr;
    mBaseURL = documentUrl;

    std::array<uint8_t, 16> digest = md5Of(buffer->data(), buffer->size());
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mMPDParser != nullptr && mHaveDigest && digest == mMPDDigest) {
            *isNew = false;
            return mMPDParser;
        }
    }
    *isNew = true;
    if (buffer->size() > static_cast<size_t>(INT32_MAX)) {
        err = ERROR_MALFORMED;
        return nullptr;
    }
    // A refresh counts open-ended live timelines to the server's clock from
    // the start; the first MPD is parsed before that clock is known.
    const double wallClockNow = mLive->started() ? serverTimeNowUs() / 1e6 : NAN;
    sp<MpdParser> parser = new MpdParser(buffer->data(), static_cast<int>(buffer->size()),
                                         documentUrl.c_str(), wallClockNow);
    if (!parser->isComplete()) {
        ALOGE("the MPD of %s cannot be used: %s", url, parser->failureReason().c_str());
        err = ERROR_MALFORMED;
        return nullptr;
    }
    // Only a manifest that parsed counts as the last one: the same broken
    // bytes again must not be taken for the previous, good manifest.
    std::lock_guard<std::mutex> lock(mLock);
    mMPDDigest = digest;
    mHaveDigest = true;
    return parser;
}


// ---------------------------------------------------------------------------
// Bandwidth


int32_t DASHLiveSession::Impl::getBandwidthIndex(const AdaptationMeta& adaptation) {
    if (adaptation.bandwidths.empty()) return -1;
    int32_t sessionEstimate = 0;
    const bool measured = mHTTPDataSource != nullptr && mHTTPDataSource->estimateBandwidth(&sessionEstimate);
    // An optional cap, a clean positive decimal number of bits per second.
    int64_t cap = getDecimalProperty("media.httplive.max-bw", 0, 1, INT64_MAX / 10);
    const int64_t nowUs = ALooper::GetNowUs();
    for (size_t i = adaptation.bandwidths.size(); i-- > 0;) {
        // Each representation by its own transfers, else by its stream's
        // (BandwidthEstimates.h); the session's estimate without either.
        int32_t estimate = 0;
        if (i >= adaptation.repParams.size() ||
            mDownloader->estimates().estimate(adaptation, i, nowUs, &estimate) == BandwidthEstimates::Basis::kNone) {
            if (!measured) return 0;
            estimate = sessionEstimate;
        }
        int64_t bw = estimate;
        if (cap > 0 && bw > cap) bw = cap;
        bw = bw * 8 / 10;
        if (static_cast<int64_t>(adaptation.bandwidths[i]) <= bw || i == 0) {
            ALOGE("value of bandwidthbps is %lld", static_cast<long long>(bw));
            return static_cast<int32_t>(i);
        }
    }
    return 0;
}


// ---------------------------------------------------------------------------
// Live presentations


status_t DASHLiveSession::Impl::setUpLive() {
    LiveRefresh::Digest digest;
    {
        std::lock_guard<std::mutex> lock(mLock);
        digest = mMPDDigest;
    }
    const status_t err = mLive->setUp(mMPDParser, mMasterURL.c_str(), digest, mManifestArrivalUs);
    if (err != OK) return err;
    setLatencyGoal(latencyGoalOf(mMPDParser, mSettings));
    // Open-ended timelines count up to the server's now, not ours.
    mMPDParser->setWallClockNow(serverTimeNowUs() / 1e6);
    getMpdMeta(mMPDParser);
    return OK;
}

// The live edge is given to every fetcher as the seconds since the
// availability start (negative before it: the fetchers wait for it).
void DASHLiveSession::Impl::startLiveFetchers() {
    const double liveSecs = liveSecondsOf(mMPDParser);
    ALOGI("live clock: %.3f s since the availability start", liveSecs);
    for (auto& entry : mFetcherInfos) entry.second.mFetcher->updateMpd(liveSecs);
}

void DASHLiveSession::Impl::applyNewMPD(const sp<MpdParser>& parser, const LiveRefresh::Digest& digest) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        mMPDDigest = digest;
        mHaveDigest = true;
    }
    for (auto& entry : mFetcherInfos) entry.second.mFetcher->updateMPDlist(mMPDParser, parser);
    mMPDParser = parser;
    setLatencyGoal(latencyGoalOf(parser, mSettings));
    refreshSideloadedText(parser);
    // The track list follows the new MPD; the choices keep their language
    // and role.
    bool live = false;
    long long durationUs = 0;
    parser->getMetaData(&mPeriodMetas, &durationUs, &live);
    mPlayableMetas = mPeriodMetas;
    AdaptationChoice::keepPlayable(&mPlayableMetas);
    describeTracks();
    offerMpdEvents(mMPDParser);
}


// ---------------------------------------------------------------------------
// Seeking


status_t DASHLiveSession::Impl::seekTo(int64_t timeUs) {
    // A file without a segment index has no position but its start that
    // could be found: a seek into it would be a guess.
    if (mNotSeekable.load()) {
        ALOGE("[seekTo] refused: a representation is a file without a segment index, which cannot be sought in");
        return ERROR_UNSUPPORTED;
    }
    sp<AMessage> msg = new AMessage(kWhatSeek, mOwner);
    msg->setInt64("timeUs", timeUs < 0 ? 0 : timeUs);
    // A download in progress on the looper gives up (-11), so the looper
    // reaches the message: the quit flag ends a read, a retry pause or a
    // parser wait, the interrupt a blocked transfer or connect. A connect
    // that starts just before the interrupt clears it: the nudger repeats
    // it until the looper has taken the request.
    mDownloader->requestQuit();
    sp<Downloader> downloader = mDownloader;
    QuitNudger nudger([downloader] { return downloader->nudgeQuit(); });
    sp<AMessage> response;
    return msg->postAndAwaitResponse(&response);
}

status_t DASHLiveSession::Impl::onSeek(const sp<AMessage>& msg) {
    int64_t timeUs = 0;
    CHECK(msg->findInt64("timeUs", &timeUs));
    ALOGE("[seekTo] onSeek to %" PRId64 ".", timeUs);
    ALOGE(" Seek mFetcherInfos.size() = %d", static_cast<int>(mFetcherInfos.size()));
    mDownloader->takeQuit();
    for (auto& entry : mFetcherInfos) {
        entry.second.mFetcher->stopAsyncForSeek();
        // Its notifications until it has stopped are of the old position.
        ++entry.second.mSeekStopsPending;
        ALOGE(" The streamType.c_str() is %s", entry.first.c_str());
        const uint32_t mask = entry.second.mStreamMask;
        for (uint32_t type : {STREAMTYPE_AUDIO, STREAMTYPE_VIDEO, STREAMTYPE_SUBTITLES}) {
            if (mask & type) sourceOf(type)->clear();
        }
    }
    seekSideloadedText(timeUs);
    // Events before the target are not handed out from now on; the MPD's
    // events from it on are offered again (those handed out stay out).
    mEvents.seek(timeUs);
    mDelivery.resetReached();
    offerMpdEvents(mMPDParser);
    // Downloads started from now on are the seek's own.
    mDownloader->clearQuit();
    for (auto& entry : mFetcherInfos) entry.second.mFetcher->seek(timeUs);
    // The player waits until every stream has enough from the target on,
    // as at the start: one stream must not play alone meanwhile.
    if (!mFetcherInfos.empty()) mDelivery.closeGate();
    return OK;
}


// ---------------------------------------------------------------------------
// What the player reads
status_t DASHLiveSession::Impl::getDuration(int64_t* durationUs) const {
    *durationUs = mDelivery.durationUs();
    return OK;
}

bool DASHLiveSession::Impl::isSeekable() const {
    int64_t durationUs = -1;
    return getDuration(&durationUs) == OK && durationUs >= 0 && !mNotSeekable.load();
}

void DASHLiveSession::Impl::getMinimumBufferingTime(int64_t* us) const {
    *us = mDelivery.minBufferingTimeUs();
}

void DASHLiveSession::Impl::noteRepresentation(uint32_t streamMask, const Representation& rep) {
    std::lock_guard<std::mutex> lock(mStatsLock);
    for (uint32_t stream : {STREAMTYPE_AUDIO, STREAMTYPE_VIDEO, STREAMTYPE_SUBTITLES}) {
        if ((streamMask & stream) == 0) continue;
        std::vector<Representation>& used = mStats.representations[stream];
        if (std::find(used.begin(), used.end(), rep) == used.end()) used.push_back(rep);
        mStats.current[stream] = rep;
    }
}

void DASHLiveSession::Impl::getStats(Stats* stats) const {
    {
        std::lock_guard<std::mutex> lock(mStatsLock);
        *stats = mStats;
    }
    const Downloader::Stats downloads = mDownloader->stats();
    stats->bytesDownloaded = downloads.bytes;
    stats->downloadTimeUs = downloads.timeUs;
    int32_t bps = 0;
    stats->bandwidthBps = mHTTPDataSource->estimateBandwidth(&bps) ? bps : -1;
    if (hasLiveClock()) stats->liveEdgeUs = mLive->liveEdgeUs();
    stats->manifestRefreshes = mLive->refreshes();
    stats->manifestUpdates = mLive->updates();
    stats->manifestRefreshFailures = mLive->failures();
    const uint32_t mask = mDelivery.streamMask();
    for (uint32_t stream : {STREAMTYPE_AUDIO, STREAMTYPE_VIDEO, STREAMTYPE_SUBTITLES}) {
        if ((mask & stream) == 0) continue;
        status_t finalResult = OK;
        stats->bufferedUs[stream] = sourceOf(stream)->getBufferedDurationUs(&finalResult);
    }
}

// The fetcher map belongs to the looper: the calls are handed to it.
// A dequeue left room in a queue while a fetcher waited for it.
void DASHLiveSession::Impl::onWakeFetchers() {
    mDelivery.wakeTaken();
    for (auto& entry : mFetcherInfos) entry.second.mFetcher->wakeIfIdle();
}

void DASHLiveSession::Impl::start() {
    (new AMessage(kWhatResumeFetchers, mOwner))->post();
}

void DASHLiveSession::Impl::pause() {
    (new AMessage(kWhatPauseFetchers, mOwner))->post();
}

}  // namespace android
