#pragma once
// SeekIndex: where a seek lands, from the segment tables and the periods
// alone: the segment that contains a target (found from the table's own
// start times at the full precision of the target) and the period that
// holds it.
#include <cstdint>
#include <vector>

#include "mpd/MpdTypes.h"

namespace android {

struct SeekIndex {
    // The segment of `rep`'s table within [start, end] that contains
    // `seekSecs` (seconds into its period): the last whose start is at or
    // before it (a target before them all gives `start`). -1 when the
    // window is empty or outside the table.
    static int32_t getIndex(const RepParams& rep, double seekSecs, int32_t start, int32_t end);
    // The segment of `rep` to start from for `seekSecs` into its period:
    // from the table's start times, or index x segment duration without
    // one. Static (`live` false): at most the last segment.
    static int32_t segmentIndexAt(const RepParams& rep, double seekSecs, bool live);
    // The period of `periods` that holds `targetSecs` on the presentation
    // timeline (the last that starts at or before it), with the seconds
    // into it in *intoSecs; -1 when `endSecs` is positive and the target is
    // at or after it.
    static int32_t periodAt(const std::vector<PeriodMeta>& periods, double targetSecs, double endSecs,
                            double* intoSecs);
};

}  // namespace android
