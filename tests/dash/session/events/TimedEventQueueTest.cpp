// The session's event queue: one event per (scheme, value, id), in time
// order once playback reaches it, nothing before a seek's target, and a
// memory that stays bounded over a long live session without letting a
// forgotten event come back.
#include <gtest/gtest.h>

#include "dash/session/TimedEventQueue.h"

using namespace android;

namespace {

using TimedEvent = DASHLiveSession::TimedEvent;

TimedEvent event(const char* scheme, const char* value, uint32_t id, int64_t timeUs, int64_t durationUs = -1) {
    TimedEvent e;
    e.schemeIdUri = scheme;
    e.value = value;
    e.id = id;
    e.timeUs = timeUs;
    e.durationUs = durationUs;
    return e;
}

TEST(TimedEventQueueTest, OneEventPerSchemeValueAndId) {
    TimedEventQueue queue;
    struct Case {
        TimedEvent e;
        bool taken;
    };
    const Case cases[] = {
        {event("urn:a", "", 1, 1000), true},
        {event("urn:a", "", 1, 5000), false},   // the same event, carried again elsewhere
        {event("urn:a", "x", 1, 1000), true},   // another value
        {event("urn:b", "", 1, 1000), true},    // another scheme
        {event("urn:a", "", 2, 500), true},     // another id
    };
    for (const Case& c : cases) EXPECT_EQ(queue.add(c.e), c.taken) << c.e.schemeIdUri << " " << c.e.id;
    TimedEvent out;
    EXPECT_FALSE(queue.takeDue(INT64_MIN, false, &out)) << "nothing reached yet";
    EXPECT_FALSE(queue.takeDue(499, false, &out));
    ASSERT_TRUE(queue.takeDue(500, false, &out));
    EXPECT_EQ(out.id, 2u);
    // Equal times in the order they came.
    for (const char* scheme : {"urn:a", "urn:a", "urn:b"}) {
        ASSERT_TRUE(queue.takeDue(1000, false, &out));
        EXPECT_EQ(out.schemeIdUri, scheme);
    }
    EXPECT_FALSE(queue.takeDue(1000, false, &out));
    EXPECT_FALSE(queue.add(event("urn:a", "", 2, 500))) << "handed out: not again";
}

TEST(TimedEventQueueTest, ASeekDropsWhatLiesBeforeItsTargetAndKeepsWhatWasHandedOut) {
    TimedEventQueue queue;
    ASSERT_TRUE(queue.add(event("urn:a", "", 1, 1000000)));
    ASSERT_TRUE(queue.add(event("urn:a", "", 2, 2000000)));
    ASSERT_TRUE(queue.add(event("urn:a", "", 3, 3000000)));
    TimedEvent out;
    ASSERT_TRUE(queue.takeDue(1000000, false, &out));  // id 1 handed out
    queue.seek(2500000);                              // id 2 never reached
    EXPECT_EQ(queue.pendingCount(), 1u);
    EXPECT_FALSE(queue.add(event("urn:a", "", 2, 2000000))) << "before the target";
    EXPECT_FALSE(queue.takeDue(2500000, false, &out)) << "id 3 lies ahead";
    queue.seek(0);
    EXPECT_FALSE(queue.add(event("urn:a", "", 1, 1000000))) << "handed out before the seek";
    EXPECT_TRUE(queue.add(event("urn:a", "", 2, 2000000))) << "never handed out: comes after all";
    ASSERT_TRUE(queue.takeDue(0, true, &out)) << "every stream ended: all that is left";
    EXPECT_EQ(out.id, 2u);
    ASSERT_TRUE(queue.takeDue(0, true, &out));
    EXPECT_EQ(out.id, 3u);
}

TEST(TimedEventQueueTest, MemoryStaysBoundedAndForgottenEventsStayAway) {
    TimedEventQueue queue;
    TimedEvent out;
    // Hours of a live session, an event a second, each handed out.
    const uint32_t count = static_cast<uint32_t>(TimedEventQueue::kMaxRemembered) * 3;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t t = static_cast<int64_t>(i) * 1000000;
        ASSERT_TRUE(queue.add(event("urn:a", "", i, t, 500000)));
        ASSERT_TRUE(queue.takeDue(t, false, &out));
        ASSERT_LE(queue.rememberedCount(), TimedEventQueue::kMaxRemembered);
    }
    const int64_t nowUs = static_cast<int64_t>(count - 1) * 1000000;
    EXPECT_LE(queue.rememberedCount(), static_cast<size_t>(TimedEventQueue::kForgetBehindUs / 1000000) + 1);
    // A refresh that still lists the first event: long over, refused.
    EXPECT_FALSE(queue.add(event("urn:a", "", 0, 0, 500000)));
    // One within the window is still known.
    EXPECT_FALSE(queue.add(event("urn:a", "", count - 2, nowUs - 1000000, 500000)));

    // Many at once (an event per unit, say): the count bounds the memory.
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_TRUE(queue.add(event("urn:dense", "", i, nowUs)));
        ASSERT_TRUE(queue.takeDue(nowUs, false, &out));
    }
    EXPECT_LE(queue.rememberedCount(), TimedEventQueue::kMaxRemembered);
}

}  // namespace
