// Binary values and media attributes written as text: base64, UUIDs,
// channel configurations, sampling and frame rates.
#include <gtest/gtest.h>

#include <string>

#include "mpd/MediaAttributes.h"
#include "mpd/TextCodecs.h"

using namespace android;

namespace {

// The size limit counts decoded bytes, not characters: "TWFu" is four characters but decodes to
// the three bytes "Man", so it passes with a limit of 3 and fails with 2. White space is skipped,
// and padding may be left out, but where it is written it must complete the group of four.
TEST(TextCodecsTest, Base64) {
    const struct {
        const char* text;
        size_t max;
        bool ok;
        const char* bytes;
    } cases[] = {
            {"", 16, true, ""},
            {"TWFu", 16, true, "Man"},
            {"TWE=", 16, true, "Ma"},
            {"TWE", 16, true, "Ma"},  // padding left out
            {"TQ==", 16, true, "M"},
            {" TW\nFu\tTWE= ", 16, true, "ManMa"},
            {"TWFu", 2, false, ""},   // longer than allowed
            {"TWFu", 3, true, "Man"},
            {"TQ", 16, true, "M"},
            {"T", 16, false, ""},     // a dangling character
            {"TW=u", 16, false, ""},  // data after the padding
            {"TQ===", 16, false, ""},
            {"TWE==", 16, false, ""},
            {"TW-u", 16, false, ""},  // the URL alphabet is not this one
            {"TWFu!", 16, false, ""},
    };
    for (const auto& c : cases) {
        // The string starts out filled because the refused rows expect it empty afterwards:
        // returning false with "stale" still in place would fail here.
        std::string out = "stale";
        EXPECT_EQ(c.ok, decodeBase64(c.text, c.max, &out)) << c.text;
        EXPECT_EQ(c.bytes, out) << c.text;
    }
    std::string out;
    EXPECT_FALSE(decodeBase64(nullptr, 16, &out));
}

// Dashes may be missing altogether, but where they are written they must split the digits
// 8-4-4-4-12. Spaces around the text and upper-case digits are accepted, braces are not.
TEST(TextCodecsTest, Uuid) {
    const struct {
        const char* text;
        bool ok;
        const char* hex;
    } cases[] = {
            {"10000000-1000-1000-1000-100000000001", true, "10000000100010001000100000000001"},
            {" 9EB4050D-E44B-4802-932E-27D75083E266 ", true, "9eb4050de44b4802932e27d75083e266"},
            {"9eb4050de44b4802932e27d75083e266", true, "9eb4050de44b4802932e27d75083e266"},
            {"9eb4050d-e44b-4802-932e-27d75083e26", false, ""},     // one digit short
            {"9eb4050de-44b-4802-932e-27d75083e266", false, ""},    // a dash out of place
            {"9eb4050d-e44b-4802-932e-27d75083e2g6", false, ""},    // not hexadecimal
            {"{9eb4050d-e44b-4802-932e-27d75083e266}", false, ""},
            {"", false, ""},
    };
    for (const auto& c : cases) {
        uint8_t bytes[16] = {};
        EXPECT_EQ(c.ok, parseUuid(c.text, bytes)) << c.text;
        // The bytes are compared only after success. toHex writes lower case, which is why the
        // upper-case row expects lower-case digits.
        if (c.ok) {
            EXPECT_EQ(c.hex, toHex(bytes, 16)) << c.text;
        }
    }
}

// Zero means that no channel count could be told. The scheme decides how the value is read: as a
// plain count, as a CICP layout index (12 gives 8 channels) or as four hexadecimal digits of Dolby
// channel flags. F801 has six bits set and gives 6; FA01 adds one bit but two channels, because
// that flag stands for a pair.
TEST(TextCodecsTest, AudioChannelConfiguration) {
    const struct {
        const char* scheme;
        const char* value;
        uint32_t channels;
    } cases[] = {
            {"urn:mpeg:dash:23003:3:audio_channel_configuration:2011", "2", 2},
            {"urn:mpeg:dash:23003:3:audio_channel_configuration:2011", "6", 6},
            {"urn:mpeg:dash:23003:3:audio_channel_configuration:2011", "two", 0},
            {"urn:mpeg:dash:23003:3:audio_channel_configuration:2011", "99999999999", 0},
            {"urn:mpeg:mpegB:cicp:ChannelConfiguration", "6", 6},
            {"urn:mpeg:mpegB:cicp:ChannelConfiguration", "12", 8},   // 7.1 with back surrounds
            {"urn:mpeg:mpegB:cicp:ChannelConfiguration", "13", 24},  // 22.2
            {"urn:mpeg:mpegB:cicp:ChannelConfiguration", "21", 0},
            {"urn:dolby:dash:audio_channel_configuration:2011", "F801", 6},  // 5.1
            {"urn:dolby:dash:audio_channel_configuration:2011", "a000", 2},  // L R
            {"urn:dolby:dash:audio_channel_configuration:2011", "4000", 1},  // C
            {"urn:dolby:dash:audio_channel_configuration:2011", "FA01", 8},  // 7.1
            {"tag:dolby.com,2014:dash:audio_channel_configuration:2011", "F801", 6},
            {"urn:dolby:dash:audio_channel_configuration:2011", "F8011", 0},
            {"urn:dolby:dash:audio_channel_configuration:2011", "XYZW", 0},
            {"urn:example:unknown", "2", 0},
            {nullptr, "2", 0},
    };
    for (const auto& c : cases) {
        DescriptorType d;
        d.schemeIdUri = c.scheme;
        d.value = c.value;
        // The dash replaces a null scheme in the message, since a null character pointer must not
        // be streamed.
        EXPECT_EQ(c.channels, audioChannelCount(d)) << (c.scheme ? c.scheme : "-") << " " << c.value;
    }
    // The first descriptor alone would give 0, so the 2 shows that the list overload goes on to a
    // later descriptor it can read.
    DescriptorList list(2);
    list[0].schemeIdUri = "urn:example:unknown";
    list[1].schemeIdUri = "urn:mpeg:dash:23003:3:audio_channel_configuration:2011";
    list[1].value = "2";
    EXPECT_EQ(2u, audioChannelCount(&list));
    EXPECT_EQ(0u, audioChannelCount(static_cast<const DescriptorList*>(nullptr)));
}

// A frame rate without a slash gets the denominator 1. A zero on either side, a missing half, a
// sign or a decimal point is refused.
TEST(TextCodecsTest, RatesAsWritten) {
    const struct {
        const char* text;
        bool ok;
        uint32_t a, b;
    } frames[] = {{"25", true, 25, 1},        {"30000/1001", true, 30000, 1001}, {"24000/1001", true, 24000, 1001},
                  {"0", false, 0, 0},         {"30/0", false, 0, 0},              {"29.97", false, 0, 0},
                  {"/1001", false, 0, 0},     {"30/", false, 0, 0},               {"-30", false, 0, 0},
                  {"99999999999", false, 0, 0}, {"", false, 0, 0}};
    for (const auto& c : frames) {
        // No row expects a 7, so a refusal that still wrote a numerator would show.
        uint32_t n = 7, d = 7;
        EXPECT_EQ(c.ok, parseFrameRate(c.text, &n, &d)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.a, n) << c.text;
            EXPECT_EQ(c.b, d) << c.text;
        } else {
            EXPECT_EQ(7u, n) << c.text;  // untouched
        }
    }
    // A single sampling rate fills both ends of the range; of two, the lower must come first.
    const struct {
        const char* text;
        bool ok;
        uint32_t low, high;
    } rates[] = {{"48000", true, 48000, 48000}, {"44100 48000", true, 44100, 48000}, {"48000 44100", false, 0, 0},
                 {"48 kHz", false, 0, 0},      {"0", false, 0, 0},                  {"", false, 0, 0}};
    for (const auto& c : rates) {
        uint32_t low = 0, high = 0;
        EXPECT_EQ(c.ok, parseSamplingRate(c.text, &low, &high)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.low, low) << c.text;
            EXPECT_EQ(c.high, high) << c.text;
        }
    }
}

}  // namespace
