// Keeps the bookkeeping shared by the demuxers that create makes: format marks and period ends as
// one bit per stream, and the faults of the current segment. The demuxers note chunks and period
// ends while feeding and ask about marks and the period while moving units out; faults wait in a
// list until they are taken.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/extract/SegmentExtractor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "dash/StreamType.h"
#include "dash/extract/PiffSegmentExtractor.h"
#include "dash/extract/TsSegmentExtractor.h"
#include "foundation/ALog.h"
#include "foundation/datasource/TransferText.h"

namespace android {

std::unique_ptr<SegmentExtractor> SegmentExtractor::create(int32_t segmentFormat) {
    switch (segmentFormat) {
        case 0:
            return std::make_unique<PiffSegmentExtractor>();
        case 1:
            return std::make_unique<TsSegmentExtractor>();
        default:
            return nullptr;
    }
}

void SegmentExtractor::markFormatChange(const sp<AMessage>& extra) {
    // Every stream a fetcher can fill (bits of DASHStreamTypes::StreamType).
    mFormatMarks = 1 | 2 | 4;
    // One message serves all the streams; each clears its own bit when it takes the mark.
    mFormatMarkExtra = extra;
    // A new period or another track: its times may start before the last
    // ones delivered, after the marker.
    mDelivered.reset();
}

void SegmentExtractor::noteSegmentChunk(const ChunkInfo& info) {
    if (info.blockIndex == 0) mSegment = info;
}

void SegmentExtractor::noteSegmentFault(const char* markerKey, const std::string& reason) {
    SegmentFault fault;
    fault.markerKey = markerKey;
    // The media goes on with the next segment: where this one ends.
    double endSecs = mSegment.segStartSecs;
    // A start of 10 s and a duration of 180000 at timescale 90000 end at 12 s; with an offset of
    // 5000000 us the media resumes at 17000000 us. Without a usable duration the segment's start
    // is used.
    if (mSegment.timescale > 0 && mSegment.duration > 0) endSecs += mSegment.duration / mSegment.timescale;
    fault.resumeUs = mSegment.timeOffsetUs + static_cast<int64_t>(std::llround(std::max(endSecs, 0.0) * 1e6));
    char where[64];
    snprintf(where, sizeof(where), "at %.3f s", std::max(mSegment.segStartSecs, 0.0));
    fault.message = "segment " + (mSegment.url.empty() ? std::string(where) : shortURLName(mSegment.url)) + ": " +
                    reason;
    mSegmentFaults.push_back(std::move(fault));
}

void SegmentExtractor::notePeriodEnd(int64_t endUs) {
    // An unchanged end must keep the bits, or streams already cut off would deliver again.
    if (endUs == mPeriodEndUs) return;
    mPeriodEndUs = endUs;
    mPastPeriodEnd = 0;
}

bool SegmentExtractor::withinPeriod(uint32_t stream, const sp<ABuffer>& unit) {
    if ((mPastPeriodEnd & stream) != 0) return false;
    int64_t timeUs = 0;
    if (mPeriodEndUs == INT64_MAX || !unit->meta()->findInt64("timeUs", &timeUs) || timeUs < mPeriodEndUs) {
        return true;
    }
    ALOGI("the %s of this period ends at %lld us: units from %lld us on are dropped",
          stream == DASHStreamTypes::STREAMTYPE_VIDEO ? "video" : "audio", static_cast<long long>(mPeriodEndUs), static_cast<long long>(timeUs));
    // Sticky: with an end at 10 s, a unit at 10.02 s closes the stream, and a following one at
    // 9.98 s is dropped too.
    mPastPeriodEnd |= stream;
    return false;
}

std::vector<SegmentExtractor::SegmentFault> SegmentExtractor::takeSegmentFaults() {
    // The count becomes a fault here and takes its place and name from mSegment, so take the
    // faults before another segment's first chunk replaces that.
    if (mDamagedUnits > 0) {
        noteSegmentFault("damaged", std::to_string(mDamagedUnits) + " unit(s) that lost data dropped");
        mDamagedUnits = 0;
    }
    std::vector<SegmentFault> out;
    out.swap(mSegmentFaults);
    return out;
}

bool SegmentExtractor::takeFormatMark(uint32_t stream, sp<AMessage>* extra) {
    if ((mFormatMarks & stream) == 0) return false;
    mFormatMarks &= ~stream;
    *extra = mFormatMarkExtra;
    return true;
}

}  // namespace android
