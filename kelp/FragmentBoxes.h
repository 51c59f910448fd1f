#pragma once
// Leaf records of a movie fragment: 'mfhd', 'tfhd', 'trun', 'tfdt', 'sdtp',
// 'saiz' and 'saio'. Each read(reader, payloadSize) consumes exactly the
// payload and returns 0, or -1 for a short read, a payload too small for the
// declared fields, or a count that cannot fit in the payload.
#include <cstdint>
#include <vector>

#include "kelp/Reader.h"

namespace kelp {

struct MovieFragmentHeader {
    uint32_t sequenceNumber = 0;
    int read(Reader& reader, unsigned long payloadSize);
};

struct TrackFragmentHeader {
    uint32_t trackID = 0;
    uint64_t baseDataOffset = 0;
    uint32_t sampleDescriptionIndex = 0;
    uint32_t defaultSampleDuration = 0;
    uint32_t defaultSampleSize = 0;
    uint32_t defaultSampleFlags = 0;
    int read(Reader& reader, unsigned long payloadSize);
};

// One sample of a run. `offset` is the absolute position of its data in the
// fragment buffer, or 0 when the run does not tell.
struct TrackRunSampleElement {
    uint32_t offset = 0;
    uint32_t duration = 0;
    uint32_t size = 0;
    uint32_t flags = 0;
    uint32_t compositionTimeOffset = 0;
};

class TrackFragmentRun {
public:
    explicit TrackFragmentRun(uint32_t moofStart) : iMoofStart(moofStart) {}
    int read(Reader& reader, unsigned long payloadSize);
    // -1 for a null argument or an index outside the run.
    int getTrunSample(TrackRunSampleElement* out, int index) const;
    uint32_t sampleCount() const { return iSampleCount; }
    uint32_t dataOffset() const { return iDataOffset; }
    uint32_t firstSampleFlags() const { return iFirstSampleFlags; }
    const std::vector<TrackRunSampleElement>& samples() const { return iSamples; }

private:
    std::vector<TrackRunSampleElement> iSamples;
    uint32_t iSampleCount = 0;
    uint32_t iDataOffset = 0;
    uint32_t iFirstSampleFlags = 0;
    uint32_t iMoofStart = 0;
};

struct TrackFragmentDecodeTime {
    uint64_t baseMediaDecodeTime = 0;
    int read(Reader& reader, unsigned long payloadSize);
};

// 'sdtp': one byte per sample, for the sample count given at creation.
struct SampleDependencyTypeBox {
    explicit SampleDependencyTypeBox(uint32_t count) : sampleCount(count) {}
    std::vector<uint8_t> flags;
    uint32_t sampleCount;
    int read(Reader& reader, unsigned long payloadSize);
};

struct SampleAuxilaryInfoSizeBox {
    std::vector<uint8_t> sizes;  // empty when a default size is given
    uint32_t sampleCount = 0;
    uint32_t auxInfoType = 0;
    uint32_t auxInfoTypeParameter = 0;
    uint8_t defaultSampleInfoSize = 0;
    int read(Reader& reader, unsigned long payloadSize);
};

struct SampleAuxilaryInfoOffsetBox {
    std::vector<uint64_t> offsets;
    uint32_t entryCount = 0;
    uint32_t auxInfoType = 0;
    uint32_t auxInfoTypeParameter = 0;
    int read(Reader& reader, unsigned long payloadSize);
};

}  // namespace kelp
