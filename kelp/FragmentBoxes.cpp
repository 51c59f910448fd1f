#include "kelp/FragmentBoxes.h"

#include "kelp/BoxHeader.h"
#include "kelp/KelpLog.h"

namespace kelp {

namespace {
// A run whose samples carry no per-sample field costs no payload bytes per
// sample, so its count is bounded separately before anything is allocated.
constexpr uint32_t kMaxSamplesWithoutFields = 1u << 20;
}  // namespace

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
    const uint32_t flags = versionFlags & 0xffffff;
    if (flags & 0x000001) KELP_TRY(payload.u64(&baseDataOffset));
    if (flags & 0x000002) KELP_TRY(payload.u32(&sampleDescriptionIndex));
    if (flags & 0x000008) KELP_TRY(payload.u32(&defaultSampleDuration));
    if (flags & 0x000010) KELP_TRY(payload.u32(&defaultSampleSize));
    if (flags & 0x000020) KELP_TRY(payload.u32(&defaultSampleFlags));
    // duration-is-empty fragments carry no samples to deliver.
    if (flags & 0x010000) return -1;
    return payload.finish();
}

int TrackFragmentRun::read(Reader& reader, unsigned long payloadSize) {
    BoxPayload payload(reader, payloadSize);
    uint32_t versionFlags = 0;
    KELP_TRY(payload.u32(&versionFlags) && payload.u32(&iSampleCount));
    const uint32_t flags = versionFlags & 0xffffff;
    if (flags & 0x000001) KELP_TRY(payload.u32(&iDataOffset));
    if (flags & 0x000004) KELP_TRY(payload.u32(&iFirstSampleFlags));
    uint32_t fields = 0;
    for (uint32_t bit : {0x100u, 0x200u, 0x400u, 0x800u}) fields += (flags & bit) ? 1 : 0;
    if (fields == 0) {
        KELP_TRY(iSampleCount <= kMaxSamplesWithoutFields);
    } else {
        // By division, so that a lying count cannot wrap or over-allocate.
        KELP_TRY(iSampleCount <= payload.left() / (4 * fields));
    }
    iSamples.assign(iSampleCount, TrackRunSampleElement());
    const uint32_t base = iDataOffset + iMoofStart;
    uint32_t running = 0;
    for (uint32_t i = 0; i < iSampleCount; ++i) {
        TrackRunSampleElement& sample = iSamples[i];
        if (i == 0) sample.offset = base;
        if (flags & 0x000100) KELP_TRY(payload.u32(&sample.duration));
        if (flags & 0x000200) {
            KELP_TRY(payload.u32(&sample.size));
            sample.offset = base + running;
            running += sample.size;
        }
        if (flags & 0x000400) KELP_TRY(payload.u32(&sample.flags));
        if (flags & 0x000800) KELP_TRY(payload.u32(&sample.compositionTimeOffset));
    }
    return payload.finish();
}

int TrackFragmentRun::getTrunSample(TrackRunSampleElement* out, int index) const {
    if (out == nullptr || index < 0 || static_cast<uint32_t>(index) >= iSamples.size()) return -1;
    *out = iSamples[index];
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
