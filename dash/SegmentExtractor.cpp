/*
 * Picks the demuxer for a segment format and keeps a format change mark that each stream can take
 * once.
 */
#include "dash/SegmentExtractor.h"

#include "dash/PiffSegmentExtractor.h"
#include "dash/TsSegmentExtractor.h"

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
    // Every stream a fetcher can fill (bits of DASHLiveSession::StreamType).
    mFormatMarks = 1 | 2;
    mFormatMarkExtra = extra;
}

bool SegmentExtractor::takeFormatMark(uint32_t stream, sp<AMessage>* extra) {
    if ((mFormatMarks & stream) == 0) return false;
    // Clears one stream's bit: after 1 is taken from 3, 2 remains for the other stream, and asking
    // for 1 again gives false.
    mFormatMarks &= ~stream;
    *extra = mFormatMarkExtra;
    return true;
}

}  // namespace android
