#include "kelp/TrackFragment.h"

#include <cstring>

#include "kelp/BoxHeader.h"
#include "kelp/KelpLog.h"

namespace kelp {

namespace {
const uint8_t kPiffSampleEncryption[16] = {0xA2, 0x39, 0x4F, 0x52, 0x5A, 0x9B, 0x4F, 0x14,
                                           0xA2, 0x44, 0x6C, 0x42, 0x7C, 0x64, 0x8D, 0xF4};
}  // namespace

int TrackFragment::read(Reader& reader, unsigned long payloadSize) {
    return walkChildren(
            reader, payloadSize,
            [this, &reader](const BoxHeader& child, uint64_t size) {
                return readChild(reader, child.type, child.extendedType, size);
            },
            [](long pos, long end) { ALOGE("TrackFragment pos:%ld, end_pos:%ld", pos, end); });
}

int TrackFragment::readChild(Reader& reader, uint32_t type, const uint8_t* extendedType,
                             uint64_t size) {
    switch (type) {
        case FOURCC('t', 'f', 'h', 'd'):
            return iTfhd.read(reader, size);
        case FOURCC('t', 'r', 'u', 'n'): {
            TrackFragmentRun run(iMoofStart);
            if (run.read(reader, size) != 0) return -1;
            return addTrunSample(&run);
        }
        case FOURCC('t', 'f', 'd', 't'): {
            TrackFragmentDecodeTime tfdt;
            int result = tfdt.read(reader, size);
            iDecodeTime = std::make_unique<uint64_t>(tfdt.baseMediaDecodeTime);
            return result;
        }
        case FOURCC('s', 'd', 't', 'p'):
            if (iSdtp) return -1;
            iSdtp = std::make_unique<SampleDependencyTypeBox>(static_cast<uint32_t>(iSamples.size()));
            return iSdtp->read(reader, size);
        case FOURCC('s', 'a', 'i', 'z'):
            if (iSaiz) return -1;
            iSaiz = std::make_unique<SampleAuxilaryInfoSizeBox>();
            return iSaiz->read(reader, size);
        case FOURCC('s', 'a', 'i', 'o'):
            if (iSaio) return -1;
            iSaio = std::make_unique<SampleAuxilaryInfoOffsetBox>();
            return iSaio->read(reader, size);
        case FOURCC('u', 'u', 'i', 'd'):
            if (memcmp(extendedType, kPiffSampleEncryption, 16) != 0) return CHILD_SKIP;
            return parseUUID(reader, size);
        default:
            return CHILD_SKIP;
    }
}

int TrackFragment::parseUUID(Reader& reader, unsigned long payloadSize) {
    long position = 0;
    if (reader.getPos(position) != 0) return -1;
    if (iPiff) {
        reader.skip(static_cast<long>(payloadSize));
        return -1;
    }
    iPiff = std::make_unique<SampleEncryption>();
    return iPiff->read(reader, payloadSize) == 0 ? 0 : -1;
}

int TrackFragment::setDefault_tenc(const TENC* tenc) {
    if (tenc == nullptr) return -1;
    iTenc = *tenc;
    iHasTenc = true;
    return 0;
}

int TrackFragment::setcenc(Reader& reader) {
    long saved = 0;
    if (reader.getPos(saved) != 0) return -1;
    if (!iSaio || !iSaiz) return 0;
    if (iSaio->entryCount != 1) {
        if (iSaio->entryCount != iSaiz->sampleCount) {
            ALOGE("Check iSaio cnt iSaiz cnt code!!!");
        } else {
            ALOGE("Check iSaio cnt iSaiz cnt code!!!not equal");
        }
        return -1;
    }
    // Without the track's defaults the IV size is unknown.
    if (!iHasTenc || iTenc.defaultIVSize > kMaxIVSize) return -1;
    long position = static_cast<long>(iMoofStart) + static_cast<long>(iSaio->offsets[0] & 0xffffffffu);
    const int64_t total = reader.size();
    if (position < 0 || position > total || reader.setPos(position) != 0) return -1;
    BoxPayload data(reader, static_cast<uint64_t>(total - position));
    const uint32_t count = iSaiz->sampleCount;
    const uint8_t ivSize = iTenc.defaultIVSize;
    // Every sample has at least its IV in the buffer, so the count is
    // bounded by the bytes there before anything is allocated.
    int result = 0;
    if (ivSize > 0 && count > data.left() / ivSize) result = -1;
    if (result == 0 && ivSize == 0 && iSaiz->defaultSampleInfoSize == 0 && count > iSaiz->sizes.size()) {
        result = -1;
    }
    if (result == 0) {
        iCenc.assign(count, InitializationVectorElement());
        iCencSampleCount = count;
        for (uint32_t i = 0; i < count && result == 0; ++i) {
            uint32_t infoSize = iSaiz->defaultSampleInfoSize;
            if (infoSize == 0) {
                if (i >= iSaiz->sizes.size()) {
                    if (!data.read(iCenc[i].iv, ivSize)) result = -1;
                    continue;
                }
                infoSize = iSaiz->sizes[i];
            }
            if (!readIVElement(data, ivSize, infoSize > ivSize, &iCenc[i])) result = -1;
        }
    }
    long back = saved;
    if (reader.setPos(back) != 0) return -1;
    return result;
}

int TrackFragment::getTfhd(TrackFragmentHeader* out) const {
    if (out == nullptr) return -1;
    *out = iTfhd;
    return 0;
}

int TrackFragment::getTrunSample(TrackRunSampleElement* out, int index) const {
    const TrackRunSampleElement* found = sample(index);
    if (out == nullptr || found == nullptr) return -1;
    *out = *found;
    return 0;
}

int TrackFragment::addTrunSample(const TrackFragmentRun* run) {
    if (run == nullptr) return -1;
    iSamples.insert(iSamples.end(), run->samples().begin(), run->samples().end());
    return 0;
}

uint32_t TrackFragment::getTotalSampleSize() const {
    if (iSamples.empty() || iSamples.back().offset == 0) return 0;
    return iSamples.back().offset + iSamples.back().size - iSamples.front().offset;
}

int TrackFragment::getSampleEncryption(SampleEncryption* out) const {
    if (out == nullptr) return -1;
    if (iPiff) {
        *out = *iPiff;
        return 0;
    }
    if (!iSaiz || !iSaio || !iHasTenc) return -1;
    out->sampleCount = iSaiz->sampleCount;
    out->ivSize = iTenc.defaultIVSize;
    out->setAlgorithmID(iTenc.defaultProtectionInfo);
    out->setKID(iTenc.defaultKID);
    out->setInitializationVector(iCenc.data(), static_cast<int>(iCenc.size()));
    return 0;
}

bool TrackFragment::encryptionFor(int index, EncryptionView* view) const {
    if (iPiff) {
        view->algorithmID = iPiff->algorithmID;
        view->ivSize = iPiff->ivSize;
        view->keyID = iPiff->keyID;
        view->element = index >= 0 ? iPiff->element(static_cast<uint32_t>(index)) : nullptr;
        return true;
    }
    if (!iSaiz || !iSaio || !iHasTenc) return false;
    view->algorithmID = iTenc.defaultProtectionInfo;
    view->ivSize = iTenc.defaultIVSize;
    view->keyID = iTenc.defaultKID;
    view->element = (index >= 0 && static_cast<size_t>(index) < iCenc.size()) ? &iCenc[index] : nullptr;
    return true;
}

}  // namespace kelp
