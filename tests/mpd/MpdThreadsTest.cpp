// Parsers built and queried on several threads at once: the dump, the
// availability start time copy and libxml2's set-up are shared.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MpdTestUtil.h"

using namespace android;
using namespace mpdtest;

namespace {

// Builds and queries parsers from several threads at once and checks that nothing is lost or mixed
// up. The first test has every thread parse this document for itself while querying one shared
// parser, with the dump switched on; the second moves the clock of one parser while readers query
// it. Worker threads only add to an atomic failure counter, and the main thread judges it after
// joining them. The dump property is set before a parser is built, since parsing is what writes
// the dump.
const std::string kLive =
        "<MPD profiles='p' type='dynamic' minBufferTime='PT1S' availabilityStartTime='2013-08-10T22:03:51Z'>"
        "<Period><AdaptationSet mimeType='video/mp4'><SegmentTemplate media='$Number$' duration='2'/>"
        "<Representation id='1' bandwidth='1'/></AdaptationSet></Period></MPD>";

TEST(MpdThreadsTest, ConcurrentParsesAndQueries) {
    std::string dump = ::testing::TempDir() + "mpd-threads-dump.txt";
    // Parses append to the dump, so a file left by an earlier run would spoil the comparison at
    // the end.
    remove(dump.c_str());
    property_set(kMpdDumpPathKey, dump.c_str());
    sp<MpdParser> shared = make_sp<MpdParser>(kLive.data(), static_cast<int>(kLive.size()));
    ASSERT_TRUE(shared->isComplete());
    constexpr int kThreads = 4;
    constexpr int kRounds = 20;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The lambda holds references to the test's locals, so the threads are joined before
        // anything can leave the function.
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                sp<MpdParser> own = make_sp<MpdParser>(kLive.data(), static_cast<int>(kLive.size()));
                if (!own->isComplete()) ++failures;
                struct tm fields {};
                // tm_year counts from 1900, so 113 means 2013.
                if (!shared->getAvailabilityStartTime() || !shared->parseAvailabilityStartTime(&fields) ||
                    fields.tm_year != 113) {
                    ++failures;
                }
                AString url;
                if (!shared->makeURL(0, 0, 0, i, &url, nullptr)) ++failures;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(0, failures.load());
    // Switched off again so that later parses in this process don't write to the file.
    property_set(kMpdDumpPathKey, "");
    // Every parse left its bytes whole: the file is the document repeated.
    std::ifstream in(dump, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::string expected;
    // 4 threads times 20 rounds, plus the shared parser, make 81 copies. All are identical, so the
    // order of the threads doesn't matter, but interleaved writes would show.
    for (int i = 0; i < kThreads * kRounds + 1; ++i) expected += kLive;
    EXPECT_EQ(expected, content.str());
    remove(dump.c_str());
}

// The session moves the wall clock while fetchers build URLs and read the
// metadata from other threads.
TEST(MpdThreadsTest, WallClockMovesWhileOthersQuery) {
    const std::string live =
            "<MPD profiles='p' type='dynamic' minBufferTime='PT1S' availabilityStartTime='2020-01-01T00:00:00Z'>"
            "<Period start='PT0S'><AdaptationSet mimeType='video/mp4'><SegmentTemplate timescale='1000' "
            "media='$Time$.m4s'><SegmentTimeline><S t='0' d='2000' r='-1'/></SegmentTimeline></SegmentTemplate>"
            "<Representation id='1' bandwidth='1'/></AdaptationSet></Period></MPD>";
    property_set(kMpdDumpPathKey, "");
    sp<MpdParser> parser = make_sp<MpdParser>(live.data(), static_cast<int>(live.size()));
    ASSERT_TRUE(parser->isComplete());
    const double start = 1577836800.0;  // the availability start
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!done.load()) {
                std::vector<PeriodMeta> metas;
                parser->getMetaData(&metas, nullptr, nullptr);
                int32_t count = metas.at(0).adaptationMetas.at(0).repParams.at(0).segmentCount;
                AString url;
                // There must be at least one segment wherever the clock stands, and the last one
                // counted must have a URL.
                if (count < 1 || !parser->makeURL(0, 0, 0, count - 1, &url, nullptr)) ++failures;
            }
        });
    }
    // Each step of 2 s completes one more segment, since d=2000 at timescale 1000 is 2 s.
    for (int i = 1; i <= 200; ++i) parser->setWallClockNow(start + i * 2.0);
    // Raised only after the last move, so the readers keep querying throughout.
    done = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(0, failures.load());
    std::vector<PeriodMeta> metas;
    parser->getMetaData(&metas, nullptr, nullptr);
    // The clock stopped 400 s after the start, and 400 / 2 = 200.
    EXPECT_EQ(200, metas[0].adaptationMetas[0].repParams[0].segmentCount);
}

}  // namespace
