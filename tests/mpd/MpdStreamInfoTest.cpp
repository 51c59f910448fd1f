// The derived metadata: period starts and durations, bandwidth order and
// the per-segment start times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MpdTestUtil.h"
#include "mpd/SegmentPositions.h"

using namespace android;
using namespace mpdtest;

namespace {

// Parses small MPD documents and checks the period, adaptation set and representation metadata
// that MpdParser derives from them. A test builds its XML from text, or names a fixture, and
// metasOf asks the parser for one PeriodMeta per period; the optional pointers also receive the
// total duration and the live flag. The tests then walk down from period to adaptation set to
// representation, and startsOf flattens a segment table into plain numbers for comparison. The
// table-driven tests name the failing case in their messages.
std::vector<PeriodMeta> metasOf(const sp<MpdParser>& parser, long long* durationUs = nullptr,
                                bool* live = nullptr) {
    std::vector<PeriodMeta> metas;
    parser->getMetaData(&metas, durationUs, live);
    return metas;
}

// Visits every segment in the table, so it suits small tables only. On the INT32_MAX entries of
// the huge repeat test it would push about two billion doubles.
std::vector<double> startsOf(const RepParams& params) {
    std::vector<double> starts;
    for (const SegParams& s : params.segParams) starts.push_back(s.startTime);
    return starts;
}

// Carries no segment description of its own, for tests where only the periods or the MPD
// attributes matter.
const char* kRep = "<Representation id='1' bandwidth='1'/>";

TEST(MpdStreamInfoTest, PeriodStartsAndDurations) {
    std::string xml = "<MPD profiles='p' type='static' mediaPresentationDuration='PT30S' minBufferTime='PT1S'>"
                      "<Period>" + videoSet(kRep) + "</Period></MPD>";
    long long durationUs = 0;
    // Starts as true so that the check for false below passes only if getMetaData really writes
    // the flag.
    bool live = true;
    std::vector<PeriodMeta> one = metasOf(parseText(xml), &durationUs, &live);
    ASSERT_EQ(1u, one.size());
    EXPECT_EQ(0u, one[0].start);
    // The Period has neither start nor duration, so it begins at 0 and takes the whole
    // presentation duration of 30 s.
    EXPECT_FLOAT_EQ(30, one[0].duration);
    EXPECT_EQ(30000000, durationUs);
    EXPECT_FALSE(live);

    std::string path = std::string(DASH_SOURCE_DIR) + "/tests/mpd/fixtures/two-periods.mpd";
    // This goes through the constructor that takes a file path, unlike the in-memory parse above.
    // The two periods last 10 s and 15 s, which gives the 25000000 microseconds expected below.
    std::vector<PeriodMeta> two = metasOf(make_sp<MpdParser>(path.c_str()), &durationUs);
    ASSERT_EQ(2u, two.size());
    EXPECT_EQ(0u, two[0].start);
    EXPECT_EQ(10u, two[1].start);  // the first period's start plus its duration
    EXPECT_FLOAT_EQ(15, two[1].duration);
    EXPECT_EQ(25000000, durationUs);
}

TEST(MpdStreamInfoTest, LiveFlagFollowsTheType) {
    const struct {
        // Only the word static, in any letter case, means not live. An unknown type such as
        // "other" counts as live, just like dynamic.
        const char* type;
        bool live;
    } cases[] = {{"static", false}, {"Static", false}, {"STATIC", false}, {"dynamic", true}, {"other", true}};
    for (const auto& c : cases) {
        std::string xml = std::string("<MPD profiles='p' minBufferTime='PT1S' mediaPresentationDuration='PT1S' type='") +
                          c.type + "'><Period>" + videoSet(kRep) + "</Period></MPD>";
        // Preset to the opposite of the expected value, so a flag left untouched fails the check.
        bool live = !c.live;
        metasOf(parseText(xml), nullptr, &live);
        EXPECT_EQ(c.live, live) << c.type;
    }
}

TEST(MpdStreamInfoTest, RepresentationsInBandwidthOrder) {
    // Document order is 800, 300, 800. Sorted by bandwidth, the metadata lists document indices 1,
    // 2, 0: the 300 comes first, and of the two equal 800s the later one in the document precedes
    // the earlier. repIndex keeps the document position, so it must not be confused with the
    // position in repParams.
    std::string reps = "<Representation id='10' bandwidth='800'/><Representation id='video_1' bandwidth='300' "
                       "width='320' height='180'/><Representation id='42' bandwidth='800'/>";
    std::vector<PeriodMeta> metas = metasOf(parseText(staticMpd(videoSet(reps))));
    const AdaptationMeta& a = metas.at(0).adaptationMetas.at(0);
    EXPECT_EQ((std::vector<uint32_t>{300, 800, 800}), a.bandwidths);
    ASSERT_EQ(3u, a.repParams.size());
    EXPECT_EQ(1u, a.repParams[0].repIndex);
    EXPECT_EQ(0, a.repParams[0].id);  // "video_1" is not a number
    EXPECT_EQ(320u, a.repParams[0].width);
    EXPECT_EQ(2u, a.repParams[1].repIndex);
    EXPECT_EQ(42, a.repParams[1].id);
    EXPECT_EQ(0u, a.repParams[2].repIndex);
    // Fresh metadata has no representation selected, hence -1, while the segment index begins at
    // 0.
    EXPECT_EQ(-1, a.currentRepIndex);
    EXPECT_EQ(0, a.currentSegmentIndex);
}

// Each case puts one segment description on the representation, on its adaptation set, or on both,
// and states the start times in seconds. Ticks are divided by the timescale: with timescale 48000,
// d=96000 lasts 2 s and d=48000 with r=1 gives two segments of 1 s, so the starts are 0, 2 and 3.
TEST(MpdStreamInfoTest, SegmentTables) {
    const struct {
        const char* name;
        std::string rep;
        std::string setBody;
        // An empty vector means that the representation must have no segment table at all.
        std::vector<double> starts;
        // The expected length of the last segment in seconds; 0 leaves it unchecked.
        double duration;
    } cases[] = {
            {"list", "<SegmentList duration='2'><SegmentURL/><SegmentURL/><SegmentURL/></SegmentList>", "",
             {0, 2, 4}, 2},
            {"timeline from t=0", "<SegmentTemplate timescale='2' media='m'><SegmentTimeline><S t='0' d='4' r='2'/>"
                                  "</SegmentTimeline></SegmentTemplate>", "", {0, 2, 4}, 2},
            {"entries without t continue", "<SegmentTemplate timescale='48000' media='m'><SegmentTimeline>"
                                           "<S t='0' d='96000'/><S d='48000' r='1'/></SegmentTimeline></SegmentTemplate>",
             "", {0, 2, 3}, 0},
            {"template without timeline", "<SegmentTemplate duration='2' media='m'/>", "", {}, 0},
            {"set list", "", "<SegmentList duration='3'><SegmentURL/><SegmentURL/></SegmentList>", {0, 3}, 0},
            // Set-level descriptions keep their fractions.
            {"set timeline", "", "<SegmentTemplate timescale='10' media='m'><SegmentTimeline><S t='0' d='15' r='2'/>"
                                 "</SegmentTimeline></SegmentTemplate>", {0, 1.5, 3}, 1.5},
            {"list timeline", "<SegmentList timescale='10'><SegmentTimeline><S t='0' d='5' r='1'/></SegmentTimeline>"
                              "<SegmentURL/><SegmentURL/></SegmentList>", "", {0, 0.5}, 0.5},
            {"list without entries has no table", "<SegmentList timescale='10'><SegmentTimeline><S d='5'/>"
                              "</SegmentTimeline></SegmentList>", "", {}, 0},
            {"own empty list inherits the set's entries", "<SegmentList/>",
             "<SegmentList duration='3'><SegmentURL/></SegmentList>", {0}, 3},
    };
    for (const auto& c : cases) {
        // Both texts may be empty. videoSet writes the set's body ahead of the representation, so
        // the set-level description is a sibling that the representation inherits from.
        std::string xml = staticMpd(videoSet("<Representation id='1' bandwidth='1'>" + c.rep + "</Representation>",
                                             c.setBody));
        sp<MpdParser> parser = parseText(xml);
        ASSERT_TRUE(parser->isComplete()) << c.name;
        std::vector<PeriodMeta> metas = metasOf(parser);
        const RepParams& params = metas.at(0).adaptationMetas.at(0).repParams.at(0);
        std::vector<double> starts = startsOf(params);
        // Sizes are asserted first because the loop below indexes both vectors with the same i.
        ASSERT_EQ(c.starts.size(), starts.size()) << c.name;
        for (size_t i = 0; i < starts.size(); ++i) EXPECT_DOUBLE_EQ(c.starts[i], starts[i]) << c.name << " " << i;
        if (c.duration > 0) {
            ASSERT_FALSE(params.segParams.empty());
            EXPECT_DOUBLE_EQ(c.duration, params.segParams.back().duration) << c.name;
        }
    }
}

// Segment starts are relative to their period, whose start is exact.
TEST(MpdStreamInfoTest, SegmentStartsAreRelativeToThePeriod) {
    // The start attribute goes in as the period attributes of staticMpd. The segment starts must
    // stay 0 and 2, not 5.5 and 7.5.
    std::string xml = staticMpd(videoSet("<Representation id='1' bandwidth='1'><SegmentList duration='2'>"
                                         "<SegmentURL/><SegmentURL/></SegmentList></Representation>"),
                                "start='PT5.5S'");
    std::vector<PeriodMeta> metas = metasOf(parseText(xml));
    EXPECT_DOUBLE_EQ(5.5, metas[0].start);
    std::vector<double> starts = startsOf(metas[0].adaptationMetas[0].repParams[0]);
    ASSERT_EQ(2u, starts.size());
    EXPECT_DOUBLE_EQ(0, starts[0]);
    EXPECT_DOUBLE_EQ(2, starts[1]);
}

TEST(MpdStreamInfoTest, HugeRepeatCountsDoNotExhaustMemory) {
    // An entry with r repeats stands for r + 1 segments. The first representation therefore has
    // 4294967295 + 2147483648 = 6442450943 segments, the second 4000000001. Both exceed what a
    // signed 32-bit count can hold.
    std::string xml = staticMpd(videoSet(
            "<Representation id='1' bandwidth='1'><SegmentTemplate media='m'><SegmentTimeline>"
            "<S d='1' r='4294967294'/><S d='1' r='2147483647'/></SegmentTimeline></SegmentTemplate></Representation>"
            "<Representation id='2' bandwidth='1'><SegmentTemplate media='m'><SegmentTimeline>"
            "<S d='1' r='4000000000'/></SegmentTimeline></SegmentTemplate></Representation>"));
    sp<MpdParser> parser = parseText(xml);
    ASSERT_TRUE(parser->isComplete());
    std::vector<PeriodMeta> metas = metasOf(parser);
    const AdaptationMeta& a = metas[0].adaptationMetas[0];
    // segmentCount saturates at INT32_MAX instead of wrapping to a small or negative number; the
    // full 64-bit count is available from positions.
    EXPECT_EQ(INT32_MAX, a.repParams[0].segmentCount);
    EXPECT_EQ(INT32_MAX, a.repParams[1].segmentCount);
    // Nothing is stored per segment: the table reads every segment the
    // fetchers can address, exactly, from two runs merged into one. (Equal
    // bandwidths: the second representation comes first.)
    const RepParams& first = a.repParams[1];
    ASSERT_EQ(0u, first.repIndex);
    EXPECT_EQ(size_t(INT32_MAX), first.segParams.size());
    // With d=1 and no timescale given, a tick is one second and each segment starts at its own
    // index, so the last addressable one starts at 2147483646. A double holds that integer
    // exactly.
    EXPECT_EQ(2147483646.0, first.segParams[INT32_MAX - 1].startTime);
    ASSERT_NE(nullptr, first.positions);
    EXPECT_EQ(uint64_t(4294967295) + 2147483648, first.positions->count());
    EXPECT_EQ(1u, first.positions->times()->runCount());
    // The last index is the count minus one, and its start in ticks equals the index. The value
    // does not fit in 32 bits, so this also catches a narrowed multiplication.
    EXPECT_EQ(6442450942u, first.positions->startTicks(6442450942u));
    EXPECT_EQ(4000000001u, a.repParams[0].positions->count());
    AString url;
    EXPECT_TRUE(parser->makeURL(0, 0, 0, 2000000000, &url, nullptr));
}

}  // namespace

namespace {

// Period starts (ISO/IEC 23009-1 section 5.3.2.1) in exact arithmetic.
TEST(MpdStreamInfoTest, PeriodStartsAccumulateExactly) {
    const struct {
        const char* name;
        // A lone S between tags stands for the content of a period and is replaced by a real
        // adaptation set before parsing.
        std::string periods;
        std::vector<double> starts;
        std::vector<double> durations;
    } cases[] = {
            {"each starts where the previous ends",
             "<Period duration='PT30S'>S</Period><Period duration='PT30S'>S</Period><Period duration='PT30S'>S</Period>",
             {0, 30, 60}, {30, 30, 30}},
            {"a start near 1.7e9 s stays exact",
             "<Period start='PT1700000000.5S' duration='PT10.25S'>S</Period><Period duration='PT2S'>S</Period>",
             {1700000000.5, 1700000010.75}, {10.25, 2}},
            {"a duration from the next start, the last one to the end",
             "<Period start='PT0S'>S</Period><Period start='PT12.5S'>S</Period>", {0, 12.5}, {12.5, 27.5}},
    };
    for (const auto& c : cases) {
        std::string periods = c.periods;
        // Searching for the S together with its neighbouring brackets leaves the S of PT30S alone.
        // Only the letter itself is replaced, at offset one, and the inserted set contains no such
        // pattern, so the loop ends.
        for (size_t at; (at = periods.find(">S<")) != std::string::npos;) periods.replace(at + 1, 1, videoSet(kRep));
        // The 40 s total only matters for a last period without a duration: one starting at 12.5
        // lasts 40 - 12.5 = 27.5 s. Periods with their own duration keep it, even where they add
        // up to 90 s.
        std::string xml = "<MPD profiles='p' type='static' mediaPresentationDuration='PT40S' minBufferTime='PT1S'>" +
                          periods + "</MPD>";
        std::vector<PeriodMeta> metas = metasOf(parseText(xml));
        ASSERT_EQ(c.starts.size(), metas.size()) << c.name;
        for (size_t p = 0; p < metas.size(); ++p) {
            EXPECT_DOUBLE_EQ(c.starts[p], metas[p].start) << c.name << " " << p;
            // EXPECT_DOUBLE_EQ tolerates a few units in the last place. The expected starts are
            // multiples of a quarter second and fit a double exactly, so strict equality is a fair
            // demand.
            EXPECT_EQ(c.starts[p], metas[p].start) << c.name << " " << p;  // not merely close
            EXPECT_DOUBLE_EQ(c.durations[p], metas[p].duration) << c.name << " " << p;
        }
    }
}

TEST(MpdStreamInfoTest, DurationsInMicrosecondsAreExact) {
    const struct {
        const char* duration;
        // 1 h 42 min 38 s is 3600 + 2520 + 38 = 6158 s. A float could not carry 86400.1 s to the
        // microsecond, and 0.000001 s must not be lost to truncation.
        long long us;
    } cases[] = {{"PT1H42M38S", 6158000000LL}, {"PT1.4S", 1400000}, {"PT0.000001S", 1}, {"P1DT0.1S", 86400100000LL}};
    for (const auto& c : cases) {
        std::string xml = std::string("<MPD profiles='p' type='static' minBufferTime='PT1S' "
                                      "mediaPresentationDuration='") + c.duration + "'><Period>" + videoSet(kRep) +
                          "</Period></MPD>";
        long long durationUs = 0;
        metasOf(parseText(xml), &durationUs);
        EXPECT_EQ(c.us, durationUs) << c.duration;
    }
}

TEST(MpdStreamInfoTest, AdaptationSetDescriptionsAndNoEmptySets) {
    std::string xml = staticMpd(
            "<AdaptationSet mimeType='video/mp4'/>"  // no representation: not handed out
            "<AdaptationSet lang='de' contentType='audio' mimeType='audio/mp4'>"
            "<Role schemeIdUri='urn:mpeg:dash:role:2011' value='commentary'/><Role value='alternate'/>"
            "<Representation id='a' bandwidth='1'><BaseURL>a.mp4</BaseURL></Representation></AdaptationSet>"
            "<AdaptationSet><Representation id='t' bandwidth='1' mimeType='text/vtt'/>"
            "<Representation id='v' bandwidth='2' mimeType='video/mp4'/></AdaptationSet>"
            "<AdaptationSet mimeType='video/mp4'><Representation id='v2' bandwidth='3'/></AdaptationSet>");
    sp<MpdParser> parser = parseText(xml);
    ASSERT_TRUE(parser->isComplete()) << parser->failureReason();
    std::vector<PeriodMeta> metas = metasOf(parser);
    ASSERT_EQ(1u, metas.size());
    const std::vector<AdaptationMeta>& sets = metas[0].adaptationMetas;
    // The empty one is gone; the one that starts with subtitles stays, its
    // first representation unclassified (so it gets no fetcher).
    ASSERT_EQ(3u, sets.size());
    EXPECT_EQ("audio", sets[0].contentType);
    EXPECT_EQ("de", sets[0].lang);
    // Two Role elements are present and the first one's value is reported.
    EXPECT_EQ("commentary", sets[0].role);
    EXPECT_EQ("audio/mp4", sets[0].mimeType);
    EXPECT_EQ("text", sets[1].contentType);  // from its first representation's MIME type
    EXPECT_EQ(MIME_UNKNOWN, sets[1].repParams.at(0).streamType);
    EXPECT_EQ("video", sets[2].contentType);  // from the MIME type
    EXPECT_EQ("", sets[2].lang);
    EXPECT_EQ("", sets[2].role);
    EXPECT_EQ("video/mp4", sets[2].mimeType);
    for (const AdaptationMeta& set : sets) EXPECT_FALSE(set.repParams.empty());
    // makeURL's adaptation index is the metadata's.
    AString url;
    // Index 0 must reach the audio set. If the dropped empty set still counted, the same index
    // would point at a set without representations and a.mp4 would not come back.
    ASSERT_TRUE(parser->makeURL(0, 0, 0, 0, &url, nullptr));
    EXPECT_EQ("a.mp4", url.str());
    // The parser's own model has also lost the empty set, which keeps its indices in step with the
    // metadata.
    EXPECT_EQ(3u, model(parser).info().periods[0].adaptationSets.size());
}

}  // namespace
