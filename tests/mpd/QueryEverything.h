#pragma once
// Runs every query of an MpdParser over whatever model came out of a parse,
// including indices one past each list and the negative forms. Shared by
// the hostile-input tests and the fuzz target; nothing here may crash.
#include <ctime>
#include <vector>

#include "foundation/AString.h"
#include "mpd/MpdParser.h"

namespace mpdtest {

inline void queryEverything(const android::sp<android::MpdParser>& parser) {
    using namespace android;
    parser->isComplete();
    parser->failureReason();
    double delay = 0;
    parser->getSuggestedPresentationDelay(&delay);
    parser->getUTCTimings();
    // Far from any availability start: open repeats must stay bounded.
    parser->setWallClockNow(4e9);
    std::vector<PeriodMeta> metas;
    long long durationUs = 0;
    bool live = false;
    parser->getMetaData(&metas, &durationUs, &live);
    float update = 0;
    parser->getMinUpdatePeriod(&update);
    long long buffering = 0;
    parser->getMinimumBufferingTime(&buffering);
    int depth = 0;
    parser->getTimeShiftBufferDepth(&depth);
    bool mp4 = false, ts = false;
    parser->getFormat(&mp4, &ts);
    struct tm fields {};
    parser->getAvailabilityStartTime();
    parser->parseAvailabilityStartTime(&fields);
    for (int p = -1; p <= static_cast<int>(metas.size()); ++p) {
        parser->getTracks(p);
        for (int s = -1; s <= 2; ++s) {
            for (int e : {-1, 0, 1, 1000}) {
                int64_t timeUs = 0, eventDurationUs = 0;
                parser->getEventTimesUs(p, s, e, &timeUs, &eventDurationUs);
            }
        }
        size_t sets = p >= 0 && p < static_cast<int>(metas.size()) ? metas[p].adaptationMetas.size() : 0;
        for (int a = -1; a <= static_cast<int>(sets); ++a) {
            size_t reps = a >= 0 && a < static_cast<int>(sets) ? metas[p].adaptationMetas[a].repParams.size() : 0;
            for (int r = -1; r <= static_cast<int>(reps); ++r) {
                for (int s : {-2, -1, 0, 1, 2, 3, 1000, 0x7fffffff}) {
                    AString url, range;
                    parser->makeURL(p, a, r, s, &url, &range);
                }
                AString url, range;
                parser->makeIndexURL(p, a, r, &url, &range);
            }
        }
    }
}

}  // namespace mpdtest
