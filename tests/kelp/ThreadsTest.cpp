// One thread feeds chunks while another takes the fragment buffers and
// extracts their samples, as the pipeline does.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ParserHarness.h"

using namespace kelptest;

TEST(MoofParserThreads, FeedingAndExtractingConcurrently) {
    InitOptions init;
    init.audio = false;
    Bytes stream = avcInit(init);
    const int kFragments = 40;
    for (int f = 0; f < kFragments; ++f) {
        TrafLayout layout;
        layout.trackID = kVideoID;
        layout.decodeTime = static_cast<uint64_t>(f) * 5 * 512;
        for (int s = 0; s < 5; ++s) layout.samples.push_back(lengthPrefixed({pattern(700 + s, uint8_t(f))}));
        Bytes fragment = mediaFragment({layout}, false, f + 1);
        stream.insert(stream.end(), fragment.begin(), fragment.end());
    }
    kelp::MoofParser parser;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (size_t at = 0; at < stream.size(); at += 1000) {
            const size_t n = std::min<size_t>(1000, stream.size() - at);
            parser.open(reinterpret_cast<const char*>(stream.data() + at), static_cast<int>(n), 0);
        }
        done = true;
    });
    size_t samples = 0;
    unsigned long long lastTime = 0;
    bool ordered = true;
    for (;;) {
        android::sp<android::ABuffer> buffer;
        if (parser.getFragmentBuffer(buffer) != 0) {
            if (done && parser.IsEmptyFragment()) break;
            std::this_thread::yield();
            continue;
        }
        parser.parseFragment(buffer->data(), static_cast<int>(buffer->size()));
        parser.setFragmentBaseTime(true, -1, kVideoID);
        for (const Frame& frame : drain(parser, kVideoID, buffer)) {
            if (samples > 0 && frame.time <= lastTime) ordered = false;
            lastTime = frame.time;
            ++samples;
        }
    }
    producer.join();
    EXPECT_EQ(samples, static_cast<size_t>(kFragments * 5));
    EXPECT_TRUE(ordered);
}
