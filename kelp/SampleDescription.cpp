#include "kelp/SampleDescription.h"

#include <cstring>

#include "foundation/ESDS.h"
#include "kelp/CodecConfig.h"
#include "kelp/KelpLog.h"

namespace kelp {

bool readChildHeader(Reader& reader, BoxPayload& payload, BoxHeader* header) {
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

int SampleDescriptionBox::readVideo(Reader& reader, BoxPayload& payload) {
    BoxHeader entry;
    KELP_TRY(readChildHeader(reader, payload, &entry));
    iFormat = iVideo.entryType = entry.type;
    uint8_t b[78];
    KELP_TRY(payload.read(b, 78));
    iVideo.dataReferenceIndex = U16_AT(b + 6);
    iVideo.width = U16_AT(b + 24);
    iVideo.height = U16_AT(b + 26);
    iVideo.horizontalResolution = static_cast<float>(U32_AT(b + 28) >> 16);
    iVideo.verticalResolution = static_cast<float>(U32_AT(b + 32) >> 16);

    long hvccPos = -1;
    uint64_t hvccSize = 0;
    switch (iFormat) {
        case FOURCC('a', 'v', 'c', '1'):
            // Usually the first child; boxes such as 'pasp' or 'colr' may
            // come before it.
            while (payload.left() > 0) {
                BoxHeader box;
                KELP_TRY(readChildHeader(reader, payload, &box));
                if (box.type == FOURCC('a', 'v', 'c', 'C')) return readAvcConfig(payload, box.payloadSize);
                KELP_TRY(payload.skip(box.payloadSize));
            }
            return 0;
        case FOURCC('h', 'v', 'c', '1'):
        case FOURCC('h', 'e', 'v', '1'):
            // 'qvhC' wins over 'hvcC' wherever they stand, so the walk only
            // remembers the 'hvcC'.
            while (payload.left() > 0) {
                BoxHeader box;
                KELP_TRY(readChildHeader(reader, payload, &box));
                if (box.type == FOURCC('q', 'v', 'h', 'C')) {
                    KELP_TRY(readHevcConfig(payload, box.payloadSize, true) == 0);
                } else {
                    if (box.type == FOURCC('h', 'v', 'c', 'C') && hvccPos < 0) {
                        KELP_TRY(reader.getPos(hvccPos) == 0);
                        hvccSize = box.payloadSize;
                    }
                    KELP_TRY(payload.skip(box.payloadSize));
                }
            }
            break;
        case FOURCC('e', 'n', 'c', 'v'): {
            if (payload.left() == 0) return 0;
            BoxHeader first;
            KELP_TRY(readChildHeader(reader, payload, &first));
            if (first.type == FOURCC('a', 'v', 'c', 'C')) {
                KELP_TRY(readAvcConfig(payload, first.payloadSize) == 0);
                KELP_TRY(protectionWalk(reader, payload, true, nullptr) == 0);
            } else if (first.type == FOURCC('h', 'v', 'c', 'C')) {
                KELP_TRY(reader.getPos(hvccPos) == 0);
                hvccSize = first.payloadSize;
                KELP_TRY(payload.skip(first.payloadSize));
                KELP_TRY(protectionWalk(reader, payload, true, nullptr) == 0);
            } else {
                KELP_TRY(protectionWalk(reader, payload, true, &first) == 0);
            }
            break;
        }
        case FOURCC('v', 'c', '-', '1'):
            return readRawChild(reader, payload);
        default:
            return 0;
    }
    if (iCodecData.empty() && hvccPos >= 0) return readHevcAt(reader, hvccPos, hvccSize);
    return 0;
}

int SampleDescriptionBox::readAudio(Reader& reader, BoxPayload& payload) {
    BoxHeader entry;
    KELP_TRY(readChildHeader(reader, payload, &entry));
    iFormat = iAudio.entryType = entry.type;
    uint8_t b[28];
    KELP_TRY(payload.read(b, 28));
    iAudio.dataReferenceIndex = U16_AT(b + 6);
    iAudio.channelCount = U16_AT(b + 16);
    iAudio.sampleSize = U16_AT(b + 18);
    iAudio.sampleRate = static_cast<float>(U32_AT(b + 24) >> 16);
    switch (iFormat) {
        case FOURCC('m', 'p', '4', 'a'):
            return readEsds(reader, payload);
        case FOURCC('e', 'n', 'c', 'a'):
            KELP_TRY(readEsds(reader, payload) == 0);
            return protectionWalk(reader, payload, false, nullptr);
        case FOURCC('w', 'm', 'a', ' '):
            KELP_TRY(readRawChild(reader, payload) == 0);
            if (iCodecData.size() >= 2) iAudio.entryType = U16LE_AT(iCodecData.data());
            return 0;
        default:
            return 0;
    }
}

int SampleDescriptionBox::readAvcConfig(BoxPayload& payload, uint64_t size) {
    // Read whole, however large the parameter sets are.
    std::vector<uint8_t> record(size);
    KELP_TRY(payload.read(record.data(), size));
    KELP_TRY(size >= 5);
    iNalLengthSize = (record[4] & 3) + 1;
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
    const uint64_t lengthByte = compact ? 0 : 21;
    KELP_TRY(size > lengthByte);
    iNalLengthSize = (record[lengthByte] & 3) + 1;
    iCodecData.assign(size + 12, 0);
    uint32_t written = 0;
    const uint32_t n = static_cast<uint32_t>(size);
    int result = compact ? convertCompactHevcConfig(iCodecData.data(), &written, record.data(), n)
                         : convertHevcConfig(iCodecData.data(), &written, record.data(), n);
    if (result != 0) return -1;
    iCodecData.resize(written);
    return 0;
}

int SampleDescriptionBox::readHevcAt(Reader& reader, long position, uint64_t size) {
    long saved = 0;
    KELP_TRY(reader.getPos(saved) == 0);
    KELP_TRY(reader.setPos(position) == 0);
    BoxPayload config(reader, size);
    int result = readHevcConfig(config, size, false);
    KELP_TRY(reader.setPos(saved) == 0);
    return result;
}

int SampleDescriptionBox::readEsds(Reader& reader, BoxPayload& payload) {
    BoxHeader esds;
    KELP_TRY(readChildHeader(reader, payload, &esds));
    KELP_TRY(esds.type == FOURCC('e', 's', 'd', 's'));
    std::vector<uint8_t> body(esds.payloadSize);
    KELP_TRY(payload.read(body.data(), esds.payloadSize));
    KELP_TRY(body.size() >= 4);
    android::ESDS descriptor(body.data() + 4, body.size() - 4);
    const void* info = nullptr;
    size_t infoSize = 0;
    KELP_TRY(descriptor.getObjectTypeIndication(&iObjectTypeIndication) == android::OK);
    KELP_TRY(descriptor.getCodecSpecificInfo(&info, &infoSize) == android::OK);
    const uint8_t* bytes = static_cast<const uint8_t*>(info);
    iCodecData.assign(bytes, bytes + infoSize);
    return 0;
}

int SampleDescriptionBox::readRawChild(Reader& reader, BoxPayload& payload) {
    // Stored unconverted: the one child ('wfex', 'dvc1', ...) is the codec
    // data.
    BoxHeader child;
    KELP_TRY(readChildHeader(reader, payload, &child));
    iCodecData.resize(child.payloadSize);
    KELP_TRY(payload.read(iCodecData.data(), child.payloadSize));
    return 0;
}

int SampleDescriptionBox::protectionWalk(Reader& reader, BoxPayload& payload, bool video,
                                         const BoxHeader* first) {
    if (first != nullptr) KELP_TRY(protectionBox(payload, *first, video) == 0);
    while (payload.left() > 0) {
        BoxHeader box;
        KELP_TRY(readChildHeader(reader, payload, &box));
        KELP_TRY(protectionBox(payload, box, video) == 0);
    }
    return 0;
}

int SampleDescriptionBox::protectionBox(BoxPayload& payload, const BoxHeader& box, bool video) {
    switch (box.type) {
        case FOURCC('t', 'e', 'n', 'c'): {
            KELP_TRY(box.payloadSize >= 24);
            uint8_t b[20];
            KELP_TRY(payload.skip(4) && payload.read(b, 20));
            memcpy(iTenc.defaultProtectionInfo, b, 3);
            iTenc.defaultIVSize = b[3];
            memcpy(iTenc.defaultKID, b + 4, 16);
            // A version-1 'tenc' may carry a constant IV after the key ID.
            return payload.skip(box.payloadSize - 24) ? 0 : -1;
        }
        case FOURCC('s', 'i', 'n', 'f'):
        case FOURCC('s', 'c', 'h', 'i'):
            return 0;  // entered: its children come next
        case FOURCC('f', 'r', 'm', 'a'): {
            KELP_TRY(box.payloadSize >= 4);
            uint32_t format = 0;
            KELP_TRY(payload.u32(&format));
            iFormat = format;
            return payload.skip(box.payloadSize - 4) ? 0 : -1;
        }
        case FOURCC('q', 'v', 'h', 'C'):
            if (video) return readHevcConfig(payload, box.payloadSize, true);
            return payload.skip(box.payloadSize) ? 0 : -1;
        default:
            return payload.skip(box.payloadSize) ? 0 : -1;
    }
}

int SampleDescriptionBox::getVideoSampleEntry(VideoSampleEntry* entry) const {
    if (entry) *entry = iVideo;
    return 0;
}

int SampleDescriptionBox::getAudioSampleEntry(AudioSampleEntry* entry) const {
    if (entry) *entry = iAudio;
    return 0;
}

int SampleDescriptionBox::getCodecSpecificData(unsigned char* out) const {
    if (out && !iCodecData.empty()) memcpy(out, iCodecData.data(), iCodecData.size());
    return 0;
}

}  // namespace kelp
