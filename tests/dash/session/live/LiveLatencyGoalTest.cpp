// The latency goal an MPD gives (ServiceDescription, else the setting) and
// the playback rate recommended for a latency.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dash/session/LiveLatency.h"
#include "dash/timing/LatencyTarget.h"

using namespace android;

namespace {

// Checks how the latency goal of a live MPD is chosen and what playback rate follows from it, on
// MPDs built as strings. Two helpers paste a case's attributes or elements into a fixed dynamic
// MPD; table-driven tests then hand the parser to latencyGoalOf or latencyTargetOf with the
// player's settings and compare the results. The last test needs no MPD and feeds latencies to
// recommendedRate with a goal filled in by hand. Units differ along the way: the Latency element
// counts milliseconds, LatencyGoal microseconds and LatencyTarget seconds.
sp<MpdParser> parse(const std::string& serviceDescriptions, const std::string& periodDescriptions = "") {
    // The first argument lands directly under MPD and the second inside the Period, so one case
    // can place a ServiceDescription at either level. Both may be empty, which leaves a valid MPD
    // without one.
    const std::string xml =
            "<MPD xmlns='urn:mpeg:dash:schema:mpd:2011' profiles='urn:mpeg:dash:profile:isoff-live:2011'"
            " type='dynamic' availabilityStartTime='2024-01-01T00:00:00Z' minBufferTime='PT1S'>" +
            serviceDescriptions + "<Period start='PT0S'>" + periodDescriptions +
            "<AdaptationSet mimeType='video/mp4'><SegmentTemplate media='$Number$' duration='2'/>"
            "<Representation id='1' bandwidth='1'/></AdaptationSet></Period></MPD>";
    // The parser gets a pointer and a length into a local string that is gone once this function
    // returns, so the bytes may be read only during construction.
    return new MpdParser(reinterpret_cast<const uint8_t*>(xml.data()), static_cast<int>(xml.size()),
                         "http://127.0.0.1/live.mpd");
}

TEST(LiveLatencyGoalTest, FromTheServiceDescriptionElseTheSetting) {
    // Targets are in microseconds here but in milliseconds in the XML, so target='3500' is
    // expected as 3500000. The rates 0.97 and 1.03 are what remains when the MPD gives no usable
    // ones. A missing bound is filled in alone: max='1.1' by itself keeps the minimum at 0.97. A
    // range of 1.2 to 1.5 does not contain 1.0 and is dropped whole, while the target beside it
    // still counts.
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
        // An MPD that fails to parse ends the test here, since the goal read from it would say
        // nothing about the choice being tested.
        ASSERT_TRUE(parser->isComplete()) << c.name << ": " << parser->failureReason();
        const LatencyGoal goal = latencyGoalOf(parser, c.settingUs);
        EXPECT_EQ(goal.targetUs, c.targetUs) << c.name;
        EXPECT_FLOAT_EQ(goal.minRate, c.minRate) << c.name;
        EXPECT_FLOAT_EQ(goal.maxRate, c.maxRate) << c.name;
    }
    // Without a parser the setting alone decides.
    EXPECT_EQ(latencyGoalOf(nullptr, 900000).targetUs, 900000);
}

// A live MPD of 2 s video segments (and 2 s audio ones) with `mpdAttributes` on
// the MPD element, `templateAttributes` on the video SegmentTemplate and
// `audioAttributes` on the audio one.
sp<MpdParser> parseLive(const std::string& mpdAttributes, const std::string& templateAttributes,
                        const std::string& serviceDescription = "", const std::string& audioAttributes = "") {
    // mpdAttributes has to bring minBufferTime, as the fixed text has none. The text set always
    // carries an offset of 1.5 s, so the cases expecting no target also show that an offset on
    // text does not make the MPD low latency.
    const std::string xml =
            "<MPD xmlns='urn:mpeg:dash:schema:mpd:2011' profiles='urn:mpeg:dash:profile:isoff-live:2011'"
            " type='dynamic' availabilityStartTime='2024-01-01T00:00:00Z' " + mpdAttributes + ">" +
            serviceDescription + "<Period start='PT0S'>"
            "<AdaptationSet mimeType='video/mp4'><SegmentTemplate media='v$Number$' duration='2' " +
            templateAttributes + "/><Representation id='1' bandwidth='1'/></AdaptationSet>"
            "<AdaptationSet mimeType='audio/mp4'><SegmentTemplate media='a$Number$' duration='2' " +
            audioAttributes + "/><Representation id='2' bandwidth='1'/></AdaptationSet>"
            "<AdaptationSet mimeType='text/vtt'><SegmentTemplate media='t$Number$' duration='2'"
            " availabilityTimeOffset='1.5'/><Representation id='3' bandwidth='1'/></AdaptationSet>"
            "</Period></MPD>";
    return new MpdParser(reinterpret_cast<const uint8_t*>(xml.data()), static_cast<int>(xml.size()),
                         "http://127.0.0.1/live.mpd");
}

// The target a low-latency MPD that names none gets: its
// suggestedPresentationDelay, else the default setting; never below what
// the MPD can reach (the part of a segment not available early, plus
// minBufferTime). An MPD that announces no early segment on what is
// played gets none, as before; a target the MPD or the player names wins.
TEST(LiveLatencyGoalTest, ALowLatencyMpdWithoutATargetGetsADefault) {
    // 1200 ms is chosen to lie below the floor of the case that uses it: 2 - 1.5 s of segment plus
    // 1 s of buffer is 1.5 s.
    const std::string sd = "<ServiceDescription id='0'><Latency target='1200'/></ServiceDescription>";
    // A setting of 0 means the player names no target, and a default of 0 turns the default off.
    // The floor is worked out from the offset: 0.5 s early on a 2 s segment leaves 1.5 s, and with
    // a 2 s buffer that gives 3.5 s, above the default of 3 s. In the audio-only case the video
    // would give 2 + 1 = 3 s; the expected 2.5 s holds only if the set without an offset does not
    // raise the floor.
    struct Case {
        const char* name;
        std::string mpd, video, serviceDescription, audio;
        int64_t settingMs, defaultMs;
        LatencyTarget::Source source;
        double secs;
    } cases[] = {
            {"not low latency (an offset on the text set only): none", "minBufferTime='PT1S'", "", "", "", 0, 3000,
             LatencyTarget::kNone, 0},
            {"not low latency, a delay: still none (it places, not targets)",
             "minBufferTime='PT1S' suggestedPresentationDelay='PT4S'", "", "", "", 0, 3000, LatencyTarget::kNone, 0},
            {"an offset: the default", "minBufferTime='PT1S'", "availabilityTimeOffset='1.96'", "", "", 0, 3000,
             LatencyTarget::kLowLatencyDefault, 3.0},
            {"an offset on audio only", "minBufferTime='PT1S'", "", "", "availabilityTimeOffset='1.9'", 0, 2500,
             LatencyTarget::kLowLatencyDefault, 2.5},
            {"still being written: the default", "minBufferTime='PT0.5S'",
             "availabilityTimeOffset='1.5' availabilityTimeComplete='false'", "", "", 0, 3000,
             LatencyTarget::kLowLatencyDefault, 3.0},
            {"the suggested delay first", "minBufferTime='PT0.5S' suggestedPresentationDelay='PT1.8S'",
             "availabilityTimeOffset='1.96'", "", "", 0, 3000, LatencyTarget::kPresentationDelay, 1.8},
            {"a delay below the floor is raised to it", "minBufferTime='PT1S' suggestedPresentationDelay='PT1S'",
             "availabilityTimeOffset='1.5'", "", "", 0, 3000, LatencyTarget::kPresentationDelay, 1.5},
            {"a default below the floor is raised to it", "minBufferTime='PT2S'",
             "availabilityTimeOffset='0.5'", "", "", 0, 3000, LatencyTarget::kLowLatencyDefault, 3.5},
            {"an infinite offset: minBufferTime is the floor", "minBufferTime='PT4S'",
             "availabilityTimeOffset='INF'", "", "", 0, 3000, LatencyTarget::kLowLatencyDefault, 4.0},
            {"the default turned off", "minBufferTime='PT1S'", "availabilityTimeOffset='1.96'", "", "", 0, 0,
             LatencyTarget::kNone, 0},
            {"the player's setting wins", "minBufferTime='PT1S'", "availabilityTimeOffset='1.96'", "", "", 700,
             3000, LatencyTarget::kSetting, 0.7},
            {"the MPD's target wins, even below the floor", "minBufferTime='PT1S'", "availabilityTimeOffset='1.5'",
             sd, "", 700, 3000, LatencyTarget::kService, 1.2},
    };
    for (const Case& c : cases) {
        sp<MpdParser> parser = parseLive(c.mpd, c.video, c.serviceDescription, c.audio);
        ASSERT_TRUE(parser->isComplete()) << c.name << ": " << parser->failureReason();
        const LatencyTarget target = latencyTargetOf(parser, c.settingMs, c.defaultMs);
        // The source is compared as well as the value because raising a target to the floor keeps
        // its source: a delay of 1 s lifted to 1.5 s still counts as kPresentationDelay.
        EXPECT_EQ(target.source, c.source) << c.name;
        EXPECT_NEAR(target.secs, c.secs, 1e-9) << c.name;
        // The session's goal says the same.
        SessionSettings settings;
        // These two settings are in milliseconds, unlike the plain microsecond argument of the
        // first test.
        settings.targetLatencyMs = c.settingMs;
        settings.lowLatencyTargetMs = c.defaultMs;
        // Rounded, not truncated, since a product such as 1.2 * 1e6 need not be exact in floating
        // point and could lose a microsecond. Where there is no target, secs is 0 and so is the
        // goal.
        EXPECT_EQ(latencyGoalOf(parser, settings).targetUs, static_cast<int64_t>(std::llround(c.secs * 1e6)))
                << c.name;
    }
    // The default needs an MPD that announces early segments, so without a parser even 3000 ms
    // gives no target.
    EXPECT_FALSE(latencyTargetOf(nullptr, 0, 3000).known());
}

TEST(LiveLatencyGoalTest, RateHoldsTheTargetWithinTheBounds) {
    // Only the target is set, so the bounds expected below, 0.97 and 1.03, are the ones a new
    // LatencyGoal starts with.
    LatencyGoal goal;
    goal.targetUs = 2000000;
    // The correction is a tenth of the error in seconds, then clamped: 5 s against a target of 2 s
    // would give 1 + 0.3 = 1.3 and is cut to 1.03, and a latency of 0 would give 0.8 and is lifted
    // to 0.97.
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
    // The tolerance is tight enough to prove the dead band: without it, 40 ms behind would give
    // 1.004 instead of 1.
    for (const Case& c : cases) EXPECT_NEAR(recommendedRate(c.latencyUs, goal), c.rate, 1e-5) << c.latencyUs;
    // No target: normal speed whatever the latency.
    EXPECT_EQ(recommendedRate(9000000, LatencyGoal()), 1.0f);
}

}  // namespace
