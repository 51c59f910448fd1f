#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/fetcher/LivePlacement.h"

#include <algorithm>
#include <cmath>

#include "foundation/ALog.h"

namespace android {

namespace {

// A segment asked for before its end is waited for this long after its
// announced availability (a writer that keeps its offset has begun it by
// then); a 404 after that says the origin serves segments only whole.
constexpr double kEarlyRetrySecs = 0.5;

// The MPD's ServiceDescription, else the first Period's: the one that
// speaks for the whole presentation (the first of its list).
const ServiceDescription* serviceDescriptionOf(const sp<MpdParser>& parser) {
    if (parser == nullptr || parser->mpd() == nullptr) return nullptr;
    const Mpdinfo& info = parser->mpd()->info();
    if (info.serviceDescriptions != nullptr && !info.serviceDescriptions->empty()) {
        return &info.serviceDescriptions->front();
    }
    for (const Period& period : info.periods) {
        if (period.serviceDescriptions != nullptr && !period.serviceDescriptions->empty()) {
            return &period.serviceDescriptions->front();
        }
    }
    return nullptr;
}

}  // namespace

void LivePlacement::setClock(double liveSecs, const sp<MpdParser>& parser, int64_t nowUs) {
    mTimeDiffSecs = liveSecs;
    mTimeDiffSyncUs = nowUs;
    mHasClock = parser != nullptr && live::availabilityStartUtc(parser, &mClockAvailabilityUtc);
    mStartPending = true;
}

double LivePlacement::availabilityMarginSecs() const {
    if (mClockUncertaintyUs < 0) return kUnknownMarginSecs;
    return std::clamp(mClockUncertaintyUs / 1e6, kMinMarginSecs, kMaxMarginSecs);
}

double LivePlacement::serverUtcNowSecs(int64_t nowUs) const {
    return mClockAvailabilityUtc + mTimeDiffSecs + (nowUs - mTimeDiffSyncUs) / 1e6;
}

double LivePlacement::liveSecondsOf(const sp<MpdParser>& parser, int64_t nowUs) const {
    double start = 0;
    if (!mHasClock || parser == nullptr || !live::availabilityStartUtc(parser, &start)) return 0;
    return serverUtcNowSecs(nowUs) - start;
}

bool LivePlacement::latencyTargetSecs(const sp<MpdParser>& parser, int64_t settingMs, double* secs) {
    const LatencyTarget target = android::latencyTargetOf(parser, settingMs, 0);
    if (!target.known()) return false;
    *secs = target.secs;
    return true;
}

LatencyTarget LivePlacement::latencyTargetOf(const sp<MpdParser>& parser, const SessionSettings& settings) {
    return android::latencyTargetOf(parser, settings.targetLatencyMs, settings.lowLatencyTargetMs);
}

bool LivePlacement::latencyMaxSecs(const sp<MpdParser>& parser, double* secs) {
    const ServiceDescription* service = serviceDescriptionOf(parser);
    if (service == nullptr || !service->latency.present || !service->latency.hasMax) return false;
    *secs = service->latency.max / 1000.0;
    return true;
}

LivePlacement::Start LivePlacement::chooseStart(const sp<MpdParser>& parser,
                                                const std::vector<live::PeriodTiming>& timings, bool placed,
                                                double before, int64_t targetSettingMs, int64_t nowUs) {
    return chooseStartFor(parser, timings, placed, before, android::latencyTargetOf(parser, targetSettingMs, 0), nowUs);
}

LivePlacement::Start LivePlacement::chooseStart(const sp<MpdParser>& parser,
                                                const std::vector<live::PeriodTiming>& timings, bool placed,
                                                double before, const SessionSettings& settings, int64_t nowUs) {
    return chooseStartFor(parser, timings, placed, before, latencyTargetOf(parser, settings), nowUs);
}

LivePlacement::Start LivePlacement::chooseStartFor(const sp<MpdParser>& parser,
                                                   const std::vector<live::PeriodTiming>& timings, bool placed,
                                                   double before, const LatencyTarget& latencyTarget, int64_t nowUs) {
    Start start;
    start.liveSecs = liveSecondsOf(parser, nowUs);
    if (start.liveSecs < 0) {
        start.kind = Start::kWait;
        start.waitSecs = -start.liveSecs;
        return start;
    }
    const live::PeriodTiming* first = nullptr;
    for (const live::PeriodTiming& t : timings) {
        if (t.rep != nullptr && (first == nullptr || t.start <= start.liveSecs)) first = &t;
    }
    if (first == nullptr) return start;  // kNone
    double target = latencyTarget.secs, max = 0;
    const bool hasMax = latencyMaxSecs(parser, &max);
    // A start behind the time-shift window would be re-anchored at once
    // (and again and again): a delay or target longer than the window is
    // cut to it.
    int depth = 0;
    const bool windowed = parser->getTimeShiftBufferDepth(&depth) && depth > 0;
    start.byTarget = latencyTarget.known();
    start.targetSource = latencyTarget.source;
    if (start.byTarget) {
        if (hasMax) target = std::min(target, max);
        if (windowed) target = std::min(target, static_cast<double>(depth));
        start.behindSecs = target;
        if (!live::segmentAtTime(timings, start.liveSecs - target, &start.choice)) return start;
        // A segment that starts further back than the service allows would
        // be re-anchored at once: the next one then.
        live::SegmentChoice next;
        if (hasMax && start.liveSecs - start.choice.startSecs > max + live::kTimeEpsilonSecs &&
            live::segmentAtTime(timings, start.choice.endSecs + live::kTimeEpsilonSecs, &next)) {
            start.choice = next;
        }
    } else {
        start.behindSecs = live::presentationDelaySecs(parser, *first->rep);
        if (hasMax) start.behindSecs = std::min(start.behindSecs, max);
        if (windowed) start.behindSecs = std::min(start.behindSecs, static_cast<double>(depth));
        if (!live::chooseLiveEdge(timings, start.liveSecs, start.behindSecs, &start.choice)) return start;
    }
    mHoldsMaxLatency = true;
    if (!mStartRecorded) {
        // The origin of live seek times: the availability start on the
        // monotonic clock, so that a seek time is a unit time.
        recordStart(nowUs - static_cast<int64_t>(start.liveSecs * 1e6));
    }
    // Placement only ever moves forward.
    start.kind = placed && start.choice.startSecs <= before + live::kTimeEpsilonSecs ? Start::kStay : Start::kPlace;
    return start;
}

LivePlacement::Pace LivePlacement::pace(const sp<MpdParser>& parser, double periodStart, const RepParams& rep,
                                        int64_t index, int64_t nowUs) const {
    Pace pace;
    double availabilityStart = 0;
    if (!mHasClock || !live::availabilityStartUtc(parser, &availabilityStart)) return pace;
    pace.endSecs = periodStart + live::segmentStartSecs(rep, index) + live::segmentDurationSecs(rep, index);
    // A service that announces an availabilityTimeOffset serves a segment
    // that much before its end (an infinite one: at any time).
    const double offset = rep.availabilityTimeOffset > 0 && !mOffsetRefused ? rep.availabilityTimeOffset : 0;
    const double availableSecs = std::isinf(offset) ? -INFINITY : pace.endSecs - offset;
    const double liveSecs = liveSecondsOf(parser, nowUs);
    // Our reading of the server's clock may be ahead of the server's own: a
    // request that came first would be refused. A segment asked for at its
    // end keeps kEndMarginSecs at least: the MPD refresh is often due at
    // that moment too (origins write the MPD as each segment completes), and
    // the refreshed MPD is best in place before the request.
    const double marginSecs =
            offset > 0 ? availabilityMarginSecs() : std::max(availabilityMarginSecs(), kEndMarginSecs);
    const double waitSecs = availableSecs + marginSecs - liveSecs;
    if (waitSecs > 0) {
        pace.due = false;
        pace.waitSecs = waitSecs;
        return pace;
    }
    pace.growing = offset > 0 && !rep.availabilityTimeComplete;
    pace.early = pace.endSecs + marginSecs > liveSecs;
    // The download layer counts from the availability start the clock was
    // given with.
    const double completeUs = std::ceil((pace.endSecs + availabilityStart - mClockAvailabilityUtc) * 1e6);
    pace.completeUs = completeUs >= 9.2e18 ? INT64_MAX : std::max<int64_t>(1, static_cast<int64_t>(completeUs));
    if (pace.early) {
        // An infinite offset promises every segment at any time: from now.
        const double from = std::isinf(offset) ? liveSecs : availableSecs;
        const double untilUs =
                std::ceil((std::max(from, liveSecs) + kEarlyRetrySecs + availabilityStart - mClockAvailabilityUtc) * 1e6);
        pace.earlyUntilUs = std::min(pace.completeUs, std::max<int64_t>(1, static_cast<int64_t>(untilUs)));
    }
    return pace;
}

LivePlacement::Pace LivePlacement::pace(const sp<MpdParser>& parser, double periodStart, const RepParams& rep,
                                        int64_t index, int64_t nowUs, EarlyRefusals& shared, const std::string& url) {
    if (!mOffsetRefused && shared.refuses(url)) {
        ALOGI("the origin of %s refuses early requests (another stream found out): segments are asked for at "
              "their ends", url.c_str());
        offsetRefused();
    }
    Pace paced = pace(parser, periodStart, rep, index, nowUs);
    // An infinite offset promises every segment at any time: nothing to probe.
    if (!paced.due || !paced.early || std::isinf(rep.availabilityTimeOffset)) return paced;
    switch (shared.ask(url, this, nowUs)) {
        case EarlyRefusals::Verdict::kEarly:
            return paced;
        case EarlyRefusals::Verdict::kWait:
            paced.due = false;
            paced.waitSecs = kProbeWaitSecs;
            return paced;
        case EarlyRefusals::Verdict::kAtEnd:
            offsetRefused();
            return pace(parser, periodStart, rep, index, nowUs);
    }
    return paced;
}

LivePlacement::Lag LivePlacement::lagOf(const sp<MpdParser>& parser, double nextStartSecs, double durationSecs,
                                        int64_t nowUs, double* behindSecs) const {
    *behindSecs = 0;
    double availabilityStart = 0;
    if (!mHasClock || !live::availabilityStartUtc(parser, &availabilityStart)) return Lag::kInside;
    const double liveSecs = liveSecondsOf(parser, nowUs);
    *behindSecs = liveSecs - nextStartSecs;
    int depth = 0;
    // A segment stays available for the time-shift buffer depth after its
    // end.
    if (parser->getTimeShiftBufferDepth(&depth) && depth > 0 &&
        nextStartSecs + durationSecs + depth < liveSecs - live::kTimeEpsilonSecs) {
        return Lag::kOutOfWindow;
    }
    double max = 0;
    if (mHoldsMaxLatency && latencyMaxSecs(parser, &max) && *behindSecs > max + live::kTimeEpsilonSecs) {
        return Lag::kPastMax;
    }
    return Lag::kInside;
}

}  // namespace android
