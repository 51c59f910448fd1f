// The latency goal an MPD gives (ServiceDescription, else the setting) and
// the playback rate recommended for a latency.
#include <gtest/gtest.h>

#include <string>

#include "dash/session/LiveLatency.h"

using namespace android;

namespace {

sp<MpdParser> parse(const std::string& serviceDescriptions, const std::string& periodDescriptions = "") {
    const std::string xml =
            "<MPD xmlns='urn:mpeg:dash:schema:mpd:2011' profiles='urn:mpeg:dash:profile:isoff-live:2011'"
            " type='dynamic' availabilityStartTime='2024-01-01T00:00:00Z' minBufferTime='PT1S'>" +
            serviceDescriptions + "<Period start='PT0S'>" + periodDescriptions +
            "<AdaptationSet mimeType='video/mp4'><SegmentTemplate media='$Number$' duration='2'/>"
            "<Representation id='1' bandwidth='1'/></AdaptationSet></Period></MPD>";
    return new MpdParser(reinterpret_cast<const uint8_t*>(xml.data()), static_cast<int>(xml.size()),
                         "http://127.0.0.1/live.mpd");
}

TEST(LiveLatencyGoalTest, FromTheServiceDescriptionElseTheSetting) {
    struct Case {
        const char* name;
        std::string mpdLevel, periodLevel;
        int64_t settingUs;
        int64_t targetUs;
        float minRate, maxRate;
    } cases[] = {
            {"none", "", "", 0, 0, 0.97f, 1.03f},
            {"the setting alone", "", "", 1500000, 1500000, 0.97f, 1.03f},
            {"the MPD's target and rates over the setting",
             "<ServiceDescription id='0'><Latency target='3500' min='2000' max='6000'/>"
             "<PlaybackRate min='0.96' max='1.04'/></ServiceDescription>",
             "", 1500000, 3500000, 0.96f, 1.04f},
            {"rates without a target: the setting's target",
             "<ServiceDescription id='0'><PlaybackRate max='1.1'/></ServiceDescription>", "", 2000000, 2000000,
             0.97f, 1.1f},
            {"the period's when the MPD has none", "",
             "<ServiceDescription id='0'><Latency target='800'/></ServiceDescription>", 0, 800000, 0.97f, 1.03f},
            {"rates that exclude normal speed are ignored",
             "<ServiceDescription id='0'><Latency target='1000'/><PlaybackRate min='1.2' max='1.5'/>"
             "</ServiceDescription>",
             "", 0, 1000000, 0.97f, 1.03f},
            {"a target that is no number leaves the setting",
             "<ServiceDescription id='0'><Latency target='x'/></ServiceDescription>", "", 700000, 700000, 0.97f,
             1.03f},
    };
    for (const Case& c : cases) {
        sp<MpdParser> parser = parse(c.mpdLevel, c.periodLevel);
        ASSERT_TRUE(parser->isComplete()) << c.name << ": " << parser->failureReason();
        const LatencyGoal goal = latencyGoalOf(parser, c.settingUs);
        EXPECT_EQ(goal.targetUs, c.targetUs) << c.name;
        EXPECT_FLOAT_EQ(goal.minRate, c.minRate) << c.name;
        EXPECT_FLOAT_EQ(goal.maxRate, c.maxRate) << c.name;
    }
    EXPECT_EQ(latencyGoalOf(nullptr, 900000).targetUs, 900000);
}

TEST(LiveLatencyGoalTest, RateHoldsTheTargetWithinTheBounds) {
    LatencyGoal goal;
    goal.targetUs = 2000000;
    struct Case {
        int64_t latencyUs;
        float rate;
    } cases[] = {
            {2000000, 1.0f},   // at the target
            {2040000, 1.0f},   // within 50 ms of it
            {1960000, 1.0f},
            {2200000, 1.02f},  // 0.2 s behind: 10 % per second of it
            {1800000, 0.98f},  // 0.2 s ahead
            {5000000, 1.03f},  // far behind: the bound
            {0, 0.97f},        // far ahead: the bound
    };
    for (const Case& c : cases) EXPECT_NEAR(recommendedRate(c.latencyUs, goal), c.rate, 1e-5) << c.latencyUs;
    // No target: normal speed whatever the latency.
    EXPECT_EQ(recommendedRate(9000000, LatencyGoal()), 1.0f);
}

}  // namespace
