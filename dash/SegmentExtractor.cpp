#include "dash/SegmentExtractor.h"

#include "dash/TsSegmentExtractor.h"

namespace android {

#ifdef DASH_HAVE_PIFF
std::unique_ptr<SegmentExtractor> createPiffSegmentExtractor();
#endif

std::unique_ptr<SegmentExtractor> SegmentExtractor::create(int32_t segmentFormat) {
    switch (segmentFormat) {
#ifdef DASH_HAVE_PIFF
        case 0:
            return createPiffSegmentExtractor();
#endif
        case 1:
            return std::make_unique<TsSegmentExtractor>();
        default:
            return nullptr;
    }
}

}  // namespace android
