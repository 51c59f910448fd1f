// Which inband events a representation passes on: those of a scheme its
// adaptation set or the representation itself declares, of the declared
// value when the declaration names one.
#include <gtest/gtest.h>

#include <cstring>

#include "dash/fetcher/InbandEventFilter.h"
#include "mpd/MpdParser.h"

using namespace android;

namespace {

const char kMpd[] = R"(<?xml version="1.0"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT4S" minBufferTime="PT1S"
     profiles="urn:mpeg:dash:profile:isoff-live:2011">
  <Period start="PT0S">
    <AdaptationSet contentType="video" mimeType="video/mp4">
      <InbandEventStream schemeIdUri="urn:set:any"/>
      <Representation id="0" codecs="avc1.42c00b" bandwidth="1000">
        <InbandEventStream schemeIdUri="urn:rep:valued" value="v1"/>
        <SegmentTemplate media="$Number$.m4s" initialization="init.m4s" duration="2" timescale="1"/>
      </Representation>
      <Representation id="1" codecs="avc1.42c00b" bandwidth="2000">
        <SegmentTemplate media="$Number$.m4s" initialization="init.m4s" duration="2" timescale="1"/>
      </Representation>
    </AdaptationSet>
  </Period>
</MPD>
)";

TEST(InbandEventFilterTest, DeclaredSchemesAndValuesOnly) {
    sp<MpdParser> parser = new MpdParser(kMpd, static_cast<int>(strlen(kMpd)));
    ASSERT_TRUE(parser->isComplete()) << parser->failureReason();
    struct Case {
        size_t rep;
        const char* scheme;
        const char* value;
        bool passed;
    };
    const Case cases[] = {
        {0, "urn:set:any", "", true},
        {1, "urn:set:any", "whatever", true},  // the set's declaration covers every representation
        {0, "URN:SET:ANY", "", true},           // the scheme's case does not matter
        {0, "urn:rep:valued", "v1", true},
        {0, "urn:rep:valued", "v2", false},     // another value than the declared one
        {1, "urn:rep:valued", "v1", false},     // declared by the other representation only
        {0, "urn:undeclared", "", false},
        {7, "urn:rep:valued", "v1", false},     // no such representation: only the set's count
        {7, "urn:set:any", "", true},
    };
    for (const Case& c : cases) {
        PiffEvent event;
        event.schemeIdUri = c.scheme;
        event.value = c.value;
        InbandEventFilter filter(*parser->mpd(), 0, 0, c.rep);
        EXPECT_EQ(filter.declares(event), c.passed) << "rep " << c.rep << " " << c.scheme << " " << c.value;
        std::vector<PiffEvent> events = {event, event};
        filter.filter(&events);
        EXPECT_EQ(events.size(), c.passed ? 2u : 0u);
    }
    PiffEvent any;
    any.schemeIdUri = "urn:set:any";
    EXPECT_FALSE(InbandEventFilter(*parser->mpd(), 1, 0, 0).declares(any)) << "no such period";
    EXPECT_FALSE(InbandEventFilter(*parser->mpd(), 0, 3, 0).declares(any)) << "no such set";
}

}  // namespace
