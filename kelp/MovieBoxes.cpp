#include "kelp/MovieBoxes.h"

#include <cstring>

#include "kelp/BoxHeader.h"
#include "kelp/KelpTry.h"
#include "kelp/ByteOrder.h"

namespace kelp {

namespace {

// Reads the version/flags word and the version's fixed fields into `out`.
// Returns the version bit (lowest bit of the version byte) or -1.
int readFullBoxFields(BoxPayload& payload, uint64_t minV1, uint64_t readV1, uint64_t minV0,
                      uint64_t readV0, uint8_t* out) {
    // The minimums count the version/flags word and the read sizes do not, so each minimum is its
    // read size plus 4 (112 and 108 for a version 1 'mvhd'). `out` must have room for the larger
    // read size.
    uint32_t versionFlags = 0;
    if (!payload.u32(&versionFlags)) return -1;
    // Only the lowest version bit picks the layout: version 2 is read as 0 and version 3 as 1.
    const int version = (versionFlags >> 24) & 1;
    const uint64_t minimum = version ? minV1 : minV0;
    // The word just read is already gone from left(), so its 4 bytes are added back before
    // comparing with a whole-payload minimum.
    if (payload.left() + 4 < minimum) return -1;
    if (!payload.read(out, version ? readV1 : readV0)) return -1;
    return version;
}

// Reads a time field of 8 bytes (version 1) or 4 bytes (version 0).
uint64_t timeField(const uint8_t*& p, int version) {
    // The cursor is taken by reference and moved by the width read, so the callers' later steps
    // are the same for both versions.
    uint64_t value = version ? U64_AT(p) : U32_AT(p);
    p += version ? 8 : 4;
    return value;
}

void readMatrix(const uint8_t* p, float matrix[9]) {
    for (int i = 0; i < 9; ++i) {
        uint32_t value = U32_AT(p + 4 * i);
        // u, v and w (indices 2, 5, 8) are 2.30 values, the others 16.16.
        matrix[i] = (i % 3 == 2) ? static_cast<float>(value >> 30) : static_cast<float>(value >> 16);
    }
}

}  // namespace

int MovieHeader::read(Reader& reader, unsigned long payloadSize) {
    BoxPayload payload(reader, payloadSize);
    // Sized for version 1: 28 bytes of times and timescale plus 80 for the rest. Version 0 fills
    // only 96.
    uint8_t b[108];
    int version = readFullBoxFields(payload, 112, 108, 100, 96, b);
    if (version < 0) return -1;
    const uint8_t* p = b;
    creationTime = timeField(p, version);
    modificationTime = timeField(p, version);
    timescale = U32_AT(p);
    p += 4;
    duration = timeField(p, version);
    // Rate is 16.16 and the shift keeps its whole part: 0x00010000 gives 1. Volume is 8.8, so
    // 0x0100 gives 1 after a shift by 8.
    rate = static_cast<float>(U32_AT(p) >> 16);
    volume = U16_AT(p + 4) >> 8;
    p += 4 + 2 + 10;
    readMatrix(p, matrix);
    // Steps over the matrix and 24 uninterpreted bytes. In version 0 that leads from offset 32 to
    // 92, the last 4 of the 96 bytes read.
    p += 36 + 24;
    nextTrackID = U32_AT(p);
    return payload.finish();
}

int TrackHeader::read(Reader& reader, unsigned long payloadSize) {
    BoxPayload payload(reader, payloadSize);
    uint8_t b[92];
    int version = readFullBoxFields(payload, 96, 92, 84, 80, b);
    if (version < 0) return -1;
    const uint8_t* p = b;
    creationTime = timeField(p, version);
    modificationTime = timeField(p, version);
    trackID = U32_AT(p);
    p += 8;  // track ID, reserved
    duration = timeField(p, version);
    p += 8;  // reserved
    layer = U16_AT(p);
    alternateGroup = U16_AT(p + 2);
    volume = static_cast<float>(U16_AT(p + 4) >> 8);
    p += 8;
    readMatrix(p, matrix);
    p += 36;
    // Whole part of a 16.16 value: 0x07800000 gives 1920.
    width = static_cast<float>(U32_AT(p) >> 16);
    height = static_cast<float>(U32_AT(p + 4) >> 16);
    return payload.finish();
}

int MediaHeader::read(Reader& reader, unsigned long payloadSize) {
    BoxPayload payload(reader, payloadSize);
    uint8_t b[32];
    int version = readFullBoxFields(payload, 36, 32, 24, 20, b);
    if (version < 0) return -1;
    const uint8_t* p = b;
    creationTime = timeField(p, version);
    modificationTime = timeField(p, version);
    timescale = U32_AT(p);
    p += 4;
    duration = timeField(p, version);
    // Three letters packed in 5 bits each, stored as the distance from 0x60. 0x55C4 splits into
    // 21, 14 and 4, which gives "und".
    uint16_t code = U16_AT(p);
    language[0] = static_cast<char>(((code >> 10) & 31) + 0x60);
    language[1] = static_cast<char>(((code >> 5) & 31) + 0x60);
    language[2] = static_cast<char>((code & 31) + 0x60);
    language[3] = '\0';
    return payload.finish();
}

int MediaHandler::read(Reader& reader, unsigned long payloadSize) {
    BoxPayload payload(reader, payloadSize);
    uint8_t b[24];
    KELP_TRY(payload.read(b, 24));
    handlerType = U32_AT(b + 8);
    switch (handlerType) {
        case FOURCC('s', 'o', 'u', 'n'):
        case FOURCC('e', 'n', 'c', 'a'):
            mediaType = MT_AUDIO;
            break;
        case FOURCC('v', 'i', 'd', 'e'):
        case FOURCC('e', 'n', 'c', 'v'):
            mediaType = MT_VIDEO;
            break;
        case FOURCC('h', 'i', 'n', 't'):
            mediaType = MT_HINT;
            break;
        default:
            break;
    }
    const uint64_t n = payload.left();
    if (n >= 1 && n <= 31) {
        std::unique_ptr<char[]> text(new char[n + 1]);
        KELP_TRY(payload.read(text.get(), n));
        text[n] = '\0';
        name = std::move(text);
    }
    return payload.finish();
}

bool MediaHandler::isText() const {
    return handlerType == FOURCC('t', 'e', 'x', 't') || handlerType == FOURCC('s', 'u', 'b', 't') ||
           handlerType == FOURCC('s', 'b', 't', 'l');
}

int TimeToSampleBox::read(Reader& reader, unsigned long payloadSize) {
    BoxPayload payload(reader, payloadSize);
    uint32_t versionFlags = 0;
    // entryCount is stored before it is checked, so after a failed read it can disagree with
    // entries.size().
    KELP_TRY(payload.u32(&versionFlags) && payload.u32(&entryCount));
    // Checked by division so that a huge count cannot wrap.
    KELP_TRY(entryCount <= payload.left() / 8);
    entries.resize(entryCount);
    for (auto& entry : entries) KELP_TRY(payload.u32(&entry.first) && payload.u32(&entry.second));
    return payload.finish();
}

int MovieExtendsHeader::read(Reader& reader, unsigned long payloadSize) {
    BoxPayload payload(reader, payloadSize);
    uint8_t b[8];
    int version = readFullBoxFields(payload, 12, 8, 8, 4, b);
    if (version < 0) return -1;
    fragmentDuration = version ? U64_AT(b) : U32_AT(b);
    return payload.finish();
}

int TrackExtends::read(Reader& reader, unsigned long payloadSize) {
    BoxPayload payload(reader, payloadSize);
    uint32_t versionFlags = 0;
    KELP_TRY(payload.u32(&versionFlags));
    // 24 is the version/flags word plus five 4-byte fields. The test uses payloadSize, not left(),
    // because that word has already been consumed.
    KELP_TRY(payloadSize >= 24);
    KELP_TRY(payload.u32(&iTrackID) && payload.u32(&iDefaultSampleDescriptionIndex) &&
             payload.u32(&iDefaultSampleDuration) && payload.u32(&iDefaultSampleSize) &&
             payload.u32(&iDefaultSampleFlags));
    return payload.finish();
}

int MovieExtends::read(Reader& reader, unsigned long payloadSize) {
    // The casts of CHILD_SKIP give every return the type int, which a lambda with a deduced return
    // type requires.
    return walkChildren(reader, payloadSize, [this, &reader](const BoxHeader& child, uint64_t size) {
        if (child.type == FOURCC('m', 'e', 'h', 'd')) {
            if (iHeader) return int(CHILD_SKIP);
            // The slot is filled before parsing, so a 'mehd' that fails to read still occupies it
            // and a later one is skipped.
            iHeader = std::make_unique<MovieExtendsHeader>();
            return iHeader->read(reader, size);
        }
        if (child.type == FOURCC('t', 'r', 'e', 'x')) {
            auto trex = std::make_unique<TrackExtends>();
            int result = trex->read(reader, size);
            // The record goes into its slot even when its read failed; the failure is still
            // reported through `result`.
            if (!iFirst) {
                iFirst = std::move(trex);
            } else {
                iSecond = std::move(trex);
            }
            return result;
        }
        return int(CHILD_SKIP);
    });
}

const TrackExtends* MovieExtends::find(int trackID) const {
    // The signed ID is compared as unsigned, the form the box stores. If both slots carry the same
    // ID, the first wins.
    if (iFirst && iFirst->getTrackID() == static_cast<uint32_t>(trackID)) return iFirst.get();
    if (iSecond && iSecond->getTrackID() == static_cast<uint32_t>(trackID)) return iSecond.get();
    return nullptr;
}

uint32_t MovieExtends::getDefautSampleDuration(int trackID) const {
    const TrackExtends* trex = find(trackID);
    // 0 means no matching 'trex' as well as a stored default of 0.
    return trex ? trex->getDefautSampleDuration() : 0;
}

uint32_t MovieExtends::getDefaultSampleSize(int trackID) const {
    const TrackExtends* trex = find(trackID);
    return trex ? trex->getDefaultSampleSize() : 0;
}

int ProtectionSystemSpecificHeader::read(Reader& reader, unsigned long payloadSize) {
    static const uint8_t kPlayReady[16] = {0x9A, 0x04, 0xF0, 0x79, 0x98, 0x40, 0x42, 0x86,
                                           0xAB, 0x92, 0xE6, 0x5B, 0xE0, 0x88, 0x5F, 0x95};
    BoxPayload payload(reader, payloadSize);
    uint32_t versionFlags = 0;
    KELP_TRY(payload.u32(&versionFlags));
    version = static_cast<uint8_t>(versionFlags >> 24);
    KELP_TRY(payload.read(systemID, 16));
    knownSystem = memcmp(systemID, kPlayReady, 16) == 0 ? 1 : 0;
    // Cleared so that reading a version 0 box into a used record leaves no key IDs from the
    // earlier read.
    keyIDs.clear();
    if (version > 0) {
        uint32_t count = 0;
        KELP_TRY(payload.u32(&count) && count <= payload.left() / 16);
        keyIDs.resize(count);
        for (auto& kid : keyIDs) KELP_TRY(payload.read(kid.data(), 16));
    }
    KELP_TRY(payload.u32(&dataSize));
    // A data size larger than the box is a lie: rejected before allocating.
    KELP_TRY(dataSize <= payload.left());
    data.resize(dataSize);
    KELP_TRY(payload.read(data.data(), dataSize));
    return payload.finish();
}

int EditListBox::read(Reader& reader, unsigned long payloadSize) {
    BoxPayload payload(reader, payloadSize);
    uint32_t versionFlags = 0, count = 0;
    KELP_TRY(payload.u32(&versionFlags) && payload.u32(&count));
    const bool wide = (versionFlags >> 24) == 1;
    // An entry takes 8 + 8 + 4 = 20 bytes in version 1, else 4 + 4 + 4 = 12. With 30 bytes left, a
    // narrow count of 3 fails because 30 / 12 is 2.
    KELP_TRY(count <= payload.left() / (wide ? 20 : 12));
    entries.resize(count);
    for (Entry& entry : entries) {
        if (wide) {
            uint64_t mediaTime = 0;
            KELP_TRY(payload.u64(&entry.segmentDuration) && payload.u64(&mediaTime));
            entry.mediaTime = static_cast<int64_t>(mediaTime);
        } else {
            uint32_t duration = 0, mediaTime = 0;
            KELP_TRY(payload.u32(&duration) && payload.u32(&mediaTime));
            entry.segmentDuration = duration;
            // Going through int32_t extends the sign: 0xFFFFFFFF becomes -1, the empty edit, and
            // not 4294967295.
            entry.mediaTime = static_cast<int32_t>(mediaTime);
        }
        uint16_t integer = 0, fraction = 0;
        KELP_TRY(payload.u16(&integer) && payload.u16(&fraction));
        entry.rateInteger = static_cast<int16_t>(integer);
        entry.rateFraction = static_cast<int16_t>(fraction);
    }
    return payload.finish();
}

}  // namespace kelp
