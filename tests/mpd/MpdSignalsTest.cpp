// The signals a player needs beyond the segments, in small MPD excerpts:
// protection data, track descriptions, MPD events and the low-latency
// attributes, each with the bad values that must be ignored, not trusted.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MpdTestUtil.h"
#include "mpd/EventTiming.h"
#include "mpd/ProtectionSystems.h"
#include "mpd/TextCodecs.h"

using namespace android;
using namespace mpdtest;

namespace {

// A version-1 'pssh' box of 52 bytes: system 1077efec-..., one KID.
const char* kPsshBase64 = "AAAANHBzc2gBAAAAEHfv7MCyTQKs4zweUuL7SwAAAAGetAUN5EtIApMuJ9dQg+JmAAAAAA==";

// The reference points into the parser's model, so a caller keeps the parser alive while it uses
// the set. at() throws if the period or set is missing, which ends the test instead of reading
// past the end.
const AdaptationSet& firstSet(const sp<MpdParser>& parser) {
    return model(parser).info().periods.at(0).adaptationSets.at(0);
}

// The explicit size keeps embedded zero bytes. A null pointer gives an empty string, so this
// helper cannot tell a missing payload from an empty one; where that matters the tests compare the
// pointer with nullptr.
std::string bytesOf(const uint8_t* data, size_t size) {
    return data != nullptr ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
}

// Descriptors keep their document order, so the indices of cp below follow the XML. The invalid
// ones must still occupy their places, or every later index would shift.
TEST(MpdSignalsTest, ContentProtectionData) {
    // The cenc and dashif prefixes are declared through the last argument, outside the set, while
    // ck and o are declared on the elements that use them. Both ways of declaring a prefix have to
    // resolve.
    const std::string xml = staticMpd(
            "<AdaptationSet mimeType='video/mp4'>"
            "<ContentProtection schemeIdUri='urn:mpeg:dash:mp4protection:2011' value='cenc'"
            " cenc:default_KID='9EB4050D-E44B-4802-932E-27D75083E266'/>"
            "<ContentProtection schemeIdUri='urn:uuid:1077efec-c0b2-4d02-ace3-3c1e52e2fb4b'>"
            "<cenc:pssh>" + std::string(kPsshBase64) + "</cenc:pssh></ContentProtection>"
            // ClearKey with the license URL under a prefix of its own.
            "<ContentProtection xmlns:ck='http://dashif.org/guidelines/clearKey'"
            " schemeIdUri='urn:uuid:E2719D58-A985-B3C9-781A-B030AF78D30E' value='ClearKey1.0'>"
            "<ck:Laurl Lic_type='EME-1.0'> https://license.example/ck </ck:Laurl></ContentProtection>"
            "<ContentProtection schemeIdUri='urn:uuid:edef8ba9-79d6-4ace-a3c8-27dcd51d21ed'>"
            "<dashif:laurl>https://license.example/wv</dashif:laurl></ContentProtection>"
            // Bad values: ignored, the descriptor stays.
            "<ContentProtection schemeIdUri='urn:mpeg:dash:mp4protection:2011' cenc:default_KID='not-a-uuid'>"
            "<cenc:pssh>AAAAY3Bzc2gAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=</cenc:pssh></ContentProtection>"
            "<ContentProtection schemeIdUri='urn:example:x'><cenc:pssh>!!!</cenc:pssh>"
            // The right local name in another namespace is not a license URL.
            "<o:laurl xmlns:o='urn:other'>https://wrong.example</o:laurl></ContentProtection>"
            "<Representation id='1' bandwidth='1'>"
            "<ContentProtection schemeIdUri='urn:mpeg:dash:mp4protection:2011' value='cbcs'"
            " cenc:default_KID='10000000-1000-1000-1000-100000000001'/></Representation>"
            "<Representation id='2' bandwidth='2'/></AdaptationSet>",
            "", "xmlns:cenc='urn:mpeg:cenc:2013' xmlns:dashif='https://dashif.org/CPS'");
    sp<MpdParser> parser = parseText(xml);
    ASSERT_TRUE(parser->isComplete()) << parser->failureReason();
    const AdaptationSet& set = firstSet(parser);
    ASSERT_NE(nullptr, set.commonAttributes.protectionData);
    const ContentProtectionList& cp = *set.commonAttributes.protectionData;
    // Six descriptors stand directly in the set. The cbcs one belongs to the first representation
    // and is not counted here.
    ASSERT_EQ(6u, cp.size());
    ASSERT_EQ(6u, set.commonAttributes.contentProtection->size());  // the descriptor view, unchanged
    ASSERT_TRUE(cp[0].hasDefaultKID);
    // The MPD writes the key ID in capitals with dashes. The stored form is 16 raw bytes, which
    // toHex prints as 32 lower-case digits without dashes.
    EXPECT_EQ("9eb4050de44b4802932e27d75083e266", toHex(cp[0].defaultKID, 16));
    EXPECT_STREQ("cenc", cp[0].value);
    EXPECT_EQ(nullptr, cp[0].pssh);
    ASSERT_EQ(52u, cp[1].psshSize);
    std::string pssh;
    ASSERT_TRUE(decodeBase64(kPsshBase64, 100, &pssh));
    // The expected bytes come from decodeBase64 as well, so this checks that the whole box reaches
    // the descriptor, not that the decoder itself is right.
    EXPECT_EQ(pssh, bytesOf(cp[1].pssh, cp[1].psshSize));
    // The descriptor spells this UUID in capitals and must be recognised all the same.
    EXPECT_TRUE(isScheme(cp[2].schemeIdUri, kClearKeySystem));
    // The element text has a space on each side of the URL. It must be trimmed, since EXPECT_STREQ
    // compares every character.
    EXPECT_STREQ("https://license.example/ck", cp[2].licenseUrl);
    EXPECT_STREQ("https://license.example/wv", cp[3].licenseUrl);
    EXPECT_FALSE(cp[4].hasDefaultKID);
    // The raw attribute text stays available although it did not parse, so hasDefaultKID is what
    // tells whether defaultKID may be read.
    EXPECT_STREQ("not-a-uuid", cp[4].defaultKIDText);
    EXPECT_EQ(nullptr, cp[4].pssh);  // its size field says 99 bytes
    // The text "!!!" is not base64, so no box is stored, yet the descriptor itself is still in the
    // list.
    EXPECT_EQ(nullptr, cp[5].pssh);
    EXPECT_EQ(nullptr, cp[5].licenseUrl);
    uint8_t system[16];
    ASSERT_TRUE(systemIdOf(cp[1].schemeIdUri, system));
    EXPECT_EQ("1077efecc0b24d02ace33c1e52e2fb4b", toHex(system, 16));
    // A system ID can only be taken from a urn:uuid scheme. The generic mp4protection scheme names
    // no system, so the call reports failure.
    EXPECT_FALSE(systemIdOf(cp[0].schemeIdUri, system));

    // A representation's own descriptor replaces the set's of its scheme.
    std::vector<const ContentProtection*> first = effectiveContentProtection(set, set.representations[0]);
    // The set has two descriptors of the mp4protection scheme, cp[0] and cp[4]. The
    // representation's single one displaces both, which gives 6 - 2 + 1 = 5.
    ASSERT_EQ(5u, first.size());  // its cbcs one, then the set's other systems
    EXPECT_STREQ("cbcs", first[0]->value);
    EXPECT_EQ("10000000100010001000100000000001", toHex(first[0]->defaultKID, 16));
    // The inherited descriptors follow the representation's own in the set's order, so cp[1] comes
    // next once cp[0] is replaced.
    EXPECT_TRUE(isScheme(first[1]->schemeIdUri, "urn:uuid:1077efec-c0b2-4d02-ace3-3c1e52e2fb4b"));
    std::vector<const ContentProtection*> second = effectiveContentProtection(set, set.representations[1]);
    ASSERT_EQ(6u, second.size());  // all inherited
    // The result holds pointers to the set's own descriptors, not copies, so it must not outlive
    // the parser's model.
    EXPECT_EQ(&cp[0], second[0]);
}

// A declared prefix counts only by the URI it is bound to. Just when a prefix is undeclared does
// its usual spelling decide, so that MPDs lacking the declaration still yield their key IDs and
// license URLs.
TEST(MpdSignalsTest, ProtectionNamespacesAreMatchedByUri) {
    const struct {
        const char* name;
        const char* descriptor;
        // Whether the descriptor must end up with a parsed default key ID.
        bool kid;
        // The expected license URL, or nullptr when the descriptor must have none.
        const char* licenseUrl;
    } cases[] = {
            {"another prefix for cenc",
             "<ContentProtection xmlns:c='urn:mpeg:cenc:2013' schemeIdUri='urn:mpeg:dash:mp4protection:2011'"
             " c:default_KID='9eb4050d-e44b-4802-932e-27d75083e266'/>",
             true, nullptr},
            {"the usual prefix bound to another namespace",
             "<ContentProtection xmlns:cenc='urn:other' schemeIdUri='urn:mpeg:dash:mp4protection:2011'"
             " cenc:default_KID='9eb4050d-e44b-4802-932e-27d75083e266'/>",
             false, nullptr},
            {"the usual prefix left undeclared",
             "<ContentProtection schemeIdUri='urn:mpeg:dash:mp4protection:2011'"
             " cenc:default_KID='9eb4050d-e44b-4802-932e-27d75083e266'/>",
             true, nullptr},
            {"no prefix at all",
             "<ContentProtection schemeIdUri='urn:mpeg:dash:mp4protection:2011'"
             " default_KID='9eb4050d-e44b-4802-932e-27d75083e266'/>",
             false, nullptr},
            {"a default namespace for the license element",
             "<ContentProtection schemeIdUri='urn:uuid:e2719d58-a985-b3c9-781a-b030af78d30e'>"
             "<Laurl xmlns='http://dashif.org/guidelines/clearKey'>https://l.example/</Laurl></ContentProtection>",
             false, "https://l.example/"},
            {"the clearkey prefix undeclared",
             "<ContentProtection schemeIdUri='urn:uuid:e2719d58-a985-b3c9-781a-b030af78d30e'>"
             "<clearkey:Laurl>https://u.example/</clearkey:Laurl></ContentProtection>",
             false, "https://u.example/"},
    };
    for (const auto& c : cases) {
        // staticMpd gets no namespace declarations here, so each case sees only those written in
        // its own descriptor. That is what makes the undeclared cases undeclared.
        sp<MpdParser> parser = parseText(staticMpd(videoSet("<Representation id='1' bandwidth='1'/>", c.descriptor)));
        // An undeclared prefix must not fail the parse as a namespace error.
        ASSERT_TRUE(parser->isComplete()) << c.name;
        const ContentProtectionList* cp = firstSet(parser).commonAttributes.protectionData;
        ASSERT_NE(nullptr, cp) << c.name;
        ASSERT_EQ(1u, cp->size()) << c.name;
        // The unprefixed case expects false because an XML attribute without a prefix belongs to
        // no namespace; not even a default namespace applies to it. Elements differ: the Laurl
        // case is matched through its default namespace.
        EXPECT_EQ(c.kid, cp->front().hasDefaultKID) << c.name;
        if (c.licenseUrl != nullptr) {
            EXPECT_STREQ(c.licenseUrl, cp->front().licenseUrl) << c.name;
        } else {
            // The pointer itself must be null; an empty string would fail here.
            EXPECT_EQ(nullptr, cp->front().licenseUrl) << c.name;
        }
    }
}

// One MPD with four adaptation sets checks two views of the same period: getTracks, which
// describes all of them, and getMetaData, which marks the text ones as unknown. Both use the same
// set order, so an index means the same set in each.
TEST(MpdSignalsTest, TrackList) {
    const std::string xml = staticMpd(
            "<AdaptationSet contentType='video' mimeType='video/mp4' codecs='avc1.64001f' frameRate='30000/1001'>"
            "<Representation id='v2' bandwidth='2000000' width='1280' height='720'/>"
            "<Representation id='v1' bandwidth='800000' width='640' height='360' codecs='avc1.4d401e'/>"
            "</AdaptationSet>"
            "<AdaptationSet contentType='audio' mimeType='video/mp2t' lang='fre' id='7'>"
            "<Label>Français</Label>"
            "<Role schemeIdUri='urn:mpeg:dash:role:2011' value='main'/>"
            "<Role schemeIdUri='urn:mpeg:dash:role:2011' value='dub'/>"
            "<Accessibility schemeIdUri='urn:tva:metadata:cs:AudioPurposeCS:2007' value='1'/>"
            "<InbandEventStream schemeIdUri='urn:scte:scte35:2013:bin'/>"
            "<ContentProtection schemeIdUri='urn:mpeg:dash:mp4protection:2011' value='cenc'"
            " xmlns:cenc='urn:mpeg:cenc:2013' cenc:default_KID='9eb4050d-e44b-4802-932e-27d75083e266'/>"
            "<Representation id='a' bandwidth='128000' audioSamplingRate='48000' codecs='ac-3'>"
            "<AudioChannelConfiguration schemeIdUri='urn:dolby:dash:audio_channel_configuration:2011' value='F801'/>"
            "<InbandEventStream schemeIdUri='urn:mpeg:dash:event:2012' value='1'/>"
            "</Representation></AdaptationSet>"
            "<AdaptationSet contentType='text' mimeType='text/vtt' lang='en'>"
            "<Role schemeIdUri='urn:mpeg:dash:role:2011' value='subtitle'/>"
            "<Representation id='t' bandwidth='256'><BaseURL>sub.vtt</BaseURL></Representation></AdaptationSet>"
            "<AdaptationSet mimeType='application/mp4' codecs='stpp' lang='de'>"
            "<Role schemeIdUri='urn:mpeg:dash:role:2011' value='caption'/>"
            "<SegmentTemplate media='ttml$Number$.mp4' duration='2'/>"
            "<Representation id='s' bandwidth='1000'/></AdaptationSet>");
    sp<MpdParser> parser = parseText(xml);
    ASSERT_TRUE(parser->isComplete()) << parser->failureReason();
    // The argument is the period's index, and the MPD has just one period.
    std::vector<TrackInfo> tracks = parser->getTracks(0);
    ASSERT_EQ(4u, tracks.size());  // the text sets are kept
    const TrackInfo& video = tracks[0];
    EXPECT_EQ(KIND_VIDEO, video.classification.kind);
    // The frame rate stays a fraction, since 30000/1001 has no exact decimal form.
    EXPECT_EQ(30000u, video.frameRateNumerator);
    EXPECT_EQ(1001u, video.frameRateDenominator);
    ASSERT_EQ(2u, video.ladder.size());
    // The XML lists v2 at 2000000 before v1 at 800000, but the ladder runs from the lowest
    // bandwidth up, so v1 is first.
    EXPECT_EQ("v1", video.ladder[0].id);
    EXPECT_EQ(800000u, video.ladder[0].bandwidth);
    EXPECT_EQ(640u, video.ladder[0].width);
    // A representation's own codecs attribute wins over the set's; v2 below has none and inherits.
    EXPECT_EQ("avc1.4d401e", video.ladder[0].codecs);
    EXPECT_EQ("avc1.64001f", video.ladder[1].codecs);  // the set's
    const TrackInfo& audio = tracks[1];
    EXPECT_EQ(KIND_AUDIO, audio.classification.kind);
    // The set says contentType='audio' but mimeType='video/mp2t'. The content type has to take
    // precedence, or this track would be listed as video.
    EXPECT_EQ(BY_CONTENT_TYPE, audio.classification.classifiedBy);
    EXPECT_EQ(7u, audio.id);
    EXPECT_EQ("fre", audio.lang);
    // lang keeps the text of the MPD, while language holds the normalised form: the three-letter
    // "fre" becomes "fr".
    EXPECT_EQ("fr", audio.language);
    EXPECT_EQ("Français", audio.label);
    ASSERT_EQ(2u, audio.roles.size());
    EXPECT_EQ("dub", audio.roles[1].value);
    ASSERT_EQ(1u, audio.accessibility.size());
    // The codec, channel count and sampling rate of this track stand only on its representation,
    // so the track has to pick them up from there.
    EXPECT_EQ("ac-3", audio.codecs);
    // The channel count is worked out from the value F801 according to the Dolby scheme; it is not
    // a number that can be read directly.
    EXPECT_EQ(6u, audio.channels);
    EXPECT_EQ(48000u, audio.samplingRate);
    ASSERT_EQ(1u, audio.protection.size());
    EXPECT_EQ("9eb4050de44b4802932e27d75083e266", audio.protection[0].defaultKID);
    // One stream is declared on the set and one on the representation. The track joins them with
    // the set's first, so index 1 is the representation's.
    ASSERT_EQ(2u, audio.inbandEventStreams.size());
    EXPECT_EQ("urn:mpeg:dash:event:2012", audio.inbandEventStreams[1].schemeIdUri);
    EXPECT_EQ(KIND_TEXT, tracks[2].classification.kind);
    EXPECT_EQ("subtitle", tracks[2].roles.at(0).value);
    EXPECT_EQ(KIND_TEXT, tracks[3].classification.kind);
    // The MIME type application/mp4 does not tell what the set carries and there is no
    // contentType, so the stpp codec decides.
    EXPECT_EQ(BY_CODECS, tracks[3].classification.classifiedBy);
    // The session still plays only audio and video.
    std::vector<PeriodMeta> metas;
    // Null is passed for the two outputs this test does not need.
    parser->getMetaData(&metas, nullptr, nullptr);
    // The audio type holds here too, despite the video MIME type of the set.
    EXPECT_EQ(MIME_AUDIO, metas[0].adaptationMetas[1].repParams[0].streamType);
    // The text sets still have entries in the metadata, so set indices stay aligned with the track
    // list, but their stream type is unknown.
    EXPECT_EQ(MIME_UNKNOWN, metas[0].adaptationMetas[2].repParams[0].streamType);
    EXPECT_EQ(MIME_UNKNOWN, metas[0].adaptationMetas[3].repParams[0].streamType);
    // A period index past the end or below zero gives an empty list rather than a failure.
    EXPECT_TRUE(parser->getTracks(1).empty());
    EXPECT_TRUE(parser->getTracks(-1).empty());
}

// The events pass through two stages with different rules: the parser drops those whose attributes
// or payload are malformed, and getEventTimesUs later refuses times that do not fit. A well-formed
// event can therefore be in the list and still have no usable time.
TEST(MpdSignalsTest, EventStreams) {
    // The period starts at 10 s and the first stream's offset is 900000 / 90000 = 10 s, so an
    // event's time in that stream equals its presentationTime divided by 90000.
    const std::string xml = staticMpd(
            "<EventStream schemeIdUri='urn:scte:scte35:2014:xml+bin' value='1' timescale='90000'"
            " presentationTimeOffset='900000'>"
            "<Event presentationTime='1800000' duration='2700000' id='1'"
            " messageData='plain text'/>"
            "<Event presentationTime='900000' id='2' contentEncoding='base64'>AAFiaW5h\n cnn/</Event>"
            "<Event presentationTime='945000' id='3'><scte35:Signal xmlns:scte35='urn:scte:scte35:2013:xml'>"
            "<scte35:Binary>/DA=</scte35:Binary></scte35:Signal></Event>"
            "<Event id='4'><![CDATA[<not>parsed</not> & kept]]></Event>"
            "<Event id='5'>a &amp; b</Event>"
            // Malformed: skipped, the others stay.
            "<Event presentationTime='soon' id='6'/>"
            "<Event presentationTime='1' duration='-1' id='7'/>"
            "<Event presentationTime='1' id='x'/>"
            "<Event presentationTime='1' id='9' contentEncoding='base64'>***</Event>"
            "<Event presentationTime='1' id='10' contentEncoding='rot13'>abc</Event>"
            "<Event presentationTime='18446744073709551615' id='11'/>"
            "</EventStream>"
            "<EventStream schemeIdUri='urn:example:zero' timescale='0'><Event/></EventStream>"
            "<EventStream value='no scheme'><Event/></EventStream>"
            "<EventStream schemeIdUri='urn:mpeg:dash:event:2012' value='1'><Event id='0'/></EventStream>" +
                    videoSet("<Representation id='1' bandwidth='1'/>"),
            "start='PT10S'");
    sp<MpdParser> parser = parseText(xml);
    ASSERT_TRUE(parser->isComplete()) << parser->failureReason();
    const std::vector<EventStream>* streams = model(parser).info().periods.at(0).eventStreams;
    ASSERT_NE(nullptr, streams);
    ASSERT_EQ(2u, streams->size());  // the one without a timescale and the one without a scheme are dropped
    const EventStream& scte = (*streams)[0];
    EXPECT_EQ(90000u, scte.timescale);
    EXPECT_EQ(900000u, scte.presentationTimeOffset);
    // Of the eleven events, those with ids 6, 7, x, 9 and 10 are dropped, which leaves 1 to 5 and
    // 11. The indices used below count only the kept events.
    ASSERT_EQ(6u, scte.events.size());
    // This payload comes from the messageData attribute, as the element has no content.
    EXPECT_EQ("plain text", bytesOf(scte.events[0].data, scte.events[0].dataSize));
    // The base64 text is broken by a newline and a space, which must be skipped. The literal is
    // split after \x01 because the b of "binary" would otherwise be read as a hex digit, and the
    // length 9 is given because the first byte is zero.
    EXPECT_EQ(std::string("\x00\x01" "binary\xff", 9), bytesOf(scte.events[1].data, scte.events[1].dataSize));
    // Child markup is written back as text, with the namespace declaration kept and its quotes
    // turned into double ones. The base64 inside it stays as it is, since the Event has no
    // contentEncoding.
    EXPECT_EQ("<scte35:Signal xmlns:scte35=\"urn:scte:scte35:2013:xml\"><scte35:Binary>/DA=</scte35:Binary>"
              "</scte35:Signal>",
              bytesOf(scte.events[2].data, scte.events[2].dataSize));
    // CDATA content is taken literally, so its tags are text and the ampersand needs no escape.
    EXPECT_EQ("<not>parsed</not> & kept", bytesOf(scte.events[3].data, scte.events[3].dataSize));
    EXPECT_EQ(0u, scte.events[3].presentationTime);  // the default
    // In ordinary text the entity is resolved, so the payload has a bare ampersand.
    EXPECT_EQ("a & b", bytesOf(scte.events[4].data, scte.events[4].dataSize));
    // The largest unsigned 64-bit time is a valid attribute value, so event 11 is kept; only its
    // conversion to microseconds fails below.
    EXPECT_EQ(11u, scte.events[5].id);

    int64_t timeUs = 0, durationUs = 0;
    // 10 s + (1800000 - 900000) / 90000 s = 20 s, lasting 30 s.
    ASSERT_TRUE(parser->getEventTimesUs(0, 0, 0, &timeUs, &durationUs));
    EXPECT_EQ(20000000, timeUs);
    EXPECT_EQ(30000000, durationUs);
    ASSERT_TRUE(parser->getEventTimesUs(0, 0, 1, &timeUs, &durationUs));
    // 10 s + (900000 - 900000) / 90000 s = 10 s.
    EXPECT_EQ(10000000, timeUs);
    EXPECT_EQ(-1, durationUs);  // none given
    // The duration output may be null when only the time is wanted. Here 10 s + 45000 / 90000 s =
    // 10.5 s.
    ASSERT_TRUE(parser->getEventTimesUs(0, 0, 2, &timeUs, nullptr));
    EXPECT_EQ(10500000, timeUs);
    ASSERT_TRUE(parser->getEventTimesUs(0, 0, 3, &timeUs, nullptr));
    // The event's time 0 is smaller than the offset 900000, so the difference has to be signed; an
    // unsigned subtraction would wrap to a huge value.
    EXPECT_EQ(0, timeUs);  // before the offset: 10 s - 10 s
    // 2^64 - 1 ticks at 90 kHz is about 2^47.6 s: beyond 64-bit microseconds.
    timeUs = 42;
    EXPECT_FALSE(parser->getEventTimesUs(0, 0, 5, &timeUs, nullptr));
    // A failed call leaves the output as it was, which the marker value 42 shows.
    EXPECT_EQ(42, timeUs);
    // Indices just past the end are refused in turn for the event, the stream and the period, then
    // a negative period. Stream 2 is past the end because only two streams were kept.
    EXPECT_FALSE(parser->getEventTimesUs(0, 0, 6, &timeUs, nullptr));
    EXPECT_FALSE(parser->getEventTimesUs(0, 2, 0, &timeUs, nullptr));
    EXPECT_FALSE(parser->getEventTimesUs(1, 0, 0, &timeUs, nullptr));
    EXPECT_FALSE(parser->getEventTimesUs(-1, 0, 0, &timeUs, nullptr));
    // Stream 1 is the last one in the XML, since the two before it were dropped. Its event has no
    // presentationTime, so it falls on the period's start.
    ASSERT_TRUE(parser->getEventTimesUs(0, 1, 0, &timeUs, nullptr));
    EXPECT_EQ(10000000, timeUs);  // timescale 1 by default
}

// This calls eventTimesUs directly, without a parser, to reach values where rounding or overflow
// would show. The stream and event are reused from step to step, so each step depends on the
// fields set before it.
TEST(MpdSignalsTest, EventTimesAreExact) {
    EventStream stream;
    Event event;
    int64_t timeUs = 0, durationUs = 0;
    // presentationTimeOffset is not set here, so the first conversion relies on its default of
    // zero.
    stream.timescale = 30000;
    event.presentationTime = 1001;  // one frame at 29.97: 33366.666... us
    event.hasDuration = true;
    event.duration = 1001;
    ASSERT_TRUE(eventTimesUs(5, stream, event, &timeUs, &durationUs));
    // The first argument is the period's start in microseconds: 5 + 33366.67 = 33371.67, and the
    // fraction is dropped. Rounding to nearest would give 33372.
    EXPECT_EQ(33371, timeUs);
    EXPECT_EQ(33366, durationUs);
    // Ticks beyond a double's integers keep every digit.
    stream.timescale = 1;
    stream.presentationTimeOffset = 0;
    event.presentationTime = 9007199254740993ull;  // 2^53 + 1 s: too many microseconds
    // About 9.0e15 s is 9.0e21 microseconds, while a signed 64-bit integer ends near 9.2e18.
    EXPECT_FALSE(eventTimesUs(0, stream, event, &timeUs, nullptr));
    stream.timescale = 1000000;
    ASSERT_TRUE(eventTimesUs(0, stream, event, &timeUs, nullptr));
    // At this timescale one tick is one microsecond, so the value must come through unchanged. A
    // detour through double would lose the last digit and give 9007199254740992.
    EXPECT_EQ(9007199254740993ll, timeUs);
    stream.presentationTimeOffset = UINT64_MAX;
    event.presentationTime = 0;
    EXPECT_FALSE(eventTimesUs(0, stream, event, &timeUs, nullptr));  // far below INT64_MIN
    stream.timescale = 0;
    // The parser drops streams with a zero timescale, but one built by hand can reach this
    // function, which must refuse it rather than divide by zero.
    EXPECT_FALSE(eventTimesUs(0, stream, event, &timeUs, nullptr));
}

// availabilityTimeOffset and availabilityTimeComplete in effect for a
// representation: the segment information's, most specific level first,
// plus the BaseURLs'.
TEST(MpdSignalsTest, AvailabilityTimeOffsetInheritance) {
    // Each case places its fragments at up to four levels: the MPD, the period, the set and the
    // representation. Between segment information the most specific value replaces the others,
    // whereas the BaseURL offsets along the path are summed on top of it.
    const struct {
        const char* name;
        std::string mpdBase, periodBody, setBody, repBody;
        // The expected total. In the BaseURL case it is 1 from the set's template plus 0.25 + 0.5
        // + 0.125 from the three BaseURLs, which makes 1.875. In the INF case adding 2 leaves it
        // infinite.
        double offset;
        // True unless availabilityTimeComplete is given as false, either on the segment
        // information or on a BaseURL.
        bool complete;
    } cases[] = {
            {"none", "", "", "", "", 0, true},
            {"a set template", "", "", "<SegmentTemplate availabilityTimeOffset='1.5'/>", "", 1.5, true},
            {"the representation's template wins over the set's", "", "",
             "<SegmentTemplate availabilityTimeOffset='1.5'/>",
             "<SegmentTemplate availabilityTimeOffset='0.5' availabilityTimeComplete='false'/>", 0.5, false},
            {"a period SegmentBase lends it to the template", "", "<SegmentBase availabilityTimeOffset='3'/>", "", "",
             3, true},
            {"BaseURLs add to the segment information", "<BaseURL availabilityTimeOffset='0.25'>http://a/</BaseURL>",
             "<BaseURL availabilityTimeOffset='0.5'>p/</BaseURL>", "<SegmentTemplate availabilityTimeOffset='1'/>",
             "<BaseURL availabilityTimeOffset='0.125'>r/</BaseURL>", 1.875, true},
            {"INF", "", "", "<SegmentTemplate availabilityTimeOffset='INF'/>",
             "<BaseURL availabilityTimeOffset='2'>r/</BaseURL>", INFINITY, true},
            {"a BaseURL that is not complete", "", "", "",
             "<BaseURL availabilityTimeComplete='false'>r/</BaseURL>", 0, false},
            {"malformed values are ignored", "", "", "<SegmentTemplate availabilityTimeOffset='soon'/>",
             "<BaseURL availabilityTimeOffset='NaN'>r/</BaseURL><SegmentTemplate availabilityTimeOffset='-INF'/>", 0,
             true},
    };
    for (const auto& c : cases) {
        // The set's fragment goes before the fixed template, so a case's own SegmentTemplate
        // becomes the first child, the one that counts.
        std::string set = "<AdaptationSet mimeType='video/mp4'>" + c.setBody +
                          "<SegmentTemplate media='$Number$' duration='2'/><Representation id='1' bandwidth='1'>" +
                          c.repBody + "</Representation></AdaptationSet>";
        // Only the first SegmentTemplate child counts: a case's own one
        // hides the set's template with media, which changes nothing here.
        sp<MpdParser> parser = parseText("<MPD profiles='p' type='static' mediaPresentationDuration='PT60S' "
                                         "minBufferTime='PT2S'>" + c.mpdBase + "<Period>" + c.periodBody + set +
                                         "</Period></MPD>");
        ASSERT_TRUE(parser->isComplete()) << c.name << ": " << parser->failureReason();
        std::vector<PeriodMeta> metas;
        parser->getMetaData(&metas, nullptr, nullptr);
        const RepParams& params = metas.at(0).adaptationMetas.at(0).repParams.at(0);
        // Plain equality holds here because the finite offsets and their sums are exact in binary,
        // and infinity compares equal to itself.
        EXPECT_EQ(c.offset, params.availabilityTimeOffset) << c.name;
        EXPECT_EQ(c.complete, params.availabilityTimeComplete) << c.name;
    }
}

// One dynamic MPD carries a good and a bad version of each low-latency element. Wrong values
// inside a ServiceDescription cost only those values, while a ProducerReferenceTime without a
// valid clock or id is dropped whole.
TEST(MpdSignalsTest, ServiceDescriptionProducerReferenceTimeAndClocks) {
    const std::string xml =
            "<MPD xmlns='urn:mpeg:dash:schema:mpd:2011' profiles='urn:mpeg:dash:profile:isoff-live:2011'"
            " type='dynamic' availabilityStartTime='2024-01-01T00:00:00Z' minBufferTime='PT1S'>"
            "<UTCTiming schemeIdUri='urn:mpeg:dash:utc:http-xsdate:2014' value='https://t.example/a'/>"
            "<ServiceDescription id='0'><Scope schemeIdUri='urn:dvb:dash:lowlatency:scope:2019'/>"
            "<Latency referenceId='7' target='3500' min='2000' max='6000'/>"
            "<PlaybackRate min='0.96' max='1.04'/></ServiceDescription>"
            "<ServiceDescription id='1'><Latency target='x' min='9000' max='1000'/>"
            "<PlaybackRate min='-1' max='fast'/></ServiceDescription>"
            "<UTCTiming schemeIdUri='urn:mpeg:dash:utc:http-ntp:2014' value='ntp.example'/>"
            "<UTCTiming schemeIdUri='urn:mpeg:dash:utc:direct:2014' value='2024-01-01T00:00:10Z'/>"
            "<Period start='PT0S'><AdaptationSet mimeType='video/mp4' segmentAlignment='true'>"
            "<ProducerReferenceTime id='7' type='encoder' wallClockTime='2024-01-01T00:00:01.5Z'"
            " presentationTime='90000'><UTCTiming schemeIdUri='urn:mpeg:dash:utc:http-iso:2014'"
            " value='https://t.example/iso'/></ProducerReferenceTime>"
            "<ProducerReferenceTime id='8' wallClockTime='yesterday' presentationTime='1'/>"
            "<ProducerReferenceTime wallClockTime='2024-01-01T00:00:00Z' presentationTime='1'/>"
            "<SegmentTemplate media='$Number$' duration='2' availabilityTimeOffset='1.96'"
            " availabilityTimeComplete='false'/>"
            "<Representation id='1' bandwidth='1'/></AdaptationSet></Period></MPD>";
    sp<MpdParser> parser = parseText(xml);
    ASSERT_TRUE(parser->isComplete()) << parser->failureReason();
    const Mpdinfo& info = model(parser).info();
    ASSERT_NE(nullptr, info.serviceDescriptions);
    // The second description is kept although its values are wrong, so its flags have to be
    // checked before its numbers are used.
    ASSERT_EQ(2u, info.serviceDescriptions->size());
    const ServiceDescription& good = (*info.serviceDescriptions)[0];
    ASSERT_TRUE(good.latency.present);
    EXPECT_EQ(7u, good.latency.referenceId);
    EXPECT_EQ(3500u, good.latency.target);
    EXPECT_EQ(2000u, good.latency.min);
    EXPECT_EQ(6000u, good.latency.max);
    EXPECT_TRUE(good.playbackRate.hasMin && good.playbackRate.hasMax);
    EXPECT_DOUBLE_EQ(0.96, good.playbackRate.min);
    EXPECT_DOUBLE_EQ(1.04, good.playbackRate.max);
    ASSERT_NE(nullptr, good.scopes);
    const ServiceDescription& bad = (*info.serviceDescriptions)[1];
    EXPECT_TRUE(bad.latency.hasTarget);  // "x" reads as 0, as other unsigned attributes do
    // Each of 9000 and 1000 is a valid number, but as a range they contradict each other, so both
    // are discarded rather than one being chosen.
    EXPECT_FALSE(bad.latency.hasMin || bad.latency.hasMax);  // min above max
    // A playback rate of -1 and the word "fast" are both rejected, so neither bound is set.
    EXPECT_FALSE(bad.playbackRate.hasMin || bad.playbackRate.hasMax);
    // UTCTiming elements in document order, wherever they stand among the others.
    auto timings = parser->getUTCTimings();
    // The document holds four UTCTiming elements. The http-iso one is nested in a
    // ProducerReferenceTime and belongs to it, so it must not appear among the MPD's own.
    ASSERT_EQ(3u, timings.size());
    EXPECT_EQ("urn:mpeg:dash:utc:http-xsdate:2014", timings[0].first);
    EXPECT_EQ("urn:mpeg:dash:utc:http-ntp:2014", timings[1].first);
    EXPECT_EQ("2024-01-01T00:00:10Z", timings[2].second);
    const auto* prts = info.periods.at(0).adaptationSets.at(0).commonAttributes.producerReferenceTimes;
    ASSERT_NE(nullptr, prts);
    ASSERT_EQ(1u, prts->size());  // a bad wall clock and a missing id are not kept
    EXPECT_EQ(7u, prts->front().id);
    EXPECT_EQ(90000u, prts->front().presentationTime);
    // 2024-01-01T00:00:00Z is 1704067200 s since the Unix epoch, and the clock reads 1.5 s later.
    // The fraction must survive the conversion.
    EXPECT_DOUBLE_EQ(1704067201.5, prts->front().wallClockUtc);
    ASSERT_NE(nullptr, prts->front().utcTiming);
    EXPECT_STREQ("https://t.example/iso", prts->front().utcTiming->value);
    std::vector<PeriodMeta> metas;
    parser->getMetaData(&metas, nullptr, nullptr);
    // Both availability values come from the set's template, and the representation inherits them.
    // 1.96 has no exact binary form, so the comparison allows for rounding.
    EXPECT_DOUBLE_EQ(1.96, metas.at(0).adaptationMetas.at(0).repParams.at(0).availabilityTimeOffset);
    EXPECT_FALSE(metas[0].adaptationMetas[0].repParams[0].availabilityTimeComplete);
}

}  // namespace
