#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/extract/SegmentExtractor.h"

#include "dash/StreamType.h"
#include "dash/extract/PiffSegmentExtractor.h"
#include "dash/extract/TsSegmentExtractor.h"
#include "foundation/ALog.h"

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
    mFormatMarkExtra = extra;
}

void SegmentExtractor::notePeriodEnd(int64_t endUs) {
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
    mPastPeriodEnd |= stream;
    return false;
}

bool SegmentExtractor::takeFormatMark(uint32_t stream, sp<AMessage>* extra) {
    if ((mFormatMarks & stream) == 0) return false;
    mFormatMarks &= ~stream;
    *extra = mFormatMarkExtra;
    return true;
}

}  // namespace android
