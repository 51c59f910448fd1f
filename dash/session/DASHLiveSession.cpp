// DASHLiveSession: construction, connection, fetcher notifications and
// disconnection.
#define LOG_TAG "DASHLiveSession"
#include "dash/session/DASHLiveSession.h"

#include <algorithm>
#include <cmath>
#include <cinttypes>

#include <openssl/evp.h>

#include "dash/download/Downloader.h"
#include "dash/fetcher/DASHPlaylistFetcher.h"
#include "dash/session/SessionHost.h"
#include "dash/timing/ServerClock.h"
#include "dash/session/QuitNudger.h"
#include "dash/download/StatusText.h"
#include "foundation/ALog.h"
#include "foundation/ALooper.h"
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

DASHLiveSession::DASHLiveSession(const sp<AMessage>& notify, const sp<IMediaHTTPService>& httpService,
                                 uint32_t flags, bool uidValid, uint32_t uid)
    : mSettings(SessionSettings::fromProperties()),
      mHTTPService(httpService),
      mFlags(flags),
      mUIDValid(uidValid),
      mUID(uid),
      mHTTPDataSource(new MediaHTTP(httpService != nullptr ? httpService->makeHTTPConnection()
                                                           : sp<IMediaHTTPConnection>())),
      mDownloader(new Downloader(mHTTPDataSource, mSettings)),
      mHost(new SessionHost(this)),
      mNotify(notify) {
    for (uint32_t type : {STREAMTYPE_AUDIO, STREAMTYPE_VIDEO, STREAMTYPE_SUBTITLES}) {
        mPacketSources[type] = new AnotherPacketSource(nullptr);
    }
}

DASHLiveSession::~DASHLiveSession() {
    // A fetcher that outlives the session (one handling a message now) no
    // longer reaches it.
    mHost->detach();
    mHTTPDataSource.clear();
    mMPDParser.clear();
}

void DASHLiveSession::connectAsync(const char* url, const HTTPHeaders* headers) {
    sp<AMessage> msg = new AMessage(kWhatConnect, this);
    msg->setString("url", url != nullptr ? url : "");
    if (headers != nullptr) msg->setObject("headers", new HeadersHolder(*headers));
    msg->post();
}

void DASHLiveSession::onMessageReceived(const sp<AMessage>& msg) {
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
        case kWhatUpdateMPD:
            onUpdateMPD(msg);
            break;
        default:
            ALOGE("Should not be here");
            TRESPASS();
    }
}

// ---------------------------------------------------------------------------
// Connection

void DASHLiveSession::onConnect(const sp<AMessage>& msg) {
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
    mMPDParser = fetchPlaylist(url.c_str(), &isNew, &err);
    if (mMPDParser == nullptr) {
        ALOGE("unable to fetch mpd master playlist '%s'.", url.c_str());
        if (err != ERROR_MALFORMED) {
            ALOGE("the MPD of %s could not be downloaded: %s (%d)", url.c_str(), statusText(err), err);
        }
        // A manifest that arrived but cannot be used is malformed; anything
        // else is a failed download.
        postPrepared(err == ERROR_MALFORMED ? ERROR_MALFORMED : ERROR_IO);
        return;
    }
    if (getMpdMeta(mMPDParser) == 0) {
        ALOGE("Error in getMpdMeta");
        postPrepared(ERROR_IO);
        return;
    }
    long long minBufferUs = 0;
    mMPDParser->getMinimumBufferingTime(&minBufferUs);
    mMinBufferingTimeUs.store(minBufferUs);

    if (mIsLive) {
        mDurationUs.store(-1);
        err = setUpLive();
        if (err != OK) {
            postPrepared(err);
            return;
        }
    } else {
        if (mMPDDurationUs >= 1) mDurationUs.store(mMPDDurationUs);
        if (mDurationUs.load() < 1) {
            mDurationUs.store(-1);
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
    addFetchers();
    for (auto& entry : mFetcherInfos) entry.second.mFetcher->updateMPDlist(oldParser, mMPDParser);
    if (mIsLive) startLiveFetchers();
    if (mFetcherInfos.empty()) {
        ALOGE("the presentation has no audio or video stream to play");
        postPrepared(ERROR_UNSUPPORTED);
    }
}

int DASHLiveSession::getMpdMeta(const sp<MpdParser>& parser) {
    bool isLive = false;
    parser->getMetaData(&mPeriodMetas, &mMPDDurationUs, &isLive);
    mIsLive.store(isLive);
    mDownloader->setLive(isLive);
    if (parser->getAvailabilityStartTime()) return 1;
    if (!isLive) return 1;
    ALOGE("no AvailabilityStartTime ");
    return 0;
}

// One fetcher per stream: the first adaptation set of each kind plays. A
// second set of a kind (another language, say) would fill the same queue
// with a second copy of the stream, so it gets no fetcher. A stream that
// only a later period has (an audio-only first period) gets its fetcher
// too; each fetcher finds its stream's set in every period itself.
void DASHLiveSession::addFetchers() {
    if (mPeriodMetas.empty() || mCurrentPeriodIndex < 0 ||
        static_cast<size_t>(mCurrentPeriodIndex) >= mPeriodMetas.size()) {
        return;
    }
    uint32_t claimed = 0;
    for (size_t p = static_cast<size_t>(mCurrentPeriodIndex); p < mPeriodMetas.size(); ++p) {
        const PeriodMeta& period = mPeriodMetas[p];
        uint32_t claimedHere = 0;
        for (size_t i = 0; i < period.adaptationMetas.size(); ++i) {
            const AdaptationMeta& adaptation = period.adaptationMetas[i];
            if (adaptation.repParams.empty()) continue;
            uint32_t wanted = 0;
            switch (DASHPlaylistFetcher::kindOf(adaptation)) {
                case MIME_VIDEO: wanted = STREAMTYPE_VIDEO; break;
                case MIME_AUDIO: wanted = STREAMTYPE_AUDIO; break;
                case MIME_VIDEO_AUDIO:
                    ALOGE(" This is an audio and video stream ");
                    wanted = STREAMTYPE_VIDEO | STREAMTYPE_AUDIO;
                    break;
                default: continue;
            }
            uint32_t streams = wanted & ~claimed;
            if (streams == 0) {
                if (wanted & claimedHere) {
                    ALOGW("adaptation set %zu repeats a stream already played; not fetched", i);
                }
                continue;
            }
            claimed |= streams;
            claimedHere |= streams;
            addFetcher((streams & STREAMTYPE_VIDEO) ? kVideoKey : kAudioKey, streams, p, i);
        }
    }
}

void DASHLiveSession::addFetcher(const char* key, uint32_t streamMask, size_t periodIndex,
                                 size_t adaptationIndex) {
    sp<AMessage> notify = new AMessage(kWhatFetcherNotify, this);
    notify->setString("streamtype", key);
    FetcherInfo info;
    info.mFetcher = new DASHPlaylistFetcher(notify, mHost, mDownloader, mSegmentFormat, mBaseURL.c_str(),
                                            static_cast<uint32_t>(adaptationIndex));
    CHECK(info.mFetcher != NULL);
    info.mFetcher->setFirstPeriod(static_cast<int32_t>(std::min<size_t>(periodIndex, INT32_MAX)));
    looper()->registerHandler(info.mFetcher);
    info.mStreamMask = streamMask;
    mFetcherInfos[key] = info;
    // The sources are in place before the player can see the stream.
    mStreamMask.fetch_or(streamMask, std::memory_order_release);
    info.mFetcher->startAsync((streamMask & STREAMTYPE_AUDIO) ? sourceOf(STREAMTYPE_AUDIO) : nullptr,
                              (streamMask & STREAMTYPE_VIDEO) ? sourceOf(STREAMTYPE_VIDEO) : nullptr,
                              nullptr, false);
}

void DASHLiveSession::postPrepared(status_t err) {
    CHECK(mInPreparationPhase);
    ALOGE("postPrepared: %d", err);
    sp<AMessage> notify = mNotify->dup();
    if (err == OK || err == ERROR_END_OF_STREAM) {
        notify->setInt32("what", kWhatPrepared);
    } else {
        notify->setInt32("what", kWhatPreparationFailed);
        notify->setInt32("err", err);
    }
    notify->post();
    mInPreparationPhase = false;
}

// ---------------------------------------------------------------------------
// Fetcher notifications

void DASHLiveSession::onFetcherNotify(const sp<AMessage>& msg) {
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
        default:
            ALOGE("Should not be here");
            TRESPASS();
    }
}

void DASHLiveSession::onFetcherStopped(const sp<AMessage>& msg) {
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
                                    (mask & STREAMTYPE_VIDEO) ? sourceOf(STREAMTYPE_VIDEO) : nullptr, nullptr,
                                    true);
}

void DASHLiveSession::onFetcherError(const sp<AMessage>& msg) {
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
    if (mInPreparationPhase) postPrepared(err);
    if (err == ERROR_END_OF_STREAM) {
        // One stream has played to its end; the others go on.
        auto it = mFetcherInfos.find(key);
        if (it != mFetcherInfos.end()) signalEOSOn(it->second.mStreamMask, err);
        return;
    }
    ALOGE("XXX Received error %d from DASHPlaylistFetcher.", err);
    signalEOSOn(STREAMTYPE_AUDIO | STREAMTYPE_VIDEO | STREAMTYPE_SUBTITLES, err);
    sp<AMessage> notify = mNotify->dup();
    notify->setInt32("what", kWhatError);
    notify->setInt32("err", err);
    notify->post();
}

void DASHLiveSession::onFetcherPrepared(const sp<AMessage>& msg) {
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

void DASHLiveSession::signalEOSOn(uint32_t streamMask, status_t err) {
    for (uint32_t type : {STREAMTYPE_AUDIO, STREAMTYPE_VIDEO, STREAMTYPE_SUBTITLES}) {
        if (streamMask & type) sourceOf(type)->signalEOS(err);
    }
}

// ---------------------------------------------------------------------------
// Disconnection

bool DASHLiveSession::quitRequested() const {
    return mDownloader->quitRequested();
}

status_t DASHLiveSession::fetchFile(const char* url, sp<ABuffer>* out, const AString& range,
                                    bool* inProgress, int64_t* offset, int32_t /*streamType*/,
                                    int64_t elapsedUs) {
    return mDownloader->fetchFile(url, out, range, inProgress, offset, elapsedUs);
}

status_t DASHLiveSession::disconnect() {
    sp<AMessage> msg = new AMessage(kWhatDisconnect, this);
    mDownloader->requestQuit();
    // A connect that started just before the interrupt clears it; keep
    // interrupting until the looper has taken the message.
    sp<Downloader> downloader = mDownloader;
    QuitNudger nudger([downloader] { return downloader->nudgeQuit(); });
    sp<AMessage> response;
    return msg->postAndAwaitResponse(&response);
}

void DASHLiveSession::finishDisconnect(const sp<AMessage>& msg) {
    CHECK(msg->senderAwaitsResponse(&mDisconnectReplyID));
    mDownloader->takeQuit();
    ++mRefreshGeneration;  // the live refresh chain ends here
    for (auto& entry : mFetcherInfos) entry.second.mFetcher->stopAsync();
    mContinuation = new AMessage(kWhatFinishDisconnect2, this);
    mContinuationCounter = static_cast<int32_t>(mFetcherInfos.size());
    if (mContinuationCounter == 0) mContinuation->post();
}

void DASHLiveSession::onFinishDisconnect2() {
    mContinuation.clear();
    mDownloader->clearQuit();
    ALOGI("Disconnecting HTTP connection");
    mDownloader->disconnect();
    signalEOSOn(STREAMTYPE_AUDIO | STREAMTYPE_VIDEO | STREAMTYPE_SUBTITLES, ERROR_END_OF_STREAM);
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

sp<MpdParser> DASHLiveSession::fetchPlaylist(const char* url, bool* isNew, status_t* errOut) {
    status_t unused = OK;
    status_t& err = errOut != nullptr ? *errOut : unused;
    sp<ABuffer> buffer;
    std::string documentUrl;
    err = mDownloader->fetchWhole(url, &buffer, &documentUrl);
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
    const double wallClockNow = mSyncTimeUs.load() != 0 ? serverTimeNowUs() / 1e6 : NAN;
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

}  // namespace android
