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

}  // namespace android
