// Feeds arbitrary bytes to MpdParser and runs every query on the result.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include "foundation/Properties.h"
#include "mpd/MpdDump.h"
#include "mpd/MpdParser.h"

using namespace android;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    property_set(kMpdDumpPathKey, "");
    sp<MpdParser> parser = make_sp<MpdParser>(data, static_cast<int>(size));
    parser->isComplete();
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
    // Every level, including indices one past each list and the -1 forms.
    for (int p = -1; p <= static_cast<int>(metas.size()); ++p) {
        size_t sets = p >= 0 && p < static_cast<int>(metas.size()) ? metas[p].adaptationMetas.size() : 0;
        for (int a = -1; a <= static_cast<int>(sets); ++a) {
            size_t reps = a >= 0 && a < static_cast<int>(sets) ? metas[p].adaptationMetas[a].repParams.size() : 0;
            for (int r = -1; r <= static_cast<int>(reps); ++r) {
                for (int s : {-2, -1, 0, 1, 2, 1000, 0x7fffffff}) {
                    AString url, range;
                    parser->makeURL(p, a, r, s, &url, &range);
                }
            }
        }
    }
    return 0;
}
