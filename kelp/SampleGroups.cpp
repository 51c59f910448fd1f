/*
 * Reads the run-length map from samples to groups and the group descriptions, then resolves one to
 * the other. A sample number goes through indexOf() to a group index, and seigEntryFor() turns
 * that index into an entry of the track's or the fragment's list. Index 0 means no group at both
 * steps.
 */
#include "kelp/SampleGroups.h"

#include "kelp/BoxHeader.h"
#include "kelp/KelpTry.h"

namespace kelp {

namespace {

// Takes 20 bytes, plus a length byte and the constant IV when the entry is protected without
// per-sample IVs. A 16-byte constant IV thus makes 37 bytes.
int readSeigEntry(BoxPayload& payload, SeigEntry* entry) {
    KELP_TRY(payload.read(entry->protectionInfo, 3) && payload.u8(&entry->perSampleIVSize));
    KELP_TRY(payload.read(entry->keyID, 16));
    KELP_TRY(entry->perSampleIVSize <= 16);
    if (entry->isProtected() && entry->perSampleIVSize == 0) {
        KELP_TRY(payload.u8(&entry->constantIVSize) && entry->constantIVSize <= sizeof(entry->constantIV));
        KELP_TRY(payload.read(entry->constantIV, entry->constantIVSize));
    }
    return 0;
}

}  // namespace

int SampleToGroupBox::read(Reader& reader, unsigned long payloadSize) {
    BoxPayload payload(reader, payloadSize);
    uint32_t versionFlags = 0, count = 0;
    KELP_TRY(payload.u32(&versionFlags) && payload.u32(&groupingType));
    if ((versionFlags >> 24) == 1) KELP_TRY(payload.u32(&groupingTypeParameter));
    KELP_TRY(payload.u32(&count));
    // Returns before the count is checked, since the entry size assumed below holds for this
    // grouping type alone.
    if (groupingType != kGroupingSeig) return payload.finish();
    KELP_TRY(count <= payload.left() / 8);
    entries.resize(count);
    for (Entry& entry : entries) {
        KELP_TRY(payload.u32(&entry.sampleCount) && payload.u32(&entry.groupDescriptionIndex));
    }
    return payload.finish();
}

uint32_t SampleToGroupBox::indexOf(uint32_t index) const {
    uint64_t first = 0;
    for (const Entry& entry : entries) {
        // Runs of 3 and 2 samples put index 4 in the second run: 4 - 0 is not below 3, then 4 - 3
        // = 1 is below 2. A failed test means the run ends at or before index, so the subtraction
        // cannot wrap.
        if (index - first < entry.sampleCount) return entry.groupDescriptionIndex;
        first += entry.sampleCount;
        if (first > index) break;
    }
    return 0;
}

int SampleGroupDescriptionBox::read(Reader& reader, unsigned long payloadSize) {
    BoxPayload payload(reader, payloadSize);
    uint32_t versionFlags = 0, defaultLength = 0, defaultIndex = 0, count = 0;
    KELP_TRY(payload.u32(&versionFlags) && payload.u32(&groupingType));
    const uint32_t version = versionFlags >> 24;
    if (version == 1) KELP_TRY(payload.u32(&defaultLength));
    if (version >= 2) KELP_TRY(payload.u32(&defaultIndex));
    KELP_TRY(payload.u32(&count));
    if (groupingType != kGroupingSeig) return payload.finish();
    // An entry takes at least 20 bytes.
    KELP_TRY(count <= payload.left() / 20);
    seig.resize(count);
    for (SeigEntry& entry : seig) {
        uint32_t length = defaultLength;
        // A default length of 0 means each entry is preceded by its own length.
        if (version == 1 && defaultLength == 0) KELP_TRY(payload.u32(&length));
        if (version == 1) {
            // The entry is read inside its declared length, the rest skipped.
            KELP_TRY(length <= payload.left());
            BoxPayload one(reader, length);
            KELP_TRY(readSeigEntry(one, &entry) == 0);
            // The entry was read through its own bounded view of the same reader, so its bytes
            // must also be charged to the outer payload.
            KELP_TRY(payload.take(length) && one.finish() == 0);
        } else {
            KELP_TRY(readSeigEntry(payload, &entry) == 0);
        }
    }
    return payload.finish();
}

const SeigEntry* seigEntryFor(uint32_t groupIndex, const std::vector<SeigEntry>& trackEntries,
                              const std::vector<SeigEntry>& fragmentEntries) {
    if (groupIndex == 0) return nullptr;
    if (groupIndex > 0x10000) {
        // 0x10001 is the fragment's first entry, while 1 is the track's first. The returned
        // pointer refers into the caller's vector and lasts only while that vector is unchanged.
        const uint32_t local = groupIndex - 0x10001;
        return local < fragmentEntries.size() ? &fragmentEntries[local] : nullptr;
    }
    return groupIndex - 1 < trackEntries.size() ? &trackEntries[groupIndex - 1] : nullptr;
}

}  // namespace kelp
