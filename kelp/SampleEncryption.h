#pragma once
// Per-sample encryption data: the PIFF sample encryption box and the
// encryption set sample extraction reads (from PIFF or from Common
// Encryption auxiliary data).
#include <cstdint>
#include <vector>

#include "kelp/Reader.h"

namespace kelp {

struct Subsample {
    uint16_t clearBytes = 0;
    uint32_t encryptedBytes = 0;
};

struct InitializationVectorElement {
    uint8_t iv[16] = {0};  // the first IV-size bytes are meaningful
    uint16_t subsampleCount = 0;
    std::vector<Subsample> subsamples;
};

// Largest IV an element holds.
constexpr uint8_t kMaxIVSize = 16;

// Reads one element's IV and, when `withSubsamples`, its subsample table
// from `payload`-like bounded reads. Shared by PIFF and Common Encryption.
class BoxPayload;
[[nodiscard]] bool readIVElement(BoxPayload& payload, uint8_t ivSize, bool withSubsamples,
                                 InitializationVectorElement* element);

class SampleEncryption {
public:
    // PIFF sample encryption box. An IV size above 16 is rejected. Without
    // its own values (flag 1) the IV size is `defaultIVSize`, the track's.
    int read(Reader& reader, unsigned long payloadSize, uint8_t defaultIVSize = 8);

    int getInitializationVector(InitializationVectorElement* out, int index) const;
    const InitializationVectorElement* element(uint32_t index) const {
        return index < iElements.size() ? &iElements[index] : nullptr;
    }
    int getAlgorithmID(unsigned char* out) const;
    int setAlgorithmID(const unsigned char* in);
    int setKID(const unsigned char* in);
    int setInitializationVector(const InitializationVectorElement* elements, int count);

    uint32_t flags = 0;  // 1: own algorithm, IV size and key ID; 2: subsamples
    uint8_t ivSize = 0;
    uint8_t keyID[16] = {0};
    uint32_t sampleCount = 0;
    uint8_t algorithmID[3] = {0};

private:
    std::vector<InitializationVectorElement> iElements;
};

}  // namespace kelp
