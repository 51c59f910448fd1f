#pragma once
// Name comparison and the conversions of MPD attribute text. No state; the
// operations are static and safe on any thread.
#include <cstdint>

namespace android {

class StringUtility {
public:
    // Byte-wise comparison of the two strings after ASCII lower-casing;
    // negative, zero or positive. Null sorts before any string.
    static int stringCIcmp(const char* a, const char* b);

    // Decimal conversion with strtol rules (leading blanks and a sign, stops
    // at the first non-digit, 0 without digits), limited to the 32-bit
    // range. Null gives -1.
    static int32_t extractNum(const char* text);

    // Decimal conversion with 32-bit strtoul rules: values above 4294967295
    // give 4294967295, a leading minus negates modulo 2^32. Null gives 0.
    static uint32_t extractNumToUnsignedLong(const char* text);

    // xs:unsignedLong and xs:long values: strtoull / strtoll rules (leading
    // blanks and a sign, stops at the first non-digit), saturating at the
    // 64-bit limits. False, leaving `out` alone, for null, text without a
    // digit and, for the unsigned form, a minus sign.
    static bool parseUnsigned64(const char* text, uint64_t* out);
    static bool parseSigned64(const char* text, int64_t* out);

    // Seconds of an ISO 8601 / XML Schema duration ("PT1H30M", "P1DT12H"),
    // or of a plain number ("2.5"). Rejected text gives 0; null gives 0.
    // The digits are read exactly (to the nanosecond) and converted once, so
    // PT1.4S is the double nearest 1.4. Never NaN or infinite: a plain
    // number that is not finite gives 0, and absurdly long digit strings
    // saturate (at some 10^20 seconds per designator).
    static double extractDuration(const char* text);

    // The same duration in whole microseconds, exact (truncated below the
    // microsecond) and saturated to the 64-bit range.
    static int64_t extractDurationUs(const char* text);

    // Float to integer conversions that never overflow: NaN and negative
    // values give 0 (or the minimum), large values the maximum.
    static uint32_t toUnsigned32(double value);
    static int32_t toSigned32(double value);
    static int64_t toSigned64(double value);
};

}  // namespace android
