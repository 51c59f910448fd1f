#pragma once
// LatencyTarget: the live latency a session aims at, and where it comes
// from. In order:
//   1. the MPD's ServiceDescription Latency@target (the MPD's own, else the
//      first period's);
//   2. the setting "media.dash.live.target-latency-ms";
//   3. for a low-latency MPD only (an audio or video representation with an
//      availabilityTimeOffset above 0, or availabilityTimeComplete="false"):
//      the MPD's suggestedPresentationDelay when it gives one, else the
//      setting "media.dash.live.low-latency-target-ms" (3 s by default, 0
//      for none); never below the MPD's floor (lowLatencyFloorSecs).
// Anything else has no target: it starts and buffers as a live
// presentation without one always has.
//
// The fetchers start at the target and the session recommends the rate
// that holds it, so both take it from here.
//
// No state; any thread.
#include <cstdint>

#include "foundation/RefBase.h"
#include "mpd/MpdParser.h"

namespace android {

struct LatencyTarget {
    enum Source {
        kNone,               // no target
        kService,            // the ServiceDescription's
        kSetting,            // media.dash.live.target-latency-ms
        kPresentationDelay,  // a low-latency MPD's suggestedPresentationDelay
        kLowLatencyDefault,  // media.dash.live.low-latency-target-ms
    };
    Source source = kNone;
    double secs = 0;

    bool known() const { return source != kNone; }
    int64_t us() const;
    static const char* sourceName(Source source);
};

// The target of `parser` (may be null: the setting alone);
// `targetSettingMs` and `lowLatencyDefaultMs` are the two settings (0:
// none).
LatencyTarget latencyTargetOf(const sp<MpdParser>& parser, int64_t targetSettingMs, int64_t lowLatencyDefaultMs);

// The MPD announces segments before they are complete on what the session
// plays (its audio and video representations, in any period it lists).
bool isLowLatency(const sp<MpdParser>& parser);

// The lowest latency a low-latency MPD can be played at without running
// dry: the newest media of a segment can be had (segment duration -
// availabilityTimeOffset) after it began, and the MPD asks for
// minBufferTime to be buffered from there. The longest over the
// representations isLowLatency looks at; 0 without any.
double lowLatencyFloorSecs(const sp<MpdParser>& parser);

}  // namespace android
