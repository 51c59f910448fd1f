// DASHLiveSession: a live presentation's clock and MPD refresh chain.
//
// The server's clock is measured once, when connecting: the MPD's UTCTiming
// sources, then SNTP to the default server, then the system clock (see
// ServerClock.h). From then on it is carried by the monotonic clock, so a
// step of the system clock moves nothing. The session and every fetcher
// count live time from it.
//
// Refreshes run on the update grid, availability start + k ×
// minimumUpdatePeriod, so that each follows one publication whatever its
// download took. A failed refresh is tried again after a backoff that
// doubles up to kRefreshRetryMaxUs, while the fetchers play on from the
// MPDs they have; an MPD without minimumUpdatePeriod does not change and is
// not refreshed.
#define LOG_TAG "DASHLiveSession"
#include "dash/session/DASHLiveSession.h"

#include "dash/download/Downloader.h"

#include <algorithm>
#include <cmath>

#include "dash/fetcher/DASHPlaylistFetcher.h"
#include "dash/timing/LiveTimeline.h"
#include "dash/timing/ServerClock.h"
#include "dash/download/StatusText.h"
#include "foundation/ALog.h"
#include "foundation/ALooper.h"

namespace android {

namespace {

constexpr int64_t kRefreshRetryFirstUs = 500000;
constexpr int64_t kRefreshRetryMaxUs = 8000000;

int64_t retryDelayUs(int32_t failures) {
    int64_t delay = kRefreshRetryFirstUs;
    for (int32_t i = 1; i < failures && delay < kRefreshRetryMaxUs; ++i) delay *= 2;
    return std::min(delay, kRefreshRetryMaxUs);
}

bool isDynamic(const sp<MpdParser>& parser) {
    bool live = false;
    parser->getMetaData(nullptr, nullptr, &live);
    return live;
}

}  // namespace

status_t DASHLiveSession::setUpLive() {
    double availabilityStart = 0;
    if (!live::availabilityStartUtc(mMPDParser, &availabilityStart)) {
        ALOGE("the live MPD's availabilityStartTime is not a date");
        return ERROR_MALFORMED;
    }
    ServerClock::Reading reading =
            ServerClock(mHTTPService).measure(mMPDParser->getUTCTimings(), mManifestArrivalUs);
    const int64_t nowUs = ALooper::GetNowUs();
    const int64_t serverUs = reading.serverTimeUs();
    if (reading.source == ServerClock::SOURCE_SYSTEM) {
        ALOGE("ERROR in getting SNTP time from server. Using system time");
    }
    ALOGI("live clock from %s: %lld us off the system clock", ServerClock::sourceName(reading.source),
          static_cast<long long>(reading.offsetUs));
    ALOGI("mpdUtcTime:%lld, ClientUtcTime:%lld", static_cast<long long>(availabilityStart),
          static_cast<long long>(serverUs / 1000000));
    mAvailabilityStartUs.store(std::llround(availabilityStart * 1e6));
    mNewestAvailabilityStartUs.store(mAvailabilityStartUs.load());
    mUTCDiffUs.store(serverUs - mAvailabilityStartUs.load());
    mSyncTimeUs.store(nowUs);
    mDownloader->setLiveClock(nowUs, mUTCDiffUs.load());
    // Open-ended timelines count up to the server's now, not ours.
    mMPDParser->setWallClockNow(serverUs / 1e6);
    getMpdMeta(mMPDParser);

    float periodUs = -1;
    mMPDParser->getMinUpdatePeriod(&periodUs);
    double updateUs = periodUs, diffSeconds = 0;
    calculateTimeDifference(mMPDParser, &updateUs, &diffSeconds);
    if (updateUs >= 0) {
        postUpdateMPD(static_cast<int64_t>(updateUs));
    } else {
        ALOGI("the MPD has no minimumUpdatePeriod: it is not refreshed");
    }
    return OK;
}

// The live edge is given to every fetcher as the seconds since the
// availability start (negative before it: the fetchers wait for it).
void DASHLiveSession::startLiveFetchers() {
    const double liveSecs = liveSecondsOf(mMPDParser);
    ALOGI("mUTCDiffUs: %lld", static_cast<long long>(mUTCDiffUs.load()));
    for (auto& entry : mFetcherInfos) entry.second.mFetcher->updateMpd(liveSecs);
}

int DASHLiveSession::calculateTimeDifference(const sp<MpdParser>& parser, double* updateUs,
                                             double* diffSeconds) {
    const double liveSecs = liveSecondsOf(parser);
    *diffSeconds = liveSecs > 0 ? liveSecs : 0;
    ALOGI("live time %.3f s since the availability start", liveSecs);
    *updateUs = static_cast<double>(live::refreshDelayUs(liveSecs, *updateUs));
    return 0;
}

int64_t DASHLiveSession::serverTimeNowUs() const {
    return mAvailabilityStartUs.load() + mUTCDiffUs.load() + (ALooper::GetNowUs() - mSyncTimeUs.load());
}

double DASHLiveSession::liveSecondsOf(const sp<MpdParser>& parser) const {
    double availabilityStart = 0;
    if (!live::availabilityStartUtc(parser, &availabilityStart)) return 0;
    return serverTimeNowUs() / 1e6 - availabilityStart;
}

int64_t DASHLiveSession::liveDeadlineUs(int64_t elapsedUs) const {
    return mSyncTimeUs.load() + elapsedUs - mUTCDiffUs.load();
}

void DASHLiveSession::postUpdateMPD(int64_t delayUs) {
    sp<AMessage> msg = new AMessage(kWhatUpdateMPD, this);
    msg->setInt32("generation", mRefreshGeneration);
    msg->post(std::max<int64_t>(delayUs, 0));
}

void DASHLiveSession::onUpdateMPD(const sp<AMessage>& msg) {
    int32_t generation = 0;
    CHECK(msg->findInt32("generation", &generation));
    if (generation != mRefreshGeneration) return;
    ALOGI("onUpdateMPD");
    bool isNew = false;
    status_t err = OK;
    sp<MpdParser> parser = fetchPlaylist(mMasterURL.c_str(), &isNew, &err);
    double availabilityStart = 0;
    if (parser != nullptr && isNew && isDynamic(parser) &&
        !live::availabilityStartUtc(parser, &availabilityStart)) {
        ALOGE("the refreshed MPD has no valid availabilityStartTime");
        parser.clear();
        err = ERROR_MALFORMED;
    }
    if (parser == nullptr) {
        ALOGE("unable to fetch mpd master playlist '%s'.", mMasterURL.c_str());
        // A quit request (a seek) is no failure of the server.
        if (err != WOULD_BLOCK) ++mRefreshFailures;
        const int64_t delayUs = retryDelayUs(mRefreshFailures);
        ALOGW("MPD refresh failed: %s (%d); trying again in %.1f s", statusText(err), err, delayUs / 1e6);
        {
            std::lock_guard<std::mutex> lock(mStatsLock);
            ++mStats.manifestRefreshFailures;
        }
        postUpdateMPD(delayUs);
        return;
    }
    mRefreshFailures = 0;
    {
        std::lock_guard<std::mutex> lock(mStatsLock);
        ++mStats.manifestRefreshes;
        if (isNew) ++mStats.manifestUpdates;
    }
    if (isNew) applyNewMPD(parser);
    if (!isDynamic(mMPDParser)) {
        ALOGI("the presentation is no longer live: no further refresh");
        return;
    }
    float periodUs = -1;
    mMPDParser->getMinUpdatePeriod(&periodUs);
    const int64_t delayUs = live::refreshDelayUs(liveSecondsOf(mMPDParser), periodUs);
    if (delayUs < 0) {
        ALOGI("the MPD has no minimumUpdatePeriod: no further refresh");
        return;
    }
    postUpdateMPD(delayUs);
}

void DASHLiveSession::applyNewMPD(const sp<MpdParser>& parser) {
    double availabilityStart = 0;
    if (live::availabilityStartUtc(parser, &availabilityStart)) {
        mNewestAvailabilityStartUs.store(std::llround(availabilityStart * 1e6));
    }
    for (auto& entry : mFetcherInfos) entry.second.mFetcher->updateMPDlist(mMPDParser, parser);
    mMPDParser = parser;
}

}  // namespace android
