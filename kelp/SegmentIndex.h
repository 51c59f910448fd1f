#pragma once
// The segment index box ('sidx', ISO/IEC 14496-12 8.16.3): the subsegments
// of a presentation, their sizes, durations and stream access points. The
// on-demand profile reads it to find the byte range of each subsegment.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelp {

struct SidxReference {
    uint8_t referenceType = 0;        // 0 media, 1 another 'sidx'
    uint32_t referencedSize = 0;      // bytes, 31 bits
    uint32_t subsegmentDuration = 0;  // in the index's timescale
    bool startsWithSAP = false;
    uint8_t sapType = 0;              // 3 bits
    uint32_t sapDeltaTime = 0;        // 28 bits
};

struct SidxBox {
    uint8_t version = 0;
    uint32_t referenceID = 0;
    uint32_t timescale = 0;
    uint64_t earliestPresentationTime = 0;
    // Bytes from the first byte after the 'sidx' box to the first byte of
    // the first referenced subsegment.
    uint64_t firstOffset = 0;
    std::vector<SidxReference> references;
};

// Reads one whole 'sidx' box (header included) from `data`: versions 0 and
// 1, 32- and 64-bit sizes. The reference count is checked against the bytes
// of the box before anything is stored. False for a short or malformed box:
// another type, a box larger than `size`, fixed fields cut short (`out` is
// then unspecified), or more references declared than the box holds (`out`
// then has the ones it does hold).
bool parseSidx(const uint8_t* data, size_t size, SidxBox* out);

}  // namespace kelp
