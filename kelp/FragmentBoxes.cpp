/*
 * Decodes the leaf boxes of a movie fragment from a Reader into plain members. Each read() puts a
 * BoxPayload of the given size over the reader, takes the version and flags word first, follows it
 * where the layout varies, and ends with finish(). Members are filled as the bytes come, so after
 * a -1 an object may be half filled and must not be used. Tables are sized only once their count
 * is known to fit in the bytes left.
 */
#include "kelp/FragmentBoxes.h"

#include "kelp/BoxHeader.h"
#include "kelp/KelpLog.h"
#include "kelp/KelpTry.h"

namespace kelp {

int MovieFragmentHeader::read(Reader& reader, unsigned long payloadSize) {
    BoxPayload payload(reader, payloadSize);
    uint32_t versionFlags = 0;
    KELP_TRY(payload.u32(&versionFlags) && payload.u32(&sequenceNumber));
    return payload.finish();
}

int TrackFragmentHeader::read(Reader& reader, unsigned long payloadSize) {
    BoxPayload payload(reader, payloadSize);
    uint32_t versionFlags = 0;
    KELP_TRY(payload.u32(&versionFlags) && payload.u32(&trackID));
    flags = versionFlags & 0xffffff;
    // Optional fields sit in the order of these tests, with no gap for an absent one, so the tests
    // cannot be reordered. An absent field keeps its value; `flags` tells it from a stored 0.
    if (flags & TFHD_BASE_DATA_OFFSET) KELP_TRY(payload.u64(&baseDataOffset));
    if (flags & TFHD_SAMPLE_DESCRIPTION_INDEX) KELP_TRY(payload.u32(&sampleDescriptionIndex));
    if (flags & TFHD_DEFAULT_DURATION) KELP_TRY(payload.u32(&defaultSampleDuration));
    if (flags & TFHD_DEFAULT_SIZE) KELP_TRY(payload.u32(&defaultSampleSize));
    if (flags & TFHD_DEFAULT_FLAGS) KELP_TRY(payload.u32(&defaultSampleFlags));
    // duration-is-empty: a legal fragment without samples (no 'trun').
    return payload.finish();
}

namespace {

// The order of the optional per-sample fields in a 'trun'.
constexpr uint32_t kSampleFields[4] = {TrackFragmentRun::SAMPLE_DURATION, TrackFragmentRun::SAMPLE_SIZE,
                                       TrackFragmentRun::SAMPLE_FLAGS, TrackFragmentRun::SAMPLE_CTO};

}  // namespace

int TrackFragmentRun::read(Reader& reader, unsigned long payloadSize) {
    BoxPayload payload(reader, payloadSize);
    uint32_t versionFlags = 0;
    KELP_TRY(payload.u32(&versionFlags) && payload.u32(&iSampleCount));
    iVersion = static_cast<uint8_t>(versionFlags >> 24);
    iFlags = versionFlags & 0xffffff;
    if (has(DATA_OFFSET)) KELP_TRY(payload.u32(&iDataOffset));
    if (has(FIRST_SAMPLE_FLAGS)) KELP_TRY(payload.u32(&iFirstSampleFlags));
    iFieldCount = 0;
    // Width of one table row: flags 0x000301 carry duration and size, so 2 values a sample, and 10
    // samples then need 80 bytes left in the payload.
    for (uint32_t bit : kSampleFields) iFieldCount += has(bit) ? 1 : 0;
    iFields.clear();
    if (iFieldCount > 0) {
        // By division, so that a lying count cannot wrap or over-allocate.
        KELP_TRY(iSampleCount <= payload.left() / (4 * iFieldCount));
        iFields.resize(static_cast<size_t>(iSampleCount) * iFieldCount);
        for (uint32_t& value : iFields) KELP_TRY(payload.u32(&value));
    }
    return payload.finish();
}

uint32_t TrackFragmentRun::field(uint32_t flag, uint32_t index) const {
    if (!has(flag) || index >= iSampleCount) return 0;
    // Counts the columns present before the wanted one. With size and composition offset stored,
    // SAMPLE_CTO is column 1, so sample 3 reads entry 3 * 2 + 1 = 7. `flag` must be one of the
    // four per-sample bits.
    uint32_t column = 0;
    for (uint32_t bit : kSampleFields) {
        if (bit == flag) break;
        if (has(bit)) ++column;
    }
    return iFields[static_cast<size_t>(index) * iFieldCount + column];
}

int TrackFragmentRun::getTrunSample(TrackRunSampleElement* out, int index) const {
    if (out == nullptr || index < 0 || static_cast<uint32_t>(index) >= iSampleCount) return -1;
    const uint32_t i = static_cast<uint32_t>(index);
    *out = TrackRunSampleElement();
    out->duration = field(SAMPLE_DURATION, i);
    out->size = field(SAMPLE_SIZE, i);
    out->flags = field(SAMPLE_FLAGS, i);
    out->compositionTimeOffset = field(SAMPLE_CTO, i);
    // Unsigned wrap-around makes a stored negative data offset work: 0xfffffff8 (-8) with a moof
    // start of 100 gives 92.
    const uint32_t base = iDataOffset + iMoofStart;
    if (i == 0) {
        out->offset = base;
    } else if (has(SAMPLE_SIZE)) {
        uint32_t running = 0;
        // Summed anew on each call, so walking a whole run this way takes quadratic time. Sizes
        // 100, 50 and 70 from base 1000 put sample 2 at 1150.
        for (uint32_t k = 0; k < i; ++k) running += field(SAMPLE_SIZE, k);
        out->offset = base + running;
    }
    return 0;
}

int TrackFragmentDecodeTime::read(Reader& reader, unsigned long payloadSize) {
    BoxPayload payload(reader, payloadSize);
    uint32_t versionFlags = 0;
    KELP_TRY(payload.u32(&versionFlags));
    if ((versionFlags >> 24) & 1) {
        KELP_TRY(payload.u64(&baseMediaDecodeTime));
    } else {
        uint32_t value = 0;
        KELP_TRY(payload.u32(&value));
        baseMediaDecodeTime = value;
    }
    return payload.finish();
}

int SampleDependencyTypeBox::read(Reader& reader, unsigned long payloadSize) {
    BoxPayload payload(reader, payloadSize);
    uint32_t versionFlags = 0;
    KELP_TRY(payload.u32(&versionFlags));
    // The box holds no count of its own; the one given at creation must fit before the vector
    // grows to it.
    KELP_TRY(sampleCount <= payload.left());
    flags.resize(sampleCount);
    KELP_TRY(payload.read(flags.data(), sampleCount));
    return payload.finish();
}

int SampleAuxilaryInfoSizeBox::read(Reader& reader, unsigned long payloadSize) {
    BoxPayload payload(reader, payloadSize);
    uint32_t versionFlags = 0;
    KELP_TRY(payload.u32(&versionFlags));
    if (versionFlags & 1) KELP_TRY(payload.u32(&auxInfoType) && payload.u32(&auxInfoTypeParameter));
    KELP_TRY(payload.u8(&defaultSampleInfoSize) && payload.u32(&sampleCount));
    // A non-zero default covers all samples and no table is read.
    if (defaultSampleInfoSize == 0) {
        KELP_TRY(sampleCount <= payload.left());
        sizes.resize(sampleCount);
        KELP_TRY(payload.read(sizes.data(), sampleCount));
    }
    return payload.finish();
}

int SampleAuxilaryInfoOffsetBox::read(Reader& reader, unsigned long payloadSize) {
    BoxPayload payload(reader, payloadSize);
    uint32_t versionFlags = 0;
    KELP_TRY(payload.u32(&versionFlags));
    if (versionFlags & 1) KELP_TRY(payload.u32(&auxInfoType) && payload.u32(&auxInfoTypeParameter));
    KELP_TRY(payload.u32(&entryCount));
    const bool wide = (versionFlags >> 24) != 0;
    // Division keeps a huge count from wrapping: with 20 bytes left, 64-bit offsets allow at most
    // 2 entries.
    KELP_TRY(entryCount <= payload.left() / (wide ? 8 : 4));
    offsets.resize(entryCount);
    for (uint64_t& offset : offsets) {
        if (wide) {
            KELP_TRY(payload.u64(&offset));
        } else {
            uint32_t value = 0;
            KELP_TRY(payload.u32(&value));
            offset = value;
        }
    }
    return payload.finish();
}

}  // namespace kelp
