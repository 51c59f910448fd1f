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

// Flags of the track fragment header.
enum : uint32_t {
    TFHD_BASE_DATA_OFFSET = 0x000001,
    TFHD_SAMPLE_DESCRIPTION_INDEX = 0x000002,
    TFHD_DEFAULT_DURATION = 0x000008,
    TFHD_DEFAULT_SIZE = 0x000010,
    TFHD_DEFAULT_FLAGS = 0x000020,
    TFHD_DURATION_IS_EMPTY = 0x010000,
    TFHD_DEFAULT_BASE_IS_MOOF = 0x020000,
};

struct TrackFragmentHeader {
    uint32_t flags = 0;  // the 24 flag bits
    uint32_t trackID = 0;
    uint64_t baseDataOffset = 0;
    uint32_t sampleDescriptionIndex = 0;
    uint32_t defaultSampleDuration = 0;
    uint32_t defaultSampleSize = 0;
    uint32_t defaultSampleFlags = 0;
    int read(Reader& reader, unsigned long payloadSize);
};

// One sample of a run. `offset` is the absolute position of its data in the
// fragment buffer (UINT32_MAX when that lies outside any buffer).
struct TrackRunSampleElement {
    uint32_t offset = 0;
    uint32_t duration = 0;
    uint32_t size = 0;
    uint32_t flags = 0;
    uint32_t compositionTimeOffset = 0;  // as stored
};

// 'trun'. The per-sample fields are kept as stored, only the ones present,
// so a run that declares many samples but carries no per-sample field costs
// no memory: its samples are expanded from the defaults when asked for.
class TrackFragmentRun {
public:
    enum : uint32_t {
        DATA_OFFSET = 0x000001,
        FIRST_SAMPLE_FLAGS = 0x000004,
        SAMPLE_DURATION = 0x000100,
        SAMPLE_SIZE = 0x000200,
        SAMPLE_FLAGS = 0x000400,
        SAMPLE_CTO = 0x000800,
    };

    explicit TrackFragmentRun(uint32_t moofStart = 0) : iMoofStart(moofStart) {}
    int read(Reader& reader, unsigned long payloadSize);
    // The sample with offsets as the run alone gives them: the first at
    // moof start + data offset, later ones after the sizes before them when
    // the run carries sizes, else 0. -1 for a null argument or an index
    // outside the run.
    int getTrunSample(TrackRunSampleElement* out, int index) const;
    uint32_t sampleCount() const { return iSampleCount; }
    uint32_t dataOffset() const { return iDataOffset; }
    uint32_t firstSampleFlags() const { return iFirstSampleFlags; }
    uint32_t flags() const { return iFlags; }
    uint8_t version() const { return iVersion; }
    bool has(uint32_t flag) const { return (iFlags & flag) != 0; }
    // A stored per-sample field (0 when the run does not carry it).
    uint32_t field(uint32_t flag, uint32_t index) const;

private:
    std::vector<uint32_t> iFields;  // iFieldCount values per sample
    uint32_t iFieldCount = 0;
    uint32_t iSampleCount = 0;
    uint32_t iDataOffset = 0;
    uint32_t iFirstSampleFlags = 0;
    uint32_t iFlags = 0;
    uint8_t iVersion = 0;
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
