// Hostile documents: nothing here may crash, hang or read out of bounds.
#include <gtest/gtest.h>

#include <string>

#include "MpdTestUtil.h"
#include "QueryEverything.h"

using namespace android;
using namespace mpdtest;

namespace {

// Builds a document of 130 periods, each with 130 adaptation sets, and checks the counts through
// the model, the metadata and makeURL.
TEST(HostileMpdTest, ManyChildrenOfOneKind) {
    // Far more than 127 of every counted kind: all are read, none wrap.
    std::string reps;
    for (int i = 0; i < 300; ++i) {
        // Bandwidth falls as the id rises, from 1000 for id 0 to 701 for id 299, so the last
        // representation in the document has the lowest bandwidth. The check on repIndex below
        // depends on this.
        reps += "<Representation id='" + std::to_string(i) + "' bandwidth='" + std::to_string(1000 - i) + "'/>";
    }
    std::string sets;
    // The 300 representations go in the first set only, and the other 129 sets have one each. The
    // same text is repeated for each period, so a period holds 300 + 129 = 429 representations.
    for (int i = 0; i < 130; ++i) sets += videoSet(i == 0 ? reps : "<Representation id='x' bandwidth='1'/>");
    std::string periods;
    for (int i = 0; i < 130; ++i) periods += "<Period duration='PT1S'>" + sets + "</Period>";
    std::string xml = "<MPD profiles='p' type='dynamic' minBufferTime='PT1S'>" + periods + "</MPD>";
    sp<MpdParser> parser = parseText(xml);
    ASSERT_TRUE(parser->isComplete());
    const Mpdinfo& info = model(parser).info();
    // The counts are asserted, not just expected, because the following lines index up to element
    // 129 and must not run when a vector is shorter.
    ASSERT_EQ(130u, info.periods.size());
    ASSERT_EQ(130u, info.periods[129].adaptationSets.size());
    ASSERT_EQ(300u, info.periods[0].adaptationSets[0].representations.size());
    std::vector<PeriodMeta> metas;
    parser->getMetaData(&metas, nullptr, nullptr);
    const AdaptationMeta& first = metas[0].adaptationMetas[0];
    ASSERT_EQ(300u, first.repParams.size());
    // The metadata lists representations by rising bandwidth, while repIndex keeps the position in
    // the document: entry 0 points back at representation 299, with bandwidth 701.
    EXPECT_EQ(299u, first.repParams[0].repIndex);  // lowest bandwidth
    AString url;
    // Arguments are period, adaptation set, representation and segment, all counted from zero.
    // Both calls go exactly one past the end: representation 300 of 0 to 299, then period 130 of 0
    // to 129.
    EXPECT_FALSE(parser->makeURL(0, 0, 300, 0, &url, nullptr));
    EXPECT_FALSE(parser->makeURL(130, 0, 0, 0, &url, nullptr));
}

// One representation takes its segments from a timeline of 5000 entries, the other from a list of
// 5000 URLs, and both are asked for their last segment.
TEST(HostileMpdTest, ThousandsOfTimelineEntriesAndSegmentUrls) {
    std::string timeline, urls;
    for (int i = 0; i < 5000; ++i) {
        // No entry has a start time, so each one begins where the one before it ended: entry n
        // starts at 2 * n.
        timeline += "<S d='2'/>";
        urls += "<SegmentURL media='s" + std::to_string(i) + ".mp4'/>";
    }
    std::string xml = staticMpd(videoSet(
            "<Representation id='1' bandwidth='1'><SegmentTemplate media='$Time$'><SegmentTimeline>" + timeline +
            "</SegmentTimeline></SegmentTemplate></Representation>"
            "<Representation id='2' bandwidth='2'><SegmentList duration='2'>" + urls + "</SegmentList></Representation>"));
    sp<MpdParser> parser = parseText(xml);
    ASSERT_TRUE(parser->isComplete());
    AString url;
    // Segment 4999 is the last entry of the timeline, and $Time$ becomes its start, 4999 * 2 =
    // 9998.
    ASSERT_TRUE(parser->makeURL(0, 0, 0, 4999, &url, nullptr));
    EXPECT_EQ("9998", url.str());
    // Emptied between calls, so that the next comparison sees only what that call produces.
    url.clear();
    ASSERT_TRUE(parser->makeURL(0, 0, 1, 4999, &url, nullptr));
    EXPECT_EQ("s4999.mp4", url.str());
    url.clear();
    // Segment indexes end at 4999, so 5000 is the first one that must be refused.
    EXPECT_FALSE(parser->makeURL(0, 0, 1, 5000, &url, nullptr));
}

// Nothing is asserted about the results: the test passes when every parse and every query returns
// normally.
TEST(HostileMpdTest, DeepNestingHugeValuesAndMalformedNumbers) {
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<x>";
    for (int i = 0; i < 5000; ++i) deep += "</x>";
    // 1,048,576 nines, far beyond the range of any built-in integer type, so each numeric field
    // that receives it meets an overflow.
    std::string huge(1 << 20, '9');
    // In order: 5000 nested unknown elements; oversized numbers in attributes; oversized durations
    // mixed with negative values, a zero timescale and odd template patterns; and last, empty or
    // unreadable values.
    const std::string inputs[] = {
            staticMpd(videoSet("<Representation id='1' bandwidth='1'>" + deep + "</Representation>")),
            staticMpd(videoSet("<Representation id='" + huge + "' bandwidth='" + huge + "' width='" + huge +
                               "'><SegmentTemplate duration='" + huge + "' timescale='" + huge + "' media='$Number$'/>"
                               "</Representation>")),
            "<MPD profiles='p' type='dynamic' minBufferTime='P" + huge + "Y' availabilityStartTime='" + huge +
                    "' timeShiftBufferDepth='PT" + huge + "S'><Period start='PT" + huge + "S' duration='-PT1S'>" +
                    videoSet("<Representation id='1' bandwidth='-5'><SegmentTemplate duration='-1' timescale='0' "
                             "startNumber='-1' media='$Number%0999d$$Time%d$$$'><SegmentTimeline><S t='-1' d='-1' "
                             "r='-2'/><S/></SegmentTimeline></SegmentTemplate></Representation>") +
                    "</Period></MPD>",
            "<MPD profiles='p' type='dynamic' minBufferTime='junk'><Period duration='P1Q'>" +
                    videoSet("<Representation id='' bandwidth=''><SegmentList duration='x'><SegmentURL/>"
                             "</SegmentList></Representation>") +
                    "</Period></MPD>",
    };
    for (const auto& input : inputs) queryEverything(parseText(input));
}

TEST(HostileMpdTest, TruncatedAndBinaryInput) {
    std::string xml = staticMpd(videoSet("<Representation id='1' bandwidth='1'><SegmentTemplate media='$Number$' "
                                         "duration='2'/></Representation>"));
    // Cuts at 0, 7, 14 and so on, so the first input is empty and the rest stop inside tags, names
    // or quoted values. The complete text is never passed.
    for (size_t cut = 0; cut < xml.size(); cut += 7) queryEverything(parseText(xml.substr(0, cut)));
    std::string binary;
    // As 131 is odd, every run of 256 steps yields each byte value once, zero included. The 4096
    // bytes hold the whole range 16 times, in a fixed order that makes a failure repeatable.
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 131 + 7) & 0xff));
    queryEverything(parseText(binary));
}

// Each entity holds ten references to the one before: a is 10 characters, b is 100, and i would be
// 10^9 if fully expanded. It is used in element text and in an attribute, and the test only needs
// the parse and the queries to return.
TEST(HostileMpdTest, EntityExpansionIsBounded) {
    std::string xml = "<?xml version='1.0'?><!DOCTYPE MPD [<!ENTITY a 'aaaaaaaaaa'>";
    const char* previous = "a";
    std::string names[] = {"b", "c", "d", "e", "f", "g", "h", "i"};
    for (const std::string& name : names) {
        xml += "<!ENTITY " + name + " '";
        for (int i = 0; i < 10; ++i) xml += std::string("&") + previous + ";";
        xml += "'>";
        // Points into an element of names, which outlives the loop. The loop variable must stay a
        // reference: with a copy, this pointer would dangle on the next round.
        previous = name.c_str();
    }
    xml += "]><MPD profiles='p' type='dynamic' minBufferTime='PT1S'><BaseURL>&i;</BaseURL><Period>" +
           videoSet("<Representation id='&i;' bandwidth='1'/>") + "</Period></MPD>";
    queryEverything(parseText(xml));
}

TEST(HostileMpdTest, HostileSignals) {
    // Huge base64, bad UUIDs, overflowing times and sizes: ignored with a
    // warning, never trusted, never a crash.
    const std::string hugeBase64(3u << 20, 'A');  // 2.25 MiB once decoded
    std::string manyEvents;
    for (int i = 0; i < 2000; ++i) manyEvents += "<Event presentationTime='" + std::to_string(i) + "' id='1'/>";
    const std::string cenc = "xmlns:cenc='urn:mpeg:cenc:2013'";
    const std::string inputs[] = {
            staticMpd(videoSet("<Representation id='1' bandwidth='1'/>",
                               "<ContentProtection schemeIdUri='urn:uuid:x' " + cenc + " cenc:default_KID='" +
                                       std::string(100000, 'f') + "'><cenc:pssh>" + hugeBase64 +
                                       "</cenc:pssh></ContentProtection>"
                                       "<ContentProtection " + cenc + " cenc:default_KID='--------'>"
                                       "<cenc:pssh>AAAAAA==</cenc:pssh><cenc:pssh>====</cenc:pssh></ContentProtection>")),
            staticMpd("<EventStream schemeIdUri='s' timescale='4294967296'><Event/></EventStream>"
                      "<EventStream schemeIdUri='s' timescale='1' presentationTimeOffset='18446744073709551615'>"
                      "<Event presentationTime='0' duration='18446744073709551615'/>"
                      "<Event presentationTime='99999999999999999999999' contentEncoding='base64'>" + hugeBase64 +
                      "</Event></EventStream><EventStream schemeIdUri='t'>" + manyEvents + "</EventStream>" +
                      videoSet("<Representation id='1' bandwidth='1'/>"),
                      "start='PT99999999999999999S'"),
            staticMpd(videoSet("<Representation id='1' bandwidth='1' frameRate='4294967296/0' "
                               "audioSamplingRate='99999999999 1'><AudioChannelConfiguration "
                               "schemeIdUri='urn:dolby:dash:audio_channel_configuration:2011' value='FFFFFFFF'/>"
                               "<BaseURL availabilityTimeOffset='1e999'>a/</BaseURL>"
                               "<SegmentTemplate availabilityTimeOffset='INF' media='$Number$' duration='1'/>"
                               "<ProducerReferenceTime id='1' wallClockTime='" + std::string(5000, '9') +
                               "' presentationTime='-1'/></Representation>",
                               "<Label>" + std::string(100000, 'x') + "</Label><Role/><Accessibility/>"
                               "<InbandEventStream/>"),
                      "", "><ServiceDescription><Latency target='-1' min='99999999999'/>"
                          "<PlaybackRate min='1e308' max='1e-308'/></ServiceDescription"),
    };
    for (const auto& input : inputs) {
        sp<MpdParser> parser = parseText(input);
        EXPECT_TRUE(parser->isComplete()) << parser->failureReason();
        queryEverything(parser);
    }
    sp<MpdParser> parser = parseText(inputs[0]);
    const ContentProtectionList* cp = model(parser).info().periods.at(0).adaptationSets.at(0).commonAttributes.protectionData;
    ASSERT_NE(nullptr, cp);
    for (const ContentProtection& p : *cp) {
        EXPECT_FALSE(p.hasDefaultKID);
        EXPECT_EQ(nullptr, p.pssh);
    }
    parser = parseText(inputs[1]);
    const std::vector<EventStream>* streams = model(parser).info().periods.at(0).eventStreams;
    ASSERT_NE(nullptr, streams);
    ASSERT_EQ(2u, streams->size());                 // the 2^32 timescale is refused
    EXPECT_EQ(1u, (*streams)[0].events.size());     // the huge one is skipped
    EXPECT_EQ(2000u, (*streams)[1].events.size());
    int64_t timeUs = 0, durationUs = 0;
    EXPECT_FALSE(parser->getEventTimesUs(0, 0, 0, &timeUs, &durationUs));  // beyond 64 bits
}

}  // namespace
