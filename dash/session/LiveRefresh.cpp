// LiveRefresh: the MPD refresh chain of a live session and its server
// clock.
#define LOG_TAG "DASHLiveSession"
#include "dash/session/LiveRefresh.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include <openssl/evp.h>

#include "dash/download/Downloader.h"
#include "dash/download/StatusText.h"
#include "dash/timing/LiveTimeline.h"
#include "dash/timing/UtcTimingSources.h"
#include "foundation/ABuffer.h"
#include "foundation/ALog.h"
#include "foundation/WorkerPool.h"

namespace android {

namespace {

constexpr int64_t kRefreshRetryFirstUs = 500000;
constexpr int64_t kRefreshRetryMaxUs = 8000000;

enum { kWhatJob = 'job ' };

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

LiveRefresh::Digest md5Of(const uint8_t* data, size_t size) {
    LiveRefresh::Digest digest{};
    unsigned int length = 0;
    EVP_Digest(data, size, digest.data(), &length, EVP_md5(), nullptr);
    return digest;
}

// The time sources a worker is to ask, and the moment a direct value
// describes.
struct TimingJob : public RefBase {
    ServerClock::UTCTimingList timings;
    int64_t documentUs = -1;
};

// The worker: parses a refreshed MPD and measures the clock, off the
// session's looper. It holds nothing of the session: the job carries its
// input and the reply message it answers with.
class RefreshWorker : public AHandler {
public:
    explicit RefreshWorker(const sp<IMediaHTTPService>& httpService) : mHTTPService(httpService) {}

protected:
    void onMessageReceived(const sp<AMessage>& msg) override {
        if (msg->what() != kWhatJob) return;
        sp<AMessage> reply;
        CHECK(msg->findMessage("reply", &reply));
        sp<RefBase> object;
        if (msg->findObject("bytes", &object)) parse(msg, static_cast<ABuffer*>(object.get()), reply);
        if (msg->findObject("timings", &object)) measure(static_cast<TimingJob*>(object.get()), reply);
        reply->post();
    }

private:
    // The parser, or null (the reply says why).
    sp<MpdParser> parse(const sp<AMessage>& msg, ABuffer* bytes, const sp<AMessage>& reply) {
        AString documentUrl;
        double wallClockNow = NAN;
        msg->findString("documentUrl", &documentUrl);
        msg->findDouble("wallClockNow", &wallClockNow);
        if (bytes->size() > static_cast<size_t>(INT32_MAX)) {
            reply->setInt32("err", ERROR_MALFORMED);
            return nullptr;
        }
        const int64_t startUs = ALooper::GetNowUs();
        sp<MpdParser> parser = new MpdParser(bytes->data(), static_cast<int>(bytes->size()),
                                             documentUrl.c_str(), wallClockNow);
        ALOGV("refreshed MPD parsed in %.1f ms", (ALooper::GetNowUs() - startUs) / 1e3);
        if (!parser->isComplete()) {
            ALOGE("the MPD of %s cannot be used: %s", documentUrl.c_str(), parser->failureReason().c_str());
            reply->setInt32("err", ERROR_MALFORMED);
            return nullptr;
        }
        reply->setInt32("err", OK);
        reply->setObject("parser", parser);
        return parser;
    }

    void measure(const TimingJob* job, const sp<AMessage>& reply) {
        const ServerClock::Reading reading = ServerClock(mHTTPService).measure(job->timings, job->documentUs);
        // Sampled together: the server's time at this monotonic time.
        reply->setInt64("clockMonoUs", ALooper::GetNowUs());
        reply->setInt64("clockServerUs", reading.serverTimeUs());
        reply->setInt32("clockSource", reading.source);
        reply->setInt64("clockUncertaintyUs", reading.uncertaintyUs);
    }

    const sp<IMediaHTTPService> mHTTPService;
};

}  // namespace

LiveRefresh::LiveRefresh(AHandler* target, const sp<Downloader>& downloader,
                         const sp<IMediaHTTPService>& httpService, const SessionSettings& settings,
                         Callbacks callbacks)
    : mTarget(target),
      mDownloader(downloader),
      mHTTPService(httpService),
      mSettings(settings),
      mCallbacks(std::move(callbacks)) {}

LiveRefresh::~LiveRefresh() {
    // No answer of a download reaches the session after this.
    cancelTransfer();
    // Joins a job in progress (a parse, a measurement: both bounded); its
    // reply, if posted, is dropped by the session's stopped looper or by
    // the generation.
    for (Worker* worker : {&mParseWorker, &mClockWorker}) {
        if (worker->looper != nullptr) worker->looper->stop();
    }
}

status_t LiveRefresh::setUp(const sp<MpdParser>& parser, const std::string& url, const Digest& digest,
                            int64_t arrivalUs) {
    double availabilityStart = 0;
    if (!live::availabilityStartUtc(parser, &availabilityStart)) {
        ALOGE("the live MPD's availabilityStartTime is not a date");
        return ERROR_MALFORMED;
    }
    mUrl = url;
    mDigest = digest;
    const ServerClock::Reading reading = ServerClock(mHTTPService).measure(utcTimingSourcesOf(parser), arrivalUs);
    const int64_t nowUs = ALooper::GetNowUs();
    const int64_t serverUs = reading.serverTimeUs();
    if (reading.source == ServerClock::SOURCE_SYSTEM) {
        ALOGE("ERROR in getting SNTP time from server. Using system time");
    }
    ALOGI("live clock from %s: %lld us off the system clock", ServerClock::sourceName(reading.source),
          static_cast<long long>(reading.offsetUs));
    ALOGI("mpdUtcTime:%lld, ClientUtcTime:%lld", static_cast<long long>(availabilityStart),
          static_cast<long long>(serverUs / 1000000));
    mClockSource = reading.source;
    mClockUncertaintyUs.store(reading.uncertaintyUs);
    mLastMeasureUs = nowUs;
    mAvailabilityStartUs.store(std::llround(availabilityStart * 1e6));
    mNewestAvailabilityStartUs.store(mAvailabilityStartUs.load());
    mClock.set(nowUs, serverUs);
    if (mCallbacks.clockChanged) mCallbacks.clockChanged();

    float periodUs = -1;
    parser->getMinUpdatePeriod(&periodUs);
    const double liveSecs = liveSecondsOf(parser);
    ALOGI("live time %.3f s since the availability start", liveSecs);
    const int64_t delayUs = live::refreshDelayUs(liveSecs, periodUs);
    if (delayUs >= 0) {
        postUpdate(delayUs);
    } else {
        ALOGI("the MPD has no minimumUpdatePeriod: it is not refreshed");
    }
    return OK;
}

int64_t LiveRefresh::serverTimeNowUs() const {
    return mClock.serverTimeUs(ALooper::GetNowUs());
}

int64_t LiveRefresh::clockUncertaintyUs() const {
    const int64_t measuredUs = mClockUncertaintyUs.load();
    if (measuredUs < 0) return -1;
    const int64_t aheadUs = -mClock.pendingCorrectionUs(ALooper::GetNowUs());
    return measuredUs + std::max<int64_t>(aheadUs, 0);
}

double LiveRefresh::liveSecondsOf(const sp<MpdParser>& parser) const {
    double availabilityStart = 0;
    if (!live::availabilityStartUtc(parser, &availabilityStart)) return 0;
    return serverTimeNowUs() / 1e6 - availabilityStart;
}

void LiveRefresh::onMessage(const sp<AMessage>& msg) {
    int32_t generation = 0;
    CHECK(msg->findInt32("generation", &generation));
    if (generation != mGeneration) return;
    switch (msg->what()) {
        case kWhatUpdateMPD:
            onUpdate(msg);
            break;
        case kWhatMpdParsed:
            onParsed(msg);
            break;
        case kWhatClockMeasured:
            takeMeasurement(msg);
            break;
    }
}

void LiveRefresh::refreshNow() {
    ++mGeneration;
    cancelTransfer();
    postUpdate(0);
}

void LiveRefresh::stop() {
    ++mGeneration;
    cancelTransfer();
}

void LiveRefresh::postUpdate(int64_t delayUs) {
    sp<AMessage> msg = new AMessage(kWhatUpdateMPD, mTarget);
    msg->setInt32("generation", mGeneration);
    msg->post(std::max<int64_t>(delayUs, 0));
}

bool LiveRefresh::clockDue() const {
    return ALooper::GetNowUs() - mLastMeasureUs >= mSettings.liveClockIntervalUs;
}

void LiveRefresh::onUpdate(const sp<AMessage>& msg) {
    int32_t fetched = 0;
    if (msg->findInt32("fetched", &fetched) && fetched != 0) {
        onFetched(msg);
        return;
    }
    ALOGI("onUpdateMPD");
    // The download runs on the transfer engine; its end comes back as this
    // message with "fetched" set, so the looper goes on with every
    // fetcher's steps meanwhile, however long the origin takes.
    sp<AMessage> reply = new AMessage(kWhatUpdateMPD, mTarget);
    reply->setInt32("generation", mGeneration);
    reply->setInt32("fetched", 1);
    TransferId id = kInvalidTransferId;
    const status_t err = mDownloader->fetchManifestAsync(mUrl.c_str(), reply, &id);
    if (err != OK) {
        refreshFailed(err);
        return;
    }
    mTransferId = id;
}

void LiveRefresh::cancelTransfer() {
    const TransferId id = mTransferId;
    mTransferId = kInvalidTransferId;
    if (id != kInvalidTransferId) mDownloader->cancelManifest(id);
}

void LiveRefresh::onFetched(const sp<AMessage>& msg) {
    mTransferId = kInvalidTransferId;
    sp<ABuffer> buffer;
    std::string documentUrl;
    std::string message;
    const status_t err = mDownloader->takeManifest(msg, &buffer, &documentUrl, &message);
    const int64_t arrivalUs = ServerClock::systemTimeUs();
    if (err != OK) {
        refreshFailed(err);
        return;
    }
    if (documentUrl.empty()) documentUrl = mUrl;
    const Digest digest = md5Of(buffer->data(), buffer->size());
    const bool isNew = digest != mDigest;
    const bool measure = clockDue();
    if (!isNew && !measure) {
        mFailures = 0;
        ++mRefreshes;
        scheduleNext();
        return;
    }
    if (isNew) {
        sp<AMessage> reply = new AMessage(kWhatMpdParsed, mTarget);
        reply->setInt32("generation", mGeneration);
        mPendingDigest = digest;
        sp<AMessage> job = new AMessage(kWhatJob);
        job->setMessage("reply", reply);
        job->setObject("bytes", buffer);
        job->setString("documentUrl", documentUrl.c_str());
        // Open-ended timelines count up to the server's now, not ours.
        job->setDouble("wallClockNow", serverTimeNowUs() / 1e6);
        postJob(&mParseWorker, "LiveRefreshParse", job);
    }
    if (measure) {
        sp<AMessage> reply = new AMessage(kWhatClockMeasured, mTarget);
        reply->setInt32("generation", mGeneration);
        sp<TimingJob> timing = new TimingJob;
        // The sources of the MPD in use (a new one's count from the next
        // measurement on).
        sp<MpdParser> current = mCallbacks.currentMPD ? mCallbacks.currentMPD() : nullptr;
        timing->timings = utcTimingSourcesOf(current);
        timing->documentUs = arrivalUs;
        sp<AMessage> job = new AMessage(kWhatJob);
        job->setMessage("reply", reply);
        job->setObject("timings", timing);
        // A failed measurement is not tried again before the interval.
        mLastMeasureUs = ALooper::GetNowUs();
        postJob(&mClockWorker, "LiveRefreshClock", job);
    }
    if (!isNew) {
        // Only the clock is measured: the chain goes on meanwhile.
        mFailures = 0;
        ++mRefreshes;
        scheduleNext();
    }
}

// Each kind of job has a worker of its own: a measurement may take seconds
// (each time source is bounded, not quick) and must not hold up a parse.
void LiveRefresh::postJob(Worker* worker, const char* name, const sp<AMessage>& job) {
    if (worker->handler == nullptr) {
        worker->looper = new ALooper;
        worker->looper->setName(name);
        // A parse only computes: it runs on the process's pool. A clock
        // measurement waits for servers and keeps a thread of its own, so
        // that it never holds a pool thread.
        if (worker == &mParseWorker) worker->looper->setWorkerPool(WorkerPool::shared());
        worker->looper->start();
        worker->handler = new RefreshWorker(mHTTPService);
        worker->looper->registerHandler(worker->handler);
    }
    job->setTarget(worker->handler);
    job->post();
}

void LiveRefresh::onParsed(const sp<AMessage>& msg) {
    int32_t err = ERROR_MALFORMED;
    msg->findInt32("err", &err);
    sp<RefBase> object;
    sp<MpdParser> parser;
    if (err == OK && msg->findObject("parser", &object)) parser = static_cast<MpdParser*>(object.get());
    double availabilityStart = 0;
    if (parser != nullptr && isDynamic(parser) && !live::availabilityStartUtc(parser, &availabilityStart)) {
        ALOGE("the refreshed MPD has no valid availabilityStartTime");
        parser.clear();
    }
    if (parser == nullptr) {
        refreshFailed(ERROR_MALFORMED);
        return;
    }
    mFailures = 0;
    ++mRefreshes;
    ++mUpdates;
    // Only a manifest that parsed counts as the last one: the same broken
    // bytes again must not be taken for the previous, good manifest.
    mDigest = mPendingDigest;
    if (live::availabilityStartUtc(parser, &availabilityStart)) {
        mNewestAvailabilityStartUs.store(std::llround(availabilityStart * 1e6));
    }
    if (mCallbacks.applyNewMPD) mCallbacks.applyNewMPD(parser, mDigest);
    scheduleNext();
}

void LiveRefresh::takeMeasurement(const sp<AMessage>& msg) {
    int64_t monoUs = 0, serverUs = 0;
    int32_t source = ServerClock::SOURCE_SYSTEM;
    msg->findInt64("clockMonoUs", &monoUs);
    msg->findInt64("clockServerUs", &serverUs);
    msg->findInt32("clockSource", &source);
    if (source == ServerClock::SOURCE_SYSTEM && mClockSource != ServerClock::SOURCE_SYSTEM) {
        ALOGW("live clock: no time source answered; keeping the server's clock");
        return;
    }
    // The measurement, carried to now on the monotonic clock.
    const int64_t nowUs = ALooper::GetNowUs();
    const int64_t measuredUs = serverUs + (nowUs - monoUs);
    const int64_t differenceUs = measuredUs - mClock.serverTimeUs(nowUs);
    mClock.adjust(nowUs, measuredUs);
    int64_t uncertaintyUs = -1;
    msg->findInt64("clockUncertaintyUs", &uncertaintyUs);
    mClockUncertaintyUs.store(uncertaintyUs);
    ALOGI("live clock measured again (%s): %lld us off the clock in use, slewed",
          ServerClock::sourceName(static_cast<ServerClock::Source>(source)),
          static_cast<long long>(differenceUs));
    if (mCallbacks.clockChanged) mCallbacks.clockChanged();
}

void LiveRefresh::refreshFailed(status_t err) {
    // A quit request (a seek) is no failure of the server: it neither
    // lengthens the backoff nor counts among the failed refreshes.
    if (err == WOULD_BLOCK) {
        const int64_t delayUs = retryDelayUs(mFailures);
        ALOGI("MPD refresh interrupted; trying again in %.1f s", delayUs / 1e6);
        postUpdate(delayUs);
        return;
    }
    ALOGE("unable to fetch mpd master playlist '%s'.", mUrl.c_str());
    ++mFailures;
    const int64_t delayUs = retryDelayUs(mFailures);
    ALOGW("MPD refresh failed: %s (%d); trying again in %.1f s", statusText(err), err, delayUs / 1e6);
    ++mFailuresTotal;
    postUpdate(delayUs);
}

void LiveRefresh::scheduleNext() {
    sp<MpdParser> parser = mCallbacks.currentMPD ? mCallbacks.currentMPD() : nullptr;
    if (parser == nullptr) return;
    if (!isDynamic(parser)) {
        ALOGI("the presentation is no longer live: no further refresh");
        return;
    }
    float periodUs = -1;
    parser->getMinUpdatePeriod(&periodUs);
    const int64_t delayUs = live::refreshDelayUs(liveSecondsOf(parser), periodUs);
    if (delayUs < 0) {
        ALOGI("the MPD has no minimumUpdatePeriod: no further refresh");
        return;
    }
    postUpdate(delayUs);
}

}  // namespace android
