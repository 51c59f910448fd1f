// The representation choice of one stream against the rate of another:
// audio and video from one live origin, the audio sent slowly, video at
// once. Each representation is chosen by its own transfers.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/LiveOrigin.h"
#include "support/TestPlayer.h"
#include "tests/dash/session/live/LiveSupport.h"

using namespace android;
using namespace dashtest;

namespace {

// The audio path gives 8 kB/s (its 4.4 kB segments take half a second
// each); video's segments (7.4 kB) come at once, and video has a 60 kb/s
// and a 2 Mb/s representation. One estimate for the session mixed the two
// (a few hundred kb/s once an audio segment had come) and sent video down
// to 60 kb/s; video's own transfers keep it on the 2 Mb/s one.
TEST(LiveBandwidthTest, ASlowAudioPathDoesNotLowerVideosChoice) {
    LiveSettings settings;
    LiveOrigin::Options options;
    options.audio = true;
    options.audioBytesPerSecond = 8000;
    options.secondVideoBandwidth = 2000000;
    LiveOrigin origin(options, kAvailabilityStart, kAvailabilityStart + 3600.05);
    ASSERT_TRUE(origin.ok());
    TestPlayer player;
    ASSERT_EQ(player.connect(origin.url()), OK);
    player.start(INT64_MAX);
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    DASHLiveSession::Stats stats;
    player.session()->getStats(&stats);
    player.disconnect();
    ASSERT_FALSE(player.audio().units.empty()) << "audio played, slowly";
    ASSERT_FALSE(player.video().units.empty());
    // The audio segments took their time: the slow path was measured.
    size_t audioSegments = 0;
    for (const OriginRequest& r : origin.requestsFor("/e0/a0-")) audioSegments += r.status == 200;
    EXPECT_GE(audioSegments, 3u);
    const std::vector<DASHStreamTypes::Representation>& video = stats.representations[DASHLiveSession::STREAMTYPE_VIDEO];
    size_t firstHigh = video.size();
    for (size_t i = 0; i < video.size() && firstHigh == video.size(); ++i) {
        if (video[i].bandwidth == 2000000u) firstHigh = i;
    }
    ASSERT_LT(firstHigh, video.size()) << "video never reached its 2 Mb/s representation";
    for (size_t i = firstHigh; i < video.size(); ++i) {
        EXPECT_EQ(video[i].bandwidth, 2000000u) << "change " << i << ": back down after the audio was measured";
    }
    EXPECT_EQ(stats.current[DASHLiveSession::STREAMTYPE_VIDEO].bandwidth, 2000000u);
}

}  // namespace
