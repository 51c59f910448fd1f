/*
 * Parses a box of per-sample IVs and subsample tables and hands the elements out by index. read()
 * settles the IV size before the element loop, because elements carry no length of their own and
 * readIVElement() needs that size to find where each one ends. The setters fill the same members
 * without a box.
 */
#include "kelp/SampleEncryption.h"

#include <algorithm>
#include <cstring>

#include "kelp/BoxHeader.h"
#include "kelp/KelpTry.h"

namespace kelp {

bool readIVElement(BoxPayload& payload, uint8_t ivSize, bool withSubsamples,
                   InitializationVectorElement* element) {
    // The size comes from the file, and iv has room for 16 bytes, so this check must precede the
    // read.
    if (ivSize > kMaxIVSize) return false;
    if (!payload.read(element->iv, ivSize)) return false;
    element->subsampleCount = 0;
    element->subsamples.clear();
    if (!withSubsamples) return true;
    uint16_t count = 0;
    // A subsample takes 6 bytes (2 clear, 4 encrypted), so with 20 bytes left a count of 4 fails
    // before anything is allocated.
    if (!payload.u16(&count) || count > payload.left() / 6) return false;
    element->subsamples.resize(count);
    for (Subsample& entry : element->subsamples) {
        if (!payload.u16(&entry.clearBytes) || !payload.u32(&entry.encryptedBytes)) return false;
    }
    element->subsampleCount = count;
    return true;
}

int SampleEncryption::read(Reader& reader, unsigned long payloadSize, uint8_t defaultIVSize) {
    BoxPayload payload(reader, payloadSize);
    uint32_t versionFlags = 0;
    KELP_TRY(payload.u32(&versionFlags));
    flags = versionFlags & 0xffffff;
    if (versionFlags & 1) {
        KELP_TRY(payload.read(algorithmID, 3) && payload.u8(&ivSize) && payload.read(keyID, 16));
    } else {
        // In the byte layout TENC uses, this means no pattern and protected.
        const uint8_t defaultAlgorithm[3] = {0, 0, 1};
        memcpy(algorithmID, defaultAlgorithm, 3);
        ivSize = defaultIVSize;
        memset(keyID, 0, sizeof(keyID));
    }
    KELP_TRY(ivSize <= kMaxIVSize);
    KELP_TRY(payload.u32(&sampleCount));
    const bool withSubsamples = versionFlags & 2;
    // With 8-byte IVs and subsample tables an element needs at least 10 bytes, so 100 bytes left
    // allow at most 10 samples.
    const uint64_t perSample = ivSize + (withSubsamples ? 2 : 0);
    // Each element needs its bytes: a count the payload cannot hold is a lie.
    if (perSample > 0) KELP_TRY(sampleCount <= payload.left() / perSample);
    else KELP_TRY(sampleCount <= payload.left() + 1024);
    iElements.assign(sampleCount, InitializationVectorElement());
    for (InitializationVectorElement& element : iElements) {
        KELP_TRY(readIVElement(payload, ivSize, withSubsamples, &element));
    }
    return payload.finish();
}

int SampleEncryption::getInitializationVector(InitializationVectorElement* out, int index) const {
    if (out == nullptr || index < 0 || static_cast<size_t>(index) >= iElements.size()) return -1;
    *out = iElements[index];
    return 0;
}

int SampleEncryption::getAlgorithmID(unsigned char* out) const {
    memcpy(out, algorithmID, 3);
    return 0;
}

int SampleEncryption::setAlgorithmID(const unsigned char* in) {
    memcpy(algorithmID, in, 3);
    return 0;
}

int SampleEncryption::setKID(const unsigned char* in) {
    memcpy(keyID, in, 16);
    return 0;
}

int SampleEncryption::setInitializationVector(const InitializationVectorElement* elements, int count) {
    // A count of 0 clears the list, and only then may elements be null.
    if (count < 0 || (count > 0 && elements == nullptr)) return -1;
    iElements.assign(elements, elements + count);
    return 0;
}

}  // namespace kelp
