#pragma once
// The arithmetic of a live presentation's timeline, apart from the session
// and the fetcher so that each rule can be checked case by case: the
// availability start, the refresh grid, segment times within a period,
// segment availability and the choice of the segment to start with.
//
// Times are seconds as doubles, never rounded to whole seconds. "Live time"
// is the time since an MPD's availability start on the server's clock: the
// presentation time being produced now (negative before the start). A
// segment's times are seconds from the start of its period, as the
// RepParams tables hold them; a period's start is seconds from the
// availability start.
//
// No state; any thread.
#include <cstdint>
#include <vector>

#include "foundation/RefBase.h"
#include "mpd/MpdParser.h"
#include "mpd/MpdTypes.h"

namespace android {
namespace live {

// Times closer than this are the same time: MPD times are ticks of a
// timescale and the sums of doubles carry rounding.
constexpr double kTimeEpsilonSecs = 0.001;
// The shortest refresh period: a minimumUpdatePeriod of 0 ("the MPD may
// change at any time") would otherwise refresh without pause.
constexpr int64_t kMinRefreshPeriodUs = 500000;

// The MPD's availabilityStartTime as UTC seconds (with its fraction); false
// when it has none or it is not a date.
bool availabilityStartUtc(const sp<MpdParser>& parser, double* utcSeconds);

// The delay from now to the next refresh on the update grid, the moments
// availabilityStart + k * period (so that a refresh follows each
// publication, whatever the time a download took). `liveSecs` is the live
// time now; `minUpdatePeriodUs` the MPD's minimumUpdatePeriod (-1 when it
// has none: the MPD does not change, and the result is -1, no refresh).
// Periods below kMinRefreshPeriodUs count as that.
int64_t refreshDelayUs(double liveSecs, double minUpdatePeriodUs);

// Segment `index` of `rep` (from 0, the index makeURL takes): its start and
// duration within the period. Beyond a table the last entry's duration
// goes on, as makeURL counts; without a table, index × segmentDuration.
double segmentStartSecs(const RepParams& rep, int64_t index);
double segmentDurationSecs(const RepParams& rep, int64_t index);
// The segment that holds `secs` (seconds into the period): the first one
// for a time before it, and beyond a table counted on as above.
int64_t segmentAtSecs(const RepParams& rep, double secs);

// How far behind the live edge a live presentation starts: the MPD's
// suggestedPresentationDelay when given; otherwise three segment durations,
// and at least the minimum buffer time.
double presentationDelaySecs(const sp<MpdParser>& parser, const RepParams& rep);

// One period as the placement sees it: where it lies and the representation
// whose segments are counted (null when the fetcher's set has none there).
struct PeriodTiming {
    double start = 0;     // seconds from the availability start
    double duration = 0;  // 0: open-ended (the live period)
    const RepParams* rep = nullptr;
};

// A segment on the timeline.
struct SegmentChoice {
    size_t period = 0;
    int64_t segment = 0;
    double startSecs = 0;  // from the availability start
    double endSecs = 0;
    bool available = false;  // complete at the live time asked for
};

// The segments that exist in a period: those its table lists (a live table
// lists what has been announced), those that start within a bounded
// period, and without end in an open period without a table.
int64_t segmentsInPeriod(const PeriodTiming& period);

// The segment a live presentation starts with at `liveSecs`, `delaySecs`
// behind the live edge: the earliest available segment that starts no
// further back than the delay; when none is (a delay shorter than a
// segment), the latest available one; when no segment is available yet,
// the one in progress (it is then waited for). False when the periods hold
// no segment.
bool chooseLiveEdge(const std::vector<PeriodTiming>& periods, double liveSecs, double delaySecs,
                    SegmentChoice* choice);

// The segment that holds `secs` (from the availability start): the period
// that holds the time, then its segment. False when the periods hold no
// segment.
bool segmentAtTime(const std::vector<PeriodTiming>& periods, double secs, SegmentChoice* choice);

// The segment whose start is nearest to `secs`, the start of the segment
// that comes next by an older MPD: a position carried from one MPD to the
// next. Nearest, not holding: an origin may give the newest segment of one
// MPD a duration that the next MPD corrects by a frame or so (ffmpeg does),
// and the segment that started where the old duration ended is then the
// one starting a frame away, not the one already fetched.
bool segmentStartingNear(const std::vector<PeriodTiming>& periods, double secs, SegmentChoice* choice);

}  // namespace live
}  // namespace android
