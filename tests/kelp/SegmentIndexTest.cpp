// The segment index reader on ffmpeg's files and on hostile shapes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "FixtureTable.h"
#include "ParserHarness.h"
#include "kelp/SegmentIndex.h"

using namespace kelptest;
using kelp::parseSidx;
using kelp::SidxBox;

namespace {

// Checks what parseSidx reads against boxes whose layout is known. The two fixture tests find each
// index with topLevel, parse it from its offset and size, and compare its sizes, durations and
// first offset with the boxes that follow it. The last test builds boxes with sidxBox, damages
// some of them, and checks both the return value and how many references were stored before the
// parse stopped.
struct Found {
    size_t at;
    size_t size;
};

// The top-level boxes of a file of the given type.
std::vector<Found> topLevel(const Bytes& file, const char* type) {
    std::vector<Found> found;
    for (size_t at = 0; at + 8 <= file.size();) {
        uint64_t size = kelp::U32_AT(file.data() + at);
        if (size == 1) size = kelp::U64_AT(file.data() + at + 8);
        // The size counts the header, so less than 8 cannot be a box, and 0 would keep the walk in
        // place forever. The limit is written as a subtraction because at + size could overflow
        // with a 64-bit size. Boxes found before a bad one are still returned.
        if (size < 8 || size > file.size() - at) break;
        if (memcmp(file.data() + at + 4, type, 4) == 0) found.push_back({at, static_cast<size_t>(size)});
        at += size;
    }
    return found;
}

// The count is passed apart from the references so that it can contradict them. Each reference is
// three words: type bit and size, duration, then SAP bit, SAP type and delta time. Without
// references the box takes 32 bytes in version 0 and 40 in version 1, whose time and first offset
// are 64 bits wide.
Bytes sidxBox(int version, uint16_t declared, const std::vector<std::array<uint32_t, 3>>& refs) {
    Box b("sidx");
    b.fullBox(version, 0).u32(1).u32(90000);
    if (version) b.u64(1ull << 40).u64(1ull << 33);
    else b.u32(1000).u32(16);
    b.u16(0).u16(declared);
    for (const auto& r : refs) b.u32(r[0]).u32(r[1]).u32(r[2]);
    return b.build();
}

}  // namespace

TEST(SegmentIndex, DashSingleFileHasOneIndexPerSubsegment) {
    // ffmpeg's DASH on-demand output: each 'sidx' names the fragment right
    // after it, whose size it gives.
    const Bytes file = loadFixture("dash_single.mp4");
    const auto indexes = topLevel(file, "sidx");
    ASSERT_EQ(indexes.size(), 3u);
    uint64_t expectedStart = 0;
    for (const Found& f : indexes) {
        SidxBox sidx;
        ASSERT_TRUE(parseSidx(file.data() + f.at, f.size, &sidx));
        EXPECT_EQ(sidx.version, 1);
        EXPECT_EQ(sidx.timescale, 12800u);
        // Each index must start where the durations of the earlier ones end.
        EXPECT_EQ(sidx.earliestPresentationTime, expectedStart);
        ASSERT_EQ(sidx.references.size(), 1u);
        const kelp::SidxReference& ref = sidx.references[0];
        EXPECT_EQ(ref.referenceType, 0);
        EXPECT_TRUE(ref.startsWithSAP);
        EXPECT_EQ(ref.sapType, 0);
        // The referenced subsegment is the 'moof' + 'mdat' after the index.
        const size_t subsegment = f.at + f.size + sidx.firstOffset;
        const auto moofs = topLevel(Bytes(file.begin() + subsegment, file.end()), "moof");
        ASSERT_FALSE(moofs.empty());
        EXPECT_EQ(moofs[0].at, 0u);
        const auto mdats = topLevel(Bytes(file.begin() + subsegment, file.end()), "mdat");
        ASSERT_FALSE(mdats.empty());
        // Positions here count from the 'moof', so the end of the first 'mdat' is the length of
        // both boxes.
        EXPECT_EQ(ref.referencedSize, mdats[0].at + mdats[0].size);
        expectedStart += ref.subsegmentDuration;
    }
    EXPECT_EQ(expectedStart, 51u * 512);
}

TEST(SegmentIndex, GlobalIndexPerTrackWithFirstOffset) {
    // +frag_keyframe+global_sidx: one index per track in front of the
    // fragments; the first skips the second with its first_offset.
    const Bytes file = loadFixture("global_sidx.mp4");
    const auto indexes = topLevel(file, "sidx");
    ASSERT_EQ(indexes.size(), 2u);
    SidxBox video, audio;
    ASSERT_TRUE(parseSidx(file.data() + indexes[0].at, indexes[0].size, &video));
    ASSERT_TRUE(parseSidx(file.data() + indexes[1].at, indexes[1].size, &audio));
    EXPECT_EQ(video.referenceID, 1u);
    EXPECT_EQ(audio.referenceID, 2u);
    // The first offset counts from the end of its own index, so it equals the size of the one
    // skipped.
    EXPECT_EQ(video.firstOffset, indexes[1].size);
    EXPECT_EQ(audio.timescale, 44100u);
    uint64_t referenced = 0;
    for (const auto& ref : video.references) referenced += ref.referencedSize;
    const auto moofs = topLevel(file, "moof");
    ASSERT_FALSE(moofs.empty());
    const size_t first = indexes[1].at + indexes[1].size;
    EXPECT_EQ(moofs[0].at, first);
    const auto mfra = topLevel(file, "mfra");
    ASSERT_EQ(mfra.size(), 1u);
    // The video references together must span everything from the first 'moof' to the 'mfra'.
    EXPECT_EQ(referenced, mfra[0].at - first);
}

TEST(SegmentIndex, HostileShapes) {
    struct Case {
        const char* name;
        Bytes box;
        bool ok;
        size_t references;
    };
    Bytes wrongType = sidxBox(0, 1, {{{100, 200, 0x90000000}}});
    wrongType[4] = 'x';
    Bytes truncated = sidxBox(1, 2, {{{100, 200, 0x90000000}}, {{50, 60, 0}}});
    // Two references make 64 bytes; 61 remain, so the first, at bytes 40 to 51, is whole and the
    // second is cut. The size field is corrected below so that it still matches the bytes.
    truncated.resize(truncated.size() - 3);
    truncated[3] = static_cast<uint8_t>(truncated.size());
    Bytes cutHeader = sidxBox(0, 0, {});
    // 20 bytes end just after the timescale, before the two times.
    cutHeader.resize(20);
    cutHeader[3] = 20;
    Bytes declaredBigger = sidxBox(0, 0, {});
    declaredBigger[3] = static_cast<uint8_t>(declaredBigger.size() + 10);
    const Case cases[] = {
        {"version 0", sidxBox(0, 2, {{{100, 200, 0x90000000}}, {{0x80000032, 60, 0x1000000a}}}), true, 2},
        {"version 1", sidxBox(1, 1, {{{100, 200, 0}}}), true, 1},
        {"count larger than the box holds", sidxBox(0, 0xffff, {{{100, 200, 0}}}), false, 1},
        {"another type", wrongType, false, 0},
        {"cut inside a reference", truncated, false, 1},
        {"cut inside the fixed fields", cutHeader, false, 0},
        {"box larger than the bytes", declaredBigger, false, 0},
    };
    for (const Case& c : cases) {
        SidxBox sidx;
        EXPECT_EQ(parseSidx(c.box.data(), c.box.size(), &sidx), c.ok) << c.name;
        EXPECT_EQ(sidx.references.size(), c.references) << c.name;
    }
    SidxBox sidx;
    ASSERT_TRUE(parseSidx(cases[0].box.data(), cases[0].box.size(), &sidx));
    EXPECT_EQ(sidx.earliestPresentationTime, 1000u);
    EXPECT_EQ(sidx.firstOffset, 16u);
    // In 0x80000032 the top bit is the type and the rest the size. 0x1000000a has a clear SAP bit,
    // type 1 in the next three bits and 10 in the low 28.
    EXPECT_EQ(sidx.references[1].referenceType, 1);
    EXPECT_EQ(sidx.references[1].referencedSize, 0x32u);
    EXPECT_FALSE(sidx.references[1].startsWithSAP);
    EXPECT_EQ(sidx.references[1].sapType, 1);
    EXPECT_EQ(sidx.references[1].sapDeltaTime, 10u);
    SidxBox wide;
    ASSERT_TRUE(parseSidx(cases[1].box.data(), cases[1].box.size(), &wide));
    EXPECT_EQ(wide.earliestPresentationTime, 1ull << 40);
    EXPECT_EQ(wide.firstOffset, 1ull << 33);
    EXPECT_FALSE(parseSidx(nullptr, 10, &wide));
}
