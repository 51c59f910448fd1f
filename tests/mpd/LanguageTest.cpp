// Language tags: the primary subtag matched across ISO 639-1 and both forms
// of ISO 639-2.
#include <gtest/gtest.h>

#include "mpd/Language.h"

using namespace android;

namespace {

TEST(LanguageTest, SameLanguage) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
            {"fr", "fra", true},         {"fr", "fre", true},       {"fra", "fre", true},
            {"FR-ca", "fre", true},      {"en-US", "eng", true},    {"en", "en-GB", true},
            {"de", "ger", true},         {"de", "deu", true},       {"zh-Hant-TW", "chi", true},
            {"zho", "chi", true},        {"cs", "cze", true},       {"nl", "dut", true},
            {"el", "gre", true},         {"sq", "alb", true},       {"hy", "arm", true},
            {"eu", "baq", true},         {"my", "bur", true},       {"ka", "geo", true},
            {"is", "ice", true},         {"mk", "mac", true},       {"mi", "mao", true},
            {"ms", "may", true},         {"fa", "per", true},       {"ro", "rum", true},
            {"sk", "slo", true},         {"bo", "tib", true},       {"cy", "wel", true},
            {"pt_BR", "por", true},      {"he", "iw", true},        {"id", "in", true},
            {"und", "und", true},        {"yue", "YUE", true},      {"fr", "en", false},
            {"fra", "eng", false},       {"en", "", false},         {"", "", false},
            {nullptr, "en", false},      {"en", nullptr, false},    {"es", "spa", true},
            {"sr", "srp", true},         {"hr", "hrv", true},       {"nb", "nob", true},
            {"no", "nob", false},        {"se", "sme", true},       {"sv", "swe", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.same, Language::sameLanguage(c.a, c.b))
                << (c.a ? c.a : "(null)") << " / " << (c.b ? c.b : "(null)");
    }
}

TEST(LanguageTest, CanonicalAndThreeLetterForms) {
    EXPECT_EQ("fr", Language::canonicalPrimary("fre-CA"));
    EXPECT_EQ("fr", Language::canonicalPrimary("FRA"));
    EXPECT_EQ("und", Language::canonicalPrimary("und"));
    EXPECT_EQ("", Language::canonicalPrimary(nullptr));
    EXPECT_EQ("pt", Language::primarySubtag("PT-br"));
    EXPECT_STREQ("fra", Language::alpha3("fr"));
    EXPECT_STREQ("fra", Language::alpha3("fre"));
    EXPECT_STREQ("zho", Language::alpha3("zh-Hans"));
    EXPECT_STREQ("heb", Language::alpha3("iw"));
    EXPECT_EQ(nullptr, Language::alpha3("xx"));
    EXPECT_EQ(nullptr, Language::alpha3("yue"));
    // Every two-letter code the table holds maps back to itself.
    for (const char* code : {"aa", "ab", "zu", "za", "yo", "ce", "kl"}) {
        ASSERT_NE(nullptr, Language::alpha3(code)) << code;
        EXPECT_EQ(code, Language::canonicalPrimary(Language::alpha3(code))) << code;
    }
}

}  // namespace
