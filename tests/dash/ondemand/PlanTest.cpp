// Where the MPD puts the pieces of a single-file representation.
#include <gtest/gtest.h>

#include <array>

#include "OndemandSupport.h"

using namespace android;
using namespace odtest;

namespace {

const char* kDoc = "http://h/v/m.mpd";

// A range needs both ends, in ascending order, as plain decimal numbers. Blanks around the numbers
// are accepted, but a sign, a unit prefix, a list of ranges or a number too large for 64 bits is
// refused.
TEST(PlanTest, ByteRangeTexts) {
    const struct {
        const char* text;
        bool ok;
        // Compared only when ok is true, so the zeros in the refused rows are fillers and not
        // expected results.
        uint64_t first, last;
    } cases[] = {
            {"837-936", true, 837, 936},
            {"0-0", true, 0, 0},
            {" 12 - 34 ", true, 12, 34},
            {"9223372036854775806-9223372036854775806", true, 9223372036854775806ull, 9223372036854775806ull},
            {"936-837", false, 0, 0},  // reversed
            {"837-", false, 0, 0},     // open
            {"-936", false, 0, 0},     // suffix
            {"837", false, 0, 0},
            {"", false, 0, 0},
            {"abc", false, 0, 0},
            {"+1-2", false, 0, 0},
            {"1-2,5-6", false, 0, 0},
            {"bytes=1-2", false, 0, 0},
            {"1-99999999999999999999", false, 0, 0},
    };
    for (const auto& c : cases) {
        ByteSpan span;
        EXPECT_EQ(c.ok, parseByteSpan(c.text, &span)) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(c.first, span.first) << c.text;
            EXPECT_EQ(c.last, span.last) << c.text;
            // Both ends are inclusive, hence the +1: 837-936 is 100 bytes, and 0-0 is one byte
            // rather than an empty range.
            EXPECT_EQ(c.last - c.first + 1, span.length()) << c.text;
        }
    }
    EXPECT_FALSE(parseByteSpan(nullptr, nullptr));
    // The parser refuses "837-", so an open span is built by hand here. Its text leaves out the
    // last byte, and its length is 0 because the end is unknown; code that sums or compares
    // lengths has to look at the open flag first.
    ByteSpan open;
    open.first = 937;
    open.open = true;
    EXPECT_EQ("937-", open.text().str());
    EXPECT_EQ(0u, open.length());
}

// The forms of ISO/IEC 23009-1 for the index and the initialization.
TEST(PlanTest, MpdForms) {
    using P = SegmentIndexPlan;
    const struct {
        const char* name;
        const char* elements;
        // When false, the index columns that follow are not compared, and neither is exact.
        bool hasIndex;
        const char* indexUrl;
        // True when a resource of its own is the index from start to end. There is then no range
        // to compare, and indexFirst is ignored.
        bool indexWhole;
        uint64_t indexFirst;
        bool exact;
        // Decides which of the remaining columns count: INIT_RANGE uses the URL and both byte
        // positions, INIT_WHOLE the URL alone, and INIT_SELF none of them.
        P::InitKind init;
        const char* initUrl;
        uint64_t initFirst, initLast;
    } cases[] = {
            {"index range and Initialization range",
             "<SegmentBase indexRange='837-936' indexRangeExact='true'><Initialization range='0-836'/></SegmentBase>",
             true, "http://h/v/v.mp4", false, 837, true, P::INIT_RANGE, "http://h/v/v.mp4", 0, 836},
            {"no Initialization: the file initialises itself", "<SegmentBase indexRange='837-936'/>", true,
             "http://h/v/v.mp4", false, 837, false, P::INIT_SELF, "", 0, 0},
            {"an Initialization naming neither resource nor range",
             "<SegmentBase indexRange='837-936'><Initialization/></SegmentBase>", true, "http://h/v/v.mp4", false,
             837, false, P::INIT_SELF, "", 0, 0},
            {"an Initialization of its own",
             "<SegmentBase indexRange='837-936'><Initialization sourceURL='init.mp4'/></SegmentBase>", true,
             "http://h/v/v.mp4", false, 837, false, P::INIT_WHOLE, "http://h/v/init.mp4", 0, 0},
            {"a range of another resource",
             "<SegmentBase indexRange='837-936'><Initialization sourceURL='../i/all.mp4' range='10-99'/>"
             "</SegmentBase>",
             true, "http://h/v/v.mp4", false, 837, false, P::INIT_RANGE, "http://h/i/all.mp4", 10, 99},
            {"a RepresentationIndex of its own",
             "<SegmentBase><RepresentationIndex sourceURL='v.sidx'/></SegmentBase>", true, "http://h/v/v.sidx", true,
             0, false, P::INIT_SELF, "", 0, 0},
            {"a RepresentationIndex range of the media file",
             "<SegmentBase><RepresentationIndex range='837-936'/></SegmentBase>", true, "http://h/v/v.mp4", false,
             837, false, P::INIT_SELF, "", 0, 0},
            {"a SegmentBase without an index", "<SegmentBase><Initialization range='0-836'/></SegmentBase>", false,
             "", false, 0, false, P::INIT_RANGE, "http://h/v/v.mp4", 0, 836},
            {"a BaseURL alone", "", false, "", false, 0, false, P::INIT_SELF, "", 0, 0},
    };
    for (const auto& c : cases) {
        SegmentIndexPlan plan;
        std::string why;
        // A form that gives no plan ends the test here, since the checks below would only read a
        // plan that was not filled in. The parser's reason is printed with the form's name.
        ASSERT_EQ(OK, planOf(onDemandMpd(representation("v.mp4", c.elements)), kDoc, &plan, 0, 0, &why))
                << c.name << ": " << why;
        // Holds for each form, including those that take the index or the initialization from
        // another resource: neither may displace the media file.
        EXPECT_EQ("http://h/v/v.mp4", plan.mediaUrl.str()) << c.name;
        EXPECT_EQ(c.hasIndex, plan.hasIndex) << c.name;
        if (c.hasIndex) {
            EXPECT_EQ(c.indexUrl, plan.indexUrl.str()) << c.name;
            EXPECT_EQ(c.indexWhole, plan.indexWhole) << c.name;
            if (!c.indexWhole) {
                EXPECT_EQ(c.indexFirst, plan.indexRange.first) << c.name;
            }
            EXPECT_EQ(c.exact, plan.indexRangeExact) << c.name;
        }
        EXPECT_EQ(c.init, plan.initKind) << c.name;
        if (c.init == P::INIT_RANGE || c.init == P::INIT_WHOLE) {
            EXPECT_EQ(c.initUrl, plan.initUrl.str()) << c.name;
        }
        if (c.init == P::INIT_RANGE) {
            EXPECT_EQ(c.initFirst, plan.initRange.first) << c.name;
            EXPECT_EQ(c.initLast, plan.initRange.last) << c.name;
        }
    }
}

// The offset is kept in timescale units and not converted: 900000 at 90000 per second stands for
// 10 s.
TEST(PlanTest, TimeOrigin) {
    SegmentIndexPlan plan;
    ASSERT_EQ(OK, planOf(onDemandMpd(representation("v.mp4", "<SegmentBase timescale='90000' "
                                                              "presentationTimeOffset='900000' indexRange='8-99'/>")),
                         kDoc, &plan));
    EXPECT_EQ(90000u, plan.timescale);
    EXPECT_EQ(900000u, plan.presentationTimeOffset);
    // The same plan object is used again on purpose. The defaults of 1 and 0 must overwrite the
    // 90000 and 900000 left by the first document, so a plan that only wrote the attributes it
    // found would fail here.
    ASSERT_EQ(OK, planOf(onDemandMpd(representation("v.mp4", "<SegmentBase indexRange='8-99'/>")), kDoc, &plan));
    EXPECT_EQ(1u, plan.timescale);
    EXPECT_EQ(0u, plan.presentationTimeOffset);
}

// What the plan refuses, and why.
TEST(PlanTest, Refusals) {
    const struct {
        const char* name;
        std::string rep;
        status_t status;
        // A piece of text the message has to contain, not the whole message. "malformed index
        // range" therefore matches whatever range is quoted after it, while the rows that include
        // the quoted range also pin that part.
        const char* why;
    } cases[] = {
            {"segments of a list", representation("v.mp4", "<SegmentList duration='2'><SegmentURL mediaRange='0-9'/>"
                                                            "</SegmentList>"),
             ERROR_UNSUPPORTED, ""},
            {"segments of a template", representation("v.mp4", "<SegmentTemplate media='$Number$.m4s' duration='2'/>"),
             ERROR_UNSUPPORTED, ""},
            {"a malformed index range", representation("v.mp4", "<SegmentBase indexRange='936-837'/>"), ERROR_MALFORMED,
             "malformed index range \"936-837\""},
            {"an open index range", representation("v.mp4", "<SegmentBase indexRange='837-'/>"), ERROR_MALFORMED,
             "malformed index range"},
            {"a malformed Initialization range",
             representation("v.mp4", "<SegmentBase indexRange='837-936'><Initialization range='0..836'/></SegmentBase>"),
             ERROR_MALFORMED, "malformed Initialization range \"0..836\""},
            {"a RepresentationIndex naming nothing",
             representation("v.mp4", "<SegmentBase><RepresentationIndex/></SegmentBase>"), ERROR_MALFORMED,
             "neither a resource nor a range"},
            {"no media file", "<Representation id='1' bandwidth='1'><SegmentBase indexRange='8-99'/></Representation>",
             ERROR_MALFORMED, "names no media file"},
    };
    for (const auto& c : cases) {
        SegmentIndexPlan plan;
        std::string why;
        // Non-fatal, so one wrong refusal does not hide the results of the rows after it.
        EXPECT_EQ(c.status, planOf(onDemandMpd(c.rep), kDoc, &plan, 0, 0, &why)) << c.name;
        EXPECT_NE(std::string::npos, why.find(c.why)) << c.name << ": " << why;
    }
    // Indices that name nothing.
    sp<MpdParser> parser = parseMpd(onDemandMpd(representation("v.mp4", "<SegmentBase indexRange='8-99'/>")), kDoc);
    SegmentIndexPlan plan;
    // Shows that the document itself is good, so that the failures below can come only from the
    // indices or the missing output.
    EXPECT_EQ(OK, SegmentIndexPlan::fromMpd(*parser, 0, 0, 0, &plan));
    // Each triple moves a single index out of range and leaves the other two at 0: 1 is just past
    // the only entry, and -1 lies before the first. A negative index must be refused before it is
    // used as a position.
    for (const auto& idx : {std::array<int, 3>{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}}) {
        EXPECT_EQ(BAD_VALUE, SegmentIndexPlan::fromMpd(*parser, idx[0], idx[1], idx[2], &plan));
    }
    // The indices are valid here, so the null output alone causes the refusal.
    EXPECT_EQ(BAD_VALUE, SegmentIndexPlan::fromMpd(*parser, 0, 0, 0, nullptr));
}

}  // namespace
