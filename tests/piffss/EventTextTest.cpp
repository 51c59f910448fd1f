// APiffParser's inband events and text tracks on synthetic DASH segments:
// events placed on the units' timeline in the order found, damaged events
// beside untouched units, WebVTT cues and TTML documents as units.
#include <gtest/gtest.h>

#include "PipelineHarness.h"
#include "StreamBuilder.h"
#include "foundation/media/MediaDefs.h"
#include "kelp/TextBoxes.h"

using namespace piffstest;
using android::APiffParser;
using android::PiffEvent;
using android::sp;
using kelptest::Box;

namespace {

sp<APiffParser> startedParser() {
    sp<APiffParser> parser = new APiffParser;
    EXPECT_EQ(parser->start(), android::OK);
    return parser;
}

// Builds an 'emsg' box in either layout. Version 0 puts the strings first and has a 32-bit time
// counted from the segment's start; other versions get the version 1 layout, with the numbers
// first and a 64-bit time on the media timeline. The same time value therefore means different
// things in the two versions.
Bytes emsg(uint8_t version, const std::string& scheme, uint32_t timescale, uint64_t time, uint32_t duration,
           uint32_t id, const Bytes& data) {
    Box b("emsg");
    b.fullBox(version, 0);
    if (version == 0) {
        // Both strings need their terminating zero, since the fields after them are found only by
        // reading up to it.
        b.text(scheme).u8(0).text("v").u8(0).u32(timescale).u32(static_cast<uint32_t>(time)).u32(duration).u32(id);
    } else {
        b.u32(timescale).u64(time).u32(duration).u32(id).text(scheme).u8(0).text("v").u8(0);
    }
    return b.bytes(data).build();
}

InitLayout videoOnly() {
    InitLayout init;
    init.audio = false;
    return init;
}

TEST(PiffEvents, EventsComeOutPlacedOnTheUnitsTimelineInOrder) {
    sp<APiffParser> parser = startedParser();
    feedSegment(*parser, Segment{initSegment(videoOnly()), 0.0}, 0);
    const uint32_t ts = kelptest::kVideoTimescale;
    // Segment at 10 s of media time; the period puts it 100 s later.
    Bytes bad = emsg(0, "urn:bad", 1000, 0, 0, 9, {});
    // Byte 8 is the version, right after the four-byte size and four-byte type. The size stays
    // correct, so a reader can still step over the box to the fragment behind it.
    bad[8] = 5;  // unknown version
    // One event comes before the first fragment and one between the two, with the damaged box in
    // the middle of the run. The second fragment's decode time continues the first, three samples
    // of 512 ticks later.
    const Bytes media = kelptest::concat({
            emsg(0, "urn:scte:scte35:2013:bin", 1000, 500, 2000, 1, {0xfc}),
            bad,
            kelptest::mediaFragment({videoTraf(0, 3, 10 * ts)}),
            emsg(1, "urn:x", 90000, 90000 * 11, 0xffffffff, 2, {1, 2, 3}),
            kelptest::mediaFragment({videoTraf(3, 2, 10 * ts + 3 * 512)}),
    });
    // The same media goes twice through one parser, with different chunk values, and must give the
    // same result. Both passes expect exactly two events, so takeEvents has to remove what it
    // hands out.
    for (size_t chunk : {size_t(0), size_t(9)}) {
        feedSegment(*parser, Segment{media, 10.0, 100000000}, chunk);
        std::vector<PiffEvent> events;
        // Three boxes were fed; the one with the unknown version is dropped without a trace in the
        // list.
        ASSERT_EQ(2u, parser->takeEvents(&events)) << "chunk " << chunk;
        EXPECT_EQ("urn:scte:scte35:2013:bin", events[0].schemeIdUri);
        EXPECT_EQ(1u, events[0].id);
        // Version 0 counts from the segment start: 10 s is 10000 at timescale 1000, plus 500 gives
        // 10500. With the 100 s period offset, that is 110.5 s on the units' timeline.
        EXPECT_EQ(10500, events[0].presentationTime);
        EXPECT_EQ(110500000, events[0].timeUs);
        EXPECT_EQ(2000000, events[0].durationUs);
        EXPECT_EQ(ts, events[0].trackTimescale);
        // The same moment in ticks of the video track, 10.5 times its timescale. The cast keeps
        // the product in 64 bits.
        EXPECT_EQ(10500 * int64_t(ts) / 1000, events[0].trackTime);
        EXPECT_EQ(Bytes({0xfc}), events[0].messageData);
        EXPECT_FALSE(events[0].placedBySegmentStart);
        // Version 1 is already on the media timeline: 990000 / 90000 is 11 s, and only the 100 s
        // offset is added. Adding the segment start too would give 121 s.
        EXPECT_EQ(111000000, events[1].timeUs);
        // The duration 0xffffffff means unknown in an 'emsg' and is reported as -1, not converted
        // to microseconds.
        EXPECT_EQ(-1, events[1].durationUs);
        EXPECT_EQ(Bytes({1, 2, 3}), events[1].messageData);
        // Every unit is there, byte-exact, and the first is at the event's
        // segment start.
        const std::vector<Unit> units = takeQueued(parser->getSource(0));
        ASSERT_EQ(5u, units.size());
        EXPECT_EQ(110000000, units[0].timeUs);
        for (size_t i = 0; i < units.size(); ++i) {
            // Some units may have bytes put in front of the sample; prefixSize counts them, and
            // the comparison skips them.
            const size_t prefix = units[i].prefixSize;
            EXPECT_EQ(kelptest::startCoded(videoNals(static_cast<int>(i))),
                      Bytes(units[i].data.begin() + static_cast<long>(prefix), units[i].data.end()))
                    << "unit " << i;
        }
    }
}

TEST(PiffEvents, SegmentWithoutDecodeTimePlacesFromTheFeedersStart) {
    sp<APiffParser> parser = startedParser();
    feedSegment(*parser, Segment{initSegment(videoOnly()), 0.0}, 0);
    // The last argument leaves the decode time out of the traf, so the event's base can only be
    // the start given with the segment.
    const Bytes media = kelptest::concat({emsg(0, "urn:a", 1000, 250, 0, 1, {}),
                                          kelptest::mediaFragment({videoTraf(0, 1, 0, false)})});
    feedSegment(*parser, Segment{media, 4.0, 1000000}, 0);
    std::vector<PiffEvent> events;
    ASSERT_EQ(1u, parser->takeEvents(&events));
    EXPECT_TRUE(events[0].placedBySegmentStart);
    // The 4.0 s start is 4000 at timescale 1000, plus 250 gives 4250. The 1000000-microsecond
    // offset then moves 4.25 s to 5.25 s.
    EXPECT_EQ(4250, events[0].presentationTime);
    EXPECT_EQ(5250000, events[0].timeUs);
}

TEST(PiffText, WebVttCuesAreUnitsWithTheirTimesAndSettings) {
    sp<APiffParser> parser = startedParser();
    const Bytes init = kelptest::initSegment(
            {kelptest::textTrak(kelptest::kTextID, 1000, "text", kelptest::wvttEntry("WEBVTT\n\nNOTE x"))},
            {kelptest::trex(kelptest::kTextID)});
    feedSegment(*parser, Segment{init, 0.0}, 0);
    kelptest::TrafLayout text;
    text.trackID = kelptest::kTextID;
    text.decodeTime = 5000;
    text.duration = 1000;
    Bytes damaged = kelptest::vttSample({{"lost", "", ""}});
    // Cutting two bytes leaves box sizes that claim more than the sample holds.
    damaged.resize(damaged.size() - 2);
    // Five samples of one second each, from 5 s, shifted by 2 s: they fall at 7, 8, 9, 10 and 11
    // s. The empty one at 8 s and the damaged one at 10 s give no unit but still take up their
    // time, and the one at 9 s holds two cues. That makes four units from five samples.
    text.samples = {kelptest::vttSample({{"Hello", "align:start", "1"}}), kelptest::vttSample({}),
                    kelptest::vttSample({{"top", "line:0", ""}, {"<i>bottom</i>", "", "b"}}), damaged,
                    kelptest::vttSample({{"last", "", ""}})};
    feedSegment(*parser, Segment{kelptest::mediaFragment({text}), 5.0, 2000000}, 0);
    sp<android::APiffSource> source = parser->getSource(APiffParser::SOURCE_TEXT);
    ASSERT_NE(nullptr, source);
    EXPECT_EQ(android::MEDIA_MIMETYPE_TEXT_VTT, formatMime(source->getFormat()));
    const char* config = nullptr;
    ASSERT_TRUE(source->getFormat()->findCString(android::kKeyTextFormatData, &config));
    EXPECT_STREQ("WEBVTT\n\nNOTE x", config);
    const char* language = nullptr;
    ASSERT_TRUE(source->getFormat()->findCString(android::kKeyMediaLanguage, &language));
    EXPECT_STREQ("eng", language);
    // One row per cue, not per sample, in the order the units must come out. The two cues of one
    // sample share a time.
    struct Expected {
        const char* text;
        int64_t timeUs;
        const char* id;
        const char* settings;
    } expected[] = {{"Hello", 7000000, "1", "align:start"},
                    {"top", 9000000, "", "line:0"},
                    {"<i>bottom</i>", 9000000, "b", ""},
                    {"last", 11000000, "", ""}};
    std::vector<sp<android::ABuffer>> units;
    android::status_t final = android::OK;
    // Units are dequeued directly here because the checks below need the metadata of each buffer.
    // The loop ends when nothing more is queued.
    while (source->hasBufferAvailable(&final)) {
        sp<android::ABuffer> unit;
        ASSERT_EQ(android::OK, source->dequeueAccessUnit(&unit));
        units.push_back(unit);
    }
    ASSERT_EQ(4u, units.size());
    for (size_t i = 0; i < 4; ++i) {
        const sp<android::AMessage> meta = units[i]->meta();
        // The text is built from pointer and size, as the unit is not assumed to end with a zero.
        EXPECT_EQ(expected[i].text, std::string(reinterpret_cast<const char*>(units[i]->data()), units[i]->size()));
        int64_t timeUs = 0, durationUs = 0;
        ASSERT_TRUE(meta->findInt64("timeUs", &timeUs));
        ASSERT_TRUE(meta->findInt64("durationUs", &durationUs));
        EXPECT_EQ(expected[i].timeUs, timeUs) << i;
        EXPECT_EQ(1000000, durationUs) << i;
        android::AString id, settings;
        // The id and settings must be present even for cues that have none; they are then empty
        // strings, not absent keys.
        ASSERT_TRUE(meta->findString("cueId", &id));
        ASSERT_TRUE(meta->findString("cueSettings", &settings));
        EXPECT_STREQ(expected[i].id, id.c_str());
        EXPECT_STREQ(expected[i].settings, settings.c_str());
    }
}

TEST(PiffText, TtmlDocumentsAreUnitsBesideVideoUntouched) {
    sp<APiffParser> parser = startedParser();
    // The init segment is put together by hand so that it declares a video track and a TTML track
    // side by side.
    Box video = kelptest::visualEntry("avc1", 160, 120);
    video.add(kelptest::avcC(kSps, kPps));
    const Bytes init = kelptest::initSegment(
            {kelptest::trak(kelptest::kVideoID, kelptest::kVideoTimescale, "vide", video),
             kelptest::textTrak(kelptest::kTextID, 1000, "subt",
                                kelptest::stppEntry("http://www.w3.org/ns/ttml", "", ""))},
            {kelptest::trex(kelptest::kVideoID), kelptest::trex(kelptest::kTextID)});
    feedSegment(*parser, Segment{init, 0.0}, 0);
    const std::string doc =
            "<tt xmlns=\"http://www.w3.org/ns/ttml\"><body><div><p begin=\"0s\" end=\"1s\">Hi</p></div></body></tt>";
    kelptest::TrafLayout text;
    text.trackID = kelptest::kTextID;
    text.decodeTime = 0;
    // At timescale 1000 each document lasts 2 s, so the second one is due at 2000000 microseconds.
    text.duration = 2000;
    text.samples = {Bytes(doc.begin(), doc.end()), Bytes(doc.begin(), doc.end())};
    // Both tracks travel in one fragment, so the parser has to sort the samples to their own
    // sources.
    feedSegment(*parser, Segment{kelptest::mediaFragment({videoTraf(0, 2, 0), text}), 0.0}, 0);
    const std::vector<Unit> texts = takeQueued(parser->getSource(APiffParser::SOURCE_TEXT));
    ASSERT_EQ(2u, texts.size());
    EXPECT_EQ(android::MEDIA_MIMETYPE_TEXT_TTML, formatMime(parser->getSource(APiffParser::SOURCE_TEXT)->getFormat()));
    // The document is passed on byte for byte: the parser neither rewrites nor splits it.
    EXPECT_EQ(Bytes(doc.begin(), doc.end()), texts[0].data);
    EXPECT_EQ(2000000, texts[1].timeUs);
    EXPECT_EQ(2u, takeQueued(parser->getSource(0)).size());
}

}  // namespace
