#include "dash/timing/LatencyTarget.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dash/timing/LiveTimeline.h"
#include "mpd/MpdTypes.h"

namespace android {

namespace {

// The first ServiceDescription of `list` that speaks of latency or rate.
const ServiceDescription* firstWithLatency(const std::vector<ServiceDescription>* list) {
    if (list == nullptr) return nullptr;
    for (const ServiceDescription& d : *list) {
        if (d.latency.present || d.playbackRate.present) return &d;
    }
    return nullptr;
}

bool serviceTargetSecs(const sp<MpdParser>& parser, double* secs) {
    if (parser == nullptr || parser->mpd() == nullptr) return false;
    const Mpdinfo& info = parser->mpd()->info();
    const ServiceDescription* d = firstWithLatency(info.serviceDescriptions);
    if (d == nullptr && !info.periods.empty()) d = firstWithLatency(info.periods.front().serviceDescriptions);
    if (d == nullptr || !d->latency.hasTarget || d->latency.target == 0) return false;
    *secs = d->latency.target / 1000.0;
    return true;
}

// Calls `visit` with every audio or video representation of every period.
template <typename Visit>
void forEachPlayedRepresentation(const sp<MpdParser>& parser, const Visit& visit) {
    if (parser == nullptr) return;
    std::vector<PeriodMeta> periods;
    long long durationUs = 0;
    bool live = false;
    parser->getMetaData(&periods, &durationUs, &live);
    for (const PeriodMeta& period : periods) {
        for (const AdaptationMeta& set : period.adaptationMetas) {
            for (const RepParams& rep : set.repParams) {
                if (rep.streamType != MIME_UNKNOWN) visit(rep);
            }
        }
    }
}

bool announcesEarlySegments(const RepParams& rep) {
    return rep.availabilityTimeOffset > 0 || !rep.availabilityTimeComplete;
}

}  // namespace

int64_t LatencyTarget::us() const {
    const double us = std::round(secs * 1e6);
    if (!(us > 0)) return 0;
    return us >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(us);
}

const char* LatencyTarget::sourceName(Source source) {
    switch (source) {
        case kNone: return "none";
        case kService: return "the MPD's ServiceDescription";
        case kSetting: return "media.dash.live.target-latency-ms";
        case kPresentationDelay: return "the low-latency MPD's suggestedPresentationDelay";
        case kLowLatencyDefault: return "media.dash.live.low-latency-target-ms";
    }
    return "none";
}

bool isLowLatency(const sp<MpdParser>& parser) {
    bool low = false;
    forEachPlayedRepresentation(parser, [&low](const RepParams& rep) { low = low || announcesEarlySegments(rep); });
    return low;
}

double lowLatencyFloorSecs(const sp<MpdParser>& parser) {
    double unavailable = -1;
    forEachPlayedRepresentation(parser, [&unavailable](const RepParams& rep) {
        if (!announcesEarlySegments(rep)) return;
        const double offset = rep.availabilityTimeOffset;
        // An infinite offset: every segment at any time; a segment still
        // being written with no offset: its end.
        const double late = std::isinf(offset) ? 0 : live::segmentDurationSecs(rep, 0) - std::max(offset, 0.0);
        unavailable = std::max(unavailable, std::max(late, 0.0));
    });
    if (unavailable < 0) return 0;
    long long minBufferUs = 0;
    parser->getMinimumBufferingTime(&minBufferUs);
    return unavailable + std::max<long long>(minBufferUs, 0) / 1e6;
}

LatencyTarget latencyTargetOf(const sp<MpdParser>& parser, int64_t targetSettingMs, int64_t lowLatencyDefaultMs) {
    LatencyTarget target;
    if (serviceTargetSecs(parser, &target.secs)) {
        target.source = LatencyTarget::kService;
        return target;
    }
    if (targetSettingMs > 0) {
        target.source = LatencyTarget::kSetting;
        target.secs = targetSettingMs / 1000.0;
        return target;
    }
    if (lowLatencyDefaultMs <= 0 || !isLowLatency(parser)) return target;
    // As low-latency players do when the MPD names no target: the
    // presentation delay the MPD suggests, else a default of their own.
    double delay = 0;
    if (parser->getSuggestedPresentationDelay(&delay) && delay > 0) {
        target.source = LatencyTarget::kPresentationDelay;
        target.secs = delay;
    } else {
        target.source = LatencyTarget::kLowLatencyDefault;
        target.secs = lowLatencyDefaultMs / 1000.0;
    }
    // A target the MPD cannot reach would hold playback at its edge, the
    // rate pushing against a queue that keeps running dry.
    target.secs = std::max(target.secs, lowLatencyFloorSecs(parser));
    return target;
}

}  // namespace android
