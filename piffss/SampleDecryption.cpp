#include "piffss/SampleDecryption.h"

#include <cstring>
#include <new>

#include "kelp/NalUnits.h"

namespace android {

namespace {

const uint8_t kStartCode[4] = {0, 0, 0, 1};

// Start-code framing of a decrypted sample. In place when every NAL unit
// keeps its place (4-byte length fields, no embedded start codes): the
// length field becomes the start code.
status_t frameNalUnits(const kelp::MoofParser::SampleExtras& extras, size_t headroom, sp<ABuffer>* unit) {
    std::vector<kelp::NalUnit> units;
    ABuffer& buffer = **unit;
    const uint8_t* data = buffer.data();
    const size_t size = buffer.size();
    // Lengths that do not add up to the sample: not the clear sample.
    if (!kelp::splitNalUnits(data, static_cast<uint32_t>(size), extras.nalLengthSize, extras.dropStartCodes,
                             &units)) {
        return ERROR_DRM_DECRYPT;
    }
    bool inPlace = extras.nalLengthSize == 4;
    for (const kelp::NalUnit& nal : units) inPlace = inPlace && nal.sourceBytes == 4 + nal.length;
    if (inPlace) {
        uint8_t* bytes = buffer.data();
        for (const kelp::NalUnit& nal : units) memcpy(bytes + nal.offset - 4, kStartCode, 4);
        return OK;
    }
    const uint64_t framed = kelp::startCodeSize(units);
    sp<ABuffer> out;
    try {
        out = new ABuffer(headroom + static_cast<size_t>(framed) + 1);
    } catch (const std::bad_alloc&) {
        return UNKNOWN_ERROR;  // no memory
    }
    uint8_t* place = out->base() + headroom;
    for (const kelp::NalUnit& nal : units) {
        memcpy(place, kStartCode, 4);
        memcpy(place + 4, data + nal.offset, nal.length);
        place += 4 + nal.length;
    }
    out->setRange(headroom, static_cast<size_t>(framed));
    *unit = out;
    return OK;
}

}  // namespace

status_t decryptSample(SampleDecryptor* decryptor, const kelp::MoofParser::SampleExtras& extras, size_t headroom,
                       sp<ABuffer>* unit, DecryptStatus* status, std::vector<CryptoSubsample>* scratch) {
    *status = DecryptStatus::NO_KEY;
    if (decryptor == nullptr) return ERROR_DRM_NO_LICENSE;
    const kelp::MoofParser::SampleCrypto& crypto = extras.crypto;
    SampleCryptoInfo info;
    info.scheme = crypto.scheme;
    memcpy(info.keyID, crypto.keyID, 16);
    memcpy(info.iv, crypto.iv, sizeof(info.iv));
    info.ivSize = crypto.ivSize;
    info.cryptByteBlock = crypto.cryptByteBlock;
    info.skipByteBlock = crypto.skipByteBlock;
    scratch->resize(crypto.subsamples.size());
    uint64_t total = 0;
    for (size_t i = 0; i < crypto.subsamples.size(); ++i) {
        (*scratch)[i].clearBytes = crypto.subsamples[i].clearBytes;
        (*scratch)[i].encryptedBytes = crypto.subsamples[i].encryptedBytes;
        total += uint64_t(crypto.subsamples[i].clearBytes) + crypto.subsamples[i].encryptedBytes;
    }
    info.subsamples = scratch->data();
    info.subsampleCount = scratch->size();
    ABuffer& buffer = **unit;
    // A subsample map that does not cover the sample exactly describes
    // some other sample: nothing of it can be trusted.
    if (!scratch->empty() && total != buffer.size()) {
        *status = DecryptStatus::BAD_INPUT;
        return ERROR_DRM_DECRYPT;
    }
    *status = decryptor->decrypt(info, buffer.data(), buffer.size());
    if (*status == DecryptStatus::NO_KEY) return ERROR_DRM_NO_LICENSE;
    if (*status != DecryptStatus::OK) return ERROR_DRM_DECRYPT;
    if (extras.nalLengthSize != 0) return frameNalUnits(extras, headroom, unit);
    return OK;
}

}  // namespace android
