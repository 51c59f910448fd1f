/*
 * Runs StringUtility's number, duration and comparison helpers over literal inputs and checks the
 * exact results. Most tests loop over a table of text and expected value, streaming the text into
 * the failure message so that a broken row names itself. Malformed, oversized, signed, empty and
 * null inputs sit beside ordinary ones, because the results for them are part of the contract. The
 * cases share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "mpd/StringUtility.h"

using android::StringUtility;

namespace {

struct DurationCase {
    const char* text;
    float seconds;
};

TEST(StringUtilityTest, ExtractDuration) {
    // A year counts 365 days and a month 30, so "P1Y2M" is 425 * 86400 = 36720000. A repeated or
    // misordered designator voids the whole text ("PT1H1H" is 0), whereas trailing digits without
    // a unit are dropped ("PT5S10" is 5). A bare number is taken as seconds.
    const DurationCase cases[] = {
            {"PT1H30M", 5400},      {"PT0.5S", 0.5f},       {"PT1.5M", 90},
            {"pt2m", 120},          {"P1DT12H", 129600},    {"P2D", 172800},
            {"P1Y2M", 36720000},    {"P1H", 3600},          {"PT10", 0},
            {"PT5S10", 5},          {"P5S", 0},             {"PT1H1H", 0},
            {"PT1M1H", 0},          {"P1W", 0},             {"PT1,5S", 0},
            {"P1T2H", 43200},       {"12.5", 12.5f},        {"-PT5S", 0},
            {"PT1M30.9S", 90.9f},   {"PT2S", 2},            {"PT0S", 0},
            {"P", 0},               {"", 0},                {"PT6.0S", 6},
            {"P1M1D", 2678400},     {"PT1.25S", 1.25f},     {"PT1..5S", 1.5f},
            {"PTT1S", 0},           {"P1DT", 86400},        {"abc", 0},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(c.seconds, StringUtility::extractDuration(c.text)) << c.text;
    }
    EXPECT_EQ(0, StringUtility::extractDuration(nullptr));
}

// Absurd digit strings saturate at a finite value; text that is no finite
// number is no duration.
TEST(StringUtilityTest, ExtractDurationOfAbsurdDigitsStaysSafe) {
    std::string digits = "PT" + std::string(400, '9') + "S";
    double value = StringUtility::extractDuration(digits.c_str());
    EXPECT_TRUE(std::isfinite(value));
    // 1e19 lies above INT64_MAX (about 9.22e18), so the integer conversions below have to clamp.
    EXPECT_GT(value, 1e19);
    EXPECT_EQ(UINT32_MAX, StringUtility::toUnsigned32(value));
    EXPECT_EQ(INT64_MAX, StringUtility::toSigned64(value));
    EXPECT_EQ(INT64_MAX, StringUtility::extractDurationUs(digits.c_str()));
    // NaN fails every ordered comparison, so clamping against limits alone would not catch it
    // before the cast.
    EXPECT_EQ(0u, StringUtility::toUnsigned32(std::nan("")));
    EXPECT_EQ(0, StringUtility::toSigned32(std::nan("")));
    // Fraction digits far below the nanosecond are dropped, not overflowed.
    std::string fraction = "PT1." + std::string(400, '0') + "1S";
    EXPECT_DOUBLE_EQ(1, StringUtility::extractDuration(fraction.c_str()));
    for (const char* notFinite : {"nan", "NaN", "inf", "-infinity", "1e999", "-1e999"}) {
        EXPECT_EQ(0, StringUtility::extractDuration(notFinite)) << notFinite;
        EXPECT_EQ(0, StringUtility::extractDurationUs(notFinite)) << notFinite;
    }
}

TEST(StringUtilityTest, ExtractNum) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"abc", 0}, {" 42x", 42}, {"-7", -7}, {"+8", 8}, {"0012", 12},
                 {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(c.value, StringUtility::extractNum(c.text)) << c.text;
    // Null gives -1, unlike text without digits, which gives 0.
    EXPECT_EQ(-1, StringUtility::extractNum(nullptr));
}

TEST(StringUtilityTest, ExtractNumToUnsignedLong) {
    // Negative input wraps modulo 2^32 ("-5" is 4294967296 - 5), but input that is too large
    // clamps: "4294967296" yields the maximum, not 0.
    const struct {
        const char* text;
        uint32_t value;
    } cases[] = {{"4294967296", 4294967295u}, {"4294967295", 4294967295u}, {"-1", 4294967295u},
                 {"-5", 4294967291u},         {" 17 ", 17},                {"x", 0},
                 {"--5", 0},                  {"99999999999999999999999", 4294967295u},
                 {"+3", 3},                   {"12abc", 12}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.value, StringUtility::extractNumToUnsignedLong(c.text)) << c.text;
    }
    EXPECT_EQ(0u, StringUtility::extractNumToUnsignedLong(nullptr));
}

TEST(StringUtilityTest, StringCIcmp) {
    EXPECT_EQ(0, StringUtility::stringCIcmp("Period", "period"));
    EXPECT_EQ(0, StringUtility::stringCIcmp("MINBUFFERTIME", "minBufferTime"));
    // In raw bytes 'B' (66) sorts before 'a' (97), so a negative result shows that case is folded
    // before ordering, not just for equality.
    EXPECT_LT(StringUtility::stringCIcmp("a", "B"), 0);
    EXPECT_GT(StringUtility::stringCIcmp("periods", "Period"), 0);
    std::string longName(10000, 'x');
    std::string longUpper(10000, 'X');
    EXPECT_EQ(0, StringUtility::stringCIcmp(longName.c_str(), longUpper.c_str()));
}

}  // namespace
