// The S and SegmentURL entries that the parser reads while parsing, without
// tree nodes: the model must hold what a reading of the whole tree gives.
// A document with a DOCTYPE is built whole, so each case is parsed as it is
// and with a DOCTYPE, and the two models must agree; the cases that show a
// reading rule also state the entries expected.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MpdTestUtil.h"

using namespace android;
using namespace mpdtest;

namespace {

// Checks that timeline and segment URL entries read during parsing give the same model as a tree
// built whole. The function describe turns a parsed model into text, calling describeSegments at
// period, set and representation level, which in turn writes lists, templates and their timelines.
// Each test compares two such texts, usually one from the plain document and one from its
// withDoctype copy. Strings are quoted and null is written bare, so an absent attribute and an
// empty one stay distinguishable in the comparison.
std::string text(const char* s) {
    return s != nullptr ? std::string("\"") + s + "\"" : "null";
}

// Writes each entry as (t,d,r), with a dash when t was not given, so a missing t differs from t=0.
// A null timeline adds nothing, whereas an empty one still prints its brackets.
void describeTimeline(const SegmentTimeline* timeline, std::string* out) {
    if (timeline == nullptr) return;
    *out += " timeline[";
    for (const Segment& s : *timeline) {
        *out += "(" + (s.hasT ? std::to_string(s.t) : std::string("-")) + "," + std::to_string(s.d) + "," +
                std::to_string(s.r) + ")";
    }
    *out += "]";
}

// Marks the list even when it has no content, then adds timeline, initialization range and URLs in
// that fixed order. Expected strings in the cases depend on this order and spacing.
void describeList(const SegmentList* list, std::string* out) {
    if (list == nullptr) return;
    *out += " list";
    describeTimeline(list->multiSegInfo.segmentTimeline, out);
    if (list->multiSegInfo.initialization != nullptr) {
        *out += " init=" + text(list->multiSegInfo.initialization->range);
    }
    // A null URL vector prints nothing and an empty one prints empty brackets, so the two readings
    // must agree on that difference too.
    if (list->vecSegURL == nullptr) return;
    *out += " urls[";
    for (const SegmentURL& u : *list->vecSegURL) {
        *out += "(" + text(u.media) + "," + text(u.mediaRange) + "," + text(u.index) + "," + text(u.indexRange) + ")";
    }
    *out += "]";
}

// Of a template only its presence and its timeline are written. A difference in its media or
// timescale would not show up in the comparison.
void describeSegments(const SegmentList* list, const SegmentTemplate* tmpl, std::string* out) {
    describeList(list, out);
    if (tmpl != nullptr) {
        *out += " template";
        describeTimeline(tmpl->multiSegInfo.segmentTimeline, out);
    }
}

// Everything of the model the entries reach, with the parse result.
std::string describe(const sp<MpdParser>& parser) {
    // The failure reason is part of the text, so two failed parses must also fail with the same
    // message. The model is still walked afterwards, which compares whatever a broken document
    // left behind.
    std::string out = parser->isComplete() ? "complete" : "failed: " + parser->failureReason();
    bool mp4 = false, ts = false;
    parser->getFormat(&mp4, &ts);
    out += std::string(" mp4=") + (mp4 ? "1" : "0") + " ts=" + (ts ? "1" : "0");
    for (const Period& period : model(parser).info().periods) {
        out += "\nPeriod";
        describeSegments(period.segmentList, period.segmentTemplate, &out);
        if (period.eventStreams != nullptr) {
            for (const EventStream& stream : *period.eventStreams) {
                for (const Event& event : stream.events) {
                    // The payload is taken by its size rather than up to a terminator.
                    out += " event=" + std::string(reinterpret_cast<const char*>(event.data), event.dataSize);
                }
            }
        }
        for (const AdaptationSet& set : period.adaptationSets) {
            out += "\n AdaptationSet";
            describeSegments(set.segmentList, set.segmentTemplate, &out);
            for (const Representation& rep : set.representations) {
                // The segment count is derived from the entries, so it reveals a lost or doubled
                // entry as well.
                out += "\n  Representation " + text(rep.id) + " count=" + std::to_string(rep.segmentCount);
                describeSegments(rep.segmentList, rep.segmentTemplate, &out);
            }
        }
    }
    return out;
}

// The same document with a DOCTYPE after its XML declaration (or first),
// on the same line: libxml2's messages name lines.
std::string withDoctype(const std::string& xml) {
    // Without an XML declaration the DOCTYPE can stand first. With one it has to follow, because
    // XML allows the declaration only at the very start of a document.
    if (xml.compare(0, 5, "<?xml") != 0) return "<!DOCTYPE MPD>" + xml;
    size_t end = xml.find("?>");
    // A document cut inside its declaration has no place for a DOCTYPE and comes back unchanged,
    // so both parses then see the same text.
    if (end == std::string::npos) return xml;
    return xml.substr(0, end + 2) + "<!DOCTYPE MPD>" + xml.substr(end + 2);
}

// Reads the bytes as they are. A file that cannot be opened yields an empty string, which the
// caller has to check.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The entries are pasted in as raw text, so a case may close the timeline and open another one, or
// leave the markup broken on purpose.
std::string timelineMpd(const std::string& entries) {
    return staticMpd(videoSet("<Representation id='r' bandwidth='1'><SegmentTemplate media='$Time$.mp4' "
                              "timescale='10'><SegmentTimeline>" +
                              entries + "</SegmentTimeline></SegmentTemplate></Representation>"));
}

// Here the children sit directly in the SegmentList, so a case can mix Initialization,
// SegmentTimeline and SegmentURL.
std::string listMpd(const std::string& children) {
    return staticMpd(videoSet("<Representation id='r' bandwidth='1'><SegmentList duration='2'>" + children +
                              "</SegmentList></Representation>"));
}

// The name appears in the failure trace. With a null expected text, the case demands only that
// both readings agree, whatever they produce.
struct Case {
    const char* name;
    std::string xml;
    const char* expected;  // a part of the description, or null
};

std::vector<Case> cases() {
    // Builds 300 nested elements with matching end tags, so the nesting depth is the only thing
    // unusual about them.
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<x>";
    for (int i = 0; i < 300; ++i) deep += "</x>";
    // The entry rules work in two steps: the nodes named S give a number, then that many elements
    // with attributes are taken in order, whatever their name. For an X with t=9, d=1 followed by
    // an S with d=2 the number is one, so only the X is taken: (9,1,0). A processing instruction
    // named S raises the number without being an entry itself, which lets a following X in. Inside
    // a segment list, by contrast, a processing instruction named SegmentURL does become an entry,
    // with four null values.
    return {
            {"plain entries", timelineMpd("<S t='0' d='20' r='2'/><S d='10'/>"),
             "timeline[(0,20,2)(-,10,0)]"},
            {"names and attributes ignore case, the first of a name wins",
             timelineMpd("<s T='5' D='7' t='9' R='1'/>"), "timeline[(5,7,1)]"},
            {"any element with attributes is an entry, up to the number named S",
             timelineMpd("<X t='9' d='1'/><S d='2'/>"), "timeline[(9,1,0)]"},
            {"an S without attributes is counted, not taken", timelineMpd("<S/><S d='3'/><S d='4'/>"),
             "timeline[(-,3,0)(-,4,0)]"},
            {"a processing instruction named S is counted", timelineMpd("<?S x?><S d='1'/><X d='2'/>"),
             "timeline[(-,1,0)(-,2,0)]"},
            {"comments, text and CDATA between entries",
             timelineMpd("<!-- a --><S d='1'/>text<![CDATA[<S d='9'/>]]>\n <S d='2'/> "), "timeline[(-,1,0)(-,2,0)]"},
            {"prefixed names", timelineMpd("<S xmlns:p='urn:p' p:t='5' d='1'/><p:S xmlns:p='urn:p' d='4'/>"),
             "timeline[(-,1,0)(-,4,0)]"},
            {"an unbound prefix", timelineMpd("<q:S d='4'/><S d='5'/>"), nullptr},
            {"character references in values", timelineMpd("<S t='&#49;0' d='&#x32;' r=' 1'/><S d='1&amp;2'/>"),
             "timeline[(10,2,1)(-,1,0)]"},
            {"malformed numbers", timelineMpd("<S t='x' d='-3' r='+-1'/><S t='99999999999999999999999' d='1'/>"),
             nullptr},
            {"the children of an entry are not entries",
             timelineMpd("<S d='1'>text<S d='7'/><!--c--><?S?><X/></S><S d='2'/>"), "timeline[(-,1,0)(-,2,0)]"},
            {"xml:id on entries", timelineMpd("<S xml:id='a b' d='1'/><S xml:id='a b' d='2'/>"), nullptr},
            {"no entries", timelineMpd(" <!-- none --> "), nullptr},
            {"nesting past the parser's depth limit inside an entry", timelineMpd("<S d='1'>" + deep + "</S>"),
             nullptr},
            {"a timeline that is not a child of a template or list stays whole",
             staticMpd(videoSet("<Representation id='r' bandwidth='1'><SegmentTemplate media='$Number$.mp4' "
                                "duration='2'/><Other><SegmentTimeline><S d='1'/></SegmentTimeline></Other>"
                                "</Representation>")),
             nullptr},
            {"only the first timeline of a template is read",
             timelineMpd("<S d='1'/></SegmentTimeline><SegmentTimeline><S d='2'/>"), "timeline[(-,1,0)]"},
            {"segment URLs", listMpd("<Initialization range='0-9'/><SegmentURL media='a.mp4' mediaRange='10-19'/>"
                                     "<segmenturl MEDIA='b.ts' index='i.mp4' indexRange='0-1' media='c'/>"),
             "init=\"0-9\" urls[(\"a.mp4\",\"10-19\",null,null)(\"b.ts\",null,\"i.mp4\",\"0-1\")]"},
            {"a processing instruction named SegmentURL is an entry without values",
             listMpd("<SegmentURL media='a'/><?SegmentURL x?><SegmentURL media='b'/>"),
             "urls[(\"a\",null,null,null)(null,null,null,null)(\"b\",null,null,null)]"},
            {"values with references, tabs and other scripts",
             listMpd("<SegmentURL media='a&amp;b&#38;c&lt;&#x2e;mp4' mediaRange='&#49;-2'/>"
                     "<SegmentURL media='\xc3\xa9t\xc3\xa9\t.ts' index=''/>"),
             "urls[(\"a&b&c<.mp4\",\"1-2\",null,null)(\"\xc3\xa9t\xc3\xa9 .ts\",null,\"\",null)]"},
            {"a list with a timeline and entries with children",
             listMpd("<SegmentTimeline><S d='2' r='1'/></SegmentTimeline><SegmentURL media='a'>x<y/></SegmentURL>"
                     "text<SegmentURL/>"),
             "list timeline[(-,2,1)] urls[(\"a\",null,null,null)(null,null,null,null)]"},
            {"lists and templates of the period and the set",
             staticMpd("<SegmentList duration='2'><SegmentURL media='p.ts'/></SegmentList>"
                       "<AdaptationSet mimeType='video/mp4'><SegmentTemplate media='$Time$'><SegmentTimeline>"
                       "<S d='3'/></SegmentTimeline></SegmentTemplate><Representation id='r' bandwidth='1'/>"
                       "</AdaptationSet>"),
             nullptr},
            {"a timeline inside an event payload stays in the payload",
             staticMpd("<EventStream schemeIdUri='urn:x'><Event presentationTime='1'><Period><SegmentList>"
                       "<SegmentURL media='e'/><SegmentTimeline><S d='1'/></SegmentTimeline></SegmentList>"
                       "</Period></Event></EventStream>" +
                       videoSet("<Representation id='r' bandwidth='1'><SegmentTemplate media='$Number$.mp4' "
                                "duration='2'/></Representation>")),
             "event=<Period><SegmentList><SegmentURL media=\"e\"/>"},
            {"a document cut inside the entries", timelineMpd("<S d='1'/><S d='2'").substr(0, 400), nullptr},
    };
}

TEST(MpdTreeBuilderTest, EntriesReadWhileParsingMatchTheWholeTree) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // The plain text takes the path that reads entries during parsing; the copy with a DOCTYPE
        // below forces the whole tree.
        const std::string fast = describe(parseText(c.xml));
        const std::string whole = describe(parseText(withDoctype(c.xml)));
        EXPECT_EQ(fast, whole);
        if (c.expected != nullptr) {
            // The expected text is only a fragment, so it is searched for. Since both descriptions
            // were just compared, looking in one of them is enough.
            EXPECT_NE(fast.find(c.expected), std::string::npos) << fast;
        }
    }
}

// The fuzzer's seeds and the sample manifests, whole and cut short at many
// places, read the same both ways.
TEST(MpdTreeBuilderTest, SeedsAndSamplesMatchTheWholeTree) {
    std::vector<std::string> paths;
    const std::string corpus = std::string(DASH_SOURCE_DIR) + "/fuzz/corpus/mpd_parser_fuzzer/";
    // A corpus directory that cannot be opened leaves the list empty, and the assertion after this
    // block turns that into a failure instead of a test that checks nothing.
    if (DIR* dir = opendir(corpus.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            // Skips the directory's own dot entries along with hidden files.
            if (entry->d_name[0] != '.') paths.push_back(corpus + entry->d_name);
        }
        closedir(dir);
    }
    ASSERT_FALSE(paths.empty());
    for (const char* sample : {"segment-list", "template-number", "template-time", "template-timeline"}) {
        paths.push_back(std::string(DASH_SOURCE_DIR) + "/samples/" + sample + "/manifest.mpd");
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::string xml = readFile(path);
        // Catches a sample that is missing or unreadable, which would otherwise pass with no cuts
        // tried.
        ASSERT_FALSE(xml.empty());
        if (xml.find("<!DOCTYPE") != std::string::npos) continue;  // built whole either way
        // Cuts after every 31 bytes. The bound of size + 31 makes the last length reach or pass
        // the end, where substr clamps it to the whole document: for 100 bytes the lengths are 31,
        // 62, 93 and 124. Every cut is parsed twice from the start, so the time grows with the
        // square of the file size.
        for (size_t length = 31; length < xml.size() + 31; length += 31) {
            const std::string part = xml.substr(0, length);  // the whole at last
            // The assertion ends the test at the first mismatch, so a single fault does not repeat
            // itself for all longer cuts.
            ASSERT_EQ(describe(parseText(part)), describe(parseText(withDoctype(part)))) << "cut at " << length;
        }
    }
}

// The same from a file, which is parsed through another entry of libxml2.
TEST(MpdTreeBuilderTest, FilesAreReadTheSameWay) {
    const std::string xml = timelineMpd("<S t='0' d='20' r='2'/><!-- c --><S d='10'/>");
    const std::string path = ::testing::TempDir() + "/tree-builder.mpd";
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // With an item size of 1, fwrite returns the number of bytes written, so a short write is
    // noticed here and not mistaken for a parser difference.
    ASSERT_EQ(fwrite(xml.data(), 1, xml.size(), file), xml.size());
    // Closing flushes the buffered data, which has to happen before the parser opens the file by
    // its path.
    fclose(file);
    const std::string fromFile = describe(make_sp<MpdParser>(path.c_str()));
    // The description is already an independent string, so the file can go before the comparisons.
    remove(path.c_str());
    EXPECT_EQ(fromFile, describe(parseText(xml)));
    EXPECT_NE(fromFile.find("timeline[(0,20,2)(-,10,0)]"), std::string::npos) << fromFile;
}

// Many representations with many entries each, in every shape: the counts
// and the last entries come through.
TEST(MpdTreeBuilderTest, LargeManifests) {
    std::string reps;
    // Each round adds a timeline representation and then a list representation, eight in all. Even
    // positions hold templates and odd ones hold lists, which the indices 0 and 1 below rely on.
    for (int r = 0; r < 4; ++r) {
        std::string entries, urls;
        for (int s = 0; s < 5000; ++s) {
            // Durations cycle through 10, 11 and 12, so no two neighbouring entries are alike.
            // Every seventh entry, beginning with the first, repeats twice more.
            entries += "<S d='" + std::to_string(10 + s % 3) + "'" + (s % 7 == 0 ? " r='2'" : "") + "/>\n";
            urls += "<SegmentURL mediaRange='" + std::to_string(s * 100) + "-" + std::to_string(s * 100 + 99) + "'/>\n";
        }
        reps += "<Representation id='t" + std::to_string(r) +
                "' bandwidth='1'><SegmentTemplate media='$Time$.mp4' timescale='10'><SegmentTimeline>\n" + entries +
                "</SegmentTimeline></SegmentTemplate></Representation>\n<Representation id='l" + std::to_string(r) +
                "' bandwidth='2'><SegmentList duration='2'>\n" + urls + "</SegmentList></Representation>\n";
    }
    const std::string xml = staticMpd(videoSet(reps));
    const sp<MpdParser> parser = parseText(xml);
    // Without this check a failed parse could reach the element accesses below, which dereference
    // the timeline and URL pointers directly.
    ASSERT_TRUE(parser->isComplete()) << parser->failureReason();
    const AdaptationSet& set = model(parser).info().periods.at(0).adaptationSets.at(0);
    ASSERT_EQ(set.representations.size(), 8u);
    const SegmentTimeline& timeline = *set.representations[0].segmentTemplate->multiSegInfo.segmentTimeline;
    ASSERT_EQ(timeline.size(), 5000u);
    // The last entry has s = 4999, and 4999 % 3 is 1, so its duration is 11.
    EXPECT_EQ(timeline.back().d, 10u + 4999 % 3);
    // Multiples of 7 from 0 to 4998 number 714 + 1 = 715, and each adds two segments: 5000 + 1430
    // = 6430.
    EXPECT_EQ(set.representations[0].segmentCount, 5000 + 2 * ((4999 / 7) + 1));
    const std::vector<SegmentURL>& urls = *set.representations[1].segmentList->vecSegURL;
    ASSERT_EQ(urls.size(), 5000u);
    // Entry s covers bytes s * 100 to s * 100 + 99, which for 4999 gives the range expected here.
    EXPECT_STREQ(urls.back().mediaRange, "499900-499999");
    // Besides the spot checks, all eight representations are compared entry by entry with the
    // whole-tree reading.
    EXPECT_EQ(describe(parser), describe(parseText(withDoctype(xml))));
}

}  // namespace
