/*
 * Reads audio channel counts, sampling rates and frame rates out of MPD attribute text. Each
 * number goes through plainNumber, which refuses signs, stray characters and values over the
 * caller's limit. The channel functions report what they cannot read as 0, while the two parsers
 * return false and leave their outputs alone.
 */
#include "mpd/MediaAttributes.h"

#include <cstring>
#include <string>
#include <strings.h>

#include "mpd/StringUtility.h"

namespace android {

namespace {

constexpr const char* k23003Scheme = "urn:mpeg:dash:23003:3:audio_channel_configuration:2011";
constexpr const char* kCicpScheme = "urn:mpeg:mpegB:cicp:ChannelConfiguration";
constexpr const char* kDolbyScheme = "urn:dolby:dash:audio_channel_configuration:2011";
constexpr const char* kDolbyTagScheme = "tag:dolby.com,2014:dash:audio_channel_configuration:2011";

// Channels of the ISO/IEC 23001-8 ChannelConfiguration indices 0 to 20 (0:
// not given; 8: two independent mono channels).
constexpr uint32_t kCicpChannels[] = {0, 1, 2, 3, 4, 5, 6, 8, 2, 3, 4, 7, 8, 24, 8, 12, 10, 12, 14, 12, 14};

// Speakers of each bit of the Dolby mask, most significant first: L, C, R,
// Ls, Rs, Lc/Rc, Lrs/Rrs, Cs, Ts, Lsd/Rsd, Lw/Rw, Vhl/Vhr, Vhc, Lts/Rts,
// LFE2, LFE.
constexpr uint32_t kDolbySpeakers[16] = {1, 1, 1, 1, 1, 2, 2, 1, 1, 2, 2, 2, 1, 2, 1, 1};

// Digits only (blanks around them allowed), as a number no larger than
// `limit`.
bool plainNumber(const char* text, uint32_t limit, uint32_t* out, int base = 10) {
    if (text == nullptr) return false;
    while (*text == ' ' || *text == '\t') ++text;
    uint64_t value = 0;
    int digits = 0;
    for (; *text != '\0' && *text != ' ' && *text != '\t'; ++text) {
        int digit = -1;
        char c = *text;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return false;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // Tested after each digit, so value is at most a 32-bit limit before the next
        // multiplication and the 64-bit sum cannot overflow, however long the text.
        if (value > limit) return false;
        ++digits;
    }
    while (*text == ' ' || *text == '\t') ++text;
    // Refuses blank text, and anything after the closing blanks, as in "48 000".
    if (digits == 0 || *text != '\0') return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

uint32_t audioChannelCount(const DescriptorType& descriptor) {
    const char* scheme = descriptor.schemeIdUri;
    uint32_t value = 0;
    if (scheme == nullptr) return 0;
    if (strcasecmp(scheme, k23003Scheme) == 0) {
        return plainNumber(descriptor.value, 65535, &value) ? value : 0;
    }
    if (strcasecmp(scheme, kCicpScheme) == 0) {
        if (!plainNumber(descriptor.value, 255, &value)) return 0;
        // Indices from 21 on are outside the table and give 0, the same as index 0.
        return value < sizeof(kCicpChannels) / sizeof(kCicpChannels[0]) ? kCicpChannels[value] : 0;
    }
    if (strcasecmp(scheme, kDolbyScheme) == 0 || strcasecmp(scheme, kDolbyTagScheme) == 0) {
        if (descriptor.value == nullptr || strlen(descriptor.value) != 4 ||
            !plainNumber(descriptor.value, 0xffff, &value, 16)) {
            return 0;
        }
        uint32_t channels = 0;
        for (int bit = 0; bit < 16; ++bit) {
            // FA01 sets bits 0 to 4, 6 and 15: five single speakers, a pair and the LFE, so 8
            // channels.
            if (value & (0x8000u >> bit)) channels += kDolbySpeakers[bit];
        }
        return channels;
    }
    return 0;
}

uint32_t audioChannelCount(const DescriptorList* list) {
    if (list == nullptr) return 0;
    for (const DescriptorType& descriptor : *list) {
        // The first descriptor with a known count wins; those giving 0 are passed over.
        if (uint32_t channels = audioChannelCount(descriptor)) return channels;
    }
    return 0;
}

bool parseSamplingRate(const char* text, uint32_t* rate, uint32_t* maxRate) {
    if (text == nullptr) return false;
    const char* space = text;
    while (*space == ' ' || *space == '\t') ++space;
    while (*space != '\0' && *space != ' ' && *space != '\t') ++space;
    // Keeps the leading blanks, which plainNumber skips, and stops after the first number so that
    // a second one can follow.
    std::string first(text, static_cast<size_t>(space - text));
    uint32_t low = 0, high = 0;
    if (!plainNumber(first.c_str(), UINT32_MAX, &low) || low == 0) return false;
    high = low;
    const char* rest = space;
    while (*rest == ' ' || *rest == '\t') ++rest;
    // "44100 48000" gives low 44100 and high 48000, while a lone 44100 gives both the same. A
    // maximum below the minimum is refused, and so is a third number.
    if (*rest != '\0' && (!plainNumber(rest, UINT32_MAX, &high) || high < low)) return false;
    *rate = low;
    if (maxRate != nullptr) *maxRate = high;
    return true;
}

bool parseFrameRate(const char* text, uint32_t* numerator, uint32_t* denominator) {
    if (text == nullptr) return false;
    const char* slash = strchr(text, '/');
    uint32_t num = 0, den = 1;
    if (slash == nullptr) {
        if (!plainNumber(text, UINT32_MAX, &num)) return false;
    } else {
        // Split at the first slash; a second one lands in the denominator text and is refused
        // there.
        std::string top(text, static_cast<size_t>(slash - text));
        if (!plainNumber(top.c_str(), UINT32_MAX, &num) || !plainNumber(slash + 1, UINT32_MAX, &den)) return false;
    }
    // The pair is not reduced: 50/2 stays 50 over 2, and a plain 25 becomes 25 over 1.
    if (num == 0 || den == 0) return false;
    *numerator = num;
    *denominator = den;
    return true;
}

}  // namespace android
