// Which set of a period plays a fetcher's stream: periods list their sets
// in any order, so a fetcher finds its stream by kind, then language, then
// role, then position, never by the index it had in the first period.
#include <gtest/gtest.h>

#include "dash/fetcher/AdaptationChoice.h"
#include "foundation/media/CodecSupport.h"

using namespace android;

namespace {

// "v" video, "a" audio, "m" audio and video in one stream, "t" text; then
// ":lang" and ":role".
AdaptationMeta setOf(const std::string& text) {
    // The text must not be empty, as at(0) throws on an empty string. Language and role are
    // optional, but a role needs the second colon: "a::main" is a set with a role and no language.
    AdaptationMeta set;
    RepParams rep;
    const char kind = text.at(0);
    // Text gets MIME_UNKNOWN, so its content type alone tells it from an unknown set. The "m" sets
    // are the reverse: classified by stream type, with an empty content type.
    rep.streamType = kind == 'v' ? MIME_VIDEO : kind == 'a' ? MIME_AUDIO : kind == 'm' ? MIME_VIDEO_AUDIO : MIME_UNKNOWN;
    set.contentType = kind == 'v' ? "video" : kind == 'a' ? "audio" : kind == 't' ? "text" : "";
    size_t first = text.find(':');
    if (first != std::string::npos) {
        size_t second = text.find(':', first + 1);
        // For "a:en:main" the colons are at 1 and 4, so the language is the 4 - 1 - 1 = 2
        // characters from index 2, "en", and the role starts at 5. Without a second colon the
        // language runs to the end.
        set.lang = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        if (second != std::string::npos) set.role = text.substr(second + 1);
    }
    // Representations and bandwidths are parallel lists, so one entry goes into each. A set left
    // without representations would not count as a candidate.
    set.repParams.push_back(rep);
    set.bandwidths.push_back(1000);
    return set;
}

// The order of the texts is the order of the sets, so an index in a case table is the index in the
// period.
PeriodMeta periodOf(const std::vector<std::string>& sets) {
    PeriodMeta period;
    for (const std::string& s : sets) period.adaptationMetas.push_back(setOf(s));
    return period;
}

// Position counts among sets of the same kind. Set 2 of v, a, a is the second audio set; in a, v,
// a, a the audio sets are 0, 2 and 3, so the second is 2. A stream of audio and video together
// serves audio only where no set of audio alone exists, and it does not serve text.
TEST(AdaptationChoiceTest, TheStreamsSetInAnotherPeriod) {
    const struct {
        const char* name;
        std::vector<std::string> first;  // the period the fetcher was given
        int32_t given;                   // its set there
        std::vector<std::string> later;
        int32_t chosen;                  // -1: the later period has none
    } cases[] = {
            {"audio listed first", {"v", "a"}, 0, {"a", "v"}, 1},
            {"language and role", {"v", "a:en:main"}, 1, {"v", "a:de:main", "a:en:commentary", "a:en:main"}, 3},
            {"language before role", {"a:en:main"}, 0, {"a:de:main", "a:en:commentary"}, 1},
            {"primary language", {"a:en"}, 0, {"a:de", "a:en-US"}, 1},
            {"position among its kind", {"v", "a", "a"}, 2, {"a", "v", "a", "a"}, 2},
            {"text sets are not played", {"v"}, 0, {"t", "v"}, 1},
            {"none of its kind: a gap", {"v", "a"}, 0, {"a"}, -1},
            {"audio and video in one stream serve audio", {"a"}, 0, {"m"}, 0},
            {"but a set of the kind alone comes first", {"a"}, 0, {"m", "a"}, 1},
            {"one stream of both needs both", {"m"}, 0, {"v", "a"}, -1},
            {"an empty period", {"v"}, 0, {}, -1},
            {"language by any of its codes", {"a:fr"}, 0, {"a:de", "a:fre"}, 1},
            {"a text set finds its text set", {"v", "t:en", "t:fr"}, 2, {"t:fr", "t:en", "v"}, 0},
            {"text is not served by video and audio in one stream", {"t"}, 0, {"m"}, -1},
    };
    for (const auto& c : cases) {
        // The identity is taken from the first period alone, and the later period is searched with
        // nothing else, so the old index cannot leak into the choice.
        StreamIdentity identity = AdaptationChoice::identityOf(periodOf(c.first), c.given);
        EXPECT_EQ(c.chosen, AdaptationChoice::findAdaptation(periodOf(c.later), identity)) << c.name;
    }
}

TEST(AdaptationChoiceTest, KindByMimeClassificationThenContentType) {
    AdaptationMeta bySetType = setOf("t");
    bySetType.contentType = "audio";  // an unclassified MIME type, a content type that says it
    EXPECT_EQ(MIME_AUDIO, AdaptationChoice::kindOf(bySetType));
    AdaptationMeta text = setOf("t");
    EXPECT_EQ(MIME_UNKNOWN, AdaptationChoice::kindOf(text));
    AdaptationMeta muxed = setOf("m");
    // The content type contradicts the stream type here, and the stream type wins; the content
    // type is consulted where the MIME type says nothing.
    muxed.contentType = "video";
    EXPECT_EQ(MIME_VIDEO_AUDIO, AdaptationChoice::kindOf(muxed));
    // Index 3 in a period of one set yields an identity of unknown kind rather than a read past
    // the end.
    EXPECT_EQ(MIME_UNKNOWN, AdaptationChoice::identityOf(periodOf({"v"}), 3).kind) << "no such set";
}

// Fills what the playability checks are given: codecs, container type and classified kind. The
// kind defaults to audio, so video and text callers must name theirs.
RepParams repOf(const char* codecs, const char* mime, int32_t kind = KIND_AUDIO) {
    RepParams rep;
    rep.codecs = codecs;
    rep.mimeType = mime;
    rep.classification.kind = kind;
    return rep;
}

// One unsupported codec makes the whole representation unplayable, and the reason quotes the full
// list. The container counts as well: opus plays in audio/mp4 but not in audio/webm. Capitals and
// a parameter after the type, as in "video/WebM; codecs=vp9", do not hide the container.
TEST(AdaptationChoiceTest, PlayableByCodecsAndContainer) {
    const struct {
        const char* codecs;
        const char* mime;
        int32_t kind;
        bool playable;
        const char* why;  // whyUnplayable, for the unplayable
    } cases[] = {
            {"mp4a.40.2", "audio/mp4", KIND_AUDIO, true, ""},
            {"ac-3", "audio/mp4", KIND_AUDIO, true, ""},
            {"ec-3", "audio/mp4", KIND_AUDIO, true, ""},
            {"opus", "audio/mp4", KIND_AUDIO, true, ""},
            {"avc1.42c00d,mp4a.40.2", "video/mp2t", KIND_VIDEO_AUDIO, true, ""},
            {"", "video/mp2t", KIND_AUDIO, true, ""},  // nothing named: tried
            {"ac-4.02.01.01", "audio/mp4", KIND_AUDIO, false, "codecs \"ac-4.02.01.01\""},
            {"avc1.64001f,ac-4.02.01.01", "video/mp4", KIND_VIDEO_AUDIO, false,
             "codecs \"avc1.64001f,ac-4.02.01.01\""},
            {"opus", "audio/webm", KIND_AUDIO, false, "codecs \"opus\" in audio/webm"},
            {"vp09.00.10.08", "video/WebM; codecs=vp9", KIND_VIDEO, false, "in video/WebM"},
            {"dvh1.05.06", "video/mp4", KIND_VIDEO, false, "codecs \"dvh1.05.06\""},
    };
    for (const auto& c : cases) {
        const RepParams rep = repOf(c.codecs, c.mime, c.kind);
        EXPECT_EQ(AdaptationChoice::playable(rep), c.playable) << c.codecs << " " << c.mime;
        // The reason is compared as a part of the message, so its other wording may change without
        // breaking the rows.
        if (!c.playable && *c.why != '\0') {
            EXPECT_NE(AdaptationChoice::whyUnplayable(rep).find(c.why), std::string::npos)
                    << AdaptationChoice::whyUnplayable(rep);
        }
    }
}

// A whole WebVTT or TTML file plays once the text codecs are delivered.
TEST(AdaptationChoiceTest, SideloadedTextFollowsItsCodec) {
    // The expected value is asked of codecSupport instead of being written down, so the test holds
    // with text codecs switched on or off. Plain text is refused either way.
    EXPECT_EQ(AdaptationChoice::playable(repOf("", "text/vtt", KIND_TEXT)), codecSupport("wvtt").supported);
    EXPECT_EQ(AdaptationChoice::playable(repOf("", "application/ttml+xml", KIND_TEXT)),
              codecSupport("stpp").supported);
    EXPECT_FALSE(AdaptationChoice::playable(repOf("", "text/plain", KIND_TEXT)));
}

TEST(AdaptationChoiceTest, OnlyPlayableRepresentationsAreKept) {
    PeriodMeta period = periodOf({"v", "a", "a"});
    // Set 1: an unplayable rung above a playable one; set 2: nothing playable.
    AdaptationMeta& mixed = period.adaptationMetas[1];
    mixed.repParams = {repOf("mp4a.40.2", "audio/mp4"), repOf("ac-4.02.01.01", "audio/mp4")};
    mixed.repParams[1].repIndex = 7;
    // Bandwidths match representations by position: 32000 belongs to mp4a and 640000 to ac-4.
    // Dropping the second representation must drop the second bandwidth too, or the remaining one
    // could be paired with a wrong rate.
    mixed.bandwidths = {32000, 640000};
    period.adaptationMetas[2].repParams = {repOf("ac-4.02.01.01", "audio/mp4")};
    std::vector<PeriodMeta> periods = {period};
    std::vector<std::vector<std::string>> skipped;
    // Works in place on the periods and reports what it dropped, as a list per period with an
    // entry per set.
    AdaptationChoice::keepPlayable(&periods, &skipped);
    const std::vector<AdaptationMeta>& sets = periods[0].adaptationMetas;
    // Sets are emptied and not erased, because erasing one would shift the indexes of those after
    // it.
    ASSERT_EQ(sets.size(), 3u) << "sets keep their indexes";
    EXPECT_EQ(sets[0].repParams.size(), 1u);
    ASSERT_EQ(sets[1].repParams.size(), 1u);
    EXPECT_EQ(sets[1].repParams[0].codecs, "mp4a.40.2");
    EXPECT_EQ(sets[1].bandwidths, std::vector<uint32_t>{32000});
    EXPECT_TRUE(sets[2].repParams.empty());
    EXPECT_TRUE(sets[2].bandwidths.empty());
    ASSERT_EQ(skipped.size(), 1u);
    // The empty first entry stands for the video set, which lost nothing; it keeps the entries
    // aligned with the set indexes.
    EXPECT_EQ(skipped[0], (std::vector<std::string>{"", "codecs \"ac-4.02.01.01\"", "codecs \"ac-4.02.01.01\""}));
    // An emptied set is no candidate, and not counted among its kind.
    EXPECT_EQ(AdaptationChoice::defaultAdaptation(periods[0], MIME_AUDIO, ""), 1);
    PeriodMeta later = periodOf({"a", "a"});
    later.adaptationMetas[0].repParams.clear();
    // Set 1 is the first audio set that can play, so its ordinal is 0. Counting the emptied set
    // would give 1 and send the stream to the second audio set of another period.
    EXPECT_EQ(AdaptationChoice::identityOf(later, 1).ordinal, 0);
}

// The kind filters first, so an English audio set does not win for video. Then language outranks
// role: "fr" passes over a:en:main, and of the two French sets 0 and 2 the one with role main
// wins, 2. Two- and three-letter codes and regions match, as "fr-CA" finds "fre". When no set has
// the language, role main decides, then the order.
TEST(AdaptationChoiceTest, DefaultByLanguageThenRoleMainThenFirst) {
    const struct {
        const char* name;
        std::vector<std::string> sets;
        // Text is asked for with kTextKind, as kindOf gives a text set merely MIME_UNKNOWN.
        int32_t kind;
        const char* preferred;
        int32_t chosen;
    } cases[] = {
            {"the first", {"v", "a:en", "a:fr"}, MIME_AUDIO, "", 1},
            {"role main", {"a:fr:dub", "a:en:main"}, MIME_AUDIO, "", 1},
            {"the language", {"a:en:main", "a:fr:dub"}, MIME_AUDIO, "fr", 1},
            {"the language by its 639-2 code", {"a:eng:main", "a:fre"}, MIME_AUDIO, "fr-CA", 1},
            {"main among the language", {"a:fr:commentary", "a:en:main", "a:fra:main"}, MIME_AUDIO, "fr", 2},
            {"no set of the language: role main", {"a:en", "a:fr:main"}, MIME_AUDIO, "de", 1},
            {"video ignores audio", {"a:en:main", "v"}, MIME_VIDEO, "en", 1},
            {"text by its own language", {"v", "t:en", "t:de"}, AdaptationChoice::kTextKind, "deu", 2},
            {"no set of the kind", {"v"}, MIME_AUDIO, "", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AdaptationChoice::defaultAdaptation(periodOf(c.sets), c.kind, c.preferred), c.chosen) << c.name;
    }
}

}  // namespace
