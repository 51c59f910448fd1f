// Chunked input: carry-over, fragment queue, time stamps and the segment
// index.
#include <gtest/gtest.h>

#include "ParserHarness.h"

using namespace kelptest;
using android::ABuffer;
using android::sp;
using kelp::MoofParser;

namespace {

// A box of 20 bytes, 8 of header and 12 of payload. It stands before the fragments of a segment
// and must not be handed out as one.
Bytes styp() {
    Box b("styp");
    b.text("msdh").u32(0).text("msdh");
    return b.build();
}

// Each pair in refs is a byte size and a duration in timescale units. Version 1 writes the two
// fields after the timescale as 64-bit values and version 0 as 32-bit ones, so a reader that
// ignored the version would look for the reference count in the wrong place. In version 0 the box
// takes 32 bytes plus 12 for each reference.
Bytes sidx(uint32_t timescale, std::vector<std::pair<uint32_t, uint32_t>> refs, int version = 0) {
    Box b("sidx");
    b.fullBox(version, 0).u32(1).u32(timescale);
    if (version) b.u64(0).u64(0);
    else b.u32(0).u32(0);
    b.u16(0).u16(refs.size());
    for (const auto& [size, duration] : refs) b.u32(size).u32(duration).u32(0x90000000);
    return b.build();
}

// sampleSize includes the 4-byte length prefix, so it must be at least 4: below that the
// subtraction wraps round to a huge size.
Bytes videoFragment(uint64_t decodeTime, size_t samples = 3, size_t sampleSize = 40, uint32_t sequence = 1) {
    TrafLayout layout;
    layout.trackID = kVideoID;
    layout.decodeTime = decodeTime;
    for (size_t i = 0; i < samples; ++i) {
        layout.samples.push_back(lengthPrefixed({pattern(sampleSize - 4, static_cast<uint8_t>(i))}));
    }
    return mediaFragment({layout}, false, sequence);
}

}  // namespace

TEST(MoofBuffer, OneChunkWithSegmentIndex) {
    MoofParser parser;
    feed(parser, avcInit(), 1 << 20);
    Bytes f1 = videoFragment(0);
    Bytes f2 = videoFragment(1536, 3, 40, 2);
    Bytes segment = concat({styp(), sidx(1000, {{uint32_t(f1.size()), 2000}, {uint32_t(f2.size()), 2000}}), f1, f2});
    // The start time of 777 competes with the index here, and the index wins: the first buffer is
    // stamped 0.
    auto buffers = feed(parser, segment, segment.size(), 777);
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(Bytes(buffers[0]->data(), buffers[0]->data() + buffers[0]->size()), f1);
    EXPECT_EQ(Bytes(buffers[1]->data(), buffers[1]->data() + buffers[1]->size()), f2);
    EXPECT_EQ(metaInt64(buffers[0], "timeUs"), 0);
    EXPECT_EQ(metaInt64(buffers[0], "durationUs"), 2000000);
    // The start of the second fragment is the sum of the durations before it: 2000 units at 1000
    // per second give 2000000 us. Its decode time of 1536 plays no part.
    EXPECT_EQ(metaInt64(buffers[1], "timeUs"), 2000000);
    EXPECT_EQ(metaInt64(buffers[1], "durationUs"), 2000000);
}

TEST(MoofBuffer, TimeStampsWithoutSegmentIndex) {
    MoofParser parser;
    Bytes segment = concat({videoFragment(0), videoFragment(1536)});
    auto buffers = feed(parser, segment, segment.size(), 5000);
    ASSERT_EQ(buffers.size(), 2u);
    // Without an index the time passed with the data goes to the first fragment alone. The second
    // gets -1 for an unknown time, and -999 stands for an unknown duration.
    EXPECT_EQ(metaInt64(buffers[0], "timeUs"), 5000);
    EXPECT_EQ(metaInt64(buffers[1], "timeUs"), -1);
    EXPECT_EQ(metaInt64(buffers[0], "durationUs"), -999);
}

TEST(MoofBuffer, SegmentIndexTimescales) {
    MoofParser parser;
    // Version 1 is used here so that the 64-bit layout is read at least once; both references must
    // still be found.
    Bytes index = sidx(1000, {{100, 2000}, {100, 2000}}, 1);
    parser.open(reinterpret_cast<const char*>(index.data()), static_cast<int>(index.size()), 0);
    EXPECT_EQ(parser.pendingSegmentCount(), 2u);

    // A timescale of 0 cannot place the references: they are dropped.
    MoofParser zero;
    Bytes broken = sidx(0, {{100, 2000}});
    zero.open(reinterpret_cast<const char*>(broken.data()), static_cast<int>(broken.size()), 0);
    EXPECT_EQ(zero.pendingSegmentCount(), 0u);

    // A truncated index keeps the references read so far.
    MoofParser cut;
    Bytes part = sidx(1000, {{100, 2000}, {100, 2000}});
    part.resize(part.size() - 4);
    // The index had 32 + 2 * 12 = 56 bytes and now has 52. The low byte of the big-endian size is
    // patched to match, otherwise the box would look unfinished and the parser could wait for more
    // input. The second reference now lacks its last 4 bytes, so one is left.
    part[3] = static_cast<uint8_t>(part.size());
    cut.open(reinterpret_cast<const char*>(part.data()), static_cast<int>(part.size()), 0);
    EXPECT_EQ(cut.pendingSegmentCount(), 1u);
}

TEST(MoofBuffer, SplitInsideTheFirstMdat) {
    MoofParser parser;
    Bytes f1 = videoFragment(0, 3, 400);
    Bytes f2 = videoFragment(1536, 3, 400, 2);
    Bytes segment = concat({f1, f2});
    // The media data is 3 * 400 = 1200 bytes, so a cut 100 bytes before the end of the fragment
    // falls inside the 'mdat', after its size is known.
    const size_t cut = f1.size() - 100;
    auto first = feed(parser, Bytes(segment.begin(), segment.begin() + cut), 1 << 20);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(parser.remainNeedSize(), 100);
    auto rest = feed(parser, Bytes(segment.begin() + cut, segment.end()), 1 << 20);
    // This chunk holds the missing 100 bytes and the whole second fragment. The parser must go on
    // after completing the first one, or the second would be lost.
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(Bytes(rest[0]->data(), rest[0]->data() + rest[0]->size()), f1);
    EXPECT_EQ(rest[1]->size(), f2.size());
    EXPECT_EQ(parser.remainNeedSize(), 0);
}

TEST(MoofBuffer, ChunkEndingInsideAHeaderKeepsTheTail) {
    MoofParser parser;
    Bytes f1 = videoFragment(0);
    Bytes free = Box("free").zeros(40).build();
    Bytes data = concat({free, f1});
    // The chunk ends 10 bytes into the 'moof' header... of a 16-byte
    // (64-bit size) header, so the size is unknown yet.
    Bytes large = Box("free").large().zeros(4).build();
    Bytes head = concat({free, Bytes(large.begin(), large.begin() + 10)});
    parser.open(reinterpret_cast<const char*>(head.data()), static_cast<int>(head.size()), 0);
    // The 48-byte 'free' box in front is complete and used up, so just the 10 header bytes after
    // it are kept.
    EXPECT_EQ(parser.remainSize(), 10u);
    EXPECT_EQ(parser.remainNeedSize(), 30);
    // The carried 10 bytes and the next 10 make up the 20-byte box: 16 of header and 4 of payload.
    // If the tail were dropped, the parser would start reading in the middle of that box.
    Bytes tail = concat({Bytes(large.begin() + 10, large.end()), f1});
    auto buffers = feed(parser, tail, tail.size());
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0]->size(), f1.size());
}

TEST(MoofBuffer, UuidHeaderCutByTheChunkIsCarriedOver) {
    // 20 bytes of a 24-byte 'uuid' header: more than the 17-byte minimum,
    // yet the header is incomplete and must not be lost.
    MoofParser parser;
    const uint8_t ext[16] = {1, 2, 3};
    Bytes uuid = Box("uuid").uuid(ext).zeros(30).build();
    Bytes f1 = videoFragment(0);
    Bytes all = concat({uuid, f1});
    // These 20 bytes are the size, the type and 12 of the 16 bytes of the extended type.
    auto first = feed(parser, Bytes(all.begin(), all.begin() + 20), 1 << 20);
    auto rest = feed(parser, Bytes(all.begin() + 20, all.end()), 1 << 20);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0]->size(), f1.size());
}

TEST(MoofBuffer, EveryChunkSizeGivesTheSameFragments) {
    const uint8_t ext[16] = {7};
    TrafLayout big;
    big.trackID = kVideoID;
    for (int i = 0; i < 5; ++i) big.samples.push_back(lengthPrefixed({pattern(300 + i, uint8_t(i))}));
    // The 'styp' takes 20 bytes and the 'free' box 11, so the first fragment starts at offset 31,
    // which is no multiple of 4. A chunk size of 31 then ends exactly on that border, while the
    // others cut the boxes elsewhere.
    Bytes segment = concat({styp(), Box("free").zeros(3).build(), videoFragment(0),
                            Box("uuid").uuid(ext).zeros(20).build(), mediaFragment({big}, true, 2),
                            Box("skip").large().zeros(50).build(), videoFragment(4096, 4, 33, 3),
                            mediaFragment({big}, false, 4, Box("free").zeros(700).build())});
    MoofParser reference;
    auto expected = feed(reference, segment, segment.size());
    // Four fragments are expected. The 'styp', 'free', 'uuid' and 'skip' boxes between them do not
    // count.
    ASSERT_EQ(expected.size(), 4u);
    for (size_t chunk : {1u, 2u, 3u, 7u, 16u, 17u, 31u, 64u, 100u, 333u, 1000u}) {
        MoofParser parser;
        auto got = feed(parser, segment, chunk);
        // The count has to match before the loop below, which indexes both lists by the same i.
        ASSERT_EQ(got.size(), expected.size()) << "chunk " << chunk;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(Bytes(got[i]->data(), got[i]->data() + got[i]->size()),
                      Bytes(expected[i]->data(), expected[i]->data() + expected[i]->size()))
                    << "chunk " << chunk << " fragment " << i;
        }
    }
}

TEST(MoofBuffer, LargeMdatFedInChunksIsNotCarriedInTheRemainder) {
    MoofParser parser;
    Bytes f1 = videoFragment(0, 4, 800000);  // a 3.2 MB 'mdat'
    // At this chunk size the fragment arrives in 49 pieces, so the buffer has to be filled across
    // many calls.
    auto buffers = feed(parser, f1, 65424);
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0]->size(), f1.size());
    EXPECT_TRUE(std::equal(f1.begin(), f1.end(), buffers[0]->data()));
    // What may stay behind is at most a short piece of a box header, not media data.
    EXPECT_LE(parser.remainSize(), 17u);
}

TEST(MoofBuffer, EmptyQueueAndClear) {
    MoofParser parser;
    sp<ABuffer> out = new ABuffer(4);
    ABuffer* before = out.get();
    // An empty queue is reported by -1, and the caller's pointer keeps the buffer it had.
    EXPECT_EQ(parser.getFragmentBuffer(out), -1);
    EXPECT_EQ(out.get(), before);
    EXPECT_TRUE(parser.IsEmptyFragment());

    Bytes f1 = videoFragment(0, 3, 400);
    // Half of this fragment ends inside its 1200 bytes of samples, so the parser is left waiting
    // for the rest.
    feed(parser, Bytes(f1.begin(), f1.begin() + f1.size() / 2), 1 << 20);
    EXPECT_GT(parser.remainNeedSize(), 0);
    // Clearing must also forget the bytes still awaited. Otherwise the start of the next fragment
    // would be used to fill up the old one.
    parser.clearBuf(0);
    EXPECT_EQ(parser.remainNeedSize(), 0);
    // The rest of the interrupted fragment is not taken for a new one.
    Bytes f2 = videoFragment(1536, 3, 40, 2);
    auto buffers = feed(parser, f2, 1 << 20);
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0]->size(), f2.size());
    EXPECT_EQ(parser.close(), -1);
}

TEST(MoofBuffer, CorruptBoxIsPassedOverToTheNextFragment) {
    MoofParser parser;
    Bytes f1 = videoFragment(0);
    Bytes f2 = videoFragment(1536, 3, 40, 2);
    // A size of 3 is less than the 8 bytes of a box header, so it cannot be used to step to the
    // next box. The parser has to find the following 'moof' some other way, and f2 must still come
    // out byte for byte.
    Bytes corrupt = {0, 0, 0, 3, 'b', 'a', 'd', '!', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto buffers = feed(parser, concat({f1, corrupt, f2}), 1 << 20);
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(Bytes(buffers[1]->data(), buffers[1]->data() + buffers[1]->size()), f2);
    // This box is 13 bytes long, so the fragment after it starts at an odd offset.
    Bytes ftyp = Box("ftyp").zeros(5).build();  // not a multiple of 4
    MoofParser other;
    EXPECT_EQ(feed(other, concat({ftyp, f1}), 1 << 20).size(), 1u);
}
