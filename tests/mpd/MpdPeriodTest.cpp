// Periods, adaptation sets and representations: durations, segment counts
// and MIME classification.
#include <gtest/gtest.h>

#include <string>

#include "MpdTestUtil.h"
#include "foundation/ALog.h"
#include "mpd/SegmentInfo.h"

using namespace android;
using namespace mpdtest;

namespace {

// The result refers into the model the parser holds, so the parser has to outlive it; a temporary
// must not be passed if the reference is kept. at(0) throws where a level is empty, which fails
// the test instead of reading past the end.
const Representation& firstRep(const sp<MpdParser>& parser) {
    return model(parser).info().periods.at(0).adaptationSets.at(0).representations.at(0);
}

// Neither period has a start or a duration. The first takes the whole 60 s of the presentation,
// although another period follows it, and has 60 / 10 = 6 segments; the second is left with a
// duration of 0 and so with none. These are the counts in the model, not those getMetaData hands
// out.
TEST(MpdPeriodTest, PeriodDurationFallsBackToThePresentationForTheFirstOnly) {
    const std::string set =
            videoSet("<Representation id='1' bandwidth='1'><SegmentTemplate duration='10' media='$Number$'/>"
                     "</Representation>");
    std::string xml = "<MPD profiles='p' type='static' mediaPresentationDuration='PT60S' minBufferTime='PT1S'>"
                      "<Period>" + set + "</Period><Period>" + set + "</Period></MPD>";
    sp<MpdParser> parser = parseText(xml);
    ASSERT_TRUE(parser->isComplete());
    const Mpdinfo& info = model(parser).info();
    EXPECT_EQ(6, info.periods[0].adaptationSets[0].representations[0].segmentCount);  // D = 60
    EXPECT_EQ(0, info.periods[1].adaptationSets[0].representations[0].segmentCount);  // D = 0
}

// Template segment counts: the partial last segment counts, an exact
// multiple gains nothing (one microsecond of tolerance).
TEST(MpdPeriodTest, TemplateCountRoundsUp) {
    // Worked rows: 61 / 4 = 15.25 gives 16, and 7 / 2 = 3.5 gives 4. With 1001 / 30000 s per
    // segment, 10 s hold 299.7 segments, so 300. 6.4000001 s exceeds two segments of 3.2 s by 0.1
    // microseconds, which is within the tolerance, so 2 stays 2; 10.000002 s exceeds five segments
    // of 2 s by 2 microseconds, so a sixth is counted.
    const struct {
        const char* period;
        const char* attributes;
        int32_t count;
        // In seconds, after division by the timescale: 900 / 300 = 3. It is set even where the
        // period is empty and the count is 0.
        float duration;
    } cases[] = {
            {"PT61S", "duration='4'", 16, 4},
            {"PT60S", "duration='900' timescale='300'", 20, 3},
            {"PT60S", "duration='4'", 15, 4},
            {"PT7S", "duration='2000000' timescale='1000000'", 4, 2},
            {"PT6.4S", "duration='32' timescale='10'", 2, 3.2f},
            {"PT6.4000001S", "duration='32' timescale='10'", 2, 3.2f},
            {"PT10.000002S", "duration='2'", 6, 2},
            {"PT10S", "duration='1001' timescale='30000'", 300, 1001.0f / 30000},
            {"PT0S", "duration='4'", 0, 4},
    };
    for (const auto& c : cases) {
        std::string rep = std::string("<Representation id='1' bandwidth='1'><SegmentTemplate ") + c.attributes +
                          " media='$Number$'/></Representation>";
        // The second argument of staticMpd adds attributes to the Period, which is how a row sets
        // its own period length.
        sp<MpdParser> parser = parseText(staticMpd(videoSet(rep), std::string("duration='") + c.period + "'"));
        ASSERT_TRUE(parser->isComplete()) << c.period << " " << c.attributes;
        EXPECT_EQ(c.count, firstRep(parser).segmentCount) << c.period << " " << c.attributes;
        // Compared with a tolerance of a few float steps, as values such as 3.2 and 1001 / 30000
        // have no exact binary form.
        EXPECT_FLOAT_EQ(c.duration, firstRep(parser).segmentDuration) << c.period << " " << c.attributes;
    }
    // A segment duration of 0 has to be caught before the division; it yields no segments rather
    // than an infinite count.
    EXPECT_EQ(0, segmentCountFor(10, 0));
    // 3e38 / 1e-9 is far beyond an int32_t, and beyond the largest float as well. The count is
    // held at INT32_MAX, which has to happen before the conversion, since converting a float that
    // is out of range to an integer is undefined behaviour.
    EXPECT_EQ(INT32_MAX, segmentCountFor(3e38f, 1e-9f));
}

// The duration reported for a timeline is that of its first entry: 200 / 100 = 2 s, although the
// last segment lasts 1 s. r counts repeats, so r = 4 makes five segments and the second S the
// sixth. With r = -1, 60 / 5 = 12 segments fill the period and the entry after it adds one, giving
// 13.
TEST(MpdPeriodTest, SegmentInformationOfListsTemplatesAndTimelines) {
    // The empty rows keep their timescale while count, duration and raw duration are 0. That holds
    // for the empty list too: its duration='6' is not reported, because there is no segment it
    // could apply to.
    const struct {
        const char* name;
        std::string rep;
        int32_t count;
        float duration;
        // Found even where it stands in a sibling SegmentBase: 6 ticks at the timescale 2 are 3 s.
        // It is 1 where none is given.
        float timescale;
        // The duration in ticks, before division by the timescale.
        float raw;
    } cases[] = {
            {"timeline", "<SegmentTemplate timescale='100' media='m'><SegmentTimeline><S d='200' r='4'/>"
                         "<S d='100'/></SegmentTimeline></SegmentTemplate>", 6, 2, 100, 200},
            // Up to the end of the 60 s period, then the last entry.
            {"timeline r=-1 repeats to the period end", "<SegmentTemplate media='m'><SegmentTimeline>"
                         "<S d='5' r='-1'/><S d='5'/></SegmentTimeline></SegmentTemplate>", 13, 5, 1, 5},
            {"list", "<SegmentList duration='6' timescale='3'><SegmentURL media='a'/><SegmentURL media='b'/>"
                     "</SegmentList>", 2, 2, 3, 6},
            {"list takes the SegmentBase timescale", "<SegmentBase timescale='2'/><SegmentList duration='6'>"
                     "<SegmentURL media='a'/></SegmentList>", 1, 3, 2, 6},
            {"list without timescale", "<SegmentList duration='6'><SegmentURL/></SegmentList>", 1, 6, 1, 6},
            {"empty list", "<SegmentBase timescale='7'/><SegmentList duration='6'/>", 0, 0, 7, 0},
            {"empty template", "<SegmentTemplate timescale='9' media='m'/>", 0, 0, 9, 0},
            {"nothing", "<SegmentBase timescale='1000'/>", 0, 0, 1000, 0},
    };
    for (const auto& c : cases) {
        std::string rep = "<Representation id='1' bandwidth='1'>" + c.rep + "</Representation>";
        sp<MpdParser> parser = parseText(staticMpd(videoSet(rep)));
        ASSERT_TRUE(parser->isComplete()) << c.name;
        // Refers into this row's parser, which lives to the end of the loop body.
        const Representation& r = firstRep(parser);
        EXPECT_EQ(c.count, r.segmentCount) << c.name;
        EXPECT_FLOAT_EQ(c.duration, r.segmentDuration) << c.name;
        EXPECT_FLOAT_EQ(c.timescale, r.timescale) << c.name;
        EXPECT_FLOAT_EQ(c.raw, r.rawDuration) << c.name;
    }
}

// The count is worked out for the representation, not just for the set that carries the
// description: 60 / 7 = 8.57 gives 9, r = 2 gives 3, and two SegmentURLs give 2. In the last row
// the set has both a list and a template; the list is chosen although it is empty, so the
// template's duration is not used and the count is 0.
TEST(MpdPeriodTest, RepresentationTakesTheCountFromItsAdaptationSet) {
    const struct {
        const char* name;
        std::string setBody;
        int32_t count;
        float duration;
    } cases[] = {
            {"set template duration rounds up", "<SegmentTemplate duration='7' media='m'/>", 9, 7},
            {"set timeline", "<SegmentTemplate media='m'><SegmentTimeline><S d='1' r='2'/></SegmentTimeline>"
                             "</SegmentTemplate>", 3, 1},
            {"set list", "<SegmentList duration='2'><SegmentURL/><SegmentURL/></SegmentList>", 2, 2},
            {"empty set list hides the template", "<SegmentList/><SegmentTemplate duration='7' media='m'/>", 0, 0},
    };
    for (const auto& c : cases) {
        // The representation has no segment description of its own, so what the checks see has to
        // come from the set.
        std::string xml = staticMpd(videoSet("<Representation id='1' bandwidth='1'/>", c.setBody));
        sp<MpdParser> parser = parseText(xml);
        ASSERT_TRUE(parser->isComplete()) << c.name;
        EXPECT_EQ(c.count, firstRep(parser).segmentCount) << c.name;
        EXPECT_FLOAT_EQ(c.duration, firstRep(parser).segmentDuration) << c.name;
    }
}

// The type follows from the MIME type and codecs together: video/mp4 with an avc1 and an mp4a
// codec is MIME_VIDEO_AUDIO, while audio/mp4 with two audio codecs stays MIME_AUDIO. A
// representation's codecs replace the set's instead of adding to them, so avc1 alone gives
// MIME_VIDEO under a set that also lists mp4a. Case does not matter, as VIDEO/MP4 shows. In the
// last row the representation's application/xml cannot be classified, and the set's video/mp2t
// decides.
TEST(MpdPeriodTest, MimeClassificationAndFormat) {
    const struct {
        // Null for a set without attributes.
        const char* setMime;  // the set's attributes
        const char* rep;
        bool ok;
        int32_t streamType;
        bool mp4;
        bool ts;
    } cases[] = {
            {nullptr, "mimeType='video/mp4' codecs='avc1.4d401f,mp4a.40.2'", true, MIME_VIDEO_AUDIO, true, false},
            // The attributes in effect: the representation's, else the set's.
            {"mimeType='video/mp2t'", "codecs='avc1.64001f,mp4a.40.2'", true, MIME_VIDEO_AUDIO, false, true},
            {"mimeType='video/mp2t' codecs='avc1.64001f,mp4a.40.2'", "", true, MIME_VIDEO_AUDIO, false, true},
            {"mimeType='video/mp4' codecs='avc1.64001f,mp4a.40.2'", "codecs='avc1.64001f'", true, MIME_VIDEO, true,
             false},
            {"mimeType='audio/mp4'", "codecs='mp4a.40.2,ec-3'", true, MIME_AUDIO, true, false},
            {nullptr, "mimeType='VIDEO/MP4' codecs='avc1'", true, MIME_VIDEO, true, false},
            {nullptr, "mimeType='audio/mp2t'", true, MIME_AUDIO, false, true},
            {"mimeType='audio/mp4'", "", true, MIME_AUDIO, true, false},
            // Kept unclassified: no fetcher, and no failure.
            {nullptr, "", true, MIME_UNKNOWN, false, false},
            {nullptr, "mimeType='text/vtt'", true, MIME_UNKNOWN, false, false},
            {"mimeType='video/mp2t'", "mimeType='application/xml'", true, MIME_VIDEO, false, true},
    };
    for (const auto& c : cases) {
        // The null test is needed because appending a null pointer to a std::string is undefined
        // behaviour.
        std::string set = std::string("<AdaptationSet ") + (c.setMime ? c.setMime : "") +
                          "><Representation id='1' bandwidth='1' " + c.rep + "/></AdaptationSet>";
        sp<MpdParser> parser = parseText(staticMpd(set));
        EXPECT_EQ(c.ok, parser->isComplete()) << c.rep;
        if (c.ok) {
            const AdaptationSet& s = model(parser).info().periods.at(0).adaptationSets.at(0);
            // An ASSERT, because the next line reads element 0, which does not exist in an empty
            // vector.
            ASSERT_EQ(1u, s.representations.size());
            EXPECT_EQ(c.streamType, s.representations[0].streamType) << c.rep;
        } else {
            EXPECT_TRUE(model(parser).info().periods.empty());  // its only set failed
        }
        // Both begin as false, so the unclassified rows pass only if getFormat reports no
        // container for them.
        bool mp4 = false, ts = false;
        parser->getFormat(&mp4, &ts);
        EXPECT_EQ(c.mp4, mp4) << c.rep;
        EXPECT_EQ(c.ts, ts) << c.rep;
    }
}

// A set that breaks off counts as failed even if it keeps representations read before the fault. A
// period needs one set that parsed to its end, so a lone broken set makes the MPD incomplete.
TEST(MpdPeriodTest, FailuresOfAdaptationSetsAndRepresentations) {
    // A representation without bandwidth stops its set; earlier ones stay.
    std::string reps = "<Representation id='a' bandwidth='1'/><Representation id='b'/>"
                       "<Representation id='c' bandwidth='3'/>";
    sp<MpdParser> parser = parseText(staticMpd(videoSet(reps)));
    EXPECT_FALSE(parser->isComplete());

    // One usable set makes the period usable, wherever the bad one is.
    std::string good = videoSet("<Representation id='a' bandwidth='1'/>");
    // Fails because it has no representation.
    std::string bad = "<AdaptationSet/>";
    // Both orders are tried, since the outcome must not depend on which set was parsed last.
    EXPECT_TRUE(parseText(staticMpd(bad + good))->isComplete());
    EXPECT_TRUE(parseText(staticMpd(good + bad))->isComplete());
    EXPECT_FALSE(parseText(staticMpd(bad + bad))->isComplete());
}

// A malformed set at the end of a period used to fail the whole MPD: only
// the last set decided. Now it is dropped with a warning naming it, and the
// sets before it play.
TEST(MpdPeriodTest, MalformedTrailingSetIsDroppedWithAWarning) {
    const std::string good = videoSet("<Representation id='v' bandwidth='1'/>");
    const struct {
        const char* name;
        std::string trailing;
        // 1 where the trailing set ends up with no representation and is removed, 2 where
        // representation a was read before b failed.
        size_t keptSets;  // the trailing set's representations before its fault stay
    } cases[] = {
            {"no representation", "<AdaptationSet id='7' mimeType='audio/mp4'/>", 1},
            {"representation without bandwidth",
             "<AdaptationSet id='7' mimeType='audio/mp4'><Representation id='a'/></AdaptationSet>", 1},
            {"bandwidth missing after a good one",
             "<AdaptationSet id='7' mimeType='audio/mp4'><Representation id='a' bandwidth='1'/>"
             "<Representation id='b'/></AdaptationSet>",
             2},
    };
    for (const auto& c : cases) {
        // A new list for each row. The sink below holds a reference to it, so the sink must be
        // gone before the list is.
        std::vector<std::string> warnings;
        // The former level is kept so that it can be put back; the log settings are shared with
        // whatever runs after this test.
        int previous = setLogLevel(ANDROID_LOG_WARN);
        // Storing the message in a std::string copies its text, so nothing depends on how long the
        // logger keeps its buffer.
        setLogSink([&warnings](int priority, const char*, const char* message) {
            if (priority == ANDROID_LOG_WARN) warnings.push_back(message);
        });
        sp<MpdParser> parser = parseText(staticMpd(good + c.trailing));
        // Removed right after parsing and ahead of the ASSERTs: a failed ASSERT returns from the
        // test at once, and a sink still installed would then write into a destroyed vector.
        setLogSink(nullptr);
        setLogLevel(previous);
        ASSERT_TRUE(parser->isComplete()) << c.name << ": " << parser->failureReason();
        const Period& period = model(parser).info().periods.at(0);
        // Checked before the first set is read. That set has to be the good one, with its
        // representation v untouched by the fault behind it.
        ASSERT_EQ(c.keptSets, period.adaptationSets.size()) << c.name;
        EXPECT_STREQ("v", period.adaptationSets[0].representations.at(0).id) << c.name;
        bool named = false;
        for (const std::string& w : warnings) {
            // The set is named by its position counted from 0, so the second set is 1, and by its
            // id attribute. One matching warning is enough; others do not matter.
            named = named || w.find("AdaptationSet 1 (id 7)") != std::string::npos;
        }
        EXPECT_TRUE(named) << c.name << ": no warning names the set";
    }
}

// Sets of media the library does not play (subtitles, thumbnails) used to
// fail their set, and as the last set the whole MPD. They stay in the
// model unclassified (stream type 3, so no fetcher) and the rest plays.
TEST(MpdPeriodTest, SetsOfMediaNotPlayedStayUnclassified) {
    // The playable set comes first and the other one last, the position where a failing set would
    // have decided the result.
    const std::string video = videoSet("<Representation id='v' bandwidth='1'/>");
    const struct {
        const char* name;
        const char* attributes;  // of the trailing set
    } cases[] = {
            {"WebVTT", "mimeType='text/vtt'"},
            {"TTML", "mimeType='application/ttml+xml'"},
            {"TTML in MP4", "mimeType='application/mp4' codecs='stpp'"},
            {"WebVTT in MP4", "mimeType='application/mp4' codecs='wvtt'"},
            {"thumbnails", "mimeType='image/jpeg' contentType='image'"},
            {"no media type", "contentType='text'"},
    };
    for (const auto& c : cases) {
        // Apart from its media type the set is well formed, with a template, a representation and
        // a bandwidth, so the type is what is being tested.
        std::string text = std::string("<AdaptationSet ") + c.attributes +
                           "><SegmentTemplate media='t$Number$' duration='2'/>"
                           "<Representation id='t' bandwidth='1'/></AdaptationSet>";
        sp<MpdParser> parser = parseText(staticMpd(video + text));
        ASSERT_TRUE(parser->isComplete()) << c.name << ": " << parser->failureReason();
        std::vector<PeriodMeta> metas;
        parser->getMetaData(&metas, nullptr, nullptr);
        ASSERT_EQ(1u, metas.size());
        // Both sets are handed out. A set of unknown type keeps its representation and its place,
        // so the indices of the sets do not shift; a set left with no representation is removed
        // instead.
        ASSERT_EQ(2u, metas[0].adaptationMetas.size()) << c.name;
        EXPECT_EQ(MIME_VIDEO, metas[0].adaptationMetas[0].repParams.at(0).streamType) << c.name;
        // In the application/mp4 rows the container is MP4, but the codecs stpp and wvtt are
        // neither video nor audio, so the type stays unknown.
        EXPECT_EQ(MIME_UNKNOWN, metas[0].adaptationMetas[1].repParams.at(0).streamType) << c.name;
        // Alone, it is a presentation the session can refuse, not a broken MPD.
        EXPECT_TRUE(parseText(staticMpd(text))->isComplete()) << c.name;
    }
}

// Here the faulty set comes first. It is kept with representation a; reading stops at b, so c is
// lost although it has a bandwidth.
TEST(MpdPeriodTest, RepresentationsBeforeAFailureStay) {
    std::string reps = "<Representation id='a' bandwidth='1'/><Representation id='b'/>"
                       "<Representation id='c' bandwidth='3'/>";
    // Without this sound set the period would have no set that parsed to its end, and the MPD
    // would be incomplete.
    std::string good = videoSet("<Representation id='z' bandwidth='1'/>");
    sp<MpdParser> parser = parseText(staticMpd(videoSet(reps) + good));
    ASSERT_TRUE(parser->isComplete());
    const Period& period = model(parser).info().periods[0];
    // The faulty set still has its place at index 0, ahead of the sound one.
    ASSERT_EQ(2u, period.adaptationSets.size());
    ASSERT_EQ(1u, period.adaptationSets[0].representations.size());
    EXPECT_STREQ("a", period.adaptationSets[0].representations[0].id);
}

// The MPD has no type attribute, so the live profile is what makes it live. Of the three sets one
// says segmentAlignment='false' and one says nothing, which counts as not aligned; the audio set
// alone remains.
TEST(MpdPeriodTest, InferredLiveProfileKeepsOnlyAlignedSets) {
    // The unaligned sets are left without representations, and a set
    // without representations is not handed out at all.
    std::string xml = "<MPD profiles='urn:mpeg:dash:profile:isoff-live:2011' minBufferTime='PT1S'><Period>"
                      "<AdaptationSet segmentAlignment='false' mimeType='video/mp4'>"
                      "<Representation id='1' bandwidth='1'/></AdaptationSet>"
                      "<AdaptationSet mimeType='video/mp4'><Representation id='2' bandwidth='1'/></AdaptationSet>"
                      "<AdaptationSet segmentAlignment='true' mimeType='audio/mp4'>"
                      "<Representation id='3' bandwidth='1'/></AdaptationSet>"
                      "<SubSet contains='1'/></Period></MPD>";
    sp<MpdParser> parser = parseText(xml);
    ASSERT_TRUE(parser->isComplete());
    const Period& period = model(parser).info().periods[0];
    // Indices are those after removal: the set that was third in the text is now 0.
    ASSERT_EQ(1u, period.adaptationSets.size());
    EXPECT_STREQ("3", period.adaptationSets[0].representations.at(0).id);
    // The SubSet element leaves no entry behind.
    EXPECT_EQ(nullptr, period.subsets);
    std::vector<PeriodMeta> metas;
    parser->getMetaData(&metas, nullptr, nullptr);
    // getMetaData has to agree with the model, since callers use its set indices to ask for URLs.
    ASSERT_EQ(1u, metas.at(0).adaptationMetas.size());
    EXPECT_EQ(MIME_AUDIO, metas[0].adaptationMetas[0].repParams.at(0).streamType);
    // Begins at -1 so that the 0 expected below proves the value was written. It is 0 because the
    // MPD gives no mediaPresentationDuration.
    long long durationUs = -1;
    bool live = false;
    // Outputs that are not wanted may be null, the period list included.
    parser->getMetaData(nullptr, &durationUs, &live);
    EXPECT_TRUE(live);
    EXPECT_EQ(0, durationUs);
}

// The model keeps what each element itself says: the set's width stays 1280 and the
// representation's is 640, side by side rather than merged.
TEST(MpdPeriodTest, ContentComponentsAndCommonAttributes) {
    std::string set =
            "<AdaptationSet mimeType='video/mp4' width='1280' height='720' codecs='avc1' frameRate='25' lang='en'>"
            "<ContentComponent id='1' contentType='video'><Role schemeIdUri='r' value='main'/></ContentComponent>"
            "<ContentComponent id='2' contentType='audio' lang='de'/>"
            "<Representation id='1' bandwidth='1' width='640'>"
            "<SubRepresentation level='2' bandwidth='5' contentComponent='2'/></Representation></AdaptationSet>";
    sp<MpdParser> parser = parseText(staticMpd(set));
    ASSERT_TRUE(parser->isComplete());
    const AdaptationSet& s = model(parser).info().periods[0].adaptationSets[0];
    EXPECT_EQ(1280u, s.commonAttributes.width);
    EXPECT_STREQ("25", s.commonAttributes.frameRate);
    EXPECT_STREQ("en", s.lang);
    // The list is held by pointer, so it is checked with an ASSERT before it is dereferenced; a
    // null pointer would crash the test program instead of failing one test.
    ASSERT_NE(nullptr, s.contentComponents);
    ASSERT_EQ(2u, s.contentComponents->size());
    EXPECT_EQ(2u, (*s.contentComponents)[1].id);
    EXPECT_STREQ("de", (*s.contentComponents)[1].lang);
    ASSERT_NE(nullptr, (*s.contentComponents)[0].role);
    EXPECT_STREQ("main", (*s.contentComponents)[0].role->front().value);
    // A component without a Role has a null pointer, not an empty list, so code reading roles has
    // to test for null first.
    EXPECT_EQ(nullptr, (*s.contentComponents)[1].role);
    const Representation& r = s.representations[0];
    EXPECT_EQ(640u, r.commonAttributes.width);
    ASSERT_NE(nullptr, r.subRepresentations);
    EXPECT_EQ(2u, r.subRepresentations->front().level);
    // Here the bandwidth is kept as text, unlike the numeric level, so it is compared as a string.
    EXPECT_STREQ("5", r.subRepresentations->front().Bandwidth);
}

}  // namespace
