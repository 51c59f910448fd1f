/*
 * Checks two video configuration boxes and turns them into codec-specific data: av1C is copied
 * whole, while vpcC is taken apart and rewritten as three-byte features. Both write to csd, which
 * must not be null, only after the checks have passed, so a refused record leaves it as it was.
 */
#include "kelp/VideoCodecBoxes.h"

namespace kelp {

bool readAv1C(const uint8_t* payload, size_t size, std::vector<uint8_t>* csd) {
    // marker (1) and version (7) = 1, then three bytes of sequence facts.
    if (size < 4 || payload[0] != 0x81) return false;
    csd->assign(payload, payload + size);
    return true;
}

bool readVpcC(const uint8_t* payload, size_t size, std::vector<uint8_t>* csd) {
    if (size < 4) return false;
    const uint8_t version = payload[0];
    // Past the version and three flag bytes, so that left counts record bytes alone.
    const uint8_t* record = payload + 4;
    const size_t left = size - 4;
    uint8_t profile = 0, level = 0, bitDepth = 0, chroma = 0;
    if (version == 1) {
        // profile, level, bitDepth (4) chromaSubsampling (3) fullRange (1),
        // colour primaries, transfer, matrix, codecInitializationDataSize.
        if (left < 8) return false;
        profile = record[0];
        level = record[1];
        bitDepth = record[2] >> 4;
        // A byte of 0xA2 gives bitDepth 10 and chroma 1.
        chroma = (record[2] >> 1) & 7;
    } else if (version == 0) {
        // profile, level, bitDepth (4) colorSpace (4), chromaSubsampling
        // (4) transferFunction (3) fullRange (1), codecInitializationDataSize.
        if (left < 6) return false;
        profile = record[0];
        level = record[1];
        bitDepth = record[2] >> 4;
        chroma = record[3] >> 4;
    } else {
        return false;
    }
    if (profile > 3 || (bitDepth != 8 && bitDepth != 10 && bitDepth != 12)) return false;
    csd->clear();
    auto feature = [csd](uint8_t id, uint8_t value) { csd->insert(csd->end(), {id, 1, value}); };
    feature(1, profile);
    // Without a level csd holds 9 bytes, otherwise 12.
    if (level != 0) feature(2, level);
    feature(3, bitDepth);
    feature(4, chroma);
    return true;
}

}  // namespace kelp
