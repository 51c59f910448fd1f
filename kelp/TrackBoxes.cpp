#include "kelp/TrackBoxes.h"

#include "kelp/BoxHeader.h"

namespace kelp {

int SampleTable::read(Reader& reader, unsigned long payloadSize) {
    return walkChildren(reader, payloadSize, [this, &reader](const BoxHeader& child, uint64_t size) {
        std::unique_ptr<TimeToSampleBox>* table = nullptr;
        if (child.type == FOURCC('s', 't', 't', 's')) table = &iStts;
        if (child.type == FOURCC('c', 't', 't', 's')) table = &iCtts;
        if (table != nullptr) {
            if (*table) return int(CHILD_SKIP);
            *table = std::make_unique<TimeToSampleBox>();
            return (*table)->read(reader, size);
        }
        if (child.type == FOURCC('s', 't', 's', 'd')) {
            if (iStsd) return int(CHILD_SKIP);
            iStsd = std::make_unique<SampleDescriptionBox>(iMediaType);
            return iStsd->read(reader, size);
        }
        return int(CHILD_SKIP);
    });
}

void SampleTable::setMediaType(uint32_t kind) {
    if (kind == FOURCC('v', 'm', 'h', 'd')) iMediaType = MT_VIDEO;
    if (kind == FOURCC('s', 'm', 'h', 'd')) iMediaType = MT_AUDIO;
}

int SampleTable::getSampleDescription(SampleDescriptionBox* out) const {
    if (!iStsd || out == nullptr) return -1;
    *out = *iStsd;
    return 0;
}

int MediaInformation::read(Reader& reader, unsigned long payloadSize) {
    return walkChildren(reader, payloadSize, [this, &reader](const BoxHeader& child, uint64_t size) {
        BoxPayload payload(reader, size);
        uint8_t b[20];
        switch (child.type) {
            case FOURCC('v', 'm', 'h', 'd'):
                headerKind = child.type;
                KELP_TRY(payload.read(b, 12));
                versionHigh = U16_AT(b);
                versionLow = U16_AT(b + 2);
                graphicsMode = U16_AT(b + 4);
                opColor = U16_AT(b + 6);
                return 0;
            case FOURCC('s', 'm', 'h', 'd'):
                headerKind = child.type;
                KELP_TRY(payload.read(b, 8));
                balance = static_cast<float>(b[4]);
                return 0;
            case FOURCC('h', 'm', 'h', 'd'):
                headerKind = child.type;
                KELP_TRY(payload.read(b, 20));
                maxPDUsize = U16_AT(b + 4);
                avgPDUsize = U16_AT(b + 6);
                maxBitrate = U32_AT(b + 8);
                avgBitrate = U32_AT(b + 12);
                return 0;
            case FOURCC('n', 'm', 'h', 'd'):
                headerKind = child.type;
                return 0;
            case FOURCC('s', 't', 'b', 'l'):
                if (sampleTable) return int(CHILD_SKIP);
                sampleTable = std::make_unique<SampleTable>();
                sampleTable->setMediaType(headerKind);
                return sampleTable->read(reader, size);
            default:
                return int(CHILD_SKIP);
        }
    });
}

int Media::read(Reader& reader, unsigned long payloadSize) {
    return walkChildren(reader, payloadSize, [this, &reader](const BoxHeader& child, uint64_t size) {
        switch (child.type) {
            case FOURCC('m', 'd', 'h', 'd'):
                return header.read(reader, size);
            case FOURCC('h', 'd', 'l', 'r'): {
                int result = handler.read(reader, size);
                mediaType = handler.mediaType;
                return result;
            }
            case FOURCC('m', 'i', 'n', 'f'):
                if (information) return int(CHILD_SKIP);
                information = std::make_unique<MediaInformation>();
                return information->read(reader, size);
            default:
                return int(CHILD_SKIP);
        }
    });
}

int Track::read(Reader& reader, unsigned long payloadSize) {
    return walkChildren(reader, payloadSize, [this, &reader](const BoxHeader& child, uint64_t size) {
        if (child.type == FOURCC('t', 'k', 'h', 'd')) return iHeader.read(reader, size);
        if (child.type == FOURCC('m', 'd', 'i', 'a')) return iMedia.read(reader, size);
        return int(CHILD_SKIP);
    });
}

SampleDescriptionBox* Track::sampleDescription() const {
    if (!iMedia.information || !iMedia.information->sampleTable) return nullptr;
    return iMedia.information->sampleTable->sampleDescription();
}

}  // namespace kelp
