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

const std::string kLive =
        "<MPD profiles='p' type='dynamic' minBufferTime='PT1S' availabilityStartTime='2013-08-10T22:03:51Z'>"
        "<Period><AdaptationSet mimeType='video/mp4'><SegmentTemplate media='$Number$' duration='2'/>"
        "<Representation id='1' bandwidth='1'/></AdaptationSet></Period></MPD>";

TEST(MpdThreadsTest, ConcurrentParsesAndQueries) {
    std::string dump = ::testing::TempDir() + "mpd-threads-dump.txt";
    remove(dump.c_str());
    property_set(kMpdDumpPathKey, dump.c_str());
    sp<MpdParser> shared = make_sp<MpdParser>(kLive.data(), static_cast<int>(kLive.size()));
    ASSERT_TRUE(shared->isComplete());
    constexpr int kThreads = 4;
    constexpr int kRounds = 20;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                sp<MpdParser> own = make_sp<MpdParser>(kLive.data(), static_cast<int>(kLive.size()));
                if (!own->isComplete()) ++failures;
                struct tm fields {};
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
    property_set(kMpdDumpPathKey, "");
    // Every parse left its bytes whole: the file is the document repeated.
    std::ifstream in(dump, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::string expected;
    for (int i = 0; i < kThreads * kRounds + 1; ++i) expected += kLive;
    EXPECT_EQ(expected, content.str());
    remove(dump.c_str());
}

}  // namespace
