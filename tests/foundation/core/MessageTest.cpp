/*
 * Checks the message type as a typed key-value container, without any looper running. Values go in
 * through a setter per type and come out through the matching finder, which returns false rather
 * than converting. The later tests cover how dup() treats nested messages and shared objects, what
 * the debug text contains, and what happens to a reply when no sender is waiting.
 */
#include <gtest/gtest.h>

#include "foundation/ABuffer.h"
#include "foundation/AMessage.h"

using namespace android;

namespace {

TEST(MessageTest, TypedValuesRoundTrip) {
    // The target is kept as a plain number here; 7 belongs to no handler registered in this test.
    sp<AMessage> msg = new AMessage('conn', 7);
    EXPECT_EQ(static_cast<uint32_t>('conn'), msg->what());
    EXPECT_EQ(7, msg->target());
    int anchor = 0;
    msg->setInt32("i32", -5);
    // Needs more than 32 bits, so a value cut to int32_t on the way would show up.
    msg->setInt64("i64", int64_t(1) << 40);
    msg->setSize("size", 99);
    msg->setFloat("f", 1.5f);
    msg->setDouble("d", 2.25);
    msg->setPointer("p", &anchor);
    msg->setString("s", "hello");
    msg->setString("cut", "abcdef", 3);

    // These start uninitialized, so each lookup is an ASSERT: a failed one ends the test before
    // its variable is read.
    int32_t i32; int64_t i64; size_t size; float f; double d; void* p; AString s, cut;
    ASSERT_TRUE(msg->findInt32("i32", &i32)); EXPECT_EQ(-5, i32);
    ASSERT_TRUE(msg->findInt64("i64", &i64)); EXPECT_EQ(int64_t(1) << 40, i64);
    ASSERT_TRUE(msg->findSize("size", &size)); EXPECT_EQ(99u, size);
    ASSERT_TRUE(msg->findFloat("f", &f)); EXPECT_EQ(1.5f, f);
    ASSERT_TRUE(msg->findDouble("d", &d)); EXPECT_EQ(2.25, d);
    ASSERT_TRUE(msg->findPointer("p", &p)); EXPECT_EQ(&anchor, p);
    ASSERT_TRUE(msg->findString("s", &s)); EXPECT_EQ("hello", s.str());
    ASSERT_TRUE(msg->findString("cut", &cut)); EXPECT_EQ("abc", cut.str());
}

TEST(MessageTest, MissingOrMistypedKeyLeavesValueAlone) {
    sp<AMessage> msg = new AMessage;
    msg->setInt64("timeUs", 5);
    int32_t value = 42;
    EXPECT_FALSE(msg->findInt32("timeUs", &value));  // wrong type
    EXPECT_FALSE(msg->findInt32("absent", &value));
    EXPECT_EQ(42, value);
    // Re-setting with another type replaces the entry.
    msg->setInt32("timeUs", 3);
    EXPECT_TRUE(msg->findInt32("timeUs", &value));
    EXPECT_EQ(3, value);
    EXPECT_EQ(1u, msg->countEntries());
    msg->clear();
    EXPECT_FALSE(msg->contains("timeUs"));
}

TEST(MessageTest, DupCopiesNestedMessagesAndSharesObjects) {
    sp<AMessage> inner = new AMessage('innr');
    inner->setInt32("x", 1);
    sp<ABuffer> buffer = new ABuffer(16);
    sp<AMessage> outer = new AMessage('outr', 3);
    outer->setMessage("inner", inner);
    outer->setBuffer("buffer", buffer);

    sp<AMessage> copy = outer->dup();
    // Changed after dup() on purpose: the copy must still hold 1, while outer's nested message now
    // holds 2.
    inner->setInt32("x", 2);
    sp<AMessage> copiedInner;
    ASSERT_TRUE(copy->findMessage("inner", &copiedInner));
    int32_t x = 0;
    ASSERT_TRUE(copiedInner->findInt32("x", &x));
    EXPECT_EQ(1, x);  // deep copy of messages
    sp<ABuffer> copiedBuffer;
    ASSERT_TRUE(copy->findBuffer("buffer", &copiedBuffer));
    EXPECT_EQ(buffer.get(), copiedBuffer.get());  // objects shared
    sp<RefBase> asObject;
    // An entry stored with setBuffer can also be fetched as its RefBase base type.
    EXPECT_TRUE(copy->findObject("buffer", &asObject));
    EXPECT_EQ(copy->what(), outer->what());
    EXPECT_EQ(copy->target(), outer->target());
}

TEST(MessageTest, DebugStringNamesWhatAndEntries) {
    sp<AMessage> msg = new AMessage('seek');
    msg->setInt64("timeUs", 1234);
    msg->setString("streamtype", "STREAMTYPE_AUDIO");
    sp<AMessage> extra = new AMessage;
    extra->setInt32("n", 9);
    msg->setMessage("extra", extra);
    std::string text = msg->debugString();
    EXPECT_NE(std::string::npos, text.find("'seek'"));
    EXPECT_NE(std::string::npos, text.find("int64_t timeUs = 1234"));
    EXPECT_NE(std::string::npos, text.find("string streamtype = \"STREAMTYPE_AUDIO\""));
    // This entry belongs to the nested message, so the text has to descend into it.
    EXPECT_NE(std::string::npos, text.find("int32_t n = 9"));
}

TEST(MessageTest, FourCCText) {
    EXPECT_EQ("conn", FourCCToString('conn'));
    // The top byte, 0x01, is not printable and becomes '?'; 0x61, 0x62 and 0x63 give "abc".
    EXPECT_EQ("?abc", FourCCToString(0x01616263));
}

TEST(MessageTest, ReplyWithoutWaiterIsReported) {
    sp<AMessage> msg = new AMessage('none');
    sp<AReplyToken> token;
    EXPECT_FALSE(msg->senderAwaitsResponse(&token));
    // No sender awaited the first message, so the token from that lookup cannot carry a reply, and
    // postReply returns an error.
    EXPECT_EQ(BAD_VALUE, (new AMessage)->postReply(token));
}

}  // namespace
