// Segment URL construction: template substitution, levels and base URLs,
// out-of-range indices.
#include <gtest/gtest.h>

#include <string>

#include "MpdTestUtil.h"

using namespace android;
using namespace mpdtest;

namespace {

TEST(MpdUrlTest, TemplateSubstitution) {
    Representation rep;
    rep.id = "rep1";
    // Bandwidth is kept as the manifest's text, so the leading zero has to survive into the URL.
    rep.bandwidth = "0128000";
    // $Number$ is startNumber + index: 1 + 4 gives 5, and index -1, used for initialization, gives
    // 0 from 1 and "-1" from 0. The sum passes 32 bits intact and stops at the 64-bit maximum
    // instead of wrapping. A width only pads, so %5d still prints all of 100000. $$ becomes one $.
    // Unknown names, formats other than a decimal width, absurd widths and a $Time$ without a time
    // stay as written.
    const struct {
        const char* pattern;
        uint64_t startNumber;
        int index;
        bool withTime;
        uint64_t time;
        const char* expected;
    } cases[] = {
            {"seg-$RepresentationID$-$Number$.m4s", 1, 4, true, 0, "seg-rep1-5.m4s"},
            {"$Number$", 0, 0, true, 0, "0"},
            {"$Number$", 4294967295u, 3, true, 0, "4294967298"},
            {"$Number$-$Time$", 18446744073709551615u, 5, true, 18446744073709551615u,
             "18446744073709551615-18446744073709551615"},
            {"$Number$", 0, -1, false, 0, "-1"},
            {"$Number%05d$.m4s", 1, 0, true, 0, "00001.m4s"},
            {"$Number%5d$", 1, 99999, true, 0, "100000"},
            {"$Time%08d$-$Time$", 0, 0, true, 1234, "00001234-1234"},
            {"$Time$", 0, 0, false, 1234, "$Time$"},
            {"$Bandwidth$/$Bandwidth%09d$", 0, 0, true, 0, "0128000/000128000"},
            {"cost$$5-$Number$$$", 7, 0, true, 0, "cost$5-7$"},
            {"$Unknown$-$Number$", 0, 2, true, 0, "$Unknown$-2"},
            {"$Number%x$-$Number%099999999d$", 0, 1, true, 0, "$Number%x$-$Number%099999999d$"},
            {"lone $ sign", 0, 0, true, 0, "lone $ sign"},
            {"$RepresentationID$$Number$", 1, -1, false, 0, "rep10"},
            {"$Number$", 1, -1, false, 0, "0"},
            {"", 0, 0, true, 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, Mpd::substituteTemplate(c.pattern, &rep, c.startNumber, c.index, c.withTime, c.time))
                << c.pattern;
    }
    // Inserted text is not searched again.
    rep.id = "$Number$";
    EXPECT_EQ("$Number$-3", Mpd::substituteTemplate("$RepresentationID$-$Number$", &rep, 3, 0, true, 0));
}

TEST(MpdUrlTest, ListsAndBaseUrls) {
    std::string xml = staticMpd(
            "<BaseURL>period/</BaseURL>" +
                    videoSet("<Representation id='1' bandwidth='1'><BaseURL>rep1/</BaseURL>"
                             "<SegmentList duration='2'><SegmentURL media='s1.ts' mediaRange='0-99'/>"
                             "<SegmentURL media='http://other/s2.ts'/><SegmentURL mediaRange='5-6'/>"
                             "</SegmentList></Representation>"),
            "", "") ;
    // This BaseURL has to be a child of MPD, ahead of the first Period, so it is spliced into the
    // finished text. The one passed to staticMpd sits inside the Period.
    xml.insert(xml.find("<Period"), "<BaseURL>http://cdn/</BaseURL>");
    sp<MpdParser> parser = parseText(xml);
    ASSERT_TRUE(parser->isComplete());
    std::string range;
    EXPECT_EQ("http://cdn/period/rep1/s1.ts", urlOf(parser, 0, 0, 0, 0, &range));
    EXPECT_EQ("0-99", range);
    EXPECT_EQ("http://other/s2.ts", urlOf(parser, 0, 0, 0, 1, &range));
    // The range held "0-99" from the call before, so the marker shows both that urlOf resets it
    // and that a SegmentURL without mediaRange yields no range.
    EXPECT_EQ("untouched", range);
    // Without a media attribute the segment is a byte range of the resource at the base URL
    // itself.
    EXPECT_EQ("http://cdn/period/rep1/", urlOf(parser, 0, 0, 0, 2, &range));
    EXPECT_EQ("5-6", range);
    // Levels left out, and indices that name nothing.
    EXPECT_EQ("http://cdn/period/", urlOf(parser, 0, -1, -1, 0));
    // An index of -1 leaves that level and its BaseURL out, so with all three at -1 only the MPD's
    // own base remains.
    EXPECT_EQ("http://cdn/", urlOf(parser, -1, -1, -1, 0));
    // The list has three entries, so segment 3 is one past the end. Only -1 has a meaning among
    // the negatives: -2, -5 and -7 are refused and not taken for a level left out. The last row
    // checks a large index that is still a valid int.
    const int bad[][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 3}, {-2, 0, 0, 0},
                          {0, -5, 0, 0}, {0, 0, -7, 0}, {0, 0, 0, -2}, {0, 0, 0, 1 << 30}};
    for (const auto& b : bad) {
        EXPECT_EQ("(none)", urlOf(parser, b[0], b[1], b[2], b[3])) << b[0] << b[1] << b[2] << b[3];
    }
}

TEST(MpdUrlTest, InitializationFromSegmentBaseListOrTemplate) {
    // The template row substitutes with index -1, so $Number$ is 5 - 1 = 4. An initialization has
    // no time, hence $Time$ stays as written. In the SegmentBase row without sourceURL, the
    // address is the base URL and the range picks out the part.
    const struct {
        const char* name;
        std::string rep;
        const char* url;
        const char* range;
    } cases[] = {
            {"segment base", "<SegmentBase><Initialization sourceURL='init.mp4' range='0-861'/></SegmentBase>",
             "base/init.mp4", "0-861"},
            {"segment base without source", "<SegmentBase><Initialization range='0-861'/></SegmentBase>", "base/",
             "0-861"},
            {"list", "<SegmentList><Initialization sourceURL='li.mp4'/><SegmentURL/></SegmentList>", "base/li.mp4",
             "untouched"},
            {"template", "<SegmentTemplate startNumber='5' initialization='$RepresentationID$/$Number$/$Time$.init'"
                         " media='m'/>", "base/r7/4/$Time$.init", "untouched"},
            // Without @initialization, a template's Initialization element.
            {"template's Initialization element",
             "<SegmentTemplate media='m'><Initialization sourceURL='x'/></SegmentTemplate>", "base/x", "untouched"},
    };
    for (const auto& c : cases) {
        std::string xml = staticMpd(videoSet("<Representation id='r7' bandwidth='1'><BaseURL>base/</BaseURL>" + c.rep +
                                             "</Representation>"));
        sp<MpdParser> parser = parseText(xml);
        ASSERT_TRUE(parser->isComplete()) << c.name;
        std::string range = "untouched";
        // Segment index -1 asks for the initialization instead of a media segment.
        EXPECT_EQ(c.url, urlOf(parser, 0, 0, 0, -1, &range)) << c.name;
        EXPECT_EQ(c.range, range) << c.name;
    }
}

TEST(MpdUrlTest, MostSpecificLevelWins) {
    std::string xml = staticMpd(
            "<SegmentTemplate media='period-$Number$' startNumber='1'/>" +
            videoSet("<Representation id='a' bandwidth='1'/>"
                     "<Representation id='b' bandwidth='2'><SegmentTemplate media='rep-$Number$' startNumber='1'/>"
                     "</Representation>",
                     "<SegmentTemplate media='set-$RepresentationID$-$Number$' duration='2' startNumber='1'/>"));
    sp<MpdParser> parser = parseText(xml);
    ASSERT_TRUE(parser->isComplete());
    // Representation a has no template of its own and takes the set's, not the period's; b
    // replaces both. Each numbers from 1, so index 2 gives 3, and the prefix in the URL tells
    // which template was used.
    EXPECT_EQ("set-a-3", urlOf(parser, 0, 0, 0, 2));
    EXPECT_EQ("rep-3", urlOf(parser, 0, 0, 1, 2));
    // Without a representation, a template produces nothing.
    EXPECT_EQ("(none)", urlOf(parser, 0, 0, -1, 2));
}

// $Time$ follows the timeline: without t it counts from 0; a t sets the
// running time.
TEST(MpdUrlTest, TimeFollowsTheTimeline) {
    // r counts repeats after the first, so r='2' makes three segments. In the second row, two
    // segments of 4 from 1000 end at 1008, where the next entry carries on with 1008 and 1010. In
    // the third, the first segment ends at 4 but t='10' moves the running time there, leaving a
    // gap that takes no segment index.
    const struct {
        const char* name;
        const char* timeline;
        std::vector<std::string> urls;
    } cases[] = {
            {"no t", "<S d='4' r='2'/><S d='2'/>", {"0", "4", "8", "12"}},
            {"t on the first", "<S t='1000' d='4' r='1'/><S d='2' r='1'/>", {"1000", "1004", "1008", "1010"}},
            {"t with a gap", "<S t='0' d='4'/><S t='10' d='2' r='1'/>", {"0", "10", "12", "14"}},
            // Up to the 60 s period end: 15 segments, then the last entry.
            {"r=-1 repeats to the period end", "<S d='4' r='-1'/><S d='3'/>", {"0", "4", "8", "12"}},
    };
    for (const auto& c : cases) {
        std::string xml = staticMpd(videoSet(std::string("<Representation id='1' bandwidth='1'>"
                                                         "<SegmentTemplate media='$Time$'><SegmentTimeline>") +
                                             c.timeline + "</SegmentTimeline></SegmentTemplate></Representation>"));
        sp<MpdParser> parser = parseText(xml);
        ASSERT_TRUE(parser->isComplete()) << c.name;
        // Only the listed segments are compared; the repeating row has more than these four.
        for (size_t i = 0; i < c.urls.size(); ++i) {
            EXPECT_EQ(c.urls[i], urlOf(parser, 0, 0, 0, static_cast<int>(i))) << c.name << " " << i;
        }
    }
}

TEST(MpdUrlTest, LeadingZeroBandwidthAndAbsoluteTemplate) {
    std::string xml = staticMpd(videoSet(
            "<Representation id='1' bandwidth='0500'><BaseURL>rel/</BaseURL>"
            "<SegmentTemplate media='https://abs/$Bandwidth$/$Number%03d$.m4s'/></Representation>"));
    sp<MpdParser> parser = parseText(xml);
    // Index 7 plus 1 is 8, padded to 008. The media template is an absolute URL, so the
    // representation's rel/ has no part in the result.
    EXPECT_EQ("https://abs/0500/008.m4s", urlOf(parser, 0, 0, 0, 7));  // startNumber 1 by default
}

}  // namespace

namespace {

// BaseURLs resolve level by level (RFC 3986) against the MPD's own URL.
TEST(MpdUrlTest, BaseUrlsResolveAgainstTheDocument) {
    // The slash inside the query is deliberate: the directory has to be cut at the last slash of
    // the path, giving live/event/. Cutting at the last slash of the whole string would keep part
    // of the query.
    const char* kDocument = "http://cdn.example/live/event/manifest.mpd?token=a/b";
    // A nullptr means no BaseURL element at that level. Each level resolves against the result of
    // the one above: ../media/ against live/event/ gives live/media/, then p1/ and rep1/ are
    // added. A leading slash keeps only the scheme and host, and a leading // keeps only the
    // scheme. In the file name row, file.mp4 is dropped as the last path part, so the media lands
    // beside it in video/.
    const struct {
        const char* name;
        const char* mpdBase;
        const char* periodBase;
        const char* setBase;
        const char* repBase;
        const char* media;
        const char* url;
    } cases[] = {
            {"no BaseURL at all", nullptr, nullptr, nullptr, nullptr, "seg-$Number$.m4s",
             "http://cdn.example/live/event/seg-1.m4s"},
            {"relative levels", "../media/", "p1/", nullptr, "rep1/", "seg-$Number$.m4s",
             "http://cdn.example/live/media/p1/rep1/seg-1.m4s"},
            {"an absolute path", "../media/", "p1/", "/root/video/", "rep1/", "seg-$Number$.m4s",
             "http://cdn.example/root/video/rep1/seg-1.m4s"},
            {"an absolute BaseURL replaces what is above it", "../media/", "http://other.cdn/x/", nullptr, "r/",
             "seg-$Number$.m4s", "http://other.cdn/x/r/seg-1.m4s"},
            {"a network path", nullptr, nullptr, "//edge.cdn/v/", nullptr, "seg-$Number$.m4s",
             "http://edge.cdn/v/seg-1.m4s"},
            {"a file name as the last level", nullptr, nullptr, "video/", "file.mp4", "s/$Number$.m4s",
             "http://cdn.example/live/event/video/s/1.m4s"},
            {"media with dot segments", nullptr, "a/b/", nullptr, nullptr, "../c/./$Number$.m4s",
             "http://cdn.example/live/event/a/c/1.m4s"},
            {"media with a query", nullptr, nullptr, nullptr, "r/", "$Number$.m4s?sig=1",
             "http://cdn.example/live/event/r/1.m4s?sig=1"},
            {"absolute media", "../media/", nullptr, nullptr, nullptr, "https://abs/$Number$.m4s",
             "https://abs/1.m4s"},
    };
    // A null level becomes empty text, not an empty element, so the document has no BaseURL there.
    auto base = [](const char* url) { return url != nullptr ? std::string("<BaseURL>") + url + "</BaseURL>" : ""; };
    for (const auto& c : cases) {
        std::string rep = "<Representation id='r' bandwidth='1'>" + base(c.repBase) + "<SegmentTemplate media='" +
                          c.media + "' duration='2'/></Representation>";
        std::string xml = staticMpd(base(c.periodBase) + videoSet(rep, base(c.setBase)));
        // For a null base this inserts nothing and the document stays as it was.
        xml.insert(xml.find("<Period"), base(c.mpdBase));
        sp<MpdParser> parser = parseFrom(xml, kDocument);
        ASSERT_TRUE(parser->isComplete()) << c.name;
        EXPECT_EQ(c.url, urlOf(parser, 0, 0, 0, 0)) << c.name;
    }
    // The levels asked for alone give their resolved base.
    std::string xml = staticMpd("<BaseURL>p/</BaseURL>" + videoSet("<Representation id='r' bandwidth='1'/>",
                                                                   "<BaseURL>s/</BaseURL>"));
    sp<MpdParser> parser = parseFrom(xml, kDocument);
    // There is no BaseURL on the MPD level, so the document's URL comes back whole, with its file
    // name and query. Both disappear as soon as a relative level is resolved against it, as the
    // next two checks show.
    EXPECT_EQ("http://cdn.example/live/event/manifest.mpd?token=a/b", urlOf(parser, -1, -1, -1, 0));
    EXPECT_EQ("http://cdn.example/live/event/p/", urlOf(parser, 0, -1, -1, 0));
    EXPECT_EQ("http://cdn.example/live/event/p/s/", urlOf(parser, 0, 0, -1, 0));
    // Of unknown origin, the URLs stay relative.
    EXPECT_EQ("p/s/", urlOf(parseText(xml), 0, 0, -1, 0));
}

// A representation that describes no initialization has none: the bare
// base URL is a directory, not a segment.
TEST(MpdUrlTest, NoInitializationWhenNoneIsDescribed) {
    // Each addressing form is tried with its initialization missing. The SegmentBase has no
    // indexRange either: with one, the bytes before the index would count as the initialization,
    // as the on-demand test checks.
    const std::string reps[] = {
            "<SegmentTemplate media='$Number$' duration='2'/>",
            "<SegmentList duration='2'><SegmentURL media='a'/></SegmentList>",
            "<SegmentBase timescale='1000'/>",
            "",
    };
    for (const std::string& body : reps) {
        std::string xml = staticMpd(videoSet("<Representation id='r' bandwidth='1'><BaseURL>base/</BaseURL>" + body +
                                             "</Representation>"));
        sp<MpdParser> parser = parseText(xml);
        ASSERT_TRUE(parser->isComplete()) << body;
        EXPECT_EQ("(none)", urlOf(parser, 0, 0, 0, -1)) << body;
    }
}

// On-demand representations: one file, its index and its initialization.
TEST(MpdUrlTest, OnDemandAddresses) {
    // In the second row nothing describes the initialization, so it is taken as everything before
    // the index: the index starts at 862, which gives 0-861. In the third, initialization and
    // index are files of their own, and the initialization has no range, meaning the whole file.
    const struct {
        const char* name;
        const char* base;
        const char* initUrl;
        const char* initRange;
        const char* indexUrl;
        const char* indexRange;
    } cases[] = {
            {"index range and Initialization", "<SegmentBase indexRange='862-1403'><Initialization range='0-861'/>"
                                               "</SegmentBase>", "http://h/v/v.mp4", "0-861", "http://h/v/v.mp4",
             "862-1403"},
            {"the initialization before the index", "<SegmentBase indexRange='862-1403'/>", "http://h/v/v.mp4",
             "0-861", "http://h/v/v.mp4", "862-1403"},
            {"a RepresentationIndex of its own", "<SegmentBase><Initialization sourceURL='init.mp4'/>"
                                                 "<RepresentationIndex sourceURL='v.sidx' range='0-99'/></SegmentBase>",
             "http://h/v/init.mp4", "", "http://h/v/v.sidx", "0-99"},
    };
    for (const auto& c : cases) {
        std::string xml = staticMpd(videoSet(std::string("<Representation id='r' bandwidth='1'><BaseURL>v.mp4</BaseURL>") +
                                             c.base + "</Representation>"));
        sp<MpdParser> parser = parseFrom(xml, "http://h/v/m.mpd");
        ASSERT_TRUE(parser->isComplete()) << c.name;
        std::vector<PeriodMeta> metas;
        parser->getMetaData(&metas, nullptr, nullptr);
        const RepParams& params = metas[0].adaptationMetas[0].repParams[0];
        EXPECT_TRUE(params.segmentsFromIndex) << c.name;
        // The manifest does not say how many segments there are; that is known only from the
        // index, so the count stays 0.
        EXPECT_EQ(0, params.segmentCount) << c.name;
        EXPECT_EQ(c.initRange, params.initRange) << c.name;
        std::string range;
        EXPECT_EQ(c.initUrl, urlOf(parser, 0, 0, 0, -1, &range)) << c.name;
        // The metadata gives a missing range as an empty string, while the range from urlOf then
        // keeps its marker.
        EXPECT_EQ(*c.initRange != '\0' ? c.initRange : "untouched", range) << c.name;
        EXPECT_EQ("http://h/v/v.mp4", urlOf(parser, 0, 0, 0, 0, &range)) << c.name;  // the single media file
        EXPECT_EQ("untouched", range) << c.name;
        AString indexUrl, indexRange;
        ASSERT_TRUE(parser->makeIndexURL(0, 0, 0, &indexUrl, &indexRange)) << c.name;
        EXPECT_EQ(c.indexUrl, indexUrl.str()) << c.name;
        EXPECT_EQ(c.indexRange, indexRange.str()) << c.name;
    }
    // Other representations have no index, and bad indices name nothing.
    sp<MpdParser> plain = parseText(staticMpd(videoSet("<Representation id='r' bandwidth='1'>"
                                                       "<SegmentTemplate media='$Number$' duration='2'/></Representation>")));
    AString url, range;
    // The four refusals differ: a template has no index, representation 1 does not exist, -1 is no
    // "level left out" here as it is for makeURL, and there must be somewhere to put the URL.
    EXPECT_FALSE(plain->makeIndexURL(0, 0, 0, &url, &range));
    EXPECT_FALSE(plain->makeIndexURL(0, 0, 1, &url, &range));
    EXPECT_FALSE(plain->makeIndexURL(-1, 0, 0, &url, &range));
    EXPECT_FALSE(plain->makeIndexURL(0, 0, 0, nullptr, &range));
}

}  // namespace
