/*
 * Turns a length-prefixed sample into a list of byte ranges without copying anything:
 * splitNalUnits walks the length fields, and startCodeSize adds up the output size from the
 * resulting list.
 */
#include "kelp/NalUnits.h"

#include "kelp/ByteOrder.h"

namespace kelp {

bool splitNalUnits(const uint8_t* sample, uint32_t size, uint32_t lengthSize, bool dropStartCodes,
                   std::vector<NalUnit>* units) {
    units->clear();
    if (lengthSize < 1 || lengthSize > 4) return false;
    uint32_t pos = 0;
    while (pos < size) {
        // pos never exceeds size, so this subtraction cannot wrap, whereas pos + lengthSize could.
        if (size - pos < lengthSize) return false;
        const uint32_t nalLength = readLengthField(sample + pos, lengthSize);
        const uint32_t start = pos + lengthSize;
        if (nalLength > size - start) return false;
        uint32_t skip = 0;
        if (dropStartCodes && nalLength >= 4 && sample[start] == 0 && sample[start + 1] == 0 &&
            sample[start + 2] == 0 && sample[start + 3] == 1) {
            skip = 4;
        } else if (dropStartCodes && nalLength >= 3 && sample[start] == 0 && sample[start + 1] == 0 &&
                   sample[start + 2] == 1) {
            skip = 3;
        }
        // With 4-byte lengths, a 9-byte unit at pos 0 that begins 00 00 00 01 gives offset 8,
        // length 5, sourceBytes 13. An empty unit is listed too.
        units->push_back({start + skip, nalLength - skip, lengthSize + nalLength});
        pos = start + nalLength;
    }
    return true;
}

uint64_t startCodeSize(const std::vector<NalUnit>& units) {
    uint64_t total = 0;
    // Summed in 64 bits, so that many large units cannot wrap the total.
    for (const NalUnit& unit : units) total += 4 + uint64_t(unit.length);
    return total;
}

}  // namespace kelp
