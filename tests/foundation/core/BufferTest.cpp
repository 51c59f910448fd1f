/*
 * Exercises the byte buffer and the string class from the caller's side. A buffer either allocates
 * its storage, copies given bytes or wraps the caller's memory, and its visible range then decides
 * what data() and size() report. The string test edits one value in sequence, so each step relies
 * on the text left by the one before.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/ABuffer.h"
#include "foundation/AMessage.h"
#include "foundation/AString.h"

using namespace android;

namespace {

TEST(BufferTest, RangeAndMeta) {
    sp<ABuffer> buffer = new ABuffer(10);
    EXPECT_EQ(10u, buffer->capacity());
    EXPECT_EQ(10u, buffer->size());
    memcpy(buffer->data(), "0123456789", 10);
    // Moves the visible window without moving bytes: data() now points at '3', offset 3 from the
    // start.
    buffer->setRange(3, 4);
    EXPECT_EQ(0, memcmp(buffer->data(), "3456", 4));
    EXPECT_EQ(3u, buffer->offset());
    EXPECT_EQ(4u, buffer->size());
    buffer->setRange(10, 0);  // empty range at the very end is valid
    EXPECT_EQ(0u, buffer->size());

    buffer->meta()->setInt64("timeUs", 42);
    int64_t timeUs = 0;
    EXPECT_TRUE(buffer->meta()->findInt64("timeUs", &timeUs));
    EXPECT_EQ(42, timeUs);
}

TEST(BufferTest, CopyAndWrap) {
    const char text[] = "abc";
    sp<ABuffer> copy = ABuffer::CreateAsCopy(text, 3);
    EXPECT_EQ(0, memcmp(copy->data(), "abc", 3));
    EXPECT_NE(static_cast<const void*>(text), copy->data());

    char external[4] = "xyz";
    // Wrapping copies nothing, so external has to outlive the buffer's use.
    sp<ABuffer> wrapped = new ABuffer(external, 3);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(external), wrapped->data());
}

TEST(BufferDeathTest, RangePastCapacityNamesTheCheck) {
    sp<ABuffer> buffer = new ABuffer(8);
    // Capacity 8 less offset 4 leaves 4 bytes, so size 5 fails the check.
    EXPECT_DEATH(buffer->setRange(4, 5), "CHECK_<=\\(size, mCapacity - offset\\)");
}

TEST(StringTest, Operations) {
    AString s("media");
    s.append(".").append(42).append(" ").append(7u).append(" ").append(-3ll);
    EXPECT_EQ("media.42 7 -3", s.str());
    s.insert(AString("x"), 0);
    EXPECT_EQ(0, s.find("xmedia"));
    EXPECT_EQ(-1, s.find("absent"));
    s.erase(0, 1);
    EXPECT_TRUE(s.startsWith("media"));
    s.erase(100, 1);  // out of range: no change
    EXPECT_EQ("media.42 7 -3", s.str());
    s.insert(AString("!"), 1000);  // past the end appends
    EXPECT_TRUE(s.endsWith("!"));
    EXPECT_TRUE(AString("a") < AString("b"));
    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_EQ("v=5", AStringPrintf("v=%d", 5).str());
}

}  // namespace
