// The readers of shared child elements: segment descriptions, descriptors,
// base URLs, metrics.
#include <gtest/gtest.h>

#include <string>

#include "MpdTestUtil.h"

using namespace android;
using namespace mpdtest;

namespace {

// at() throws when an element is missing, which fails the test instead of reading past the end.
// The result refers into the parser's model, so the parser must be kept alive while it is used.
const Representation& firstRep(const sp<MpdParser>& parser) {
    return model(parser).info().periods.at(0).adaptationSets.at(0).representations.at(0);
}

// Wraps the text in a single representation of a one-period static MPD, where firstRep finds it;
// setBody goes to the set around it.
sp<MpdParser> withRep(const std::string& repBody, const std::string& setBody = "") {
    return parseText(staticMpd(videoSet("<Representation id='1' bandwidth='1'>" + repBody + "</Representation>",
                                        setBody)));
}

// The template has its own initialization attribute and an Initialization child. Both are kept, in
// separate fields, so neither replaces the other.
TEST(MpdElementsTest, TemplateWithInitializationAndTimeline) {
    sp<MpdParser> parser = withRep(
            "<SegmentTemplate media='m' initialization='i' index='x' startNumber='3' timescale='10' "
            "presentationTimeOffset='5'><Initialization sourceURL='init.mp4' range='0-9'/>"
            "<SegmentTimeline><S t='7' d='2' r='1'/><!-- gap --><S d='3'/><S d='4' r='-1'/></SegmentTimeline>"
            "<BitstreamSwitching sourceURL='bs'/></SegmentTemplate>");
    ASSERT_TRUE(parser->isComplete());
    const SegmentTemplate* t = firstRep(parser).segmentTemplate;
    ASSERT_NE(nullptr, t);
    EXPECT_STREQ("m", t->media);
    EXPECT_STREQ("i", t->initialization);
    EXPECT_STREQ("x", t->index);
    // The start number is converted to a number, while the presentation time offset stays as the
    // text of the attribute.
    EXPECT_EQ(3u, t->multiSegInfo.startNumber);
    EXPECT_STREQ("5", t->multiSegInfo.presentationTimeOffset);
    ASSERT_NE(nullptr, t->multiSegInfo.initialization);
    EXPECT_STREQ("init.mp4", t->multiSegInfo.initialization->sourceURL);
    EXPECT_STREQ("0-9", t->multiSegInfo.initialization->range);
    ASSERT_NE(nullptr, t->multiSegInfo.bitstreamSwitching);
    ASSERT_NE(nullptr, t->multiSegInfo.segmentTimeline);
    const SegmentTimeline& s = *t->multiSegInfo.segmentTimeline;
    // Three S elements with a comment between them give three entries, so other nodes are skipped
    // and not stored as empty ones.
    ASSERT_EQ(3u, s.size());
    EXPECT_TRUE(s[0].hasT);
    EXPECT_EQ(7u, s[0].t);
    EXPECT_EQ(1u, s[0].r);
    // hasT tells a missing start time from an explicit t='0'.
    EXPECT_FALSE(s[1].hasT);
    EXPECT_EQ(3u, s[1].d);
    // A negative repeat count is stored as read; the reader does not expand it.
    EXPECT_EQ(-1, s[2].r);
    // The initialization of a template's own segment information does not
    // set the MP4 hint; a media name does.
    bool mp4 = true, ts = true;
    parser->getFormat(&mp4, &ts);
    EXPECT_TRUE(mp4);  // from the set's mimeType
    EXPECT_FALSE(ts);
}

// With no white space between the tags, the S elements are direct neighbours and there are no text
// nodes to step over. All three must be found, the last one included.
TEST(MpdElementsTest, TimelineWithoutWhiteSpaceOrWithoutEntries) {
    sp<MpdParser> packed = withRep(
            "<SegmentTemplate media='m'><SegmentTimeline><S d='1'/><S d='2'/><S d='3'/></SegmentTimeline>"
            "</SegmentTemplate>");
    ASSERT_EQ(3u, firstRep(packed).segmentTemplate->multiSegInfo.segmentTimeline->size());
    EXPECT_EQ(3u, (*firstRep(packed).segmentTemplate->multiSegInfo.segmentTimeline)[2].d);
    sp<MpdParser> empty = withRep("<SegmentTemplate media='m'><SegmentTimeline/></SegmentTemplate>");
    ASSERT_TRUE(empty->isComplete());
    // An empty timeline is an empty list and not null, so it stays distinct from a template that
    // has no timeline at all.
    ASSERT_NE(nullptr, firstRep(empty).segmentTemplate->multiSegInfo.segmentTimeline);
    EXPECT_TRUE(firstRep(empty).segmentTemplate->multiSegInfo.segmentTimeline->empty());
}

// The representation says 90000 and its SegmentBase 1000. The model must hold the 1000, which
// shows that the outer attribute is not taken over.
TEST(MpdElementsTest, SegmentBaseTakesOnlyItsOwnTimescale) {
    sp<MpdParser> parser = parseText(staticMpd(videoSet(
            "<Representation id='1' bandwidth='1' timescale='90000'><SegmentBase timescale='1000' "
            "indexRange='100-200'><Initialization sourceURL='init.ts' range='0-99'/>"
            "<RepresentationIndex sourceURL='idx'/></SegmentBase></Representation>")));
    ASSERT_TRUE(parser->isComplete());
    const SegmentBase* base = firstRep(parser).segmentBase;
    ASSERT_NE(nullptr, base);
    EXPECT_EQ(1000u, base->timescale);
    EXPECT_STREQ("100-200", base->indexRange);
    EXPECT_STREQ("init.ts", base->initialization->sourceURL);
    EXPECT_STREQ("idx", base->representationIndex->sourceURL);
    bool mp4 = false, ts = false;
    parser->getFormat(&mp4, &ts);
    // The ".ts" in the Initialization URL of a SegmentBase sets the TS hint.
    EXPECT_TRUE(ts);
    // Only the kind of description that is present gets an object; the other two pointers stay
    // null.
    EXPECT_EQ(nullptr, firstRep(parser).segmentList);
    EXPECT_EQ(nullptr, firstRep(parser).segmentTemplate);
}

// A SegmentURL without attributes keeps its place in the list, with null fields. Dropping it would
// shift the index of each entry after it.
TEST(MpdElementsTest, SegmentListEntries) {
    sp<MpdParser> parser = withRep(
            "<SegmentList duration='2'><Initialization sourceURL='i.mp4'/>"
            "<SegmentURL media='a.mp4' mediaRange='0-1' index='ai' indexRange='2-3'/><SegmentURL/></SegmentList>");
    const SegmentList* list = firstRep(parser).segmentList;
    ASSERT_NE(nullptr, list);
    ASSERT_NE(nullptr, list->vecSegURL);
    ASSERT_EQ(2u, list->vecSegURL->size());
    const SegmentURL& first = (*list->vecSegURL)[0];
    EXPECT_STREQ("a.mp4", first.media);
    EXPECT_STREQ("0-1", first.mediaRange);
    EXPECT_STREQ("ai", first.index);
    EXPECT_STREQ("2-3", first.indexRange);
    EXPECT_EQ(nullptr, (*list->vecSegURL)[1].media);
    EXPECT_STREQ("i.mp4", list->multiSegInfo.initialization->sourceURL);
}

TEST(MpdElementsTest, ContentProtectionHeaders) {
    // Four descriptors in one set: two whose scheme has a header element, one whose scheme has
    // none although it contains a "pro" child, and one that is empty.
    const std::string set =
            "<AdaptationSet mimeType='video/mp4'>"
            "<ContentProtection schemeIdUri='urn:uuid:79f0049a-4098-8642-ab92-e65be0885f95' value='PR'>"
            "<pro>first</pro><PRO>PRO-HEADER</PRO></ContentProtection>"
            "<ContentProtection schemeIdUri='urn:uuid:78cbbd26-2235-a711-c890-f66a56ee12df'>"
            "<lumen:header xmlns:lumen='urn:lumen'>L-HEADER</lumen:header></ContentProtection>"
            "<ContentProtection schemeIdUri='urn:mpeg:dash:mp4protection:2011'><pro>ignored</pro></ContentProtection>"
            "<ContentProtection/>"
            "<Accessibility schemeIdUri='a' value='1'/>"
            "<Representation id='1' bandwidth='1'/></AdaptationSet>";
    sp<MpdParser> parser = parseText(staticMpd(set));
    ASSERT_TRUE(parser->isComplete());
    const AdaptationSet& s = model(parser).info().periods[0].adaptationSets[0];
    const DescriptorList* cp = s.commonAttributes.contentProtection;
    ASSERT_NE(nullptr, cp);
    // All four are kept in document order, even the one without a scheme; a descriptor is not
    // dropped because it has no header.
    ASSERT_EQ(4u, cp->size());
    EXPECT_STREQ("PRO-HEADER", (*cp)[0].drmHeader);  // the last "pro" child
    EXPECT_STREQ("PR", (*cp)[0].value);
    EXPECT_STREQ("L-HEADER", (*cp)[1].drmHeader);
    // The header depends on the scheme and not on the child's name alone: the "pro" under this
    // scheme is ignored.
    EXPECT_EQ(nullptr, (*cp)[2].drmHeader);
    EXPECT_EQ(nullptr, (*cp)[3].schemeIdUri);
    EXPECT_EQ(nullptr, (*cp)[3].drmHeader);
    ASSERT_NE(nullptr, s.accessibility);
    // Accessibility, roles and ratings have a list each, and the kinds that do not occur stay
    // null.
    EXPECT_EQ(nullptr, s.roles);
    EXPECT_EQ(nullptr, s.ratings);
    // The adaptation meta shares the model's list.
    std::vector<PeriodMeta> metas;
    parser->getMetaData(&metas, nullptr, nullptr);
    // Compares the pointers and not the contents, so an equal copy would not pass.
    EXPECT_EQ(cp, metas[0].adaptationMetas[0].contentProtection);
}

// The header element is found with any namespace prefix, declared or not.
TEST(MpdElementsTest, ContentProtectionHeadersWithAPrefix) {
    // A null header means that none may be found. The second case never declares its prefix;
    // libxml2 then keeps "mspr:pro" as the whole node name with no namespace, while a declared
    // prefix is split from the name, so both forms have to match. In the third case "mspr:prox"
    // comes last and must not replace PRO-C: the name after the prefix has to match in full, apart
    // from its case.
    const struct {
        const char* descriptor;
        const char* header;
    } cases[] = {
            {"<ContentProtection schemeIdUri='urn:uuid:79f0049a-4098-8642-ab92-e65be0885f95' "
             "xmlns:mspr='urn:microsoft:playready'><mspr:pro>PRO-A</mspr:pro></ContentProtection>", "PRO-A"},
            {"<ContentProtection schemeIdUri='urn:uuid:79f0049a-4098-8642-ab92-e65be0885f95'>"
             "<mspr:pro>PRO-B</mspr:pro></ContentProtection>", "PRO-B"},
            {"<ContentProtection schemeIdUri='urn:uuid:79f0049a-4098-8642-ab92-e65be0885f95' xmlns:x='urn:x'>"
             "<x:PRO>PRO-C</x:PRO><mspr:prox>no</mspr:prox></ContentProtection>", "PRO-C"},
            {"<ContentProtection schemeIdUri='urn:uuid:78cbbd26-2235-a711-c890-f66a56ee12df' xmlns:l='urn:l'>"
             "<l:header>L</l:header></ContentProtection>", "L"},
            {"<ContentProtection schemeIdUri='urn:mpeg:dash:mp4protection:2011' xmlns:mspr='urn:m'>"
             "<mspr:pro>ignored</mspr:pro></ContentProtection>", nullptr},
    };
    for (const auto& c : cases) {
        std::string set = std::string("<AdaptationSet mimeType='video/mp4'>") + c.descriptor +
                          "<Representation id='1' bandwidth='1'/></AdaptationSet>";
        sp<MpdParser> parser = parseText(staticMpd(set));
        ASSERT_TRUE(parser->isComplete()) << c.descriptor;
        const DescriptorList* cp = model(parser).info().periods[0].adaptationSets[0].commonAttributes.contentProtection;
        ASSERT_NE(nullptr, cp);
        if (c.header == nullptr) {
            EXPECT_EQ(nullptr, cp->front().drmHeader) << c.descriptor;
        } else {
            EXPECT_STREQ(c.header, cp->front().drmHeader) << c.descriptor;
        }
    }
}

TEST(MpdElementsTest, BaseUrlsAndFormatHints) {
    // The URL ends in a slash, so ".ts" is not its last part. The hint is still expected below,
    // which means that the text is looked for inside the URL and not just at its end.
    sp<MpdParser> parser = withRep("<BaseURL serviceLocation='s' byteRange='b'>http://x/seg.ts/</BaseURL><BaseURL/>");
    ASSERT_TRUE(parser->isComplete());
    const BaseURLList* urls = firstRep(parser).baseURLs;
    ASSERT_NE(nullptr, urls);
    ASSERT_EQ(2u, urls->size());
    EXPECT_STREQ("s", (*urls)[0].serviceLocation);
    EXPECT_STREQ("b", (*urls)[0].byteRange);
    // An empty BaseURL element gives an empty string, not null, and keeps its place in the list.
    EXPECT_STREQ("", (*urls)[1].url);
    bool mp4 = false, ts = false;
    parser->getFormat(&mp4, &ts);
    EXPECT_TRUE(mp4);
    EXPECT_TRUE(ts);  // the ".ts" in the BaseURL, although the MIME type says MP4
}

// The second Metrics element has no metrics attribute. Reading stops there, so the valid third one
// is not stored either, but the first stays and the MPD still counts as complete.
TEST(MpdElementsTest, MetricsStopAtOneWithoutTheMandatoryAttribute) {
    std::string xml = "<MPD profiles='p' type='dynamic' minBufferTime='PT1S'><Period>" +
                      videoSet("<Representation id='1' bandwidth='1'/>") +
                      "</Period><Metrics metrics='a'><Range starttime='PT1S' duration='PT2S'/><Range/>"
                      "<Reporting schemeIdUri='r'/></Metrics><Metrics/><Metrics metrics='c'/></MPD>";
    sp<MpdParser> parser = parseText(xml);
    ASSERT_TRUE(parser->isComplete());
    const std::vector<Metrics>* metrics = model(parser).info().metrics;
    ASSERT_NE(nullptr, metrics);
    ASSERT_EQ(1u, metrics->size());
    // The Range without attributes is counted as well: unlike Metrics itself, a range is kept when
    // it has nothing set.
    ASSERT_EQ(2u, (*metrics)[0].ranges.size());
    EXPECT_STREQ("PT2S", (*metrics)[0].ranges[0].duration);
    ASSERT_NE(nullptr, (*metrics)[0].reporting);
}

TEST(MpdElementsTest, PeriodLevelDescriptionsAndSubsets) {
    // The first argument becomes the content of the only Period and the second its attributes.
    std::string xml = staticMpd(
            "<BaseURL>p/</BaseURL><SegmentBase timescale='5'/><SegmentList/><SegmentTemplate media='t'/>"
            "<SubSet contains='1 2'/><SubSet/>" + videoSet("<Representation id='1' bandwidth='1'/>"),
            "id='p0' bitstreamSwitching='true' xlink:actuate='onLoad' xmlns:xlink='http://www.w3.org/1999/xlink'");
    sp<MpdParser> parser = parseText(xml);
    ASSERT_TRUE(parser->isComplete());
    const Period& p = model(parser).info().periods[0];
    EXPECT_STREQ("onLoad", p.xlinkActuate);
    EXPECT_STREQ("true", p.bitstreamSwitching);
    // All three kinds of segment description may stand side by side in a period; the reader stores
    // each one and does not choose between them. The empty SegmentList also gets an object.
    ASSERT_NE(nullptr, p.segmentBase);
    ASSERT_NE(nullptr, p.segmentList);
    ASSERT_NE(nullptr, p.segmentTemplate);
    ASSERT_NE(nullptr, p.subsets);
    // The SubSet without a contains attribute is kept, so positions match the document.
    ASSERT_EQ(2u, p.subsets->size());
    EXPECT_STREQ("1 2", (*p.subsets)[0].Contains);
}

}  // namespace
