// The time sources of an MPD at every level, in the order they are tried.
#include <gtest/gtest.h>

#include <string>

#include "dash/timing/UtcTimingSources.h"

namespace android {
namespace {

// Parsing happens in the constructor, which takes a length, so the string's terminating NUL is not
// part of the input. Nothing is reported from here: the caller has to ask isComplete() before
// relying on the result.
sp<MpdParser> parse(const std::string& xml) {
    return new MpdParser(reinterpret_cast<const uint8_t*>(xml.data()), static_cast<int>(xml.size()),
                         "http://127.0.0.1/live.mpd");
}

TEST(UtcTimingSourcesTest, TheMpdsFirstThenEachProducerReferenceTimesInDocumentOrder) {
    // Five UTCTiming elements at three levels: two on the MPD, one under the first AdaptationSet,
    // one under its Representation and one under the second AdaptationSet.
    const std::string xml =
            "<MPD xmlns='urn:mpeg:dash:schema:mpd:2011' profiles='urn:mpeg:dash:profile:isoff-live:2011'"
            " type='dynamic' availabilityStartTime='2024-01-01T00:00:00Z' minBufferTime='PT1S'>"
            "<UTCTiming schemeIdUri='urn:mpeg:dash:utc:http-xsdate:2014' value='http://t/a'/>"
            "<UTCTiming schemeIdUri='urn:mpeg:dash:utc:http-ntp:2014' value='http://t/ntp'/>"
            "<Period start='PT0S'>"
            "<AdaptationSet mimeType='video/mp4'>"
            "<ProducerReferenceTime id='1' wallClockTime='2024-01-01T00:00:01Z' presentationTime='0'>"
            "<UTCTiming schemeIdUri='urn:mpeg:dash:utc:http-iso:2014' value='http://t/iso'/></ProducerReferenceTime>"
            "<SegmentTemplate media='$Number$' duration='2'/>"
            "<Representation id='v1' bandwidth='1'>"
            "<ProducerReferenceTime id='2' wallClockTime='2024-01-01T00:00:01Z' presentationTime='0'>"
            "<UTCTiming schemeIdUri='urn:mpeg:dash:utc:ntp:2014' value='127.0.0.1'/></ProducerReferenceTime>"
            "</Representation></AdaptationSet>"
            "<AdaptationSet mimeType='audio/mp4'>"
            // The same source again is asked once; one without a UTCTiming adds none.
            "<ProducerReferenceTime id='3' wallClockTime='2024-01-01T00:00:01Z' presentationTime='0'>"
            "<UTCTiming schemeIdUri='urn:mpeg:dash:utc:http-iso:2014' value='http://t/iso'/></ProducerReferenceTime>"
            "<ProducerReferenceTime id='4' wallClockTime='2024-01-01T00:00:01Z' presentationTime='0'/>"
            "<SegmentTemplate media='$Number$' duration='2'/>"
            "<Representation id='a1' bandwidth='1'/></AdaptationSet>"
            "</Period></MPD>";
    sp<MpdParser> parser = parse(xml);
    // Stops here on a failed parse, so that it shows up with its reason and not as a wrong list of
    // sources.
    ASSERT_TRUE(parser->isComplete()) << parser->failureReason();
    // Five elements give four entries. The http-iso source of reference times 1 and 3 has the same
    // scheme and value, so it appears once, at its first place: ahead of the Representation's ntp
    // source, not after it.
    const ServerClock::UTCTimingList expected = {
            {"urn:mpeg:dash:utc:http-xsdate:2014", "http://t/a"},
            {"urn:mpeg:dash:utc:http-ntp:2014", "http://t/ntp"},
            {"urn:mpeg:dash:utc:http-iso:2014", "http://t/iso"},
            {"urn:mpeg:dash:utc:ntp:2014", "127.0.0.1"},
    };
    EXPECT_EQ(utcTimingSourcesOf(parser), expected);
    // A null parser gives an empty list, so a caller that has no manifest yet needs no check of
    // its own.
    EXPECT_TRUE(utcTimingSourcesOf(nullptr).empty());
}

}  // namespace
}  // namespace android
