#pragma once
// The session's tunable settings, read once per session from the library's
// settings (property_set, or the environment variable DASH_<KEY>):
//
//   media.dash.connect-attempts   connection attempts per static download
//                                 (default 70)
//   media.dash.connect-retry-ms   time from the start of one failed attempt
//                                 to the next (default 2500)
//   media.dash.buffer-ahead-ms    media a fetcher keeps queued ahead of the
//                                 player (default 10000)
//   media.dash.max-manifest-bytes the largest manifest read (default 64 MiB):
//                                 a manifest is held whole, so a server that
//                                 declares or sends more is refused
//   media.dash.whole-piece-bytes  the size of the ranged pieces in which a
//                                 file without a segment index is read
//                                 (default 2 MiB)
//   media.dash.audio-lang         the preferred audio language (BCP 47,
//                                 matched on its primary subtag: "fr",
//                                 "fra" and "fre" are one language)
//   media.dash.text-lang          the preferred subtitle language, likewise
//   media.dash.decrypt            "auto" (default), "decrypt" or
//                                 "passthrough": whether encrypted samples
//                                 are decrypted (SessionKeys.h)
//   media.dash.license-timeout-ms the deadline of one license request
//                                 (default 15000)
//   media.dash.live.target-latency-ms the live latency to hold when the MPD's
//                                 ServiceDescription gives none: where a live
//                                 presentation starts and what the
//                                 recommended rate aims at (default 0: none)
//   media.dash.live.low-latency-target-ms the latency to hold on a
//                                 low-latency MPD (one that announces
//                                 segments before they are complete) that
//                                 names none and suggests no presentation
//                                 delay, when the setting above is 0;
//                                 raised to what the MPD can reach
//                                 (LatencyTarget.h). Default 3000; 0: none
//   media.dash.live.clock-interval-ms the shortest time between two
//                                 measurements of a live server's clock, one
//                                 at most per MPD refresh (default 30000; 0:
//                                 at every refresh)
//
// Numbers are clean decimal numbers; anything else leaves the default. A
// language that is not a tag (letters, digits and '-') is ignored.
#include <cstdint>
#include <string>

namespace android {

struct SessionSettings {
    int32_t connectAttempts = 70;
    int64_t connectRetryPauseUs = 2500000;
    int64_t bufferAheadUs = 10000000;
    int64_t maxManifestBytes = INT64_C(64) << 20;
    int64_t wholePieceBytes = INT64_C(2) << 20;
    std::string audioLanguage;  // "" for none
    std::string textLanguage;
    std::string decrypt = "auto";
    int64_t licenseTimeoutMs = 15000;
    int64_t targetLatencyMs = 0;  // 0: none
    int64_t lowLatencyTargetMs = 3000;  // 0: none
    int64_t liveClockIntervalUs = 30000000;

    static SessionSettings fromProperties();
};

}  // namespace android
