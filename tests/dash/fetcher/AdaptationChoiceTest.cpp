// Which set of a period plays a fetcher's stream: periods list their sets
// in any order, so a fetcher finds its stream by kind, then language, then
// role, then position, never by the index it had in the first period.
#include <gtest/gtest.h>

#include "dash/fetcher/AdaptationChoice.h"

using namespace android;

namespace {

// "v" video, "a" audio, "m" audio and video in one stream, "t" text; then
// ":lang" and ":role".
AdaptationMeta setOf(const std::string& text) {
    AdaptationMeta set;
    RepParams rep;
    const char kind = text.at(0);
    rep.streamType = kind == 'v' ? MIME_VIDEO : kind == 'a' ? MIME_AUDIO : kind == 'm' ? MIME_VIDEO_AUDIO : MIME_UNKNOWN;
    set.contentType = kind == 'v' ? "video" : kind == 'a' ? "audio" : kind == 't' ? "text" : "";
    size_t first = text.find(':');
    if (first != std::string::npos) {
        size_t second = text.find(':', first + 1);
        set.lang = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        if (second != std::string::npos) set.role = text.substr(second + 1);
    }
    set.repParams.push_back(rep);
    set.bandwidths.push_back(1000);
    return set;
}

PeriodMeta periodOf(const std::vector<std::string>& sets) {
    PeriodMeta period;
    for (const std::string& s : sets) period.adaptationMetas.push_back(setOf(s));
    return period;
}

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
    };
    for (const auto& c : cases) {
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
    muxed.contentType = "video";
    EXPECT_EQ(MIME_VIDEO_AUDIO, AdaptationChoice::kindOf(muxed));
    EXPECT_EQ(MIME_UNKNOWN, AdaptationChoice::identityOf(periodOf({"v"}), 3).kind) << "no such set";
}

}  // namespace
