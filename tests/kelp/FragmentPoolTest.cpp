// Fragment buffers are reused once their consumer drops them, and never
// while anyone still holds one.
#include <gtest/gtest.h>

#include "ParserHarness.h"
#include "foundation/AMessage.h"
#include "kelp/FragmentPool.h"

using namespace kelptest;
using android::ABuffer;
using android::sp;
using kelp::FragmentPool;
using kelp::MoofParser;

namespace {

Bytes videoFragment(uint64_t decodeTime, size_t sampleSize, uint8_t fill, uint32_t sequence) {
    TrafLayout layout;
    layout.trackID = kVideoID;
    layout.decodeTime = decodeTime;
    for (size_t i = 0; i < 3; ++i) layout.samples.push_back(lengthPrefixed({pattern(sampleSize - 4, fill)}));
    return mediaFragment({layout}, false, sequence);
}

Bytes bytesOf(const sp<ABuffer>& buffer) { return Bytes(buffer->data(), buffer->data() + buffer->size()); }

}  // namespace

TEST(FragmentPool, ReusesOnlyWhatNobodyHolds) {
    FragmentPool pool;
    sp<ABuffer> first = pool.take(1000);
    ASSERT_GE(first->capacity(), 1000u);
    EXPECT_EQ(first->size(), 0u);
    first->meta()->setInt64("durationUs", 5);
    uint8_t* const memory = first->base();
    // Held: a second request gets other memory.
    sp<ABuffer> second = pool.take(1000);
    EXPECT_NE(second->base(), memory);
    second.clear();
    first.clear();
    // Free again: the same memory, empty, with a meta of its own.
    sp<ABuffer> again = pool.take(900);
    EXPECT_EQ(again->base(), memory);
    EXPECT_EQ(again->size(), 0u);
    EXPECT_FALSE(again->meta()->contains("durationUs"));
}

TEST(FragmentPool, FollowsLargerFragmentsAndStaysBounded) {
    FragmentPool pool;
    std::vector<sp<ABuffer>> held;
    for (size_t i = 0; i < FragmentPool::kMaxBuffers + 4; ++i) held.push_back(pool.take(4096));
    EXPECT_EQ(pool.size(), FragmentPool::kMaxBuffers);  // the rest are plain buffers
    held.clear();
    // Every free buffer is too small: one is replaced, none is added, and
    // of the free ones only kMaxSpare stay (what a burst left is let go).
    sp<ABuffer> big = pool.take(1 << 20);
    EXPECT_GE(big->capacity(), 1u << 20);
    EXPECT_EQ(pool.size(), 1 + FragmentPool::kMaxSpare);
    EXPECT_LE(pool.keptBytes(), big->capacity() + FragmentPool::kMaxSpare * 65536);
    big.clear();
    uint8_t* const memory = pool.take(1 << 20)->base();
    EXPECT_EQ(pool.take(1 << 20)->base(), memory);
    pool.trim();
    EXPECT_EQ(pool.size(), 0u);
}

// The parser's fragments come from its pool: a fragment still held keeps
// its bytes while later ones are cut, and a dropped one's memory serves the
// next fragment, whose bytes and time stamps are its own.
TEST(FragmentPool, ParserNeverOverwritesAHeldFragment) {
    MoofParser parser;
    feed(parser, avcInit(), 1 << 20);
    const Bytes f1 = videoFragment(0, 400, 0x11, 1);
    const Bytes f2 = videoFragment(1536, 400, 0x22, 2);
    const Bytes f3 = videoFragment(3072, 400, 0x33, 3);
    for (size_t chunk : {size_t(1) << 20, size_t(97)}) {
        SCOPED_TRACE(chunk);
        auto held = feed(parser, f1, chunk, 1000);
        ASSERT_EQ(held.size(), 1u);
        uint8_t* const firstMemory = held[0]->base();
        auto second = feed(parser, f2, chunk, 2000);
        ASSERT_EQ(second.size(), 1u);
        EXPECT_NE(second[0]->base(), firstMemory);
        EXPECT_EQ(bytesOf(held[0]), f1);
        held.clear();
        second.clear();
        auto third = feed(parser, f3, chunk, 3000);
        ASSERT_EQ(third.size(), 1u);
        EXPECT_EQ(bytesOf(third[0]), f3);
        EXPECT_EQ(metaInt64(third[0], "timeUs"), 3000);
        EXPECT_EQ(metaInt64(third[0], "durationUs"), -999);
        parser.parseFragment(third[0]);
        auto frames = drain(parser, kVideoID, third[0]);
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(Bytes(frames[0].data.begin() + 4, frames[0].data.end()), pattern(396, 0x33));
        third.clear();
    }
}
