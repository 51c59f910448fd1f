/*
 * Picks the queue class for a stream type; both video codecs share VideoEsQueue, whose argument is
 * true for HEVC.
 */
#include "foundation/media/ElementaryStreamQueue.h"

#include "foundation/media/AdtsEsQueue.h"
#include "foundation/media/TsSection.h"
#include "foundation/media/VideoEsQueue.h"

namespace android {

std::unique_ptr<ElementaryStreamQueue> ElementaryStreamQueue::Create(uint8_t streamType) {
    switch (streamType) {
        case kStreamTypeH264:
            return std::make_unique<VideoEsQueue>(false);
        case kStreamTypeHevc:
            return std::make_unique<VideoEsQueue>(true);
        case kStreamTypeAacAdts:
            return std::make_unique<AdtsEsQueue>();
        default:
            return nullptr;
    }
}

// Must list the same types as Create; one accepted here but not handled there would get a null
// queue.
bool ElementaryStreamQueue::IsSupported(uint8_t streamType) {
    return streamType == kStreamTypeH264 || streamType == kStreamTypeHevc ||
           streamType == kStreamTypeAacAdts;
}

}  // namespace android
