/*
 * Decodes a segment index box from memory into a SidxBox. The header is checked first, then the
 * fixed fields are read in box order through a payload bounded by the box size, and the reference
 * table comes last. Fields are stored as they are read, so a failure can leave the output partly
 * filled.
 */
#include "kelp/SegmentIndex.h"

#include "kelp/BoxHeader.h"

namespace kelp {

bool parseSidx(const uint8_t* data, size_t size, SidxBox* out) {
    if (data == nullptr || out == nullptr || size > static_cast<size_t>(INT32_MAX)) return false;
    MemoryReader reader;
    if (reader.open(reinterpret_cast<const char*>(data), static_cast<int>(size)) != 0) return false;
    BoxHeader header;
    if (readBoxHeader(header, reader) != 0 || header.type != FOURCC('s', 'i', 'd', 'x')) return false;
    if (header.payloadSize > static_cast<uint64_t>(reader.remaining())) return false;
    BoxPayload payload(reader, header.payloadSize);
    uint32_t versionFlags = 0;
    if (!payload.u32(&versionFlags) || !payload.u32(&out->referenceID) || !payload.u32(&out->timescale)) {
        return false;
    }
    out->version = static_cast<uint8_t>(versionFlags >> 24);
    // Version 0 has 32-bit values, read into locals because the output fields are 64 bits wide;
    // other versions are read as 64-bit.
    if (out->version == 0) {
        uint32_t earliest = 0, first = 0;
        if (!payload.u32(&earliest) || !payload.u32(&first)) return false;
        out->earliestPresentationTime = earliest;
        out->firstOffset = first;
    } else if (!payload.u64(&out->earliestPresentationTime) || !payload.u64(&out->firstOffset)) {
        return false;
    }
    uint16_t reserved = 0, count = 0;
    if (!payload.u16(&reserved) || !payload.u16(&count)) return false;
    // Twelve bytes per reference: a count the box cannot hold is a lie,
    // and only the references it does hold are kept.
    const bool whole = count <= payload.left() / 12;
    // With 5 references declared and 40 bytes left, 3 are kept and the result is false.
    if (!whole) count = static_cast<uint16_t>(payload.left() / 12);
    out->references.assign(count, SidxReference());
    for (SidxReference& ref : out->references) {
        uint32_t sizeWord = 0, sapWord = 0;
        if (!payload.u32(&sizeWord) || !payload.u32(&ref.subsegmentDuration) || !payload.u32(&sapWord)) {
            return false;
        }
        // The top bit is the type and the rest the size: 0x80000400 gives type 1 and 1024 bytes.
        ref.referenceType = static_cast<uint8_t>(sizeWord >> 31);
        ref.referencedSize = sizeWord & 0x7fffffffu;
        // One flag bit, 3 type bits and 28 delta bits: 0x90000000 gives true, type 1 and delta 0.
        ref.startsWithSAP = (sapWord >> 31) != 0;
        ref.sapType = static_cast<uint8_t>((sapWord >> 28) & 7);
        ref.sapDeltaTime = sapWord & 0x0fffffffu;
    }
    return whole;
}

}  // namespace kelp
