/*
 * Chooses the queue class that parses an elementary stream, from its stream type or its whole PMT
 * entry. The PmtStream overloads test for Opus first and otherwise defer to the overloads that
 * take a stream type. Create returns null where IsSupported returns false, so a type added to one
 * switch must be added to the other.
 */
#include "foundation/media/ElementaryStreamQueue.h"

#include "foundation/media/AdtsEsQueue.h"
#include "foundation/media/AudioFrameEsQueue.h"
#include "foundation/media/OpusEsQueue.h"
#include "foundation/media/TsSection.h"
#include "foundation/media/VideoEsQueue.h"

namespace android {

std::unique_ptr<ElementaryStreamQueue> ElementaryStreamQueue::Create(uint8_t streamType) {
    switch (streamType) {
        case kStreamTypeH264:
            // The flag selects the codec: false for H.264, true for HEVC.
            return std::make_unique<VideoEsQueue>(false);
        case kStreamTypeHevc:
            return std::make_unique<VideoEsQueue>(true);
        case kStreamTypeAacAdts:
            return std::make_unique<AdtsEsQueue>();
        case kStreamTypeAc3:
            return std::make_unique<AudioFrameEsQueue>(AudioFrameCodec::AC3);
        case kStreamTypeEac3:
            return std::make_unique<AudioFrameEsQueue>(AudioFrameCodec::EAC3);
        case kStreamTypeMpeg1Audio:
        case kStreamTypeMpeg2Audio:
            return std::make_unique<AudioFrameEsQueue>(AudioFrameCodec::MPEG);
        default:
            return nullptr;
    }
}

bool ElementaryStreamQueue::IsSupported(uint8_t streamType) {
    switch (streamType) {
        case kStreamTypeH264:
        case kStreamTypeHevc:
        case kStreamTypeAacAdts:
        case kStreamTypeAc3:
        case kStreamTypeEac3:
        case kStreamTypeMpeg1Audio:
        case kStreamTypeMpeg2Audio:
            return true;
        default:
            return false;
    }
}

std::unique_ptr<ElementaryStreamQueue> ElementaryStreamQueue::Create(const PmtStream& stream) {
    uint8_t channelConfig = 0;
    if (isOpusStream(stream, &channelConfig)) {
        // An Opus stream whose channel configuration is not supported yields null here and is not
        // tried again by its stream type.
        return OpusEsQueue::Supports(channelConfig) ? std::make_unique<OpusEsQueue>(channelConfig) : nullptr;
    }
    return Create(stream.streamType);
}

bool ElementaryStreamQueue::IsSupported(const PmtStream& stream) {
    uint8_t channelConfig = 0;
    // Makes the same test as Create, without constructing a queue.
    if (isOpusStream(stream, &channelConfig)) return OpusEsQueue::Supports(channelConfig);
    return IsSupported(stream.streamType);
}

}  // namespace android
