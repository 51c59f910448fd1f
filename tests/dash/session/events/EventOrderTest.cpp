// The order of events and units at the player, with the session's queues
// filled by hand (as a fetcher fills them): an event comes out of
// dequeueEvent once the next unit of a stream has reached its time, and a
// unit that arrives while the player was between its dequeueEvent and its
// dequeueAccessUnit waits for the event due before it; a player that never
// asks for events is never held up.
#include <gtest/gtest.h>

#include "dash/session/SessionImpl.h"
#include "foundation/ALooper.h"
#include "foundation/datasource/IMediaHTTPService.h"

using namespace android;

namespace {

constexpr DASHLiveSession::StreamType kVideo = DASHLiveSession::STREAMTYPE_VIDEO;

class EventOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        mLooper->start();
        mSession = new DASHLiveSession(new AMessage, IMediaHTTPService::createDefault(), 0, false, 0);
        mLooper->registerHandler(mSession);
        StreamDelivery& delivery = impl().delivery();
        // Live with no minimum buffer: the gate lets the first unit through.
        delivery.setLive(true);
        delivery.setMinBufferingTimeUs(0);
        delivery.setDurationUs(-1);
        delivery.setStreamMask(kVideo);
    }
    void TearDown() override {
        mLooper->unregisterHandler(mSession->id());
        mLooper->stop();
    }
    DASHLiveSession::Impl& impl() { return SessionInternals::of(*mSession); }
    void queueUnit(int64_t timeUs) {
        sp<ABuffer> unit = new ABuffer(size_t(4));
        unit->meta()->setInt64("timeUs", timeUs);
        impl().delivery().sourceOf(kVideo)->queueAccessUnit(unit);
    }
    // An inband event, as a fetcher hands it over.
    void foundEvent(uint32_t id, int64_t timeUs) {
        PiffEvent event;
        event.schemeIdUri = "urn:test:order";
        event.id = id;
        event.timeUs = timeUs;
        impl().onInbandEvents(kVideo, {event});
    }
    status_t dequeueUnit(int64_t* timeUs) {
        sp<ABuffer> unit;
        status_t err = mSession->dequeueAccessUnit(kVideo, &unit);
        if (err == OK) unit->meta()->findInt64("timeUs", timeUs);
        return err;
    }

    sp<ALooper> mLooper = new ALooper;
    sp<DASHLiveSession> mSession;
};

TEST_F(EventOrderTest, AnEventComesBeforeTheFirstUnitAtItsTimeAlsoWhenTheUnitComesLate) {
    for (int64_t t = 0; t < 500000; t += 100000) queueUnit(t);
    foundEvent(1, 300000);
    DASHLiveSession::TimedEvent event;
    int64_t timeUs = -1;
    for (int64_t expected : {0, 100000, 200000}) {
        EXPECT_EQ(mSession->dequeueEvent(&event), WOULD_BLOCK) << "not reached at " << expected;
        ASSERT_EQ(dequeueUnit(&timeUs), OK);
        EXPECT_EQ(timeUs, expected);
    }
    ASSERT_EQ(mSession->dequeueEvent(&event), OK) << "the next unit is at its time";
    EXPECT_EQ(event.id, 1u);
    EXPECT_EQ(event.timeUs, 300000);
    ASSERT_EQ(dequeueUnit(&timeUs), OK);
    ASSERT_EQ(dequeueUnit(&timeUs), OK);
    EXPECT_EQ(timeUs, 400000);

    // The queue is empty when the player asks for events; then the unit
    // at the next event's time arrives, before the player's dequeue.
    foundEvent(2, 500000);
    EXPECT_EQ(mSession->dequeueEvent(&event), WOULD_BLOCK);
    queueUnit(500000);
    EXPECT_EQ(dequeueUnit(&timeUs), WOULD_BLOCK) << "the event due before it comes first";
    ASSERT_EQ(mSession->dequeueEvent(&event), OK);
    EXPECT_EQ(event.id, 2u);
    ASSERT_EQ(dequeueUnit(&timeUs), OK);
    EXPECT_EQ(timeUs, 500000);
    EXPECT_EQ(mSession->dequeueEvent(&event), WOULD_BLOCK) << "each once";
}

TEST_F(EventOrderTest, APlayerThatNeverAsksForEventsIsNotHeldUp) {
    foundEvent(1, 0);
    queueUnit(0);
    queueUnit(100000);
    int64_t timeUs = -1;
    ASSERT_EQ(dequeueUnit(&timeUs), OK);
    ASSERT_EQ(dequeueUnit(&timeUs), OK);
    EXPECT_EQ(timeUs, 100000);
    // It is still there for a player that asks late.
    DASHLiveSession::TimedEvent event;
    ASSERT_EQ(mSession->dequeueEvent(&event), OK);
    EXPECT_EQ(event.id, 1u);
}

}  // namespace
