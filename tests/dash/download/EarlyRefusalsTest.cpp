// What a session's streams share about each origin's early requests: the
// origin a URL names, and the probe that one stream makes for all.
#include <gtest/gtest.h>

#include <string>

#include "dash/download/EarlyRefusals.h"

using namespace android;

namespace {

TEST(EarlyRefusalsTest, TheOriginOfAUrl) {
    struct Case {
        const char* url;
        const char* origin;
    } cases[] = {
            {"http://127.0.0.1:8080/live/a-1.m4s", "http://127.0.0.1:8080"},
            {"HTTP://Origin.Example/seg/1.m4s", "http://origin.example:80"},
            {"https://origin.example/seg", "https://origin.example:443"},
            {"https://origin.example:443", "https://origin.example:443"},
            {"http://user:secret@origin.example:81/x", "http://origin.example:81"},
            {"http://[::1]:9000/x?y=1", "http://[::1]:9000"},
            {"http://[::1]/x", "http://[::1]:80"},
            {"http://origin.example?x#y", "http://origin.example:80"},
            {"file:///tmp/seg.m4s", ""},
            {"not a url", ""},
            {"http:///no-host", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(EarlyRefusals::originOf(c.url), c.origin) << c.url;
}

// One stream probes an origin nothing is known of; the others wait for its
// answer (refused: they ask at segment ends; served: early too), or take
// over a probe that was never answered. Another origin is another matter.
TEST(EarlyRefusalsTest, OneStreamProbesForAll) {
    const int video = 0, audio = 0;
    const std::string a = "http://127.0.0.1:8080/v/1.m4s", sameOrigin = "http://127.0.0.1:8080/a/7.m4s";
    const std::string other = "http://127.0.0.1:8081/a/7.m4s";
    using V = EarlyRefusals::Verdict;
    {
        EarlyRefusals shared;
        EXPECT_EQ(shared.ask(a, &video, 0), V::kEarly) << "the first probes";
        EXPECT_EQ(shared.ask(a, &video, 100000), V::kEarly) << "its own probe";
        EXPECT_EQ(shared.ask(sameOrigin, &audio, 100000), V::kWait) << "the origin, not the path";
        EXPECT_EQ(shared.ask(other, &audio, 100000), V::kEarly) << "another port: a probe of its own";
        shared.noteRefused(a);
        EXPECT_TRUE(shared.refuses(sameOrigin));
        EXPECT_FALSE(shared.refuses(other));
        EXPECT_EQ(shared.ask(sameOrigin, &audio, 200000), V::kAtEnd);
        EXPECT_EQ(shared.ask(a, &video, 200000), V::kAtEnd);
        shared.noteServed(a);
        EXPECT_TRUE(shared.refuses(a)) << "a refusal is not taken back";
    }
    {
        EarlyRefusals shared;
        EXPECT_EQ(shared.ask(a, &video, 0), V::kEarly);
        EXPECT_EQ(shared.ask(sameOrigin, &audio, 10000), V::kWait);
        shared.noteServed(a);
        EXPECT_EQ(shared.ask(sameOrigin, &audio, 20000), V::kEarly) << "the origin keeps its offset";
        EXPECT_FALSE(shared.refuses(a));
        shared.noteRefused(sameOrigin);
        EXPECT_EQ(shared.ask(a, &video, 30000), V::kAtEnd) << "until an early request is refused";
    }
    {
        EarlyRefusals shared;
        EXPECT_EQ(shared.ask(a, &video, 0), V::kEarly);
        const int64_t probeUs = static_cast<int64_t>(EarlyRefusals::kProbeSecs * 1e6);
        EXPECT_EQ(shared.ask(sameOrigin, &audio, probeUs - 1), V::kWait);
        EXPECT_EQ(shared.ask(sameOrigin, &audio, probeUs), V::kEarly) << "an unanswered probe is taken over";
        EXPECT_EQ(shared.ask(a, &video, probeUs + 1), V::kWait) << "now the other's";
    }
    {
        EarlyRefusals shared;
        EXPECT_EQ(shared.ask("file:///tmp/1.m4s", &video, 0), V::kEarly) << "no origin: nothing to share";
        EXPECT_EQ(shared.ask("file:///tmp/2.m4s", &audio, 0), V::kEarly);
    }
}

}  // namespace
