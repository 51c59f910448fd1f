// What the player gets from dequeueAccessUnit and getStreamFormat: the
// buffering gate, the streams that are not fetched, the end of a stream,
// and never OK without a unit.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "SessionPeer.h"
#include "foundation/ALooper.h"
#include "foundation/datasource/IMediaHTTPService.h"

using namespace android;

namespace {

constexpr DASHLiveSession::StreamType kAudio = DASHLiveSession::STREAMTYPE_AUDIO;
constexpr DASHLiveSession::StreamType kVideo = DASHLiveSession::STREAMTYPE_VIDEO;

class DeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        mLooper->start();
        mSession = new DASHLiveSession(new AMessage, IMediaHTTPService::createDefault(), 0, false, 0);
        mLooper->registerHandler(mSession);
        mPeer = std::make_unique<DASHLiveSessionTestPeer>(mSession);
        mPeer->setDurationUs(60000000);
    }
    void TearDown() override {
        mLooper->unregisterHandler(mSession->id());
        mLooper->stop();
    }

    // Units every 100 ms covering `seconds` of media.
    void queueSeconds(uint32_t stream, double seconds, int64_t fromUs = 0) {
        for (int64_t t = 0; t <= std::llround(seconds * 1e6); t += 100000) {
            sp<ABuffer> unit = new ABuffer(size_t(4));
            unit->meta()->setInt64("timeUs", fromUs + t);
            mPeer->source(stream)->queueAccessUnit(unit);
        }
    }

    status_t dequeue(uint32_t stream, sp<ABuffer>* unit) {
        return mSession->dequeueAccessUnit(static_cast<DASHLiveSession::StreamType>(stream), unit);
    }

    sp<ALooper> mLooper = new ALooper;
    sp<DASHLiveSession> mSession;
    std::unique_ptr<DASHLiveSessionTestPeer> mPeer;
};

TEST_F(DeliveryTest, NewSessionHasThreeEmptySourcesAndWaits) {
    EXPECT_EQ(mPeer->sourceCount(), 3u);
    for (uint32_t stream : {kAudio, kVideo, DASHLiveSession::STREAMTYPE_SUBTITLES}) {
        EXPECT_EQ(mPeer->source(stream)->getFormat(), nullptr);
    }
    EXPECT_TRUE(mPeer->buffering());
    EXPECT_TRUE(mPeer->inPreparationPhase());
    EXPECT_FALSE(mSession->hasDynamicDuration());
}

struct GateCase {
    const char* name;
    uint32_t mask;
    double audioSecs, videoSecs;
    int64_t minBufferUs;
    bool live;
    status_t first;  // what the first dequeue of the first stream in the mask returns
    int64_t latencyTargetUs = 0;
};

// A static presentation buffers at least 4 s, a live one the MPD's
// minimum buffer time; both streams must have it.
const GateCase kGateCases[] = {
    {"StaticShortAudio", kAudio | kVideo, 2, 10, 1000000, false, WOULD_BLOCK},
    {"StaticFourSecondsEach", kAudio | kVideo, 4, 4, 1000000, false, OK},
    {"StaticLongMinBuffer", kAudio | kVideo, 5, 5, 6000000, false, WOULD_BLOCK},
    {"LiveMinBuffer", kAudio | kVideo, 2, 2, 2000000, true, OK},
    {"LiveShort", kAudio | kVideo, 1, 1, 2000000, true, WOULD_BLOCK},
    // Units at 0 to 3.9 s cover 4 s: the last one lasts its 100 ms too.
    {"LiveUnitsCoveringTheMinBuffer", kAudio | kVideo, 3.9, 3.9, 4000000, true, OK},
    {"VideoOnly", kVideo, 0, 4, 1000000, false, OK},
    {"VideoOnlyShort", kVideo, 0, 3, 1000000, false, WOULD_BLOCK},
    {"AudioOnly", kAudio, 4, 0, 1000000, false, OK},
    // A live latency target of 1 s: the gate opens at half of it, not at a
    // minBufferTime of 2 s that would hold playback a second beyond it.
    {"LiveHalfTheLatencyTarget", kAudio | kVideo, 0.5, 0.5, 2000000, true, OK, 1000000},
    {"LiveBelowHalfTheLatencyTarget", kAudio | kVideo, 0.3, 0.3, 2000000, true, WOULD_BLOCK, 1000000},
    // A target far above minBufferTime: minBufferTime still bounds it.
    {"LiveMinBufferBelowHalfTheTarget", kAudio | kVideo, 1, 1, 1000000, true, OK, 8000000},
    // A static presentation has no latency target.
    {"StaticIgnoresATarget", kAudio | kVideo, 1, 1, 1000000, false, WOULD_BLOCK, 1000000},
};

class GateTest : public DeliveryTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(GateTest, FirstDequeue) {
    const GateCase& c = GetParam();
    mPeer->setStreamMask(c.mask);
    mPeer->setMinBufferingTimeUs(c.minBufferUs);
    mPeer->setLive(c.live);
    mPeer->setLatencyTargetUs(c.latencyTargetUs);
    if (c.audioSecs > 0) queueSeconds(kAudio, c.audioSecs);
    if (c.videoSecs > 0) queueSeconds(kVideo, c.videoSecs);
    sp<ABuffer> unit;
    uint32_t stream = (c.mask & kAudio) ? kAudio : kVideo;
    EXPECT_EQ(dequeue(stream, &unit), c.first);
    EXPECT_EQ(unit != nullptr, c.first == OK);
}

INSTANTIATE_TEST_SUITE_P(Buffering, GateTest, ::testing::ValuesIn(kGateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeliveryTest, AnEmptyQueueClosesTheGateAgainWhileBothStreamsGoOn) {
    mPeer->setStreamMask(kAudio | kVideo);
    queueSeconds(kAudio, 4);
    queueSeconds(kVideo, 4);
    sp<ABuffer> unit;
    while (dequeue(kAudio, &unit) == OK) {}
    EXPECT_TRUE(mPeer->buffering()) << "audio ran dry while neither stream ended";
    EXPECT_EQ(dequeue(kVideo, &unit), WOULD_BLOCK) << "the gate holds every stream";
}

// After audio ran dry the gate waits for audio alone: video, which has
// media queued, does not have to fill up to the threshold again.
TEST_F(DeliveryTest, AfterAQueueRanDryOnlyThatQueueIsWaitedFor) {
    mPeer->setStreamMask(kAudio | kVideo);
    mPeer->setLive(true);
    mPeer->setMinBufferingTimeUs(2000000);
    queueSeconds(kAudio, 2);
    queueSeconds(kVideo, 2);
    sp<ABuffer> unit;
    // The gate opens with 2.1 s each; video plays down to 1.1 s.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(dequeue(kVideo, &unit), OK);
    while (dequeue(kAudio, &unit) == OK) {}
    ASSERT_TRUE(mPeer->buffering()) << "audio ran dry";
    queueSeconds(kAudio, 1, 2100000);
    EXPECT_EQ(dequeue(kVideo, &unit), WOULD_BLOCK) << "audio has 1.1 s of the 2 s it waits for";
    queueSeconds(kAudio, 1, 3200000);
    EXPECT_EQ(dequeue(kVideo, &unit), OK) << "audio has its 2 s again: video, below it, is not waited for";
    EXPECT_FALSE(mPeer->buffering());
}

// A live stream that follows a latency target and runs dry at the live
// edge has taken all the origin has made: the gate stays open, and the
// next unit goes out as soon as it is queued (a gate would hold it until
// the encoder had made its threshold, every time). Further behind the
// edge than the threshold, a dry queue means the downloads fell behind:
// the gate closes and waits for the threshold again.
TEST_F(DeliveryTest, ALiveQueueThatRunsDryAtTheEdgeLeavesTheGateOpen) {
    mPeer->setStreamMask(kAudio | kVideo);
    mPeer->setLive(true);
    mPeer->setMinBufferingTimeUs(2000000);
    mPeer->setLatencyTargetUs(1000000);  // the gate waits for 0.5 s
    std::atomic<int64_t> edgeUs{1100000};
    mPeer->setLiveEdge([&edgeUs] { return edgeUs.load(); });
    queueSeconds(kAudio, 1);
    queueSeconds(kVideo, 1);
    sp<ABuffer> unit;
    while (dequeue(kVideo, &unit) == OK) {}
    EXPECT_FALSE(mPeer->buffering()) << "video's last unit, at 1 s, is 0.1 s behind the edge";
    queueSeconds(kVideo, 0, 1100000);
    EXPECT_EQ(dequeue(kVideo, &unit), OK) << "the next unit goes out as it arrives";
    // Nothing more arrives while the edge moves on: 1.1 s is 0.6 s behind.
    edgeUs = 1700000;
    EXPECT_EQ(dequeue(kVideo, &unit), WOULD_BLOCK);
    EXPECT_TRUE(mPeer->buffering()) << "the downloads fell behind";
    queueSeconds(kVideo, 0, 1200000);
    EXPECT_EQ(dequeue(kVideo, &unit), WOULD_BLOCK) << "the gate waits for its threshold";
    EXPECT_EQ(dequeue(kAudio, &unit), WOULD_BLOCK) << "and holds audio too";
}

// Without a latency target the live gate is the MPD's minBufferTime, at
// the edge as anywhere.
TEST_F(DeliveryTest, WithoutALatencyTargetADryLiveQueueClosesTheGate) {
    mPeer->setStreamMask(kAudio | kVideo);
    mPeer->setLive(true);
    mPeer->setMinBufferingTimeUs(1000000);
    mPeer->setLiveEdge([] { return int64_t(1100000); });
    queueSeconds(kAudio, 1);
    queueSeconds(kVideo, 1);
    sp<ABuffer> unit;
    while (dequeue(kVideo, &unit) == OK) {}
    EXPECT_TRUE(mPeer->buffering());
}

// The live latency exists only for a live presentation with its clock.
TEST_F(DeliveryTest, LiveLatencyOnlyForALivePresentation) {
    DASHLiveSession::LiveLatency latency;
    EXPECT_EQ(mSession->getLiveLatency(nullptr), BAD_VALUE);
    EXPECT_EQ(mSession->getLiveLatency(&latency), INVALID_OPERATION) << "a static presentation";
    mPeer->setLive(true);
    EXPECT_EQ(mSession->getLiveLatency(&latency), NO_INIT) << "no server clock yet";
    EXPECT_EQ(latency.latencyUs, -1) << "nothing filled in";
}

// Text is sparse: a cue may be seconds away. The gate neither waits for it
// nor closes when the text queue is empty.
TEST_F(DeliveryTest, TextNeverHoldsAudioAndVideoBack) {
    constexpr uint32_t kText = DASHLiveSession::STREAMTYPE_SUBTITLES;
    mPeer->setStreamMask(kAudio | kVideo | kText);
    queueSeconds(kAudio, 4);
    queueSeconds(kVideo, 4);
    sp<ABuffer> unit;
    EXPECT_EQ(dequeue(kText, &unit), WOULD_BLOCK) << "no cue yet";
    EXPECT_FALSE(mPeer->buffering()) << "the gate opened without text";
    EXPECT_EQ(dequeue(kText, &unit), WOULD_BLOCK);
    EXPECT_FALSE(mPeer->buffering()) << "an empty text queue closed the gate";
    EXPECT_EQ(dequeue(kAudio, &unit), OK);
    EXPECT_EQ(dequeue(kVideo, &unit), OK);
    // A cue comes out at once, and the end of text ends only text.
    queueSeconds(kText, 0, 2000000);
    EXPECT_EQ(dequeue(kText, &unit), OK);
    mPeer->source(kText)->signalEOS(ERROR_END_OF_STREAM);
    EXPECT_EQ(dequeue(kText, &unit), ERROR_END_OF_STREAM);
    EXPECT_EQ(dequeue(kAudio, &unit), OK);
    EXPECT_EQ(dequeue(kVideo, &unit), OK);
}

TEST_F(DeliveryTest, NeverOkWithoutAUnit) {
    // Video only: its queue runs dry with no other stream to wait for.
    mPeer->setStreamMask(kVideo);
    queueSeconds(kVideo, 4);
    sp<ABuffer> unit;
    while (dequeue(kVideo, &unit) == OK) ASSERT_NE(unit, nullptr);
    unit = new ABuffer(size_t(1));
    EXPECT_EQ(dequeue(kVideo, &unit), WOULD_BLOCK);
    EXPECT_EQ(unit, nullptr);
    EXPECT_FALSE(mPeer->buffering()) << "nothing to wait for";
    // And with the other stream ended.
    mPeer->setStreamMask(kAudio | kVideo);
    mPeer->source(kAudio)->signalEOS(ERROR_END_OF_STREAM);
    EXPECT_EQ(dequeue(kVideo, &unit), WOULD_BLOCK);
    EXPECT_EQ(unit, nullptr);
}

TEST_F(DeliveryTest, StreamsNotFetchedGiveTheUnknownError) {
    mPeer->setStreamMask(kVideo);
    sp<ABuffer> unit;
    sp<AMessage> format;
    EXPECT_EQ(dequeue(DASHLiveSession::STREAMTYPE_SUBTITLES, &unit), UNKNOWN_ERROR);
    EXPECT_EQ(mSession->getStreamFormat(DASHLiveSession::STREAMTYPE_SUBTITLES, &format), UNKNOWN_ERROR);
    EXPECT_EQ(dequeue(kAudio, &unit), UNKNOWN_ERROR);
    EXPECT_EQ(mSession->getStreamFormat(kVideo, &format), WOULD_BLOCK) << "no format yet";
}

TEST_F(DeliveryTest, AnErrorOnTheQueueComesOutWithoutBuffering) {
    mPeer->setStreamMask(kAudio | kVideo);
    queueSeconds(kAudio, 4);
    queueSeconds(kVideo, 4);
    sp<ABuffer> unit;
    ASSERT_EQ(dequeue(kAudio, &unit), OK);
    mPeer->source(kAudio)->signalEOS(ERROR_IO);
    while (dequeue(kAudio, &unit) == OK) {}
    EXPECT_EQ(dequeue(kAudio, &unit), ERROR_IO);
    EXPECT_FALSE(mPeer->buffering());
}

TEST_F(DeliveryTest, MarkersComeOutAsDiscontinuities) {
    mPeer->setStreamMask(kVideo);
    queueSeconds(kVideo, 4);
    sp<AMessage> extra = new AMessage;
    extra->setInt64("seekTimeUs", 5);
    mPeer->source(kVideo)->queueDiscontinuity(1, extra, false);
    sp<ABuffer> unit;
    status_t err;
    while ((err = dequeue(kVideo, &unit)) == OK) {}
    ASSERT_EQ(err, INFO_DISCONTINUITY);
    int32_t type = 0;
    EXPECT_TRUE(unit->meta()->findInt32("discontinuity", &type));
    EXPECT_EQ(type, 1);
}

TEST_F(DeliveryTest, SeekableOnlyWithADuration) {
    mPeer->setDurationUs(-1);
    EXPECT_FALSE(mSession->isSeekable());
    mPeer->setDurationUs(10000000);
    EXPECT_TRUE(mSession->isSeekable());
    int64_t us = 0;
    EXPECT_EQ(mSession->getDuration(&us), OK);
    EXPECT_EQ(us, 10000000);
}

}  // namespace
