// Fragment records: runs, headers, decode time, auxiliary information and
// sample encryption.
#include <gtest/gtest.h>

#include "BoxWriter.h"
#include "ReadHelpers.h"
#include "kelp/FragmentBoxes.h"
#include "kelp/TrackFragment.h"

using namespace kelp;
using kelptest::Box;
using kelptest::Bytes;
using kelptest::readPayload;

namespace {

// The extended type by which a 'uuid' box is taken as PIFF sample encryption; a box with another
// type is passed over.
const uint8_t kPiffType[16] = {0xA2, 0x39, 0x4F, 0x52, 0x5A, 0x9B, 0x4F, 0x14,
                               0xA2, 0x44, 0x6C, 0x42, 0x7C, 0x64, 0x8D, 0xF4};

// Builds a run with as many samples as there are sizes. Flag 0x1 adds the data offset, 0x100 a
// duration of 512 per sample and 0x200 the size per sample. Without 0x200 the sizes only set the
// count.
Box trun(uint32_t flags, uint32_t dataOffset, std::vector<uint32_t> sizes) {
    Box b("trun");
    b.fullBox(0, flags).u32(sizes.size());
    if (flags & 1) b.u32(dataOffset);
    for (uint32_t s : sizes) {
        if (flags & 0x100) b.u32(512);
        if (flags & 0x200) b.u32(s);
    }
    return b;
}

// Writes a field just for flags 0x1 and 0x8. A flag that needs another field, such as 0x10 for the
// default size, would leave the box too short, so such a header is built by hand.
Box tfhd(uint32_t flags, uint32_t trackID) {
    Box b("tfhd");
    b.fullBox(0, flags).u32(trackID);
    if (flags & 0x1) b.u64(0);
    if (flags & 0x8) b.u32(1024);
    return b;
}

}  // namespace

TEST(TrackFragmentRun, OffsetsFromDataOffsetAndSizes) {
    TrackFragmentRun withSizes(0);
    ASSERT_EQ(readPayload(withSizes, trun(0x000301, 100, {10, 20, 30})), 0);
    TrackRunSampleElement s;
    // Each offset is the one before plus that sample's size: 100, 100 + 10 = 110, 110 + 20 = 130.
    const uint32_t offsets[3] = {100, 110, 130};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(withSizes.getTrunSample(&s, i), 0);
        EXPECT_EQ(s.offset, offsets[i]);
    }
    // The index one past the end and a null output are both refused with -1.
    EXPECT_EQ(withSizes.getTrunSample(&s, 3), -1);
    EXPECT_EQ(withSizes.getTrunSample(nullptr, 0), -1);

    TrackFragmentRun withoutSizes(0);
    Box b("trun");
    // Flags 0x101 leave out the sizes, so 1, 2 and 3 are durations. The run alone cannot place the
    // later samples: only the first gets the data offset, the others report 0.
    b.fullBox(0, 0x000101).u32(3).u32(100).u32(1).u32(2).u32(3);
    ASSERT_EQ(readPayload(withoutSizes, b), 0);
    const uint32_t expected[3] = {100, 0, 0};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(withoutSizes.getTrunSample(&s, i), 0);
        EXPECT_EQ(s.offset, expected[i]);
        EXPECT_EQ(s.size, 0u);
    }
}

TEST(TrackFragmentRun, CountsThatCannotFitAreRejected) {
    // At 8 bytes per sample the 16 bytes present hold two samples, so a count of 4 is already too
    // many. The larger counts reach 2^31 bytes and more, where a product kept in 32 bits would
    // turn negative or wrap round.
    for (uint32_t count : {4u, 0x10000000u, 0xffffffffu}) {
        Box b("trun");
        b.fullBox(0, 0x000301).u32(count).u32(0).u32(1).u32(2).u32(3).u32(4);
        TrackFragmentRun run(0);
        EXPECT_EQ(readPayload(run, b), -1) << count;
    }
    // No per-sample fields: nothing is stored per sample, whatever the
    // count; samples of no size cannot be declared without bound.
    Box empty("trun");
    empty.fullBox(0, 0x000001).u32(0xffffffffu).u32(0);
    TrackFragmentRun run(0);
    EXPECT_EQ(readPayload(run, empty), 0);
    EXPECT_EQ(run.sampleCount(), 0xffffffffu);
    // The run by itself is accepted; the enclosing fragment decides with the default size from
    // 'tfhd' (flag 0x10). Samples of 0 bytes fail, samples of 100 bytes pass.
    for (uint32_t defaultSize : {0u, 100u}) {
        Box traf("traf");
        Box header("tfhd");
        header.fullBox(0, 0x000010).u32(1).u32(defaultSize);
        traf.add(header).add(empty);
        TrackFragment fragment(0);
        EXPECT_EQ(readPayload(fragment, traf), defaultSize == 0 ? -1 : 0) << defaultSize;
    }
}

TEST(TrackFragment, RunsAccumulateAndHeaderFlags) {
    Box traf("traf");
    traf.add(tfhd(0x000008, 7)).add(trun(0x000301, 100, {10, 20})).add(trun(0x000301, 500, {5}));
    TrackFragment fragment(0);
    ASSERT_EQ(readPayload(fragment, traf), 0);
    EXPECT_EQ(fragment.tfhd().trackID, 7u);
    EXPECT_EQ(fragment.tfhd().defaultSampleDuration, 1024u);
    ASSERT_EQ(fragment.getTrunSampleCount(), 3);
    TrackRunSampleElement third;
    // Sample indexes run on across runs: the first run holds 0 and 1, so index 2 is the first
    // sample of the second run, at its own data offset.
    ASSERT_EQ(fragment.getTrunSample(&third, 2), 0);
    EXPECT_EQ(third.offset, 500u);
    // All bits set stands for "no 'tfdt' seen", which keeps a real decode time of 0
    // distinguishable.
    EXPECT_EQ(fragment.getBaseMediaDecodeTime(), ~uint64_t(0));
    // The size spans from the first sample's start to the last one's end, gaps included: 505 - 100
    // = 405, although the samples add up to only 35 bytes.
    EXPECT_EQ(fragment.getTotalSampleSize(), 500u + 5 - 100);

    // duration-is-empty: a legal fragment that has no samples.
    Box empty("traf");
    empty.add(tfhd(0x010000, 7));
    TrackFragment none(0);
    EXPECT_EQ(readPayload(none, empty), 0);
    EXPECT_EQ(none.getTrunSampleCount(), 0);
}

TEST(TrackFragment, DecodeTimeVersions) {
    Box v0("tfdt");
    v0.fullBox(0, 0).u32(1000);
    Box v1("tfdt");
    // 2^40 does not fit in 32 bits, so cutting a version-1 time short would show.
    v1.fullBox(1, 0).u64(1ull << 40);
    for (const auto& [box, expected] : {std::pair<Box, uint64_t>{v0, 1000}, {v1, 1ull << 40}}) {
        Box traf("traf");
        traf.add(tfhd(0, 1)).add(box);
        TrackFragment fragment(0);
        ASSERT_EQ(readPayload(fragment, traf), 0);
        EXPECT_EQ(fragment.getBaseMediaDecodeTime(), expected);
    }
}

TEST(TrackFragment, DuplicateBoxesFail) {
    Box sdtp("sdtp");
    sdtp.fullBox(0, 0);
    Box saiz("saiz");
    saiz.fullBox(0, 0).u8(8).u32(1);
    Box saio("saio");
    saio.fullBox(0, 0).u32(1).u32(0);
    Box piff("uuid");
    piff.uuid(kPiffType).fullBox(0, 0).u32(0);
    // Each of these boxes is valid alone; only its second appearance in the same fragment makes
    // the read fail.
    for (const Box& box : {sdtp, saiz, saio, piff}) {
        Box traf("traf");
        traf.add(tfhd(0, 1)).add(box).add(box);
        TrackFragment fragment(0);
        EXPECT_EQ(readPayload(fragment, traf), -1);
    }
    // A 'uuid' box of a type the parser does not know may repeat, and its contents are not looked
    // at.
    const uint8_t other[16] = {1};
    Box unknown("uuid");
    unknown.uuid(other).zeros(9);
    Box traf("traf");
    traf.add(tfhd(0, 1)).add(unknown).add(unknown);
    TrackFragment fragment(0);
    EXPECT_EQ(readPayload(fragment, traf), 0);
}

TEST(TrackFragment, ChildOverrunningTheTrafFails) {
    Box traf("traf");
    // Writes a bare box header into the payload: a 'free' box claiming 100 bytes where only the 8
    // of its header are left.
    traf.add(tfhd(0, 1)).u32(100).text("free");
    TrackFragment fragment(0);
    EXPECT_EQ(readPayload(fragment, traf), -1);
}

TEST(SampleEncryption, PiffDefaultsAndOverride) {
    Box plain("uuid");
    // Flag 2 announces subsamples. Without flag 1 the box names no algorithm or IV size, so the
    // defaults checked below apply: an algorithm ID ending in 1 and 8-byte IVs.
    plain.uuid(kPiffType).fullBox(0, 2).u32(1).bytes(Bytes(8, 0xab)).u16(1).u16(5).u32(25);
    Box traf("traf");
    traf.add(tfhd(0, 1)).add(plain);
    TrackFragment fragment(0);
    ASSERT_EQ(readPayload(fragment, traf), 0);
    SampleEncryption out;
    ASSERT_EQ(fragment.getSampleEncryption(&out), 0);
    uint8_t algorithm[3];
    out.getAlgorithmID(algorithm);
    EXPECT_EQ(algorithm[2], 1);
    EXPECT_EQ(out.ivSize, 8);
    InitializationVectorElement element;
    ASSERT_EQ(out.getInitializationVector(&element, 0), 0);
    EXPECT_EQ(element.iv[7], 0xab);
    // The element has room for 16 bytes; what a shorter IV leaves over is zero.
    EXPECT_EQ(element.iv[8], 0);
    ASSERT_EQ(element.subsampleCount, 1);
    EXPECT_EQ(element.subsamples[0].clearBytes, 5);
    EXPECT_EQ(element.subsamples[0].encryptedBytes, 25u);
    EXPECT_EQ(out.getInitializationVector(&element, 1), -1);

    // An override with an IV size the element cannot hold is refused.
    for (uint8_t ivSize : {uint8_t(16), uint8_t(17), uint8_t(255)}) {
        Box overriding("uuid");
        // Flag 1 puts algorithm, IV size and a 16-byte key ID in front of the sample count. The IV
        // that follows really has the stated length, so 17 and 255 fail for their size and not for
        // missing data.
        overriding.uuid(kPiffType).fullBox(0, 1).u24(1).u8(ivSize).zeros(16).u32(1).zeros(ivSize);
        Box t("traf");
        t.add(tfhd(0, 1)).add(overriding);
        TrackFragment f(0);
        EXPECT_EQ(readPayload(f, t), ivSize <= 16 ? 0 : -1) << int(ivSize);
    }
}

TEST(SampleEncryption, CommonEncryptionAuxiliaryData) {
    // Aux data at buffer position 0 (moof start 0): three samples with
    // per-sample sizes 8, 22 and 8: only the second has subsamples.
    Bytes aux = Bytes(8, 1);
    Bytes second = Bytes(8, 2);
    // Big-endian: a count of 2, then the pairs 5/25 and 3/7. With its IV this entry takes 8 + 2 +
    // 12 = 22 bytes.
    second.insert(second.end(), {0, 2, 0, 5, 0, 0, 0, 25, 0, 3, 0, 0, 0, 7});
    Bytes third = Bytes(8, 3);
    aux.insert(aux.end(), second.begin(), second.end());
    aux.insert(aux.end(), third.begin(), third.end());

    Box saiz("saiz");
    saiz.fullBox(0, 0).u8(0).u32(3).u8(8).u8(22).u8(8);
    Box saio("saio");
    // A single offset is enough for all three samples, whose entries follow one another.
    saio.fullBox(0, 0).u32(1).u32(0);
    Box traf("traf");
    traf.add(tfhd(0, 1)).add(saiz).add(saio);
    Bytes built = traf.build();
    Bytes buffer = kelptest::concat({aux, built});
    MemoryReader reader;
    reader.open(reinterpret_cast<const char*>(buffer.data()), static_cast<int>(buffer.size()));
    // Moves past the 38 bytes of auxiliary data and the 8-byte 'traf' header, since read() expects
    // to start at the box's payload.
    reader.skip(static_cast<long>(aux.size()) + 8);
    TrackFragment fragment(0);
    ASSERT_EQ(fragment.read(reader, built.size() - 8), 0);
    // The defaults must be set before setcenc(), which needs the IV size to tell the IV from the
    // subsamples in each entry.
    TENC tenc;
    tenc.defaultIVSize = 8;
    tenc.defaultKID[0] = 0x77;
    ASSERT_EQ(fragment.setDefault_tenc(&tenc), 0);
    EXPECT_EQ(fragment.setDefault_tenc(nullptr), -1);
    // The auxiliary data lies elsewhere in the buffer, so setcenc() has to move the reader. It
    // must put the position back, or a caller would go on parsing boxes from the wrong place.
    long before = 0;
    reader.getPos(before);
    ASSERT_EQ(fragment.setcenc(reader), 0);
    long after = 0;
    reader.getPos(after);
    EXPECT_EQ(before, after);
    SampleEncryption out;
    ASSERT_EQ(fragment.getSampleEncryption(&out), 0);
    EXPECT_EQ(out.sampleCount, 3u);
    EXPECT_EQ(out.keyID[0], 0x77);
    InitializationVectorElement e;
    ASSERT_EQ(out.getInitializationVector(&e, 0), 0);
    // An entry of 8 bytes is used up by the IV, which means that the sample has no subsamples.
    EXPECT_EQ(e.subsampleCount, 0);
    ASSERT_EQ(out.getInitializationVector(&e, 1), 0);
    EXPECT_EQ(e.iv[0], 2);
    ASSERT_EQ(e.subsampleCount, 2);
    EXPECT_EQ(e.subsamples[1].clearBytes, 3);
    EXPECT_EQ(e.subsamples[1].encryptedBytes, 7u);
    ASSERT_EQ(out.getInitializationVector(&e, 2), 0);
    EXPECT_EQ(e.iv[0], 3);
    EXPECT_EQ(e.subsampleCount, 0);
}

TEST(SampleEncryption, CommonEncryptionFailures) {
    struct Case {
        const char* name;
        uint32_t saioEntries;
        uint32_t saizCount;
        uint8_t ivSize;
        uint32_t auxOffset;
    };
    // All of these fragments read without error and fail only in setcenc(). In the last case
    // 0x40000000 samples of 8 bytes make 2^33, which would wrap to 0 in 32 bits and look as if it
    // fitted.
    const Case cases[] = {
        {"two saio entries", 2, 3, 8, 0},
        {"two saio entries, equal to the saiz count", 2, 2, 8, 0},
        {"IV size above 16", 1, 1, 17, 0},
        {"offset past the buffer", 1, 1, 8, 100000},
        {"more samples than the buffer holds", 1, 0x40000000, 8, 0},
    };
    for (const Case& c : cases) {
        Box saiz("saiz");
        // A default size other than 0 applies to all samples, so no list follows, however large
        // the count is.
        saiz.fullBox(0, 0).u8(8).u32(c.saizCount);
        Box saio("saio");
        saio.fullBox(0, 0).u32(c.saioEntries);
        for (uint32_t i = 0; i < c.saioEntries; ++i) saio.u32(c.auxOffset);
        Box traf("traf");
        traf.add(tfhd(0, 1)).add(saiz).add(saio);
        Bytes built = traf.build();
        MemoryReader reader;
        reader.open(reinterpret_cast<const char*>(built.data()), static_cast<int>(built.size()));
        reader.skip(8);
        TrackFragment fragment(0);
        ASSERT_EQ(fragment.read(reader, built.size() - 8), 0) << c.name;
        TENC tenc;
        tenc.defaultIVSize = c.ivSize;
        fragment.setDefault_tenc(&tenc);
        EXPECT_EQ(fragment.setcenc(reader), -1) << c.name;
    }
}

TEST(FragmentBoxes, AuxiliaryBoxesWithTypes) {
    Box saiz("saiz");
    // Flag 1 inserts a type and a 32-bit parameter ahead of the default size; missing them would
    // shift every later field.
    saiz.fullBox(0, 1).text("cenc").u32(0).u8(0).u32(2).u8(8).u8(16);
    SampleAuxilaryInfoSizeBox sizes;
    ASSERT_EQ(readPayload(sizes, saiz), 0);
    EXPECT_EQ(sizes.auxInfoType, FOURCC('c', 'e', 'n', 'c'));
    EXPECT_EQ(sizes.sizes, (Bytes{8, 16}));

    Box saio("saio");
    // Version 1 stores 64-bit offsets, and 2^35 shows that the upper half is kept.
    saio.fullBox(1, 0).u32(1).u64(1ull << 35);
    SampleAuxilaryInfoOffsetBox offsets;
    ASSERT_EQ(readPayload(offsets, saio), 0);
    EXPECT_EQ(offsets.offsets[0], 1ull << 35);

    Box lie("saio");
    // Claims 0x7fffffff offsets but holds one, so the count has to be checked against the box
    // before it is relied on.
    lie.fullBox(0, 0).u32(0x7fffffff).u32(0);
    SampleAuxilaryInfoOffsetBox refused;
    EXPECT_EQ(readPayload(refused, lie), -1);
}
