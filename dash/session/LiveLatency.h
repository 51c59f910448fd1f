#pragma once
// LiveLatency: what latency a live session holds and the playback rate
// that brings it there. The goal comes from the MPD's ServiceDescription
// (Latency@target, PlaybackRate@min/@max; the MPD's own, else the first
// period's), else the setting "media.dash.live.target-latency-ms", else,
// for a low-latency MPD, its default (LatencyTarget.h). The player applies
// the rate; the session only recommends it.
//
// No state; any thread.
#include <cstdint>

#include "dash/SessionSettings.h"
#include "foundation/RefBase.h"
#include "mpd/MpdParser.h"

namespace android {

struct LatencyGoal {
    // Rates a player may use when the MPD gives none: 3 % either way is
    // hard to hear and catches up 1 s in half a minute.
    static constexpr float kDefaultMinRate = 0.97f;
    static constexpr float kDefaultMaxRate = 1.03f;

    int64_t targetUs = 0;  // 0: no target
    float minRate = kDefaultMinRate;
    float maxRate = kDefaultMaxRate;
};

// The goal of `parser` (may be null: the setting alone); `settingTargetUs`
// is the setting's target (0: none).
LatencyGoal latencyGoalOf(const sp<MpdParser>& parser, int64_t settingTargetUs);
// The goal by every rule of the session's settings: a low-latency MPD
// that names no target gets its default one.
LatencyGoal latencyGoalOf(const sp<MpdParser>& parser, const SessionSettings& settings);

// The rate that moves `latencyUs` toward the goal's target: faster when
// behind, slower when ahead, in proportion to the distance (10 % per second
// of it), within the goal's bounds; 1.0 within 50 ms of the target and
// without a target.
float recommendedRate(int64_t latencyUs, const LatencyGoal& goal);

}  // namespace android
