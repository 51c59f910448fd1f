#pragma once
// FetchPosition: where a fetcher stands in the presentation. It holds the
// period metadata of the MPD in use (each set keeps its own position: the
// representation fetched last and its next segment), the period the next
// download step works in and this stream's set in it, and what follows from
// them: where the next segment starts, the timing a chunk of the step
// carries to the demuxer, the presentation time of a segment.
//
// The position survives stops; a reload of the metadata (a refreshed MPD,
// a seek into another MPD) replaces the records, and the fetcher carries
// the position over by time.
//
// Threads: the fetcher's looper; no locking.
#include <cstdint>
#include <vector>

#include "foundation/AMessage.h"
#include "foundation/AString.h"
#include "mpd/MpdParser.h"
#include "mpd/MpdTypes.h"

namespace android {

struct ChunkInfo;

// The position one download step works on, stored when it finishes.
struct DownloadStep {
    size_t repIdx = 0;                 // index into the set's repParams
    const RepParams* rep = nullptr;    // the chosen representation
    int32_t currentRepIndex = -1;      // the set's position, updated as it goes
    int32_t currentSegmentIndex = 0;
    bool initPending = false;          // an initialization segment is due
};

// How one download (initialization or media segment) ended.
enum class DownloadOutcome {
    kComplete,     // every byte reached the demuxer
    kNoSegment,    // the MPD gives no URL for it
    kStopped,      // quit or a failure that was reported: the loop stops
    kSkipped,      // a live segment that never came: the loop goes on
    kPartial,      // a piece of a file read in pieces: its segment goes on
    kPending,      // a transfer is in flight: its completion goes on
};

class FetchPosition {
public:
    explicit FetchPosition(int32_t adaptationIndex) : mAdaptationIndex(adaptationIndex) {}

    // Reloads the period metadata and the live flag from `parser`, keeping
    // only what can be delivered (a representation of a codec the library
    // cannot deliver would end the stream). The indices are left as they
    // are: the caller finds its set again.
    void load(const sp<MpdParser>& parser);

    std::vector<PeriodMeta>& periods() { return mPeriods; }
    const std::vector<PeriodMeta>& periods() const { return mPeriods; }
    // The number of periods, as an index bound.
    int32_t periodCount() const;
    bool isLive() const { return mIsLive; }

    int32_t period() const { return mPeriodIndex; }
    void setPeriod(int32_t index) { mPeriodIndex = index; }
    // This stream's set in period(), chosen per period.
    int32_t adaptation() const { return mAdaptationIndex; }
    void setAdaptation(int32_t index) { mAdaptationIndex = index; }

    // The period and its set exist.
    bool inRange() const;
    // The set of the position; inRange() must hold.
    AdaptationMeta& stored();
    const AdaptationMeta& stored() const;
    // A step's position becomes the set's.
    void store(const DownloadStep& step);

    // Where the next segment of the stored position starts (seconds from
    // the availability start of the MPD in use, its period's start
    // included); false when the position is not in range.
    bool nextSegmentStartSecs(double* secs) const;
    // The same within the period: the start of the set's next segment.
    double nextSegmentInPeriodSecs() const;
    // The period may still gain segments (an open live period).
    bool periodOpen() const;
    // The period is the last one described so far.
    bool atLastPeriod() const { return static_cast<size_t>(mPeriodIndex) + 1 >= mPeriods.size(); }
    // Seconds: the end of a static presentation, by its last period or by
    // `durationUs` (the host's), 0 when unknown.
    double presentationEndSecs(int64_t durationUs) const;

    // What the demuxer needs to know of the chunks of the step's resource
    // (`range` its byte range, empty for a whole one).
    ChunkInfo chunkInfoFor(const DownloadStep& step, const AString& range) const;
    // Microseconds on the presentation timeline where segment `index` of
    // the step's representation starts; -1 when unknown.
    int64_t segmentPresentationUs(const DownloadStep& step, int32_t index) const;
    // The "extra" of a period's markers: int32 "periodIndex", int64
    // "periodStartUs" (-1 for a period not described).
    sp<AMessage> periodExtra(int32_t periodIndex) const;

    // Seconds into its period where segment `segmentIndex` of `rep` starts.
    static double segmentStartSecs(const RepParams& rep, int32_t segmentIndex);
    // As segmentStartSecs, but past the last segment of a segment table its
    // end (where a set that played to the end stopped).
    static double segmentBoundarySecs(const RepParams& rep, int32_t index);
    // The representation of `set` fetched last when the set still has it,
    // else its first; null for an empty set. The representations of a set
    // share their segment boundaries.
    static const RepParams* representationInUse(const AdaptationMeta& set);

private:
    std::vector<PeriodMeta> mPeriods;
    bool mIsLive = false;
    int32_t mPeriodIndex = 0;
    int32_t mAdaptationIndex;
};

}  // namespace android
