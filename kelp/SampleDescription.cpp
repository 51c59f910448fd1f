#include "kelp/SampleDescription.h"

#include <cstring>

#include "foundation/ESDS.h"
#include "kelp/CodecConfig.h"
#include "kelp/KelpLog.h"
#include "kelp/VideoCodecBoxes.h"
#include "kelp/KelpTry.h"

namespace kelp {

bool readChildHeader(Reader& reader, BoxPayload& payload, BoxHeader* header) {
    // The header is measured by the distance the reader moved, since its length varies: 8 bytes,
    // or more with a 64-bit size or a 'uuid' type. On success the reader stands at the child's
    // payload, which is known to fit in the window.
    long before = 0;
    long after = 0;
    if (payload.left() < 8 || reader.getPos(before) != 0) return false;
    if (readBoxHeader(*header, reader) != 0 || reader.getPos(after) != 0) return false;
    // The header was read straight from the reader; account for it here.
    if (!payload.take(static_cast<uint64_t>(after - before))) return false;
    return header->payloadSize <= payload.left();
}

int SampleDescriptionBox::read(Reader& reader, unsigned long payloadSize) {
    long start = 0;
    if (reader.getPos(start) != 0) return -1;
    BoxPayload payload(reader, payloadSize);
    uint32_t versionFlags = 0;
    KELP_TRY(payload.u32(&versionFlags) && payload.u32(&iEntryCount));
    int result = 0;
    // Only the first entry is parsed, whatever iEntryCount says; finish() passes over the rest.
    // With another media type nothing is parsed and the read still succeeds.
    switch (iMediaType) {
        case MT_VIDEO:
            result = readVideo(reader, payload);
            break;
        case MT_AUDIO:
            result = readAudio(reader, payload);
            break;
        default:
            ALOGE("MT_UNKNOWN type=%d ", iMediaType);
            break;
    }
    if (result != 0) return -1;
    return payload.finish();
}

struct SampleDescriptionBox::EntryChildren {
    struct Place {
        long pos = -1;  // reader position of the payload
        uint64_t size = 0;
        bool found() const { return pos >= 0; }
    };
    Place avcC, hvcC, qvhC, esds, sinf, first;
    // The configuration box of the other codecs, and its type.
    Place codec;
    uint32_t codecType = 0;
};

namespace {

const uint8_t kPiffTrackEncryption[16] = {0x89, 0x74, 0xDB, 0xCE, 0x7B, 0xE7, 0x4C, 0x51,
                                          0x84, 0xF9, 0x71, 0x48, 0xF9, 0x88, 0x25, 0x54};

bool isAvc(uint32_t format) {
    return format == FOURCC('a', 'v', 'c', '1') || format == FOURCC('a', 'v', 'c', '2') ||
           format == FOURCC('a', 'v', 'c', '3') || format == FOURCC('a', 'v', 'c', '4');
}

bool isHevc(uint32_t format) {
    return format == FOURCC('h', 'v', 'c', '1') || format == FOURCC('h', 'e', 'v', '1');
}

// Runs `read` over the payload remembered at `place`, then puts the reader
// back where it was.
template <typename Read>
int readAt(Reader& reader, long pos, uint64_t size, Read&& read) {
    long saved = 0;
    KELP_TRY(reader.getPos(saved) == 0);
    KELP_TRY(reader.setPos(pos) == 0);
    // A fresh window, because the walk in collectChildren has already charged this child to the
    // entry's window. The reader is moved back even if `read` fails, and the failure is then
    // passed on.
    BoxPayload payload(reader, size);
    const int result = read(payload, size);
    KELP_TRY(reader.setPos(saved) == 0);
    return result;
}

// objectTypeIndication of MPEG-2 audio part 3 (0x69) and MPEG-1 audio (0x6B).
bool isMpegAudioObjectType(uint8_t oti) { return oti == 0x69 || oti == 0x6B; }

// The configuration box each of these sample entries carries.
uint32_t configFor(uint32_t format) {
    switch (format) {
        case FOURCC('a', 'v', '0', '1'): return FOURCC('a', 'v', '1', 'C');
        case FOURCC('v', 'p', '0', '9'): return FOURCC('v', 'p', 'c', 'C');
        case FOURCC('a', 'c', '-', '3'): return FOURCC('d', 'a', 'c', '3');
        case FOURCC('e', 'c', '-', '3'): return FOURCC('d', 'e', 'c', '3');
        case FOURCC('O', 'p', 'u', 's'): return FOURCC('d', 'O', 'p', 's');
        case FOURCC('f', 'L', 'a', 'C'): return FOURCC('d', 'f', 'L', 'a');
        default: return 0;
    }
}

}  // namespace

int SampleDescriptionBox::collectChildren(Reader& reader, BoxPayload& entry, uint32_t protectedType,
                                          EntryChildren* found) {
    const bool protectedEntry = iFormat == protectedType;
    while (entry.left() > 0) {
        // Some writers end an entry with a few zero bytes: too short for a box.
        if (entry.left() < 8) return entry.skip(entry.left()) ? 0 : -1;
        BoxHeader box;
        KELP_TRY(readChildHeader(reader, entry, &box));
        EntryChildren::Place here;
        KELP_TRY(reader.getPos(here.pos) == 0);
        here.size = box.payloadSize;
        EntryChildren::Place* slot = nullptr;
        switch (box.type) {
            case FOURCC('a', 'v', 'c', 'C'): slot = &found->avcC; break;
            case FOURCC('h', 'v', 'c', 'C'): slot = &found->hvcC; break;
            case FOURCC('q', 'v', 'h', 'C'): slot = &found->qvhC; break;
            case FOURCC('e', 's', 'd', 's'): slot = &found->esds; break;
            case FOURCC('s', 'i', 'n', 'f'): slot = &found->sinf; break;
            case FOURCC('a', 'v', '1', 'C'):
            case FOURCC('v', 'p', 'c', 'C'):
            case FOURCC('d', 'a', 'c', '3'):
            case FOURCC('d', 'e', 'c', '3'):
            case FOURCC('d', 'O', 'p', 's'):
            case FOURCC('d', 'f', 'L', 'a'):
                if (!found->codec.found()) found->codecType = box.type;
                slot = &found->codec;
                break;
            default: break;
        }
        if (!found->first.found()) found->first = here;
        if (slot != nullptr && !slot->found()) *slot = here;
        KELP_TRY(entry.skip(box.payloadSize));
    }
    // A protected entry: the original format, the scheme and the defaults.
    if (protectedEntry && found->sinf.found()) {
        KELP_TRY(readAt(reader, found->sinf.pos, found->sinf.size,
                        [&](BoxPayload&, uint64_t n) { return readProtection(reader, n); }) == 0);
        iProtectedEntry = true;
    }
    return 0;
}

int SampleDescriptionBox::readTenc(BoxPayload& payload) {
    uint32_t versionFlags = 0;
    // 24 bytes are the version/flags word plus the 20 read below: 3 of protection info, 1 for the
    // IV size and 16 for the key ID.
    KELP_TRY(payload.left() >= 24);
    KELP_TRY(payload.u32(&versionFlags));
    uint8_t b[20];
    KELP_TRY(payload.read(b, 20));
    // Filled as a local and stored only when complete, so a failed read leaves iTenc and iHasTenc
    // untouched.
    TENC tenc;
    tenc.version = static_cast<uint8_t>(versionFlags >> 24);
    memcpy(tenc.defaultProtectionInfo, b, 3);
    tenc.defaultIVSize = b[3];
    memcpy(tenc.defaultKID, b + 4, 16);
    if (tenc.isProtected() && tenc.defaultIVSize == 0) {
        // One IV for every sample ('cbcs' usually): it follows the key ID.
        KELP_TRY(payload.u8(&tenc.constantIVSize) && tenc.constantIVSize <= sizeof(tenc.constantIV));
        KELP_TRY(payload.read(tenc.constantIV, tenc.constantIVSize));
    }
    iTenc = tenc;
    iHasTenc = true;
    return payload.finish();
}

int SampleDescriptionBox::readProtection(Reader& reader, uint64_t size) {
    return walkChildren(reader, size, [this, &reader](const BoxHeader& box, uint64_t payloadSize) {
        BoxPayload payload(reader, payloadSize);
        uint32_t value = 0;
        switch (box.type) {
            case FOURCC('f', 'r', 'm', 'a'):
                KELP_TRY(payload.u32(&value));
                // Overwrites 'encv' or 'enca', so that the caller picks the configuration as for
                // an unprotected entry. The entryType of iVideo or iAudio keeps the protected
                // type.
                iFormat = value;
                return 0;
            case FOURCC('s', 'c', 'h', 'm'):
                // The first word is version and flags and is dropped; the scheme type follows it.
                KELP_TRY(payload.u32(&value) && payload.u32(&iSchemeType));
                return 0;
            case FOURCC('s', 'c', 'h', 'i'):
                return walkChildren(reader, payloadSize, [this, &reader](const BoxHeader& child, uint64_t n) {
                    // The track defaults come either as 'tenc' or as a 'uuid' box with the PIFF
                    // extended type; readTenc reads both by the same layout.
                    const bool piff = child.type == FOURCC('u', 'u', 'i', 'd') &&
                                      memcmp(child.extendedType, kPiffTrackEncryption, 16) == 0;
                    if (child.type != FOURCC('t', 'e', 'n', 'c') && !piff) return int(CHILD_SKIP);
                    // The first one counts, like every child kept once.
                    if (iHasTenc) return int(CHILD_SKIP);
                    BoxPayload tenc(reader, n);
                    return readTenc(tenc);
                });
            default:
                return int(CHILD_SKIP);
        }
    });
}

int SampleDescriptionBox::readVideo(Reader& reader, BoxPayload& payload) {
    BoxHeader entry;
    KELP_TRY(readChildHeader(reader, payload, &entry));
    // The entry is read through a window of its own, so that its children
    // can never be taken from the next entry.
    KELP_TRY(payload.take(entry.payloadSize));
    BoxPayload body(reader, entry.payloadSize);
    iFormat = iVideo.entryType = entry.type;
    uint8_t b[78];
    KELP_TRY(body.read(b, 78));
    iVideo.dataReferenceIndex = U16_AT(b + 6);
    iVideo.width = U16_AT(b + 24);
    iVideo.height = U16_AT(b + 26);
    iVideo.horizontalResolution = static_cast<float>(U32_AT(b + 28) >> 16);
    iVideo.verticalResolution = static_cast<float>(U32_AT(b + 32) >> 16);

    EntryChildren children;
    KELP_TRY(collectChildren(reader, body, FOURCC('e', 'n', 'c', 'v'), &children) == 0);
    // A protected entry without 'frma' still says by its children what it is.
    bool avc = isAvc(iFormat);
    bool hevc = isHevc(iFormat);
    if (iFormat == FOURCC('e', 'n', 'c', 'v')) {
        avc = children.avcC.found();
        hevc = !avc;
    }
    using Place = EntryChildren::Place;
    auto config = [&](const Place& place, bool compact, bool isAvcConfig) {
        return readAt(reader, place.pos, place.size, [&](BoxPayload& p, uint64_t n) {
            return isAvcConfig ? readAvcConfig(p, n) : readHevcConfig(p, n, compact);
        });
    };
    if (avc && children.avcC.found()) {
        KELP_TRY(config(children.avcC, false, true) == 0);
    } else if (hevc && children.qvhC.found()) {
        // 'qvhC' wins over 'hvcC' wherever they stand.
        KELP_TRY(config(children.qvhC, true, false) == 0);
    } else if (hevc && children.hvcC.found()) {
        KELP_TRY(config(children.hvcC, false, false) == 0);
    } else if (configFor(iFormat) != 0 && configFor(iFormat) == children.codecType) {
        KELP_TRY(readAt(reader, children.codec.pos, children.codec.size, [&](BoxPayload& p, uint64_t n) {
            return readCodecBox(p, n, children.codecType);
        }) == 0);
    } else if (iFormat == FOURCC('v', 'c', '-', '1') && children.first.found()) {
        KELP_TRY(readAt(reader, children.first.pos, children.first.size,
                        [&](BoxPayload& p, uint64_t n) { return readRaw(p, n); }) == 0);
    }
    return body.finish();
}

int SampleDescriptionBox::readAudio(Reader& reader, BoxPayload& payload) {
    BoxHeader entry;
    KELP_TRY(readChildHeader(reader, payload, &entry));
    KELP_TRY(payload.take(entry.payloadSize));
    BoxPayload body(reader, entry.payloadSize);
    iFormat = iAudio.entryType = entry.type;
    uint8_t b[28];
    KELP_TRY(body.read(b, 28));
    iAudio.dataReferenceIndex = U16_AT(b + 6);
    iAudio.channelCount = U16_AT(b + 16);
    iAudio.sampleSize = U16_AT(b + 18);
    iAudio.sampleRate = static_cast<float>(U32_AT(b + 24) >> 16);

    EntryChildren children;
    KELP_TRY(collectChildren(reader, body, FOURCC('e', 'n', 'c', 'a'), &children) == 0);
    const bool aac = iFormat == FOURCC('m', 'p', '4', 'a') || iFormat == FOURCC('e', 'n', 'c', 'a');
    if (aac) {
        // AAC cannot be decoded without its configuration.
        KELP_TRY(children.esds.found());
        KELP_TRY(readAt(reader, children.esds.pos, children.esds.size,
                        [&](BoxPayload& p, uint64_t n) { return readEsds(p, n); }) == 0);
    } else if (configFor(iFormat) != 0 && configFor(iFormat) == children.codecType) {
        KELP_TRY(readAt(reader, children.codec.pos, children.codec.size, [&](BoxPayload& p, uint64_t n) {
            return readCodecBox(p, n, children.codecType);
        }) == 0);
    } else if (iFormat == FOURCC('w', 'm', 'a', ' ') && children.first.found()) {
        KELP_TRY(readAt(reader, children.first.pos, children.first.size,
                        [&](BoxPayload& p, uint64_t n) { return readRaw(p, n); }) == 0);
        if (iCodecData.size() >= 2) iAudio.entryType = U16LE_AT(iCodecData.data());
    }
    return body.finish();
}

int SampleDescriptionBox::readAvcConfig(BoxPayload& payload, uint64_t size) {
    // Read whole, however large the parameter sets are.
    std::vector<uint8_t> record(size);
    KELP_TRY(payload.read(record.data(), size));
    KELP_TRY(size >= 5);
    // The low two bits hold the length field size minus one, so 0xFF gives 4. The result is 1 to
    // 4, the range splitNalUnits accepts.
    iNalLengthSize = (record[4] & 3) + 1;
    // The converter is told no capacity, so this allotment must cover whatever it writes. The
    // buffer is cut to `written` afterwards.
    iCodecData.assign(size + 8, 0);
    uint32_t written = 0;
    if (convertAvcConfig(iCodecData.data(), &written, record.data(), static_cast<uint32_t>(size)) != 0) {
        return -1;
    }
    iCodecData.resize(written);
    return 0;
}

int SampleDescriptionBox::readHevcConfig(BoxPayload& payload, uint64_t size, bool compact) {
    std::vector<uint8_t> record(size);
    KELP_TRY(payload.read(record.data(), size));
    // The byte with the length field size is the first one in the compact record and stands at
    // offset 21 in the standard one. The check below keeps the index inside the record.
    const uint64_t lengthByte = compact ? 0 : 21;
    KELP_TRY(size > lengthByte);
    iNalLengthSize = (record[lengthByte] & 3) + 1;
    // As for AVC, the output buffer has to be large enough for either converter, which learns only
    // the input size.
    iCodecData.assign(size + 12, 0);
    uint32_t written = 0;
    const uint32_t n = static_cast<uint32_t>(size);
    int result = compact ? convertCompactHevcConfig(iCodecData.data(), &written, record.data(), n)
                         : convertHevcConfig(iCodecData.data(), &written, record.data(), n);
    if (result != 0) return -1;
    iCodecData.resize(written);
    return 0;
}

int SampleDescriptionBox::readEsds(BoxPayload& payload, uint64_t size) {
    std::vector<uint8_t> body(size);
    KELP_TRY(payload.read(body.data(), size));
    KELP_TRY(body.size() >= 4);
    android::ESDS descriptor(body.data() + 4, body.size() - 4);
    const void* info = nullptr;
    size_t infoSize = 0;
    KELP_TRY(descriptor.getObjectTypeIndication(&iObjectTypeIndication) == android::OK);
    if (descriptor.getCodecSpecificInfo(&info, &infoSize) != android::OK) {
        // MPEG-1/2 audio (MP3) needs no configuration; AAC cannot do
        // without its AudioSpecificConfig.
        KELP_TRY(isMpegAudioObjectType(iObjectTypeIndication));
        iCodecData.clear();
        return 0;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(info);
    iCodecData.assign(bytes, bytes + infoSize);
    return 0;
}

int SampleDescriptionBox::readCodecBox(BoxPayload& payload, uint64_t size, uint32_t type) {
    std::vector<uint8_t> box(size);
    KELP_TRY(payload.read(box.data(), size));
    std::vector<uint8_t> csd;
    AudioConfigFacts facts;
    bool ok = false;
    switch (type) {
        case FOURCC('a', 'v', '1', 'C'): ok = readAv1C(box.data(), box.size(), &csd); break;
        case FOURCC('v', 'p', 'c', 'C'): ok = readVpcC(box.data(), box.size(), &csd); break;
        case FOURCC('d', 'a', 'c', '3'): ok = readDac3(box.data(), box.size(), &facts, &csd); break;
        case FOURCC('d', 'e', 'c', '3'): ok = readDec3(box.data(), box.size(), &facts, &csd); break;
        case FOURCC('d', 'O', 'p', 's'): ok = readDops(box.data(), box.size(), &facts, &csd); break;
        case FOURCC('d', 'f', 'L', 'a'): ok = readDfla(box.data(), box.size(), &facts, &csd); break;
        default: break;
    }
    if (!ok) {
        // The entry still names its codec: the format goes without the
        // configuration, and whether that can be decoded is decided above.
        char name[5];
        fourccToString(type, name);
        ALOGE("malformed '%s' box of %llu bytes ignored", name, static_cast<unsigned long long>(size));
        return 0;
    }
    iCodecData = std::move(csd);
    iAudioConfig = facts;
    return 0;
}

int SampleDescriptionBox::readRaw(BoxPayload& payload, uint64_t size) {
    // Stored unconverted: the entry's first child ('wfex', 'dvc1', ...) is
    // the codec data.
    iCodecData.resize(size);
    KELP_TRY(payload.read(iCodecData.data(), size));
    return 0;
}

int SampleDescriptionBox::getVideoSampleEntry(VideoSampleEntry* entry) const {
    // A null pointer is accepted: nothing is written and the result is still 0.
    if (entry) *entry = iVideo;
    return 0;
}

int SampleDescriptionBox::getAudioSampleEntry(AudioSampleEntry* entry) const {
    if (entry) *entry = iAudio;
    return 0;
}

int SampleDescriptionBox::getCodecSpecificData(unsigned char* out) const {
    // No capacity is passed in, so `out` must have room for all of iCodecData. A null `out` or
    // empty codec data copies nothing and still returns 0.
    if (out && !iCodecData.empty()) memcpy(out, iCodecData.data(), iCodecData.size());
    return 0;
}

}  // namespace kelp
