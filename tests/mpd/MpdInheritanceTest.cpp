// Segment descriptions inherited and merged across Period, AdaptationSet and
// Representation, and the defaults that apply when no level gives a value.
#include <gtest/gtest.h>

#include <string>

#include "MpdTestUtil.h"

using namespace android;
using namespace mpdtest;

namespace {

// The RepParams of the representation at model index `r` of the first set.
RepParams paramsOf(const sp<MpdParser>& parser, uint32_t r) {
    std::vector<PeriodMeta> metas;
    parser->getMetaData(&metas, nullptr, nullptr);
    // Searched by repIndex, because the order of repParams can differ from the order in the model.
    for (const RepParams& params : metas.at(0).adaptationMetas.at(0).repParams) {
        if (params.repIndex == r) return params;
    }
    // ADD_FAILURE records the failure and carries on, which is allowed in a function returning a
    // value, where a fatal ASSERT does not compile. The default RepParams lets the caller's checks
    // run to their end.
    ADD_FAILURE() << "no representation " << r;
    return RepParams();
}

// A row puts XML at the three levels of a 60 s period and gives the merged outcome.
// segmentDuration is in seconds and rawDuration in ticks, so segmentDuration = rawDuration /
// timescale, such as 180000 / 90000 = 2. Template rows without a timeline get their count from the
// period: 60 / 2 = 30.
struct InheritanceCase {
    const char* name;
    std::string periodBody;  // before the adaptation set
    std::string setBody;
    std::string repBody;
    int32_t count;
    double segmentDuration;
    double timescale;
    double rawDuration;
    // 1 when no level gives a usable number. 0 is usable and is kept.
    uint64_t startNumber;
    // "(none)" where no level describes an initialization segment.
    const char* init;
    const char* segment2;  // URL of media segment index 2
};

// Attributes merge one by one, the most specific level that has one winning. In the row of that
// name, timescale 2 and the media come from the set and duration 8 from the representation, while
// the period's values lose: 8 / 2 = 4 s, 60 / 4 = 15 segments, and index 2 is s3. Between a list
// and a template at different levels, the more specific level wins as a whole.
TEST(MpdInheritanceTest, SegmentDescriptionsMergeAcrossLevels) {
    // In the timeline row r = 9 makes ten segments; index 2 has number 10 + 2 = 12 and time 900000
    // + 2 * 180000 = 1260000. With startNumber 0, index 2 is rep2 rather than rep3, and 25 / 10 =
    // 2.5 s segments give 60 / 2.5 = 24.
    const InheritanceCase cases[] = {
            {"a period template applies to every representation",
             "<SegmentTemplate timescale='1000' duration='2000' media='$RepresentationID$/$Number$.m4s' "
             "initialization='$RepresentationID$/init.mp4'/>",
             "", "", 30, 2, 1000, 2000, 1, "r/init.mp4", "r/3.m4s"},
            {"media from the period, timescale and timeline from the set, startNumber from the representation",
             "<SegmentTemplate media='$Number$-$Time$.m4s' initialization='i.mp4'/>",
             "<SegmentTemplate timescale='90000'><SegmentTimeline><S t='900000' d='180000' r='9'/>"
             "</SegmentTimeline></SegmentTemplate>",
             "<SegmentTemplate startNumber='10'/>", 10, 2, 90000, 180000, 10, "i.mp4", "12-1260000.m4s"},
            {"a set template gives its timescale, duration and segment duration",
             "", "<SegmentTemplate timescale='1000' duration='4000' media='s$Number$'/>", "", 15, 4, 1000,
             4000, 1, "(none)", "s3"},
            {"the representation overrides the media only",
             "", "<SegmentTemplate timescale='10' duration='25' startNumber='0' media='set$Number$' "
                 "initialization='set-init'/>",
             "<SegmentTemplate media='rep$Number$'/>", 24, 2.5, 10, 25, 0, "set-init", "rep2"},
            {"the most specific level's attribute wins",
             "<SegmentTemplate timescale='1' duration='1' media='p$Number$'/>",
             "<SegmentTemplate timescale='2' media='s$Number$'/>",
             "<SegmentTemplate duration='8'/>", 15, 4, 2, 8, 1, "(none)", "s3"},
            {"a list takes duration and Initialization from the set's list",
             "", "<SegmentList timescale='1000' duration='3000'><Initialization sourceURL='init.mp4'/></SegmentList>",
             "<SegmentList><SegmentURL media='a'/><SegmentURL media='b'/><SegmentURL media='c'/></SegmentList>",
             3, 3, 1000, 3000, 1, "init.mp4", "c"},
            {"an empty list inherits the set's entries",
             "", "<SegmentList duration='5'><SegmentURL media='x0'/><SegmentURL media='x1'/><SegmentURL media='x2'/>"
                 "</SegmentList>",
             "<SegmentList/>", 3, 5, 1, 5, 1, "(none)", "x2"},
            {"a SegmentBase lends the list its timescale and Initialization",
             "<SegmentBase timescale='100'><Initialization sourceURL='base-init'/></SegmentBase>", "",
             "<SegmentList duration='200'><SegmentURL media='m0'/><SegmentURL media='m1'/><SegmentURL media='m2'/>"
             "</SegmentList>",
             3, 2, 100, 200, 1, "base-init", "m2"},
            {"a list at a more specific level beats a template above it",
             "<SegmentTemplate duration='2' media='t$Number$'/>", "",
             "<SegmentList duration='7'><SegmentURL media='l0'/><SegmentURL media='l1'/><SegmentURL media='l2'/>"
             "</SegmentList>",
             3, 7, 1, 7, 1, "(none)", "l2"},
            {"an unusable startNumber counts as absent",
             "", "<SegmentTemplate startNumber='-1' duration='2' media='n$Number$'/>", "", 30, 2, 1, 2, 1,
             "(none)", "n3"},
    };
    for (const InheritanceCase& c : cases) {
        std::string xml = staticMpd(c.periodBody +
                                    videoSet("<Representation id='r' bandwidth='1'>" + c.repBody + "</Representation>",
                                             c.setBody));
        sp<MpdParser> parser = parseText(xml);
        // A failed ASSERT leaves the test, so later rows do not run. The EXPECTs below let the
        // loop go on, and c.name tells which row failed.
        ASSERT_TRUE(parser->isComplete()) << c.name << ": " << parser->failureReason();
        RepParams params = paramsOf(parser, 0);
        EXPECT_EQ(c.count, params.segmentCount) << c.name;
        EXPECT_DOUBLE_EQ(c.segmentDuration, params.segmentDuration) << c.name;
        EXPECT_DOUBLE_EQ(c.timescale, params.timescale) << c.name;
        EXPECT_DOUBLE_EQ(c.rawDuration, params.duration) << c.name;
        EXPECT_EQ(c.startNumber, params.startNumber) << c.name;
        EXPECT_EQ(c.init, urlOf(parser, 0, 0, 0, -1)) << c.name;
        // At index 2 a wrong first number and a wrong time step both show up in the URL; at index
        // 0 the step would not.
        EXPECT_EQ(c.segment2, urlOf(parser, 0, 0, 0, 2)) << c.name;
        // The model's derived fields say the same.
        const Representation& rep = model(parser).info().periods[0].adaptationSets[0].representations[0];
        EXPECT_EQ(c.count, rep.segmentCount) << c.name;
        EXPECT_DOUBLE_EQ(c.timescale, rep.timescale) << c.name;
    }
}

// The offset is 8100000000 / 90000 = 90000 s and needs more than 32 bits. It is subtracted from
// the start times in the table but not from $Time$, which has to match the segment names as the
// MPD counts them.
TEST(MpdInheritanceTest, PresentationTimeOffsetIsInheritedAndShiftsTheTable) {
    std::string xml = staticMpd(videoSet(
            "<Representation id='r' bandwidth='1'><SegmentTemplate media='$Time$'/></Representation>",
            "<SegmentTemplate timescale='90000' presentationTimeOffset='8100000000'><SegmentTimeline>"
            "<S t='8100000000' d='180000' r='1'/><S d='90000'/></SegmentTimeline></SegmentTemplate>"));
    sp<MpdParser> parser = parseText(xml);
    ASSERT_TRUE(parser->isComplete());
    RepParams params = paramsOf(parser, 0);
    EXPECT_EQ(8100000000u, params.presentationTimeOffset);
    ASSERT_EQ(3u, params.segParams.size());
    // The first start is (8100000000 - 8100000000) / 90000 = 0, and r = 1 gives a second segment
    // 180000 ticks later. The last S has no t, so it begins where that one ends, at 8100360000:
    // 360000 / 90000 = 4 s. Its 90000 ticks last 1 s.
    EXPECT_DOUBLE_EQ(0, params.segParams[0].startTime);
    EXPECT_DOUBLE_EQ(2, params.segParams[1].startTime);
    EXPECT_DOUBLE_EQ(4, params.segParams[2].startTime);
    EXPECT_DOUBLE_EQ(1, params.segParams[2].duration);
    EXPECT_EQ("8100360000", urlOf(parser, 0, 0, 0, 2));
}

TEST(MpdInheritanceTest, OnDemandSegmentBaseAcrossLevels) {
    // Initialization at the set, index range at the representation.
    std::string xml = staticMpd(videoSet(
            "<Representation id='r' bandwidth='1'><BaseURL>v.mp4</BaseURL>"
            "<SegmentBase indexRange='862-1403' indexRangeExact='true'/></Representation>",
            "<SegmentBase timescale='12800'><Initialization range='0-861'/></SegmentBase>"));
    sp<MpdParser> parser = parseText(xml);
    ASSERT_TRUE(parser->isComplete());
    RepParams params = paramsOf(parser, 0);
    EXPECT_TRUE(params.segmentsFromIndex);
    // Zero is no error here: the segments are described by the file's index, so segmentsFromIndex
    // has to be looked at before the count.
    EXPECT_EQ(0, params.segmentCount);
    EXPECT_EQ("862-1403", params.indexRange);
    EXPECT_TRUE(params.indexRangeExact);
    EXPECT_EQ("0-861", params.initRange);
    // Inherited from the set's SegmentBase, as the representation's own one gives no timescale.
    EXPECT_DOUBLE_EQ(12800, params.timescale);
    std::string range;
    // The Initialization stands at the set but has no sourceURL, so its range applies to the file
    // of the representation in use, v.mp4.
    EXPECT_EQ("v.mp4", urlOf(parser, 0, 0, 0, -1, &range));
    EXPECT_EQ("0-861", range);
}

}  // namespace
