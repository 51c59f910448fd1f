// One thread feeds chunks while another takes the fragment buffers and
// extracts their samples, as the pipeline does.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ParserHarness.h"

using namespace kelptest;

namespace {

// Runs one MoofParser from several threads at once. A producer cuts a stream into chunks smaller
// than a fragment and passes them to open(), while the test's own thread takes finished fragment
// buffers, parses them and pulls the samples. The producer sets `done` only after its last call,
// which is how the consumers know that an empty parser will stay empty. One test adds a thread
// that reads track facts, another a thread that keeps clearing the buffers; the threads are joined
// before the totals are checked.
void feedInChunks(kelp::MoofParser& parser, const Bytes& bytes, size_t chunk) {
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        const size_t n = std::min(chunk, bytes.size() - at);
        parser.open(reinterpret_cast<const char*>(bytes.data() + at), static_cast<int>(n), -1);
    }
}

// The next fragment buffer, waiting while the producer works; false once
// it is done and nothing is left.
bool takeNext(kelp::MoofParser& parser, const std::atomic<bool>& done, android::sp<android::ABuffer>* buffer) {
    for (;;) {
        if (parser.getFragmentBuffer(*buffer) == 0) return true;
        // The order matters: once `done` is seen, no fragment can be added, so an empty parser is
        // final. Asked the other way round, the producer could add the last fragment and finish
        // between the two checks, and it would be lost. A fragment added just after the failed
        // take above makes this false, and the loop tries again.
        if (done && parser.IsEmptyFragment()) return false;
        std::this_thread::yield();
    }
}

}  // namespace

TEST(MoofParserThreads, FeedingAndExtractingConcurrently) {
    InitOptions init;
    init.audio = false;
    Bytes stream = avcInit(init);
    const int kFragments = 40;
    for (int f = 0; f < kFragments; ++f) {
        TrafLayout layout;
        layout.trackID = kVideoID;
        // Fragments start 2560 ticks apart, room for five samples of 512.
        layout.decodeTime = static_cast<uint64_t>(f) * 5 * 512;
        // Five samples come to 3530 bytes, so with 1000-byte chunks no fragment arrives in one
        // call.
        for (int s = 0; s < 5; ++s) layout.samples.push_back(lengthPrefixed({pattern(700 + s, uint8_t(f))}));
        Bytes fragment = mediaFragment({layout}, false, f + 1);
        stream.insert(stream.end(), fragment.begin(), fragment.end());
    }
    kelp::MoofParser parser;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        feedInChunks(parser, stream, 1000);
        done = true;
    });
    size_t samples = 0;
    unsigned long long lastTime = 0;
    bool ordered = true;
    android::sp<android::ABuffer> buffer;
    while (takeNext(parser, done, &buffer)) {
        parser.parseFragment(buffer->data(), static_cast<int>(buffer->size()));
        parser.setFragmentBaseTime(true, -1, kVideoID);
        for (const Frame& frame : drain(parser, kVideoID, buffer)) {
            // The first sample is exempt because its time may be 0, the initial lastTime. Times
            // must rise strictly, across fragments too.
            if (samples > 0 && frame.time <= lastTime) ordered = false;
            lastTime = frame.time;
            ++samples;
        }
    }
    producer.join();
    EXPECT_EQ(samples, static_cast<size_t>(kFragments * 5));
    EXPECT_TRUE(ordered);
}

namespace {

// Init segment and `fragments` segments of video and audio.
std::vector<Bytes> avStream(int fragments) {
    std::vector<Bytes> segments = {avcInit()};
    for (int f = 0; f < fragments; ++f) {
        TrafLayout video;
        video.trackID = kVideoID;
        // Four video samples of 512 and two audio samples of 1024 both advance by 2048 ticks per
        // fragment, each in its track's own timescale.
        video.decodeTime = static_cast<uint64_t>(f) * 4 * 512;
        TrafLayout audio;
        audio.trackID = kAudioID;
        audio.decodeTime = static_cast<uint64_t>(f) * 2 * 1024;
        audio.duration = 1024;
        for (int s = 0; s < 4; ++s) video.samples.push_back(lengthPrefixed({pattern(300 + s, uint8_t(f))}));
        for (int s = 0; s < 2; ++s) audio.samples.push_back(pattern(100 + s, uint8_t(f + s)));
        segments.push_back(mediaFragment({video, audio}, false, static_cast<uint32_t>(f + 1)));
    }
    return segments;
}

}  // namespace

TEST(MoofParserThreads, SegmentsFedWhileBothTracksAreDrainedAndTheRecordsRead) {
    const auto segments = avStream(30);
    kelp::MoofParser parser;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (const Bytes& segment : segments) {
            parser.beginSegment();
            feedInChunks(parser, segment, 700);
        }
        // Input is ended before `done` is set, so whatever this call still releases is there when
        // the consumer sees the flag.
        parser.endOfInput();
        done = true;
    });
    // A third party asks about the tracks while both others work.
    std::thread observer([&] {
        while (!done) {
            const auto summary = parser.segmentSummary();
            // Until the init segment has been parsed there is no video track ID to ask about.
            if (summary.videoTrackID >= 0) {
                parser.getTimeScale(summary.videoTrackID);
                parser.getEditMediaTime(summary.videoTrackID);
                kelp::MoofParser::ProtectionInfo info;
                parser.getProtectionInfo(summary.videoTrackID, &info);
            }
            // The results are dropped on purpose: these calls matter for running at the same time
            // as feeding and extraction.
            parser.videoTrackParams();
            parser.audioTrackParams();
            parser.psshBoxes();
            parser.remainNeedSize();
            std::this_thread::yield();
        }
    });
    size_t video = 0, audio = 0;
    android::sp<android::ABuffer> buffer;
    while (takeNext(parser, done, &buffer)) {
        parser.parseFragment(buffer);
        // Alternately, as two consumer tracks would.
        const int size = static_cast<int>(buffer->size());
        std::vector<uint8_t> out(1024);
        // One more round is made as long as either track gave a sample, so the track with fewer
        // samples running dry does not end the other.
        for (bool more = true; more;) {
            more = false;
            for (int id : {int(kVideoID), int(kAudioID)}) {
                int got = 0;
                unsigned long long t = 0, n = 0;
                if (parser.getFrame(id, buffer->data(), size, out.data(), 1024, &got, &t, &n) == 0) {
                    ++(id == int(kVideoID) ? video : audio);
                    more = true;
                }
            }
        }
    }
    producer.join();
    observer.join();
    EXPECT_EQ(video, 30u * 4);
    EXPECT_EQ(audio, 30u * 2);
}

TEST(MoofParserThreads, ClearingWhileFeedingAndParsing) {
    // A seek drops the buffered data from the fetcher's thread while data
    // is fed and the parser thread works: nothing may be torn.
    const auto segments = avStream(20);
    kelp::MoofParser parser;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int round = 0; round < 3; ++round) {
            for (const Bytes& segment : segments) {
                parser.beginSegment();
                feedInChunks(parser, segment, 500);
            }
        }
        done = true;
    });
    std::thread seeker([&] {
        while (!done) {
            parser.clearBuf(0);
            std::this_thread::yield();
        }
    });
    size_t samples = 0;
    // The buffers can be emptied at any moment, so a failed take only means trying again; the loop
    // ends when feeding is over and nothing is left.
    while (!done || !parser.IsEmptyFragment()) {
        // Declared inside the loop, so the reference to the previous fragment is gone before the
        // next is taken.
        android::sp<android::ABuffer> buffer;
        if (parser.getFragmentBuffer(buffer) != 0) {
            std::this_thread::yield();
            continue;
        }
        parser.parseFragment(buffer);
        samples += drain(parser, kVideoID, buffer).size() + drain(parser, kAudioID, buffer).size();
    }
    producer.join();
    seeker.join();
    // How much survives the clearing depends on timing, so only the upper limit is fixed: 3 rounds
    // of 20 fragments with 4 video and 2 audio samples, 360 in all. More would mean that samples
    // were delivered twice.
    EXPECT_LE(samples, 3u * 20 * 6);
}
