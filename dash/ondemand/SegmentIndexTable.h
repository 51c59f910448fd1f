#pragma once
// The segment table of a single-file representation, as SegmentIndexLoader
// builds it from the file's segment index: the bytes of the initialization
// and, for every media segment, its byte range in the file and its time.
//
// Two kinds:
//   INDEXED         one entry per media segment ('sidx' media reference),
//                   in file order; the ranges do not overlap.
//   WHOLE_RESOURCE  the file has no index: one entry, the media part of the
//                   file (from its first fragment to its end, an open
//                   range), fetched whole and demultiplexed chunk by chunk.
//                   Its times are unknown, so seeking within it is refused.
//
// Times are seconds from the start of the period: the index's earliest
// presentation time plus the durations before the segment, in the index's
// timescale, minus the MPD's presentationTimeOffset.
//
// Threads: immutable once built; share it freely (std::shared_ptr<const>).
#include <cstdint>
#include <vector>

#include "dash/ondemand/SegmentIndexPlan.h"
#include "foundation/AString.h"
#include "foundation/Errors.h"
#include "mpd/MpdTypes.h"

namespace android {

struct IndexedSegment {
    uint64_t offset = 0;  // first byte in the media file
    uint64_t size = 0;    // bytes; 0 for the open range of a whole resource
    double startTime = 0;  // seconds from the period start (may be < 0)
    double duration = 0;   // seconds; 0 when unknown
    bool startsWithSAP = false;

    // The byte range in the form makeURL gives one: "first-last", or
    // "first-" for an open range.
    AString rangeText() const;
};

class SegmentIndexTable {
public:
    enum Kind { INDEXED, WHOLE_RESOURCE };

    SegmentIndexTable(Kind kind, AString mediaUrl, std::vector<uint8_t> initData,
                      std::vector<IndexedSegment> segments, uint32_t timescale);

    Kind kind() const { return mKind; }
    // Segment times can be searched: an indexed table.
    bool isSeekable() const { return mKind == INDEXED; }
    const AString& mediaUrl() const { return mMediaUrl; }
    // The initialization segment's bytes, to hand to the demultiplexer
    // before the first media segment and again after every switch to this
    // representation; empty when the media needs none. They stop before the
    // index when the MPD's initialization range runs into it: the index has
    // been read here and would only mislead the fragment parser's timing.
    const std::vector<uint8_t>& initData() const { return mInitData; }
    const std::vector<IndexedSegment>& segments() const { return mSegments; }
    size_t size() const { return mSegments.size(); }
    // Ticks per second of the (top-level) index; 0 for a whole resource.
    uint32_t timescale() const { return mTimescale; }

    // The byte range of segment `index` ("first-last"); false for an index
    // that names no segment.
    bool rangeOf(int index, AString* range) const;

    // The segment to play from for a seek to `seconds` (from the period
    // start): the last one starting at or before it, the first one for a
    // time before the first. ERROR_UNSUPPORTED for any time after 0 in a
    // whole resource, whose times are unknown; ERROR_OUT_OF_RANGE at or
    // after the end of the last segment.
    status_t findSegment(double seconds, int32_t* index) const;

    // Writes the table into the representation's parameters, the form the
    // download loop walks: `segParams` (start and duration of each segment),
    // `segmentCount`, `segmentDuration` (the longest segment) and `duration`
    // (that in ticks of `rep->timescale`). The representation's timescale
    // and presentationTimeOffset are left alone, so applying twice gives
    // the same result. A whole resource becomes one segment of
    // `periodDuration` seconds.
    void applyTo(RepParams* rep, double periodDuration) const;

private:
    Kind mKind;
    AString mMediaUrl;
    std::vector<uint8_t> mInitData;
    std::vector<IndexedSegment> mSegments;
    uint32_t mTimescale;
};

}  // namespace android
