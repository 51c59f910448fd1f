// Segment timelines: 64-bit times, open repeats (r = -1) and the segment
// start times derived from S@t and presentationTimeOffset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MpdTestUtil.h"
#include "mpd/DateTime.h"

using namespace android;
using namespace mpdtest;

namespace {

// The URL of media segment `s` of the first representation.
std::string timeUrl(const sp<MpdParser>& parser, int s) {
    // The templates here use a bare $Time$ as media, so the URL is simply the segment's start in
    // timescale units. Segments count from 0.
    return urlOf(parser, 0, 0, 0, s);
}

// Returns a reference into the given list, so the list must outlive it. A missing level throws
// from at() instead of reading out of bounds.
const RepParams& firstParams(const std::vector<PeriodMeta>& metas) {
    return metas.at(0).adaptationMetas.at(0).repParams.at(0);
}

std::vector<PeriodMeta> metasOf(const sp<MpdParser>& parser) {
    std::vector<PeriodMeta> metas;
    parser->getMetaData(&metas, nullptr, nullptr);
    return metas;
}

std::string timelineRep(const std::string& templateAttributes, const std::string& entries) {
    // The start time is the whole URL, which lets tests compare it with plain numbers. Timescale
    // and offset come in through templateAttributes.
    return "<Representation id='r' bandwidth='1'><SegmentTemplate media='$Time$' " + templateAttributes +
           "><SegmentTimeline>" + entries + "</SegmentTimeline></SegmentTemplate></Representation>";
}

// Live timelines carry times near 10^13 to 10^16: no value may saturate at
// 32 bits, and the start times stay exact.
TEST(MpdTimelineTest, SixtyFourBitTimes) {
    // t minus the offset is 1000000000, which at 10000000 units per second is 100 s. Three
    // segments of 2 s follow, so the last entry starts at 106 s.
    std::string xml = staticMpd(videoSet(timelineRep(
            "timescale='10000000' presentationTimeOffset='15999999000000000'",
            "<S t='16000000000000000' d='20000000' r='2'/><S d='6000000000'/>")));
    sp<MpdParser> parser = parseText(xml);
    ASSERT_TRUE(parser->isComplete());
    const std::vector<std::string> urls = {"16000000000000000", "16000000020000000", "16000000040000000",
                                           "16000000060000000"};
    for (size_t i = 0; i < urls.size(); ++i) EXPECT_EQ(urls[i], timeUrl(parser, static_cast<int>(i))) << i;
    std::vector<PeriodMeta> metas = metasOf(parser);
    const RepParams& params = firstParams(metas);
    ASSERT_EQ(4u, params.segParams.size());
    EXPECT_DOUBLE_EQ(100, params.segParams[0].startTime);  // (t - offset) / timescale
    EXPECT_DOUBLE_EQ(106, params.segParams[3].startTime);
    EXPECT_DOUBLE_EQ(600, params.segParams[3].duration);   // d beyond 2^32
    EXPECT_EQ(15999999000000000u, params.presentationTimeOffset);
    // Values past 64 bits saturate instead of wrapping.
    sp<MpdParser> huge = parseText(staticMpd(videoSet(timelineRep(
            "", "<S t='18446744073709551615' d='10'/><S d='99999999999999999999'/>"))));
    ASSERT_TRUE(huge->isComplete());
    // This is 2^64 - 1, the largest value the time can hold.
    EXPECT_EQ("18446744073709551615", timeUrl(huge, 0));
    // Adding the first entry's d=10 would wrap to 9, so the second segment stays at the maximum
    // instead.
    EXPECT_EQ("18446744073709551615", timeUrl(huge, 1));
}

// S@r = -1 repeats up to the next S@t, else to the period end.
TEST(MpdTimelineTest, OpenRepeatIsBoundedByTheNextEntryOrThePeriodEnd) {
    // In the partial case, segments of 4 start at 0, 4 and 8, and the third is cut short by the
    // entry at 10. In media time, a period of 10 s at timescale 10 covers 1000 to 1100, which
    // holds five segments of 20. In the last case the period ends at 100 + 45 = 145, so the open
    // entry starts at 105 and fits four segments of 10 after the first one.
    const struct {
        const char* name;
        const char* attributes;  // of the template
        const char* entries;
        const char* periodDuration;
        std::vector<std::string> urls;
        int32_t count;
    } cases[] = {
            {"up to the next t", "", "<S t='0' d='2' r='-1'/><S t='10' d='3'/>", "PT60S",
             {"0", "2", "4", "6", "8", "10"}, 6},
            {"a partial last segment counts", "", "<S t='0' d='4' r='-1'/><S t='10' d='3'/>", "PT60S",
             {"0", "4", "8", "10"}, 4},
            {"up to the period end, in media time", "timescale='10' presentationTimeOffset='1000'",
             "<S t='1000' d='20' r='-1'/>", "PT10S", {"1000", "1020", "1040", "1060", "1080"}, 5},
            {"an entry without t continues the timeline", "presentationTimeOffset='100'", "<S t='100' d='5'/><S d='10' r='-1'/>", "PT45S",
             {"100", "105", "115", "125", "135"}, 5},
    };
    for (const auto& c : cases) {
        // The period gets its own duration, because the 60 s that staticMpd gives the presentation
        // would otherwise set its end.
        std::string xml = staticMpd(videoSet(timelineRep(c.attributes, c.entries)),
                                    std::string("duration='") + c.periodDuration + "'");
        sp<MpdParser> parser = parseText(xml);
        ASSERT_TRUE(parser->isComplete()) << c.name;
        // firstParams points into a temporary list that lives until the end of this statement, so
        // the count is read right here.
        EXPECT_EQ(c.count, firstParams(metasOf(parser)).segmentCount) << c.name;
        for (size_t i = 0; i < c.urls.size(); ++i) {
            EXPECT_EQ(c.urls[i], timeUrl(parser, static_cast<int>(i))) << c.name << " " << i;
        }
    }
}

// In a live MPD without a period end, r = -1 repeats up to the live edge:
// the segments complete at the wall clock time in use.
TEST(MpdTimelineTest, OpenRepeatInALiveMpdReachesTheLiveEdge) {
    const char* kStart = "2020-01-01T00:00:00Z";
    double availabilityStart = 0;
    // Converted from the same text that goes into the MPD, so the elapsed times below are exact
    // distances from its availability start.
    ASSERT_TRUE(parseUtcDateTime(kStart, &availabilityStart));
    // The second period starts at 1000 s, and its offset of 50000 maps the first segment, at media
    // time 50000, to that moment.
    std::string xml = std::string("<MPD profiles='p' type='dynamic' minBufferTime='PT2S' availabilityStartTime='") +
                      kStart + "' minimumUpdatePeriod='PT10S'><Period id='a' start='PT0S'>" +
                      videoSet(timelineRep("timescale='1000'", "<S t='0' d='2000' r='-1'/>")) +
                      "</Period><Period id='b' start='PT1000S'>" +
                      videoSet(timelineRep("timescale='1000' presentationTimeOffset='50000'",
                                           "<S t='50000' d='4000' r='-1'/>")) +
                      "</Period></MPD>";
    sp<MpdParser> parser = parseText(xml);
    ASSERT_TRUE(parser->isComplete());
    // The two counts belong to different documents: secondCount to the second period here,
    // firstCount to the single period further down. Only whole segments count, so 101 s with
    // segments of 2 s gives 50. Before the period starts, and while its first segment is still
    // incomplete, the count is 1 rather than 0.
    const struct {
        double elapsed;  // seconds after the availability start
        int32_t firstCount;
        int32_t secondCount;
    } cases[] = {{101, 50, 1}, {200.5, 100, 1}, {1000, 500, 1}, {1101, 550, 25}, {-5, 1, 1}};
    for (const auto& c : cases) {
        // The last case moves the clock backwards, from 1101 to -5, and the counts have to follow
        // it down.
        parser->setWallClockNow(availabilityStart + c.elapsed);
        std::vector<PeriodMeta> metas = metasOf(parser);
        ASSERT_EQ(2u, metas.size());
        // The first period lasts until the second starts, so only the
        // second is bounded by the live edge.
        EXPECT_EQ(500, metas[0].adaptationMetas[0].repParams[0].segmentCount) << c.elapsed;
        // At 1101 s the second period has run for 101 s, which holds 25 complete segments of 4 s.
        EXPECT_EQ(c.secondCount, metas[1].adaptationMetas[0].repParams[0].segmentCount) << c.elapsed;
    }
    // A single open period follows the clock.
    std::string single = std::string("<MPD profiles='p' type='dynamic' minBufferTime='PT2S' availabilityStartTime='") +
                         kStart + "'><Period start='PT100S'>" +
                         videoSet(timelineRep("timescale='1000'", "<S t='0' d='2000' r='-1'/>")) + "</Period></MPD>";
    sp<MpdParser> live = parseText(single);
    ASSERT_TRUE(live->isComplete());
    for (const auto& c : cases) {
        // The period starts at 100 s, so 100 is added to make elapsed the time since the period
        // began.
        live->setWallClockNow(availabilityStart + 100 + c.elapsed);
        EXPECT_EQ(c.firstCount, firstParams(metasOf(live)).segmentCount) << c.elapsed;
    }
    // The loop left the clock before the period's start, so it is set again to 101 s into the
    // period, where 50 segments are complete.
    live->setWallClockNow(availabilityStart + 100 + 101);
    // Index 49 is the last of those 50, and 49 * 2000 = 98000.
    EXPECT_EQ("98000", timeUrl(live, 49));
}

// Start times come from the timeline itself in full precision, relative to
// the period, and nothing carries over between representations or periods.
TEST(MpdTimelineTest, StartTimesFollowTheTimelineExactly) {
    // 3.2 s audio segments at 48 kHz: segment 999 starts at 3196.8 s.
    sp<MpdParser> audio = parseText(staticMpd(
            videoSet(timelineRep("timescale='48000'", "<S t='0' d='153600' r='999'/>")), "duration='PT3200S'"));
    // Kept in a variable because the reference taken next points into it.
    std::vector<PeriodMeta> audioMetas = metasOf(audio);
    const RepParams& a = firstParams(audioMetas);
    // r=999 gives 1000 segments of 153600 / 48000 = 3.2 s, which fill the 3200 s period exactly.
    ASSERT_EQ(1000u, a.segParams.size());
    EXPECT_DOUBLE_EQ(3.2, a.segParams[1].startTime);
    // Adding up a rounded 3.2 s many times would drift, whereas 999 * 153600 / 48000 is computed
    // from whole units.
    EXPECT_DOUBLE_EQ(3196.8, a.segParams[999].startTime);
    EXPECT_DOUBLE_EQ(3.2, a.segParams[999].duration);

    // A gap written with t, and two representations in two periods.
    const std::string set = videoSet(timelineRep("timescale='10'", "<S t='0' d='20'/><S t='100' d='20' r='1'/>") +
                                     "<Representation id='s' bandwidth='2'><SegmentList duration='3'>"
                                     "<SegmentURL/><SegmentURL/></SegmentList></Representation>");
    // The second period has no duration of its own: it starts at 20 s, where the first ends. Both
    // hold the same set, so their segment starts must be identical.
    std::string xml = "<MPD profiles='p' type='static' mediaPresentationDuration='PT40S' minBufferTime='PT1S'>"
                      "<Period duration='PT20S'>" + set + "</Period><Period>" + set + "</Period></MPD>";
    std::vector<PeriodMeta> metas = metasOf(parseText(xml));
    ASSERT_EQ(2u, metas.size());
    EXPECT_DOUBLE_EQ(20, metas[1].start);
    for (const PeriodMeta& period : metas) {
        const AdaptationMeta& set = period.adaptationMetas.at(0);
        ASSERT_EQ(3u, set.repParams.at(0).segParams.size());
        EXPECT_DOUBLE_EQ(0, set.repParams[0].segParams[0].startTime);
        // The entry with t=100 at timescale 10 starts at 10 s, leaving a gap after the first
        // segment, which ends at 2 s. Its repeat follows at 12 s.
        EXPECT_DOUBLE_EQ(10, set.repParams[0].segParams[1].startTime);
        EXPECT_DOUBLE_EQ(12, set.repParams[0].segParams[2].startTime);
        ASSERT_EQ(2u, set.repParams.at(1).segParams.size());
        // Starts from 0 again. If the timeline of the first representation carried over, this one
        // would start at 14 s.
        EXPECT_DOUBLE_EQ(0, set.repParams[1].segParams[0].startTime);
        EXPECT_DOUBLE_EQ(3, set.repParams[1].segParams[1].startTime);
    }
}

TEST(MpdTimelineTest, UtcDateTimes) {
    // Most of the accepted 2013 texts name the same instant: 00:03:51+02:00 and 21:33:51-00:30 are
    // both 22:03:51 UTC, and a time without a zone is read as UTC. A bare date means midnight.
    // February 29 is accepted in 2016 but not in 2015, and text left over after the zone makes the
    // parse fail.
    const struct {
        const char* text;
        bool ok;
        double seconds;
    } cases[] = {
            {"1970-01-01T00:00:00Z", true, 0},
            {"2013-08-10T22:03:51Z", true, 1376172231},
            {"2013-08-10T22:03:51.25Z", true, 1376172231.25},
            {"2013-08-10T22:03:51", true, 1376172231},
            {"2013-08-11T00:03:51+02:00", true, 1376172231},
            {"2013-08-10T21:33:51-00:30", true, 1376172231},
            {"2013-08-10", true, 1376092800},
            {"2016-02-29T00:00:00Z", true, 1456704000},
            {"1969-12-31T23:59:59Z", true, -1},
            {"2015-02-29T00:00:00Z", false, 0},
            {"2013-13-10T00:00:00Z", false, 0},
            {"2013-08-10T25:00:00Z", false, 0},
            {"2013-08-10T22:03Z", false, 0},
            {"2013-08-10T22:03:51Zjunk", false, 0},
            {"20130810", false, 0},
            {"", false, 0},
    };
    for (const auto& c : cases) {
        // A marker that no case expects as a result, so the check below can tell that a failed
        // parse leaves the output untouched.
        double seconds = -12345;
        EXPECT_EQ(c.ok, parseUtcDateTime(c.text, &seconds)) << c.text;
        EXPECT_DOUBLE_EQ(c.ok ? c.seconds : -12345, seconds) << c.text;
    }
    // A null text fails like an unreadable one, even with no output to write to.
    EXPECT_FALSE(parseUtcDateTime(nullptr, nullptr));
}

}  // namespace
