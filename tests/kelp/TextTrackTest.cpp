// Text tracks: 'wvtt' and 'stpp' sample entries, WebVTT cue samples, and
// the text track of MoofParser delivering its samples unchanged.
#include <gtest/gtest.h>

#include "ParserHarness.h"
#include "ReadHelpers.h"
#include "TextBoxes.h"
#include "kelp/TextSampleEntries.h"
#include "kelp/TrackBoxes.h"

namespace {

using namespace kelptest;
using kelp::FOURCC;
using kelp::TextSampleEntry;
using kelp::WebVttSampleCue;

const char* kVttConfig = "WEBVTT\n\nSTYLE\n::cue { color: yellow }";

TEST(TextTrackTest, WebVttEntryGivesItsConfigurationAndLabel) {
    kelp::Track track;
    ASSERT_EQ(0, readPayload(track, textTrak(kTextID, 1000, "text", wvttEntry(kVttConfig, "English"))));
    EXPECT_TRUE(track.isText());
    EXPECT_EQ(kelp::MT_UNKNOWN, track.mediaType());
    ASSERT_NE(nullptr, track.textEntry());
    EXPECT_EQ(FOURCC('w', 'v', 't', 't'), track.textEntry()->format);
    EXPECT_EQ(kVttConfig, track.textEntry()->config);
    EXPECT_EQ("English", track.textEntry()->sourceLabel);
    EXPECT_EQ(nullptr, track.sampleDescription());
}

TEST(TextTrackTest, XmlSubtitleEntryGivesItsNamespaceSchemaAndMimeTypes) {
    kelp::Track track;
    Box entry = stppEntry("http://www.w3.org/ns/ttml", "", "image/png");
    entry.add(Box("mime").fullBox(0, 0).text("application/ttml+xml;codecs=im1t").u8(0));
    ASSERT_EQ(0, readPayload(track, textTrak(kTextID, 1000, "subt", entry)));
    ASSERT_NE(nullptr, track.textEntry());
    const TextSampleEntry& e = *track.textEntry();
    EXPECT_EQ(FOURCC('s', 't', 'p', 'p'), e.format);
    EXPECT_EQ("http://www.w3.org/ns/ttml", e.nameSpace);
    EXPECT_EQ("", e.schemaLocation);
    EXPECT_EQ("image/png", e.auxiliaryMimeTypes);
    EXPECT_EQ("application/ttml+xml;codecs=im1t", e.mimeType);
}

TEST(TextTrackTest, DamagedTextEntriesCostOnlyTheirDescription) {
    Box noNul("stpp");
    noNul.zeros(6).u16(1).text("http://www.w3.org/ns/ttml");  // namespace without its NUL
    Box cutVttC("wvtt");
    cutVttC.zeros(6).u16(1).u32(100).text("vttC").text("WEB");  // vttC claims 100 bytes
    struct Case {
        const char* name;
        Box entry;
    } cases[] = {{"stpp string without NUL", noNul}, {"vttC past its entry", cutVttC},
                 {"entry of 4 bytes", Box("wvtt").u32(0)}};
    for (const Case& c : cases) {
        kelp::Track track;
        EXPECT_EQ(0, readPayload(track, textTrak(kTextID, 1000, "text", c.entry))) << c.name;
        ASSERT_NE(nullptr, track.textEntry()) << c.name;
        EXPECT_EQ(0u, track.textEntry()->format) << c.name;
    }
}

TEST(TextTrackTest, WebVttSamplesGiveTheirCues) {
    struct Case {
        const char* name;
        Bytes sample;
        bool ok;
        std::vector<WebVttSampleCue> cues;
    };
    Bytes unknownBetween = concat({vttSample({{"one", "", ""}}), Box("vtta").text("a comment").build(),
                                   Box("zzzz").u32(1).build(), vttSample({{"two", "align:end", "c2"}})});
    Bytes cutCue = vttSample({{"cut short", "", ""}});
    cutCue.resize(cutCue.size() - 3);
    Bytes noPayload = Box("vttc").add(textBox("iden", "x")).build();
    Bytes cueThenDamage = concat({vttSample({{"kept", "", ""}}), cutCue});
    const Case cases[] = {
            {"one cue, all boxes", vttSample({{"Hello <b>world</b>", "line:0 align:start", "c1"}}), true,
             {{"c1", "line:0 align:start", "Hello <b>world</b>", ""}}},
            {"two overlapping cues", vttSample({{"top", "line:0", ""}, {"bottom", "", "b"}}), true,
             {{"", "line:0", "top", ""}, {"b", "", "bottom", ""}}},
            {"empty sample", vttSample({}), true, {}},
            {"comments and unknown boxes skipped", unknownBetween, true,
             {{"", "", "one", ""}, {"c2", "align:end", "two", ""}}},
            {"multi-line text", vttSample({{"line one\nline two", "", ""}}), true, {{"", "", "line one\nline two", ""}}},
            {"cue cut short", cutCue, false, {}},
            {"vttc without payl", noPayload, false, {}},
            {"good cue, then damage", cueThenDamage, false, {{"", "", "kept", ""}}},
            {"not boxes at all", Bytes{1, 2, 3}, false, {}},
    };
    for (const Case& c : cases) {
        std::vector<WebVttSampleCue> cues;
        EXPECT_EQ(c.ok, kelp::parseWebVttSample(c.sample.data(), c.sample.size(), &cues)) << c.name;
        ASSERT_EQ(c.cues.size(), cues.size()) << c.name;
        for (size_t i = 0; i < cues.size(); ++i) {
            EXPECT_EQ(c.cues[i].id, cues[i].id) << c.name;
            EXPECT_EQ(c.cues[i].settings, cues[i].settings) << c.name;
            EXPECT_EQ(c.cues[i].text, cues[i].text) << c.name;
        }
    }
}

TEST(TextTrackTest, TextTrackBesideVideoDeliversItsSamplesUnchanged) {
    Box video = visualEntry("avc1", 160, 120);
    video.add(avcC({0x67, 1, 2, 3}, {0x68, 4, 5}));
    const Bytes init = initSegment({trak(kVideoID, kVideoTimescale, "vide", video),
                                    textTrak(kTextID, 1000, "text", wvttEntry("WEBVTT"))},
                                   {trex(kVideoID), trex(kTextID)});
    kelp::MoofParser parser;
    feed(parser, init, 1 << 20);
    EXPECT_EQ(1, parser.SegmentSummary.trackCount);  // audio and video only
    EXPECT_EQ(1, parser.SegmentSummary.hasText);
    EXPECT_EQ(static_cast<int32_t>(kTextID), parser.SegmentSummary.textTrackID);
    EXPECT_EQ(1000u, parser.getTimeScale(kTextID));
    int size = -1;
    parser.getCodecSpecInfo(kTextID, nullptr, &size);
    EXPECT_EQ(0, size);

    TrafLayout text;
    text.trackID = kTextID;
    text.decodeTime = 2000;
    text.duration = 1500;
    text.samples = {vttSample({{"first", "", "1"}}), vttSample({}), vttSample({{"a", "", ""}, {"b", "", ""}})};
    TrafLayout pictures;
    pictures.trackID = kVideoID;
    pictures.samples = {lengthPrefixed({pattern(30, 1)})};
    const auto buffers = feed(parser, mediaFragment({pictures, text}), 1 << 20);
    ASSERT_EQ(1u, buffers.size());
    parser.parseFragment(buffers[0]);
    const auto frames = drain(parser, kTextID, buffers[0]);
    ASSERT_EQ(3u, frames.size());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(text.samples[i], frames[i].data) << "sample " << i;  // no NAL conversion
        EXPECT_EQ(2000 + 1500 * i, frames[i].time);
        EXPECT_EQ(2000 + 1500 * (i + 1), frames[i].next);
    }
    EXPECT_EQ(1u, drain(parser, kVideoID, buffers[0]).size());
}

}  // namespace
