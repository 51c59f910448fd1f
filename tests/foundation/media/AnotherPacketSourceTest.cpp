#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/ABuffer.h"
#include "foundation/AMessage.h"
#include "foundation/media/AnotherPacketSource.h"
#include "foundation/media/MetaData.h"

using namespace android;

namespace {

// The single data byte is a tag by which a test recognises the unit after it is dequeued.
sp<ABuffer> unit(int64_t timeUs, uint8_t tag = 0) {
    sp<ABuffer> buffer = new ABuffer(1);
    buffer->data()[0] = tag;
    buffer->meta()->setInt64("timeUs", timeUs);
    return buffer;
}

sp<MetaData> format(int32_t width) {
    sp<MetaData> meta = new MetaData;
    meta->setCString(kKeyMIMEType, "video/avc");
    meta->setInt32(kKeyWidth, width);
    return meta;
}

// Gives -1 for a null format or one without a width, so neither can pass for a real width.
int32_t widthOf(const sp<MetaData>& meta) {
    int32_t width = -1;
    if (meta != nullptr) meta->findInt32(kKeyWidth, &width);
    return width;
}

TEST(AnotherPacketSourceTest, UnitsMarkersAndEndOfStream) {
    sp<AnotherPacketSource> source = new AnotherPacketSource(nullptr);
    // Preset to an error so that the OK below proves the call wrote to it, even though it returned
    // false.
    status_t finalResult = UNKNOWN_ERROR;
    EXPECT_FALSE(source->hasBufferAvailable(&finalResult));
    EXPECT_EQ(OK, finalResult);

    source->queueAccessUnit(unit(100, 1));
    sp<AMessage> extra = new AMessage;
    extra->setInt64("seekTimeUs", 5);
    // The first argument is the marker type, read back below as "discontinuity". The last one says
    // whether to drop what is already queued; false keeps unit 1 ahead of the marker.
    source->queueDiscontinuity(1, extra, false);
    source->queueAccessUnit(unit(200, 2));
    source->signalEOS(ERROR_END_OF_STREAM);
    // The end has been signalled, but entries remain, so the status is still OK. It turns into the
    // final result only once the queue is drained.
    EXPECT_TRUE(source->hasBufferAvailable(&finalResult));
    EXPECT_EQ(OK, finalResult);

    sp<ABuffer> buffer;
    ASSERT_EQ(OK, source->dequeueAccessUnit(&buffer));
    EXPECT_EQ(1, buffer->data()[0]);
    ASSERT_EQ(INFO_DISCONTINUITY, source->dequeueAccessUnit(&buffer));
    int32_t type = 0;
    EXPECT_TRUE(buffer->meta()->findInt32("discontinuity", &type));
    EXPECT_EQ(1, type);
    sp<AMessage> gotExtra;
    ASSERT_TRUE(buffer->meta()->findMessage("extra", &gotExtra));
    // Compares pointers: the marker hands back the very message it was given.
    EXPECT_EQ(extra, gotExtra);
    ASSERT_EQ(OK, source->dequeueAccessUnit(&buffer));
    EXPECT_EQ(2, buffer->data()[0]);
    // Drained after the end: the final result, without a buffer.
    EXPECT_EQ(ERROR_END_OF_STREAM, source->dequeueAccessUnit(&buffer));
    EXPECT_EQ(nullptr, buffer);
    EXPECT_FALSE(source->hasBufferAvailable(&finalResult));
    EXPECT_EQ(ERROR_END_OF_STREAM, finalResult);
}

TEST(AnotherPacketSourceTest, DiscardingDiscontinuityAndClear) {
    sp<AnotherPacketSource> source = new AnotherPacketSource(format(1));
    source->queueAccessUnit(unit(100));
    source->queueAccessUnit(unit(200));
    source->signalEOS(ERROR_IO);
    // A seek: what was queued goes, and the ended stream comes back to life.
    source->queueDiscontinuity(1, nullptr, true);
    status_t finalResult;
    // The marker itself is still queued, but it adds no time, so the duration is 0.
    int64_t buffered = source->getBufferedDurationUs(&finalResult);
    EXPECT_EQ(0, buffered);
    EXPECT_EQ(OK, finalResult);
    sp<ABuffer> buffer;
    ASSERT_EQ(INFO_DISCONTINUITY, source->dequeueAccessUnit(&buffer));
    // A null extra leaves the key out altogether rather than storing a null message.
    EXPECT_FALSE(buffer->meta()->contains("extra"));
    EXPECT_FALSE(source->hasBufferAvailable(&finalResult));
    EXPECT_EQ(OK, finalResult);

    source->queueAccessUnit(unit(300));
    source->signalEOS(ERROR_END_OF_STREAM);
    // Drops both the queued unit and the end status, so the source can be filled again.
    source->clear();
    EXPECT_FALSE(source->hasBufferAvailable(&finalResult));
    EXPECT_EQ(OK, finalResult);
    EXPECT_EQ(1, widthOf(source->getFormat()));  // the format stays
}

TEST(AnotherPacketSourceTest, BufferedDurationAndFinished) {
    sp<AnotherPacketSource> source = new AnotherPacketSource(nullptr);
    status_t finalResult;
    EXPECT_EQ(0, source->getBufferedDurationUs(&finalResult));
    EXPECT_FALSE(source->isFinished(10000000));
    source->queueAccessUnit(unit(1000000));
    EXPECT_EQ(0, source->getBufferedDurationUs(&finalResult)) << "one unit: no interval known";
    for (int64_t t : {1500000, 3000000}) source->queueAccessUnit(unit(t));
    // The span (2 s) and the mean interval (1 s) the last unit lasts.
    EXPECT_EQ(3000000, source->getBufferedDurationUs(&finalResult));
    // A jump behind a marker does not count as buffered time.
    source->queueDiscontinuity(1, nullptr, false);
    // Each stretch between markers is measured alone. This one spans 0.5 s and its last unit is
    // counted as another 0.5 s, which adds 1 s to the earlier 3 s. The jump from 3 s to 90 s adds
    // nothing.
    for (int64_t t : {90000000, 90500000}) source->queueAccessUnit(unit(t));
    EXPECT_EQ(4000000, source->getBufferedDurationUs(&finalResult));
    int64_t next = 0;
    // Only peeks at the front unit: the duration checked at the end of the test is still 4 s.
    EXPECT_EQ(OK, source->nextBufferTime(&next));
    EXPECT_EQ(1000000, next);

    // The newest unit is at 90.5 s. Durations 50 ms to either side of it count as reached, while
    // one 200 ms further on does not. Zero or negative durations are not finished until the end is
    // signalled, after which even 0 is.
    struct {
        int64_t durationUs;
        bool finished;
    } cases[] = {{90550000, true}, {90450000, true}, {90700000, false}, {0, false}, {-1, false}};
    for (const auto& c : cases) EXPECT_EQ(c.finished, source->isFinished(c.durationUs)) << c.durationUs;
    source->signalEOS(ERROR_END_OF_STREAM);
    EXPECT_TRUE(source->isFinished(0));
    EXPECT_EQ(4000000, source->getBufferedDurationUs(&finalResult));
    EXPECT_EQ(ERROR_END_OF_STREAM, finalResult);
}

// The buffering gate asks for minBufferTime (often two segments) queued:
// two whole 2 s segments at 25 fps must satisfy a 4 s threshold, or a live
// stream waits a third segment (2 s more behind the live edge) to start.
TEST(AnotherPacketSourceTest, TwoWholeSegmentsCountTheirFullDuration) {
    sp<AnotherPacketSource> source = new AnotherPacketSource(nullptr);
    // The times span 99 * 40 ms = 3.96 s, and the mean interval credited to the last unit brings
    // that to exactly 4 s.
    for (int64_t i = 0; i < 100; ++i) source->queueAccessUnit(unit(10000000 + i * 40000));
    status_t finalResult;
    EXPECT_EQ(4000000, source->getBufferedDurationUs(&finalResult));
}

TEST(AnotherPacketSourceTest, FormatChangesWhenItsMarkerIsDequeued) {
    sp<AnotherPacketSource> source = new AnotherPacketSource(format(640));
    source->queueAccessUnit(unit(0));
    source->queueDiscontinuity(4, nullptr, false);  // video format
    // A format marker is still queued, so this format waits behind it and the 640 one stays
    // current until the consumer dequeues the marker.
    source->setFormat(format(1280));
    source->queueAccessUnit(unit(40000));
    // The consumer has not reached the change yet.
    EXPECT_EQ(640, widthOf(source->getFormat()));
    sp<ABuffer> buffer;
    ASSERT_EQ(OK, source->dequeueAccessUnit(&buffer));
    EXPECT_EQ(640, widthOf(source->getFormat()));
    ASSERT_EQ(INFO_DISCONTINUITY, source->dequeueAccessUnit(&buffer));
    EXPECT_EQ(1280, widthOf(source->getFormat()));

    // A time-only marker carries no format: setFormat applies at once.
    source->queueDiscontinuity(1, nullptr, false);
    // The unit at 40000 and the time marker are still queued here; neither holds the new format
    // back.
    source->setFormat(format(320));
    EXPECT_EQ(320, widthOf(source->getFormat()));
}

TEST(AnotherPacketSourceTest, ProducerAndConsumerThreads) {
    sp<AnotherPacketSource> source = new AnotherPacketSource(nullptr);
    constexpr int kUnits = 2000;
    std::thread producer([&] {
        for (int i = 0; i < kUnits; ++i) {
            // True for i = 499, 999, 1499 and 1999, which gives the four markers expected at the
            // end, kUnits / 500.
            if (i % 500 == 499) source->queueDiscontinuity(4, nullptr, false);
            source->queueAccessUnit(unit(i, uint8_t(i)));
            if (i % 700 == 0) std::this_thread::yield();
        }
        source->signalEOS(ERROR_END_OF_STREAM);
    });
    std::atomic<bool> done{false};
    std::thread poller([&] {
        // Another reader of the queue state, as the player's buffering gate is.
        status_t finalResult;
        while (!done) {
            source->getBufferedDurationUs(&finalResult);
            source->isFinished(kUnits);
            source->getFormat();
            std::this_thread::yield();
        }
    });

    int units = 0, markers = 0;
    // Starts at -1 so that the first unit, at time 0, passes the same +1 check as the rest. A
    // lost, repeated or reordered unit breaks the sequence.
    int64_t lastTime = -1;
    status_t err;
    sp<ABuffer> buffer;
    // dequeueAccessUnit blocks while the producer is behind.
    while ((err = source->dequeueAccessUnit(&buffer)) != ERROR_END_OF_STREAM) {
        if (err == INFO_DISCONTINUITY) {
            ++markers;
            continue;
        }
        ASSERT_EQ(OK, err);
        int64_t timeUs;
        ASSERT_TRUE(buffer->meta()->findInt64("timeUs", &timeUs));
        EXPECT_EQ(lastTime + 1, timeUs);
        lastTime = timeUs;
        ++units;
    }
    // Must come before the joins, as the poller runs until it sees this flag.
    done = true;
    producer.join();
    poller.join();
    EXPECT_EQ(kUnits, units);
    EXPECT_EQ(kUnits / 500, markers);
}

TEST(AnotherPacketSourceTest, BlockedConsumerWakesOnEndOfStream) {
    sp<AnotherPacketSource> source = new AnotherPacketSource(nullptr);
    std::thread ender([&] {
        // Gives the main thread time to block in dequeueAccessUnit first. The status it wakes with
        // is the one signalled, not a generic end of stream.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        source->signalEOS(ERROR_IO);
    });
    sp<ABuffer> buffer;
    EXPECT_EQ(ERROR_IO, source->dequeueAccessUnit(&buffer));
    ender.join();
}

TEST(AnotherPacketSourceTest, OrderHoldsWhileTheQueueWrapsAndGrows) {
    // Steady queueing and taking wraps the queue's ring; a burst then makes
    // it grow while wrapped, and a format marker sits among the units. The
    // units come out in order, the marker's format with it, and the
    // buffered span counts what is queued.
    sp<AnotherPacketSource> source = new AnotherPacketSource(format(1));
    int64_t queued = 0, taken = 0;
    auto take = [&](int count) {
        for (int i = 0; i < count; ++i) {
            sp<ABuffer> buffer;
            status_t err = source->dequeueAccessUnit(&buffer);
            if (err == INFO_DISCONTINUITY) {
                EXPECT_EQ(2, widthOf(source->getFormat()));
                --i;
                continue;
            }
            ASSERT_EQ(OK, err);
            int64_t timeUs = -1;
            ASSERT_TRUE(buffer->meta()->findInt64("timeUs", &timeUs));
            ASSERT_EQ(taken * 1000, timeUs);
            ++taken;
        }
    };
    for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 3; ++i) source->queueAccessUnit(unit(queued++ * 1000));
        take(3);
    }
    for (int i = 0; i < 40; ++i) source->queueAccessUnit(unit(queued++ * 1000));
    source->queueDiscontinuity(4, nullptr, false);
    source->setFormat(format(2));
    for (int i = 0; i < 200; ++i) source->queueAccessUnit(unit(queued++ * 1000));
    EXPECT_EQ(1, widthOf(source->getFormat()));  // until the marker is taken
    status_t finalResult = OK;
    EXPECT_EQ(240 * 1000, source->getBufferedDurationUs(&finalResult));  // 240 units 1 ms apart
    take(240);
    EXPECT_EQ(queued, taken);
    source->queueAccessUnit(unit(queued++ * 1000));
    source->clear();
    EXPECT_FALSE(source->hasBufferAvailable(&finalResult));
    source->queueAccessUnit(unit(0));
    taken = 0;
    take(1);
}

}  // namespace
