/*
 * Fills the track tree by handing each child box to the object that owns it, from the track down
 * through its media and media information to the sample table. The sample table cannot read its
 * description straight away, because the format depends on a media type that may come later in the
 * file. It therefore notes where the 'stsd' payload lies, and a parent seeks back to it once the
 * type is known. MediaInformation makes the first attempt, and Media repeats it when a late 'hdlr'
 * changes the answer. The reader must stay on the same bytes until Media::read returns.
 */
#include "kelp/TrackBoxes.h"

#include "kelp/BoxHeader.h"
#include "kelp/KelpLog.h"
#include "kelp/KelpTry.h"

namespace kelp {

// Time tables are parsed on the spot, while the 'stsd' is only located. The first box of each kind
// wins and later ones are skipped.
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
        if (child.type == FOURCC('s', 'g', 'p', 'd')) {
            SampleGroupDescriptionBox sgpd;
            const int result = sgpd.read(reader, size);
            // Groups of another type are parsed and dropped, yet a damaged one still fails the
            // table. An empty 'seig' list does not block a later one.
            if (result == 0 && sgpd.groupingType == kGroupingSeig && iSeig.empty()) iSeig = std::move(sgpd.seig);
            return result;
        }
        // A negative iStsdPos doubles as the "none met yet" mark, so position and size come from
        // the same box.
        if (child.type == FOURCC('s', 't', 's', 'd') && iStsdPos < 0) {
            if (reader.getPos(iStsdPos) != 0) return int(CHILD_FAILED);
            iStsdSize = size;
        }
        return int(CHILD_SKIP);
    });
}

// May run more than once on one table: each call replaces iStsd, which invalidates pointers handed
// out by sampleDescription().
int SampleTable::readDescription(Reader& reader, MediaType type) {
    iMediaType = type;
    if (iStsdPos < 0) return 0;
    long saved = 0;
    KELP_TRY(reader.getPos(saved) == 0);
    // Seeking with a copy keeps iStsdPos intact for another read.
    long at = iStsdPos;
    KELP_TRY(reader.setPos(at) == 0);
    iStsd = std::make_unique<SampleDescriptionBox>(type);
    // The result is held back until the reader is at its old position again, so a description that
    // fails to parse does not leave the reader inside the 'stsd'.
    const int result = iStsd->read(reader, iStsdSize);
    KELP_TRY(reader.setPos(saved) == 0);
    return result;
}

int SampleTable::readTextDescription(Reader& reader) {
    if (iStsdPos < 0) return 0;
    long saved = 0;
    KELP_TRY(reader.getPos(saved) == 0);
    long at = iStsdPos;
    KELP_TRY(reader.setPos(at) == 0);
    iText = std::make_unique<TextSampleEntry>();
    // A damaged text description costs the text track only (its samples
    // are then of no known format), not the movie box around it.
    if (readTextSampleDescription(reader, iStsdSize, iText.get()) != 0) {
        ALOGE("text sample description damaged");
        // The entry stays allocated, so textEntry() is not null and Media::read does not try the
        // damaged description again.
        iText->format = 0;
    }
    KELP_TRY(reader.setPos(saved) == 0);
    return 0;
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

// Works in two steps: the walk collects the media header kind and the sample table in either
// order, then the description is read with the type they give. Without an 'stbl' the walk's result
// stands alone.
int MediaInformation::read(Reader& reader, unsigned long payloadSize, MediaType handlerType) {
    const int walked = walkChildren(reader, payloadSize, [this, &reader](const BoxHeader& child, uint64_t size) {
        BoxPayload payload(reader, size);
        // Sized for the largest header read here, the 20 bytes of 'hmhd'.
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
                // A second 'stbl' is skipped, so the recorded 'stsd' position keeps belonging to
                // the table in use.
                if (sampleTable) return int(CHILD_SKIP);
                sampleTable = std::make_unique<SampleTable>();
                return sampleTable->read(reader, size);
            default:
                return int(CHILD_SKIP);
        }
    });
    if (walked != 0 || !sampleTable) return walked;
    if (handlerType == MT_AUDIO || handlerType == MT_VIDEO) {
        return sampleTable->readDescription(reader, handlerType);
    }
    // For an 'nmhd', an 'hmhd' or no header at all this changes nothing, and the description is
    // read as MT_UNKNOWN.
    sampleTable->setMediaType(headerKind);
    return sampleTable->readDescription(reader, sampleTable->mediaType());
}

// Media header boxes are skipped here, so headerKind stays 0; the text handler has already settled
// how the description is read.
int MediaInformation::readText(Reader& reader, unsigned long payloadSize) {
    const int walked = walkChildren(reader, payloadSize, [this, &reader](const BoxHeader& child, uint64_t size) {
        if (child.type != FOURCC('s', 't', 'b', 'l') || sampleTable) return int(CHILD_SKIP);
        sampleTable = std::make_unique<SampleTable>();
        return sampleTable->read(reader, size);
    });
    if (walked != 0 || !sampleTable) return walked;
    return sampleTable->readTextDescription(reader);
}

int Media::read(Reader& reader, unsigned long payloadSize) {
    const int walked = walkChildren(reader, payloadSize, [this, &reader](const BoxHeader& child, uint64_t size) {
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
                // The handler is consulted as it stands now. If 'hdlr' has not been met, the
                // description is read by the media header box and put right after the walk.
                if (handler.isText()) return information->readText(reader, size);
                return information->read(reader, size, mediaType);
            default:
                return int(CHILD_SKIP);
        }
    });
    if (walked != 0 || !information || !information->sampleTable) return walked;
    // An 'hdlr' after the 'minf' still decides how the description reads.
    SampleTable& table = *information->sampleTable;
    if (handler.isText() && table.textEntry() == nullptr) return table.readTextDescription(reader);
    // With 'vmhd' in a 'minf' that precedes an audio 'hdlr', the table was read as MT_VIDEO and is
    // now read again as MT_AUDIO. When 'hdlr' came first the types already match and no second
    // read happens.
    if ((mediaType == MT_AUDIO || mediaType == MT_VIDEO) && table.mediaType() != mediaType) {
        return table.readDescription(reader, mediaType);
    }
    return 0;
}

int Track::read(Reader& reader, unsigned long payloadSize) {
    return walkChildren(reader, payloadSize, [this, &reader](const BoxHeader& child, uint64_t size) {
        if (child.type == FOURCC('t', 'k', 'h', 'd')) return iHeader.read(reader, size);
        if (child.type == FOURCC('m', 'd', 'i', 'a')) return iMedia.read(reader, size);
        // An 'edts' without an 'elst' leaves iEditList null, so a later 'edts' is still searched.
        if (child.type == FOURCC('e', 'd', 't', 's') && !iEditList) {
            return walkChildren(reader, size, [this, &reader](const BoxHeader& box, uint64_t n) {
                if (box.type != FOURCC('e', 'l', 's', 't') || iEditList) return int(CHILD_SKIP);
                iEditList = std::make_unique<EditListBox>();
                return iEditList->read(reader, n);
            });
        }
        return int(CHILD_SKIP);
    });
}

// The pointer belongs to the sample table and lasts no longer than this track's media tree.
const TextSampleEntry* Track::textEntry() const {
    if (!iMedia.information || !iMedia.information->sampleTable) return nullptr;
    return iMedia.information->sampleTable->textEntry();
}

SampleDescriptionBox* Track::sampleDescription() const {
    if (!iMedia.information || !iMedia.information->sampleTable) return nullptr;
    return iMedia.information->sampleTable->sampleDescription();
}

}  // namespace kelp
