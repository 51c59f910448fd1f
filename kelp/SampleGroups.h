#pragma once
// Sample groups of Common Encryption: 'sbgp' (which samples belong to which
// group) and 'sgpd' (the groups' descriptions) of grouping type 'seig',
// whose entries override the track's 'tenc' defaults for their samples:
// protected or not, the pattern, the per-sample IV size, the key ID and a
// constant IV. A key ID that differs from the track's is key rotation.
// Groups of other types are read past.
#include <cstdint>
#include <vector>

#include "kelp/Reader.h"

namespace kelp {

// One 'seig' entry (CencSampleEncryptionInformationGroupEntry).
struct SeigEntry {
    // Laid out as 'tenc''s default protection information: reserved, the
    // pattern byte (crypt << 4 | skip), isProtected.
    uint8_t protectionInfo[3] = {0};
    uint8_t perSampleIVSize = 0;
    uint8_t keyID[16] = {0};
    uint8_t constantIVSize = 0;
    uint8_t constantIV[16] = {0};

    bool isProtected() const { return protectionInfo[2] != 0; }
    uint8_t cryptByteBlock() const { return protectionInfo[1] >> 4; }
    uint8_t skipByteBlock() const { return protectionInfo[1] & 15; }
};

constexpr uint32_t kGroupingSeig = 0x73656967;  // 'seig'

// 'sbgp'. read() keeps the entries only for grouping type 'seig'.
struct SampleToGroupBox {
    struct Entry {
        uint32_t sampleCount = 0;
        uint32_t groupDescriptionIndex = 0;
    };
    uint32_t groupingType = 0;
    uint32_t groupingTypeParameter = 0;
    std::vector<Entry> entries;

    int read(Reader& reader, unsigned long payloadSize);
    // The group description index of sample `index` (0: no group, the
    // track's defaults apply; above 0x10000: an entry of the fragment's own
    // 'sgpd').
    uint32_t indexOf(uint32_t index) const;
};

// 'sgpd' of grouping type 'seig'; the entries of other types are not read.
struct SampleGroupDescriptionBox {
    uint32_t groupingType = 0;
    std::vector<SeigEntry> seig;

    int read(Reader& reader, unsigned long payloadSize);
};

// The 'seig' entry a group description index names: 1 to 0x10000 in the
// track's ('stbl') descriptions, above 0x10000 in the fragment's. Null for
// index 0 and for an index no description has.
const SeigEntry* seigEntryFor(uint32_t groupIndex, const std::vector<SeigEntry>& trackEntries,
                              const std::vector<SeigEntry>& fragmentEntries);

}  // namespace kelp
