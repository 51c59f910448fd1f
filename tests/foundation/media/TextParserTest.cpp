// The WebVTT and TTML parsers: timings in every form, skipped blocks,
// markup removal, nested TTML timing, and bad cues skipped beside good ones.
#include <gtest/gtest.h>

#include <string>

#include "foundation/media/TtmlParser.h"
#include "foundation/media/WebVttParser.h"

using android::TextCue;

namespace {

// Minutes and seconds must stay below 60 and have two digits, and the fraction needs three digits
// after a dot. Hours are optional and may be longer, but 999999999 of them must be refused.
TEST(WebVttParser, Timestamps) {
    struct Case {
        const char* text;
        bool ok;
        // Microseconds: 01:02.345 is 62 s and 345 ms, so 62345000. The rows that fail carry 0,
        // which is not compared.
        int64_t us;
    } cases[] = {
            {"00:01.000", true, 1000000},         {"01:02.345", true, 62345000},
            {"01:00:00.001", true, 3600001000},   {"123:00:00.000", true, 123LL * 3600 * 1000000},
            {"1:02.345", false, 0},               {"00:60.000", false, 0},
            {"00:00:60.000", false, 0},           {"00:61:00.000", false, 0},
            {"00:01.00", false, 0},               {"00:01,000", false, 0},
            {"aa:01.000", false, 0},              {"", false, 0},
            {"999999999:00:00.000", false, 0},
    };
    for (const Case& c : cases) {
        // No row expects -1, so a parser that returns true without writing the time is caught.
        int64_t us = -1;
        EXPECT_EQ(c.ok, android::parseWebVttTimestamp(c.text, &us)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.us, us) << c.text;
        }
    }
}

TEST(WebVttParser, FileWithEveryKindOfBlock) {
    // The \xbf escape ends only because W is not a hex digit; text starting with 0-9 or A-F would
    // be swallowed into it. The header lines end in CRLF and the later blocks in LF, so both
    // endings are met in one file.
    const std::string file =
            "\xef\xbb\xbfWEBVTT - subtitles\r\n"
            "X-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000\r\n"
            "\r\n"
            "STYLE\n::cue { color: lime }\n\n"
            "REGION\nid:r1 width:40%\n\n"
            "NOTE a comment\nthat spans lines\n\n"
            "intro\n00:00:01.000 --> 00:00:02.500 align:start line:0\n<v Roger>Hello &amp; <b>welcome</b></v>\nsecond line\n\n"
            "00:03.000 --> 00:04.000\nno id &lt;3 &#x41;&#66;\n\n"
            "bad\n00:05.000 -> 00:06.000\nbroken arrow\n\n"
            "00:07.000 --> 00:06.000\nends before it starts\n\n"
            "00:08.000 --> 00:09.000\n<c.yellow>last</c> <00:08.500>word\n";
    android::WebVttDocument doc;
    ASSERT_EQ(android::OK, android::parseWebVtt(file.data(), file.size(), &doc));
    EXPECT_EQ("- subtitles", doc.header);
    EXPECT_TRUE(doc.hasTimestampMap);
    EXPECT_EQ(900000, doc.timestampMapMpegTs);
    EXPECT_EQ(0, doc.timestampMapLocalUs);
    // The cue with the one-dash arrow and the one that ends at 6 s but starts at 7 s. The STYLE,
    // REGION and NOTE blocks are not counted as skipped cues.
    EXPECT_EQ(2u, doc.skippedCues);
    ASSERT_EQ(3u, doc.cues.size());
    const TextCue& a = doc.cues[0];
    EXPECT_EQ("intro", a.id);
    EXPECT_EQ(1000000, a.startUs);
    EXPECT_EQ(2500000, a.endUs);
    EXPECT_EQ("align:start line:0", a.settings);
    // text keeps tags and entities as written, while plainText has the tags removed and the
    // entities decoded.
    EXPECT_EQ("<v Roger>Hello &amp; <b>welcome</b></v>\nsecond line", a.text);
    EXPECT_EQ("Hello & welcome\nsecond line", a.plainText);
    EXPECT_EQ("", doc.cues[1].id);
    // Covers a named entity, a hex reference (0x41 is A) and a decimal one (66 is B).
    EXPECT_EQ("no id <3 AB", doc.cues[1].plainText);
    EXPECT_EQ("last word", doc.cues[2].plainText);
    EXPECT_EQ(9000000, doc.cues[2].endUs);
}

TEST(WebVttParser, NotWebVttIsAnError) {
    // The three NUL bytes need the explicit length: without it the string would end at the first
    // NUL and repeat the empty case.
    for (const std::string& text : {std::string(""), std::string("WEBVTTX\n"), std::string("1\n00:00:01,000 --> 00:00:02,000\nsrt\n"),
                                   std::string("\0\0\0", 3)}) {
        android::WebVttDocument doc;
        EXPECT_EQ(android::ERROR_MALFORMED, android::parseWebVtt(text.data(), text.size(), &doc)) << text;
        EXPECT_TRUE(doc.cues.empty());
    }
    android::WebVttDocument doc;
    // The signature alone, without even a line end, is a valid document with no cues.
    const std::string onlyHeader = "WEBVTT";
    EXPECT_EQ(android::OK, android::parseWebVtt(onlyHeader.data(), onlyHeader.size(), &doc));
    EXPECT_TRUE(doc.cues.empty());
}

// Wraps the body in a tt root that declares the namespaces, with rootAttrs placed inside its start
// tag. A parse failure is only recorded, since ASSERT cannot be used in a function that returns a
// value, so callers check the cue count before indexing.
std::vector<TextCue> ttmlCues(const std::string& body, const std::string& rootAttrs = "", size_t* skipped = nullptr) {
    const std::string doc = "<?xml version=\"1.0\"?><tt xmlns=\"http://www.w3.org/ns/ttml\" "
                            "xmlns:ttp=\"http://www.w3.org/ns/ttml#parameter\" " + rootAttrs + ">" + body + "</tt>";
    android::TtmlDocument out;
    EXPECT_EQ(android::OK, android::parseTtml(doc.data(), doc.size(), &out)) << doc;
    if (skipped) *skipped = out.skippedCues;
    return out.cues;
}

// With 25 frames a second, 00:00:01:05 is 1 s plus 5/25 s, so 1200000. The 1000/1001 multiplier
// slows 30 fps so that 30 frames last 1.001 s.
TEST(TtmlParser, TimeExpressions) {
    struct Case {
        // Attributes for the root that set the rates. In the last row no tick rate is given and
        // the frame rate of 50 serves instead, so 50t is one second.
        const char* root;
        const char* begin;
        const char* end;
        int64_t beginUs;
        int64_t endUs;
    } cases[] = {
            {"", "00:00:01", "00:00:02.5", 1000000, 2500000},
            {"", "1.5s", "2000ms", 1500000, 2000000},
            {"", "0.5m", "1h", 30000000, 3600000000},
            {"ttp:frameRate=\"25\"", "00:00:01:05", "50f", 1200000, 2000000},
            {"ttp:frameRate=\"30\" ttp:frameRateMultiplier=\"1000 1001\"", "30f", "60f", 1001000, 2002000},
            {"ttp:tickRate=\"10000000\"", "10000000t", "25000000t", 1000000, 2500000},
            {"ttp:frameRate=\"50\"", "50t", "100t", 1000000, 2000000},
    };
    for (const Case& c : cases) {
        const auto cues = ttmlCues(std::string("<body><div><p begin=\"") + c.begin + "\" end=\"" + c.end + "\">x</p></div></body>",
                                   c.root);
        ASSERT_EQ(1u, cues.size()) << c.begin;
        EXPECT_EQ(c.beginUs, cues[0].startUs) << c.begin;
        EXPECT_EQ(c.endUs, cues[0].endUs) << c.end;
    }
}

TEST(TtmlParser, NestedTimingSpansLineBreaksAndBadParagraphs) {
    size_t skipped = 0;
    // Begin times add up through the nesting: body 10 s, div 5 s and paragraph 1 s start the first
    // cue at 16 s, and its dur of 2 s ends it at 18 s.
    const auto cues = ttmlCues(
            "<body begin=\"10s\"><div begin=\"5s\" end=\"20s\">"
            "<p xml:id=\"c1\" begin=\"1s\" dur=\"2s\">first <span tts:x=\"y\">line</span><br/>  second\n line</p>"
            "<p begin=\"bogus\" end=\"3s\">unreadable</p>"
            "<p begin=\"12s\" end=\"30s\">clipped by its div</p>"
            "</div><div><p>"
            "<span begin=\"1s\" end=\"2s\">span one</span><span begin=\"3s\" end=\"4s\">span two</span>"
            "</p><p>never timed</p></div></body>",
            "", &skipped);
    ASSERT_EQ(4u, cues.size());
    EXPECT_EQ("c1", cues[0].id);
    EXPECT_EQ(16000000, cues[0].startUs);
    EXPECT_EQ(18000000, cues[0].endUs);
    // The br becomes the line break. The blanks after it go, and the source's own newline folds
    // into a single space.
    EXPECT_EQ("first line\nsecond line", cues[0].text);
    // 10 + 5 + 12 s. Its own end would be 10 + 5 + 30 = 45 s, past the end of the div.
    EXPECT_EQ(27000000, cues[1].startUs);
    EXPECT_EQ(30000000, cues[1].endUs);  // the div ends 20 s after the body begins
    // The paragraph has no times of its own, so each timed span becomes a separate cue.
    EXPECT_EQ("span one", cues[2].text);
    // The second div has no begin, so its spans count from the body: 10 + 1 s.
    EXPECT_EQ(11000000, cues[2].startUs);
    EXPECT_EQ(14000000, cues[3].endUs);
    // The paragraph with the unreadable begin and the one that is never timed.
    EXPECT_EQ(2u, skipped);
}

TEST(TtmlParser, BrokenDocumentsAreErrors) {
    // In turn: a paragraph left open, a root that is not tt, plain text, and a document cut off
    // inside its root tag.
    for (const std::string& doc : {std::string("<tt><body><p begin=\"1s\">unclosed</body></tt>"),
                                  std::string("<html><body/></html>"), std::string("not xml at all"),
                                  std::string("<?xml version=\"1.0\"?><!DOCTYPE tt SYSTEM \"http://example.com/x.dtd\"><tt")}) {
        android::TtmlDocument out;
        EXPECT_EQ(android::ERROR_MALFORMED, android::parseTtml(doc.data(), doc.size(), &out)) << doc;
    }
    android::TtmlDocument out;
    EXPECT_EQ(android::ERROR_MALFORMED, android::parseTtml(nullptr, 0, &out));
}

}  // namespace
