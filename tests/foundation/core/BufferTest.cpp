/*
 * Exercises ABuffer's range, storage, metadata and alignment, then AString's editing and
 * formatting. A buffer has a fixed capacity and a movable window inside it, which data(), offset()
 * and size() describe. Its bytes may be its own or the caller's, and its meta message can outlive
 * it. Each test builds its own objects, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <thread>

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
    // The offset counts from the start of the storage, not from the current window: after (3, 4),
    // the call (10, 0) below is still valid, because 10 + 0 fits the capacity of 10.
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

    // Wrapping copies nothing, so the array must outlive every use of the buffer. Declared first,
    // it is destroyed after the buffer.
    char external[4] = "xyz";
    sp<ABuffer> wrapped = new ABuffer(external, 3);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(external), wrapped->data());
}

TEST(BufferTest, CreatedBufferAndItsMetaGoInEitherOrder) {
    // Create puts the buffer, its first meta message and its bytes in one
    // block: whichever of buffer and message goes last frees it, on any
    // thread (ASan watches the frees).
    enum Last { kBufferLast, kMetaLast, kMetaOnAnotherThread, kMetaCleared };
    for (Last last : {kBufferLast, kMetaLast, kMetaOnAnotherThread, kMetaCleared}) {
        SCOPED_TRACE(last);
        sp<ABuffer> buffer = ABuffer::Create(100);
        memset(buffer->data(), 0x5a, 100);
        sp<AMessage> meta = buffer->meta();
        EXPECT_EQ(meta, buffer->meta());  // one message per buffer
        meta->setInt64("timeUs", 7);
        meta->setString("name", std::string(64, 'x').c_str());  // an entry with a heap string
        int64_t timeUs = 0;
        switch (last) {
            case kBufferLast:
                meta.clear();
                EXPECT_TRUE(buffer->meta()->findInt64("timeUs", &timeUs));
                EXPECT_EQ(0x5a, buffer->data()[99]);
                buffer.clear();
                break;
            case kMetaLast:
                buffer.clear();
                EXPECT_TRUE(meta->findInt64("timeUs", &timeUs));
                // Writing, not just reading, shows that the message stays fully usable once its
                // buffer is gone.
                meta->setInt32("after", 1);
                meta.clear();
                break;
            case kMetaOnAnotherThread:
                // Read before the move, which leaves meta empty. The join makes sure the other
                // thread has dropped its reference before the buffer goes here.
                EXPECT_TRUE(meta->findInt64("timeUs", &timeUs));
                std::thread([held = std::move(meta)]() mutable { held.clear(); }).join();
                buffer.clear();
                break;
            case kMetaCleared: {
                // The next meta is a message of its own; the old one stays
                // with whoever holds it.
                buffer->clearMeta();
                sp<AMessage> fresh = buffer->meta();
                EXPECT_NE(meta, fresh);
                EXPECT_FALSE(fresh->findInt64("timeUs", &timeUs));
                buffer.clear();
                // The 7 checked after the switch comes from this read; the fresh message had no
                // such entry.
                EXPECT_TRUE(meta->findInt64("timeUs", &timeUs));
                fresh.clear();
                meta.clear();
                break;
            }
        }
        EXPECT_EQ(7, timeUs);
    }
}

TEST(BufferTest, CreatedBuffersOfEverySizeAreAligned) {
    // Zero still has to give an aligned base and a meta message; 15 and 16 lie on either side of a
    // rounding step.
    for (size_t capacity : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(4096)}) {
        sp<ABuffer> buffer = ABuffer::Create(capacity);
        EXPECT_EQ(capacity, buffer->capacity());
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(buffer->base()) % alignof(std::max_align_t)) << capacity;
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(buffer->meta().get()) % alignof(AMessage)) << capacity;
        // Touches every byte, so that a block too small for its capacity shows under a memory
        // checker.
        if (capacity > 0) memset(buffer->base(), 1, capacity);
    }
}

TEST(BufferDeathTest, RangePastCapacityNamesTheCheck) {
    sp<ABuffer> buffer = new ABuffer(8);
    // From offset 4 only 8 - 4 = 4 bytes remain, so a size of 5 fails. The pattern is a regular
    // expression, hence the escaped parentheses.
    EXPECT_DEATH(buffer->setRange(4, 5), "CHECK_<=\\(size, mCapacity - offset\\)");
}

TEST(StringTest, Operations) {
    AString s("media");
    s.append(".").append(42).append(" ").append(7u).append(" ").append(-3ll);
    EXPECT_EQ("media.42 7 -3", s.str());
    // Gives "xmedia.42 7 -3"; find returns a position, or -1 when there is no match, so 0 means
    // found at the start.
    s.insert(AString("x"), 0);
    EXPECT_EQ(0, s.find("xmedia"));
    EXPECT_EQ(-1, s.find("absent"));
    s.erase(0, 1);
    EXPECT_TRUE(s.startsWith("media"));
    s.erase(100, 1);  // out of range: no change
    EXPECT_EQ("media.42 7 -3", s.str());
    // Unlike erase, which ignores a position past the end, insert falls back to the end.
    s.insert(AString("!"), 1000);  // past the end appends
    EXPECT_TRUE(s.endsWith("!"));
    EXPECT_TRUE(AString("a") < AString("b"));
    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_EQ("v=5", AStringPrintf("v=%d", 5).str());
}

}  // namespace
