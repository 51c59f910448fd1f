#include "dash/session/LiveLatency.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dash/timing/LatencyTarget.h"
#include "mpd/MpdTypes.h"

namespace android {

namespace {

// Within this of the target the rate stays 1.0: measurement noise (the
// clock, the unit that was dequeued last) must not make the player wobble.
constexpr int64_t kDeadBandUs = 50000;
// Rate change per second of distance from the target.
constexpr double kGainPerSecond = 0.1;

const ServiceDescription* firstWithLatency(const std::vector<ServiceDescription>* list) {
    if (list == nullptr) return nullptr;
    for (const ServiceDescription& d : *list) {
        if (d.latency.present || d.playbackRate.present) return &d;
    }
    return nullptr;
}

const ServiceDescription* serviceDescriptionOf(const sp<MpdParser>& parser) {
    if (parser == nullptr || parser->mpd() == nullptr) return nullptr;
    const Mpdinfo& info = parser->mpd()->info();
    if (const ServiceDescription* d = firstWithLatency(info.serviceDescriptions)) return d;
    if (!info.periods.empty()) return firstWithLatency(info.periods.front().serviceDescriptions);
    return nullptr;
}

}  // namespace

LatencyGoal latencyGoalOf(const sp<MpdParser>& parser, int64_t settingTargetUs) {
    LatencyGoal goal;
    goal.targetUs = std::max<int64_t>(settingTargetUs, 0);
    const ServiceDescription* d = serviceDescriptionOf(parser);
    if (d == nullptr) return goal;
    if (d->latency.hasTarget && d->latency.target > 0) goal.targetUs = static_cast<int64_t>(d->latency.target) * 1000;
    const PlaybackRate& rate = d->playbackRate;
    // Rates that are no rates (0, negative, not a number) or bounds that
    // exclude normal speed leave the defaults.
    const float minRate = rate.hasMin ? static_cast<float>(rate.min) : LatencyGoal::kDefaultMinRate;
    const float maxRate = rate.hasMax ? static_cast<float>(rate.max) : LatencyGoal::kDefaultMaxRate;
    if (std::isfinite(minRate) && std::isfinite(maxRate) && minRate > 0 && minRate <= 1.0f && maxRate >= 1.0f) {
        goal.minRate = minRate;
        goal.maxRate = maxRate;
    }
    return goal;
}

LatencyGoal latencyGoalOf(const sp<MpdParser>& parser, const SessionSettings& settings) {
    LatencyGoal goal = latencyGoalOf(parser, settings.targetLatencyMs * 1000);
    // The fetchers start at this target: both take it from one rule.
    goal.targetUs = latencyTargetOf(parser, settings.targetLatencyMs, settings.lowLatencyTargetMs).us();
    return goal;
}

float recommendedRate(int64_t latencyUs, const LatencyGoal& goal) {
    if (goal.targetUs <= 0) return 1.0f;
    const int64_t distanceUs = latencyUs - goal.targetUs;
    if (distanceUs > -kDeadBandUs && distanceUs < kDeadBandUs) return 1.0f;
    const double rate = 1.0 + kGainPerSecond * static_cast<double>(distanceUs) / 1e6;
    return static_cast<float>(std::clamp(rate, static_cast<double>(goal.minRate), static_cast<double>(goal.maxRate)));
}

}  // namespace android
