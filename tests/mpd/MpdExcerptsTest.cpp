// Whole MPDs of the shapes packagers and players meet (written here, in the
// forms ISO/IEC 23009-1 describes): every feature at once, checked for the
// URLs and times the standard prescribes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MpdTestUtil.h"

using namespace android;
using namespace mpdtest;

namespace {

// A live encoder's MPD: times since the epoch in media ticks, set-level
// templates, the last entry open (r = -1), a clock source.
TEST(MpdExcerptsTest, LiveTimelineSinceTheEpoch) {
    // Both open entries start at the same moment in different units: 153000000000000 / 90000 and
    // 17000000000000000 / 10000000 are both 1700000000 s, and d is 2 s in both. With
    // availabilityStartTime at the epoch and the period at PT0S, media time equals wall-clock
    // time, so one value of now serves both sets.
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="dynamic" profiles="urn:mpeg:dash:profile:isoff-live:2011"
     availabilityStartTime="1970-01-01T00:00:00Z" publishTime="2023-11-14T22:13:20Z"
     minimumUpdatePeriod="PT2S" timeShiftBufferDepth="PT30S" suggestedPresentationDelay="PT6S" minBufferTime="PT2S">
  <Period id="p0" start="PT0S">
    <AdaptationSet contentType="video" mimeType="video/mp4" segmentAlignment="true" startWithSAP="1">
      <SegmentTemplate timescale="90000" initialization="$RepresentationID$/init.mp4" media="$RepresentationID$/$Time$.m4s">
        <SegmentTimeline><S t="153000000000000" d="180000" r="-1"/></SegmentTimeline>
      </SegmentTemplate>
      <Representation id="v720" bandwidth="3000000" width="1280" height="720" codecs="avc1.64001f"/>
      <Representation id="v360" bandwidth="800000" width="640" height="360" codecs="avc1.64001e"/>
    </AdaptationSet>
    <AdaptationSet contentType="audio" mimeType="audio/mp4" lang="en" segmentAlignment="true">
      <Role schemeIdUri="urn:mpeg:dash:role:2011" value="main"/>
      <SegmentTemplate timescale="10000000" initialization="$RepresentationID$/init.mp4" media="$RepresentationID$/$Time$.m4s">
        <SegmentTimeline><S t="17000000000000000" d="20000000" r="-1"/></SegmentTimeline>
      </SegmentTemplate>
      <Representation id="a128" bandwidth="128000" codecs="mp4a.40.2" audioSamplingRate="48000"/>
    </AdaptationSet>
  </Period>
  <UTCTiming schemeIdUri="urn:mpeg:dash:utc:http-iso:2014" value="https://time.example.com/iso"/>
</MPD>)";
    sp<MpdParser> parser = parseFrom(xml, "https://live.example.com/channel1/manifest.mpd");
    ASSERT_TRUE(parser->isComplete()) << parser->failureReason();
    // Has to be set before getMetaData: r = -1 names no last segment, so the end of the table
    // follows from now. A segment counts once it has ended: 10.5 / 2 = 5.25, so five are listed
    // and the sixth, still running until 1700000012, is left out.
    parser->setWallClockNow(1700000010.5);  // 10.5 s after the first segment's start
    std::vector<PeriodMeta> metas;
    bool live = false;
    parser->getMetaData(&metas, nullptr, &live);
    EXPECT_TRUE(live);
    ASSERT_EQ(2u, metas.at(0).adaptationMetas.size());
    // The list handed out is not in document order: v720 is first in the MPD but sits at position
    // 1 here. repIndex carries its position in the model, and that is the index urlOf takes below.
    const RepParams& video = metas[0].adaptationMetas[0].repParams.at(1);  // 3 Mbit/s, model index 0
    EXPECT_EQ(0u, video.repIndex);
    EXPECT_EQ(5, video.segmentCount);  // the segments complete by now
    ASSERT_EQ(5u, video.segParams.size());
    EXPECT_EQ(1700000000.0, video.segParams[0].startTime);
    EXPECT_EQ(1700000008.0, video.segParams[4].startTime);
    // Index 4 is the fifth segment: 153000000000000 + 4 * 180000 = 153000000720000. $Time$ is
    // written in ticks, not seconds.
    EXPECT_EQ("https://live.example.com/channel1/v720/153000000720000.m4s", urlOf(parser, 0, 0, 0, 4));
    // Segment index -1 asks for the initialization segment.
    EXPECT_EQ("https://live.example.com/channel1/v720/init.mp4", urlOf(parser, 0, 0, 0, -1));
    const AdaptationMeta& audioSet = metas[0].adaptationMetas[1];
    EXPECT_EQ("en", audioSet.lang);
    EXPECT_EQ("main", audioSet.role);
    const RepParams& audio = audioSet.repParams.at(0);
    EXPECT_EQ(5, audio.segmentCount);
    EXPECT_EQ(1700000008.0, audio.segParams.at(4).startTime);  // 1.7e16 ticks, beyond a double's integers
    // 17000000000000000 + 4 * 20000000 = 17000000080000000. Above 2^53, about 9.007e15, a double
    // cannot hold every integer, so the ticks behind $Time$ have to stay 64-bit integers: one tick
    // off names a different segment.
    EXPECT_EQ("https://live.example.com/channel1/a128/17000000080000000.m4s", urlOf(parser, 0, 1, 0, 4));
    // This getter reports microseconds, PT2S becoming 2000000, whereas the delay below comes back
    // in seconds, PT6S becoming 6.
    float update = 0;
    parser->getMinUpdatePeriod(&update);
    EXPECT_EQ(2000000.0f, update);
    double delay = 0;
    ASSERT_TRUE(parser->getSuggestedPresentationDelay(&delay));
    EXPECT_EQ(6, delay);
    ASSERT_EQ(1u, parser->getUTCTimings().size());
    EXPECT_EQ("https://time.example.com/iso", parser->getUTCTimings()[0].second);
}

// The on-demand profile: one file per representation, its segments in the
// file's own index.
TEST(MpdExcerptsTest, OnDemandProfile) {
    const std::string xml = R"(<?xml version="1.0"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" profiles="urn:mpeg:dash:profile:isoff-on-demand:2011" type="static"
     mediaPresentationDuration="PT1H42M38.12S" minBufferTime="PT1.5S">
  <BaseURL>media/</BaseURL>
  <Period>
    <AdaptationSet mimeType="video/mp4" subsegmentAlignment="true" subsegmentStartsWithSAP="1">
      <Representation id="1" bandwidth="4000000" width="1920" height="1080" codecs="avc1.640028">
        <BaseURL>video-1080.mp4</BaseURL>
        <SegmentBase indexRange="1210-20053" timescale="24000"><Initialization range="0-1209"/></SegmentBase>
      </Representation>
    </AdaptationSet>
    <AdaptationSet mimeType="audio/mp4" lang="fr">
      <Representation id="2" bandwidth="96000" codecs="mp4a.40.2">
        <BaseURL>https://audio.cdn.example/title/audio-fr.mp4</BaseURL>
        <SegmentBase indexRange="650-9000"/>
      </Representation>
    </AdaptationSet>
  </Period>
</MPD>)";
    // The slash inside the query must not be taken for a path separator: cutting at the last slash
    // would leave a base ending in manifest.mpd?sig=a/. The URLs expected below continue from
    // /title/ and carry no query.
    sp<MpdParser> parser = parseFrom(xml, "https://vod.example.com/title/manifest.mpd?sig=a/b");
    ASSERT_TRUE(parser->isComplete()) << parser->failureReason();
    std::vector<PeriodMeta> metas;
    long long durationUs = 0;
    parser->getMetaData(&metas, &durationUs, nullptr);
    // 3600 + 42 * 60 + 38.12 = 6158.12 s, in microseconds. The value does not fit 32 bits.
    EXPECT_EQ(6158120000LL, durationUs);
    long long buffering = 0;
    parser->getMinimumBufferingTime(&buffering);
    EXPECT_EQ(1500000, buffering);
    const RepParams& video = metas.at(0).adaptationMetas.at(0).repParams.at(0);
    // With a SegmentBase the MPD itself lists no segments; the flag tells the caller that they
    // have to be read from the index at indexRange.
    EXPECT_TRUE(video.segmentsFromIndex);
    EXPECT_EQ("1210-20053", video.indexRange);
    EXPECT_DOUBLE_EQ(24000, video.timescale);
    std::string range;
    // Resolved in steps: /title/ from the MPD's own URL, then media/, then the file name. The
    // Initialization has a range but no sourceURL, so it means those bytes of the representation's
    // own file.
    EXPECT_EQ("https://vod.example.com/title/media/video-1080.mp4", urlOf(parser, 0, 0, 0, -1, &range));
    EXPECT_EQ("0-1209", range);
    EXPECT_EQ("https://vod.example.com/title/media/video-1080.mp4", urlOf(parser, 0, 0, 0, 0));
    // No Initialization: the bytes before the index.
    EXPECT_EQ("https://audio.cdn.example/title/audio-fr.mp4", urlOf(parser, 0, 1, 0, -1, &range));
    // The index begins at byte 650, so what precedes it is 0 to 649. The string still held 0-1209
    // from the earlier call, so this also shows that it is overwritten.
    EXPECT_EQ("0-649", range);
    AString indexUrl, indexRange;
    // The index has a call of its own, being neither the initialization nor a media segment. The
    // representation's absolute BaseURL replaces media/ here too.
    ASSERT_TRUE(parser->makeIndexURL(0, 1, 0, &indexUrl, &indexRange));
    EXPECT_EQ("https://audio.cdn.example/title/audio-fr.mp4", indexUrl.str());
    EXPECT_EQ("650-9000", indexRange.str());
}

// Several periods (one an unresolved ad break), templates and BaseURLs at
// the Period level, numbered segments without a startNumber.
TEST(MpdExcerptsTest, MultiPeriodWithPeriodLevelTemplates) {
    const std::string xml = R"(<?xml version="1.0"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" xmlns:xlink="http://www.w3.org/1999/xlink"
     profiles="urn:mpeg:dash:profile:isoff-live:2011" type="static" mediaPresentationDuration="PT90S" minBufferTime="PT2S">
  <Period id="main-1" duration="PT30S">
    <BaseURL>../content/part1/</BaseURL>
    <SegmentTemplate timescale="1000" duration="4000" media="$RepresentationID$/seg-$Number%05d$.m4s"
                     initialization="$RepresentationID$/init.mp4"/>
    <AdaptationSet mimeType="video/mp4"><Representation id="hd" bandwidth="2000000"/></AdaptationSet>
    <AdaptationSet mimeType="audio/mp4"><Representation id="aac" bandwidth="128000"/></AdaptationSet>
  </Period>
  <Period id="ad" xlink:href="https://ads.example.com/break?pos=1" xlink:actuate="onRequest"/>
  <Period id="main-2" duration="PT30S">
    <BaseURL>../content/part2/</BaseURL>
    <SegmentTemplate timescale="1000" duration="4000" media="$RepresentationID$/seg-$Number%05d$.m4s"
                     initialization="$RepresentationID$/init.mp4" presentationTimeOffset="30000"/>
    <AdaptationSet mimeType="video/mp4"><Representation id="hd" bandwidth="2000000"/></AdaptationSet>
  </Period>
  <Period id="main-3">
    <BaseURL>https://other.cdn.example/part3/</BaseURL>
    <AdaptationSet mimeType="video/mp2t" codecs="avc1.64001f,mp4a.40.2">
      <SegmentList duration="10"><SegmentURL media="a.ts"/><SegmentURL media="b.ts"/><SegmentURL media="c.ts"/></SegmentList>
      <Representation id="muxed" bandwidth="2500000"/>
    </AdaptationSet>
  </Period>
</MPD>)";
    sp<MpdParser> parser = parseFrom(xml, "http://cdn.example/event/manifests/main.mpd");
    ASSERT_TRUE(parser->isComplete()) << parser->failureReason();
    std::vector<PeriodMeta> metas;
    parser->getMetaData(&metas, nullptr, nullptr);
    // Four Period elements yield three entries and the indices close up: main-2 is period 1 and
    // main-3 is period 2, in metas as well as in the calls to urlOf.
    ASSERT_EQ(3u, metas.size());  // the ad break is not resolved
    EXPECT_DOUBLE_EQ(0, metas[0].start);
    // No period has a start attribute, so starts add up from the durations: main-1 ends at 30, the
    // ad adds nothing, and main-2 ends at 60.
    EXPECT_DOUBLE_EQ(30, metas[1].start);
    EXPECT_DOUBLE_EQ(60, metas[2].start);
    EXPECT_DOUBLE_EQ(30, metas[2].duration);  // to the end of the presentation
    // 30 / 4 = 7.5, rounded up: the eighth segment covers the last 2 s.
    EXPECT_EQ(8, metas[0].adaptationMetas[0].repParams[0].segmentCount);  // 30 s in 4 s segments
    EXPECT_EQ(8, metas[0].adaptationMetas[1].repParams[0].segmentCount);
    EXPECT_EQ(30000u, metas[1].adaptationMetas[0].repParams[0].presentationTimeOffset);
    // Without a startNumber the numbering begins at 1, so index 0 is number 1, and %05d pads it to
    // 00001.
    EXPECT_EQ("http://cdn.example/event/content/part1/hd/seg-00001.m4s", urlOf(parser, 0, 0, 0, 0));
    EXPECT_EQ("http://cdn.example/event/content/part1/aac/init.mp4", urlOf(parser, 0, 1, 0, -1));
    // Index 7 is number 8. The numbering begins at 1 again in this period, and
    // presentationTimeOffset does not shift it.
    EXPECT_EQ("http://cdn.example/event/content/part2/hd/seg-00008.m4s", urlOf(parser, 1, 0, 0, 7));
    const RepParams& muxed = metas[2].adaptationMetas[0].repParams[0];
    EXPECT_EQ(MIME_VIDEO_AUDIO, muxed.streamType);
    // A list has as many segments as SegmentURL entries. At 10 s apiece they start at 0, 10 and 20
    // s.
    EXPECT_EQ(3, muxed.segmentCount);
    EXPECT_DOUBLE_EQ(20, muxed.segParams.at(2).startTime);
    EXPECT_EQ("https://other.cdn.example/part3/c.ts", urlOf(parser, 2, 0, 0, 2));
    EXPECT_EQ("(none)", urlOf(parser, 2, 0, 0, -1));  // no initialization described
    bool mp4 = false, ts = false;
    // The flags cover the whole presentation: main-1 and main-2 are MP4 and main-3 is a transport
    // stream, so both end up true.
    parser->getFormat(&mp4, &ts);
    EXPECT_TRUE(mp4);
    EXPECT_TRUE(ts);
}

}  // namespace
