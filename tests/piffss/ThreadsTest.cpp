// The pipeline with its three threads - the feeder (the session's looper),
// the parser thread (a pool thread) and consumers - as the fetcher and the
// player use it:
// nothing lost, duplicated or reordered around seeks, the end of stream and
// stop.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "PipelineHarness.h"
#include "StreamBuilder.h"
#include "foundation/WorkerPool.h"

using namespace piffstest;
using android::APiffParser;
using android::sp;

namespace {

constexpr int kVideoPerFragment = 5;
constexpr int kAudioPerFragment = 4;

// `count` fragments from fragment `first` on, both tracks, each fragment
// 5 video samples (512 ticks) and 4 audio samples (1024 ticks) long.
Bytes fragments(int first, int count) {
    Bytes out;
    for (int f = first; f < first + count; ++f) {
        kelptest::TrafLayout video = videoTraf(f * kVideoPerFragment, kVideoPerFragment, uint64_t(f) * 5 * 512);
        kelptest::TrafLayout audio = audioTraf(f * kAudioPerFragment, kAudioPerFragment, uint64_t(f) * 4 * 1024);
        const Bytes fragment = kelptest::mediaFragment({video, audio}, false, static_cast<uint32_t>(f + 1));
        out.insert(out.end(), fragment.begin(), fragment.end());
    }
    return out;
}

int64_t videoTimeOf(int sample) { return int64_t(sample) * 40000; }  // 512 ticks at 12800 Hz

// Video units must be samples first, first + 1, ... in order.
void expectVideoRun(const std::vector<Unit>& units, size_t from, size_t to, int first, const std::string& what) {
    for (size_t i = from; i < to; ++i) {
        const int sample = first + static_cast<int>(i - from);
        ASSERT_EQ(units[i].status, android::OK) << what << " " << i;
        EXPECT_EQ(units[i].timeUs, videoTimeOf(sample)) << what << " " << i;
        EXPECT_EQ(units[i].sample(), kelptest::startCoded(videoNals(sample))) << what << " " << i;
    }
}

sp<APiffParser> withInit() {
    sp<APiffParser> parser = new APiffParser;
    EXPECT_EQ(parser->start(), android::OK);
    feedSegment(*parser, Segment{initSegment(InitLayout()), 0.0}, 0);
    return parser;
}

}  // namespace

TEST(PiffThreads, ConsumersSeeEveryUnitInOrder) {
    for (size_t chunk : {size_t(1000), size_t(65424)}) {
        sp<APiffParser> parser = withInit();
        Consumer video(parser, 0), audio(parser, 1);
        for (int s = 0; s < 8; ++s) feedSegment(*parser, Segment{fragments(s * 4, 4), double(s)}, chunk, s % 2 == 0);
        parser->signalEOS(android::ERROR_END_OF_STREAM);
        std::vector<Unit> v = video.finish();
        std::vector<Unit> a = audio.finish();
        ASSERT_EQ(v.size(), size_t(32 * kVideoPerFragment)) << chunk;
        expectVideoRun(v, 0, v.size(), 0, "chunk " + std::to_string(chunk));
        ASSERT_EQ(a.size(), size_t(32 * kAudioPerFragment)) << chunk;
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].data, kelptest::pattern(20 + i, uint8_t(i))) << i;
            if (i > 0) {
                EXPECT_GT(a[i].timeUs, a[i - 1].timeUs) << i;
            }
        }
        EXPECT_EQ(video.finalResult(), android::ERROR_END_OF_STREAM);
        EXPECT_EQ(audio.finalResult(), android::ERROR_END_OF_STREAM);
        parser->stop();
    }
}

TEST(PiffThreads, SeekWhileTheParserThreadIsBusy) {
    sp<APiffParser> parser = withInit();
    Consumer video(parser, 0);
    // Many fragments, no drain: the parser thread is still at work when the
    // seek comes.
    feedSegment(*parser, Segment{fragments(0, 40), 0.0}, 1000, false);
    sp<android::AMessage> extra = new android::AMessage;
    extra->setInt64("seekTimeUs", 100 * 200000);
    parser->signalDiscontinuity(APiffParser::DISCONTINUITY_TIME, extra);
    feedSegment(*parser, Segment{fragments(100, 3), 20.0}, 1000);
    parser->signalEOS(android::ERROR_END_OF_STREAM);
    std::vector<Unit> units = video.finish();

    size_t marker = 0;
    while (marker < units.size() && units[marker].status == android::OK) ++marker;
    ASSERT_LT(marker, units.size());
    // Before the marker: the start of the old stream, in order; after it:
    // exactly the new segment.
    expectVideoRun(units, 0, marker, 0, "before the seek");
    ASSERT_EQ(units[marker].status, android::INFO_DISCONTINUITY);
    int64_t seek = 0;
    ASSERT_NE(units[marker].extra, nullptr);
    EXPECT_TRUE(units[marker].extra->findInt64("seekTimeUs", &seek));
    EXPECT_EQ(seek, 20000000);
    ASSERT_EQ(units.size() - marker - 1, size_t(3 * kVideoPerFragment));
    expectVideoRun(units, marker + 1, units.size(), 100 * kVideoPerFragment, "after the seek");
    parser->stop();
}

TEST(PiffThreads, EndOfStreamSignalledWhileParsing) {
    sp<APiffParser> parser = withInit();
    Consumer video(parser, 0), audio(parser, 1);
    feedSegment(*parser, Segment{fragments(0, 30), 0.0}, 1000, false);
    parser->signalEOS(android::ERROR_END_OF_STREAM);  // no drain first
    std::vector<Unit> v = video.finish();
    ASSERT_EQ(v.size(), size_t(30 * kVideoPerFragment));
    expectVideoRun(v, 0, v.size(), 0, "eos");
    EXPECT_EQ(audio.finish().size(), size_t(30 * kAudioPerFragment));
    parser->stop();
}

TEST(PiffThreads, StopKeepsTheQueuedUnits) {
    sp<APiffParser> parser = withInit();
    feedSegment(*parser, Segment{fragments(0, 6), 0.0}, 1000);
    parser->stop();
    // A consumer that comes later still gets everything, in order.
    Consumer video(parser, 0);
    parser->signalEOS(android::ERROR_END_OF_STREAM);
    std::vector<Unit> units = video.finish();
    ASSERT_EQ(units.size(), size_t(6 * kVideoPerFragment));
    expectVideoRun(units, 0, units.size(), 0, "after stop");
    EXPECT_EQ(video.finalResult(), android::ERROR_END_OF_STREAM);
}

TEST(PiffThreads, DrainIsBoundedByItsTimeout) {
    sp<APiffParser> parser = withInit();
    // Large fragments so that parsing the ones still queued takes longer
    // than the timeout; tried a few times, as the parser may win a race.
    kelptest::TrafLayout big = videoTraf(0, 1, 0);
    big.samples.assign(40, kelptest::lengthPrefixed({kelptest::pattern(60000, 3)}));
    const Bytes fragment = kelptest::mediaFragment({big});
    bool timedOut = false;
    for (int attempt = 0; attempt < 10 && !timedOut; ++attempt) {
        Bytes segment;
        for (size_t f = 0; f < APiffParser::kMaxQueuedFragments; ++f) {
            segment.insert(segment.end(), fragment.begin(), fragment.end());
        }
        feedSegment(*parser, Segment{segment, double(attempt)}, 0, false);
        timedOut = parser->drain(1) == android::TIMED_OUT;
        EXPECT_EQ(parser->drain(10000000), android::OK);
        takeQueued(parser->getSource(0));
    }
    EXPECT_TRUE(timedOut);
    parser->stop();
}

namespace {

// Holds the parser thread inside a fragment's work (every sample goes
// through it) until released; the bytes are left as they are.
class HoldingDecryptor : public android::SampleDecryptor {
public:
    android::DecryptStatus decrypt(const android::SampleCryptoInfo&, uint8_t*, size_t) override {
        std::unique_lock<std::mutex> lock(mLock);
        mEntered = true;
        mCondition.notify_all();
        mCondition.wait_for(lock, std::chrono::seconds(10), [this] { return mReleased; });
        return android::DecryptStatus::OK;
    }
    bool awaitEntered() {
        std::unique_lock<std::mutex> lock(mLock);
        return mCondition.wait_for(lock, std::chrono::seconds(5), [this] { return mEntered; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mLock);
        mReleased = true;
        mCondition.notify_all();
    }

private:
    std::mutex mLock;
    std::condition_variable mCondition;
    bool mEntered = false;
    bool mReleased = false;
};

// One fragment whose samples are marked encrypted (8-byte IVs, whole
// samples), so that each one goes through the decryptor.
Bytes protectedFragment(int f) {
    kelptest::TrafLayout video = videoTraf(f * kVideoPerFragment, kVideoPerFragment, uint64_t(f) * 5 * 512);
    kelptest::TrafLayout audio = audioTraf(f * kAudioPerFragment, kAudioPerFragment, uint64_t(f) * 4 * 1024);
    for (kelptest::TrafLayout* layout : {&video, &audio}) {
        kelptest::Box saiz("saiz");
        saiz.fullBox(0, 0).u8(8).u32(static_cast<uint32_t>(layout->samples.size()));
        for (size_t i = 0; i < layout->samples.size(); ++i) {
            const Bytes iv = {1, 2, 3, 4, 5, 6, 7, static_cast<uint8_t>(i)};
            layout->auxData.insert(layout->auxData.end(), iv.begin(), iv.end());
        }
        layout->extra.push_back(saiz);
        layout->auxOffsetInSaio = true;
    }
    return kelptest::mediaFragment({video, audio}, false, static_cast<uint32_t>(f + 1));
}

}  // namespace

// The feeder is not held up while the parser thread works on a fragment:
// chunks of the same segment are buffered meanwhile, and every unit still
// comes out, in order.
TEST(PiffThreads, FeedingGoesOnWhileAFragmentIsParsed) {
    sp<APiffParser> parser = new APiffParser;
    ASSERT_EQ(parser->start(), android::OK);
    auto decryptor = std::make_shared<HoldingDecryptor>();
    parser->setDecryption(android::DecryptionMode::DECRYPT, decryptor);
    InitLayout init;
    init.encrypted = true;
    feedSegment(*parser, Segment{initSegment(init), 0.0}, 0);
    Consumer video(parser, 0), audio(parser, 1);

    const Bytes first = protectedFragment(0);
    ASSERT_EQ(android::OK, parser->feedFragment(chunkOf(first, 0, first.size(), 0.0, 0), 2));
    ASSERT_TRUE(decryptor->awaitEntered());
    // The parser thread is inside the first fragment now.
    const Bytes rest = kelptest::concat({protectedFragment(1), protectedFragment(2)});
    auto fed = std::async(std::launch::async, [&] {
        for (size_t at = 0; at < rest.size(); at += 1000) {
            const size_t n = std::min<size_t>(1000, rest.size() - at);
            if (parser->feedFragment(chunkOf(rest, at, n, -1.0, 0), 2) != android::OK) return false;
        }
        return true;
    });
    const bool fedMeanwhile = fed.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    decryptor->release();
    EXPECT_TRUE(fedMeanwhile) << "the feeder waited for the fragment's parse";
    EXPECT_TRUE(fed.get());
    ASSERT_EQ(android::OK, parser->drain(5000000));
    parser->signalEOS(android::ERROR_END_OF_STREAM);
    std::vector<Unit> v = video.finish();
    ASSERT_EQ(v.size(), size_t(3 * kVideoPerFragment));
    expectVideoRun(v, 0, v.size(), 0, "held");
    EXPECT_EQ(audio.finish().size(), size_t(3 * kAudioPerFragment));
    parser->stop();
}

// Parsers share the process's worker pool. With the pool at one thread
// (when this test has its process to itself, as ctest runs it; otherwise
// at whatever size it has), sixteen parsers fed at once by four feeders,
// each standing for a session's looper, all deliver every unit of their
// own stream in order: a parse message that waited for its feeder, or for
// another parser, would hang them all on the one thread.
TEST(PiffThreads, ParsersSharingOnePoolThreadEachDeliverAllTheirUnits) {
    android::WorkerPool::setSharedThreadCount(1);
    constexpr int kParsers = 16;
    constexpr int kFeeders = 4;
    constexpr int kSegments = 4;
    std::vector<sp<APiffParser>> parsers;
    std::vector<std::unique_ptr<Consumer>> videos;
    for (int i = 0; i < kParsers; ++i) {
        parsers.push_back(withInit());
        videos.push_back(std::make_unique<Consumer>(parsers.back(), 0));
    }
    std::vector<std::thread> feeders;
    for (int f = 0; f < kFeeders; ++f) {
        feeders.emplace_back([&, f] {
            for (int s = 0; s < kSegments; ++s) {
                for (int i = f; i < kParsers; i += kFeeders) {
                    feedSegment(*parsers[i], Segment{fragments(s * 4, 4), double(s)}, 1000);
                }
            }
        });
    }
    for (std::thread& feeder : feeders) feeder.join();
    for (const sp<APiffParser>& parser : parsers) parser->signalEOS(android::ERROR_END_OF_STREAM);
    for (int i = 0; i < kParsers; ++i) {
        std::vector<Unit> v = videos[i]->finish();
        ASSERT_EQ(v.size(), size_t(kSegments * 4 * kVideoPerFragment)) << "parser " << i;
        expectVideoRun(v, 0, v.size(), 0, "parser " + std::to_string(i));
    }
    for (const sp<APiffParser>& parser : parsers) parser->stop();
}
