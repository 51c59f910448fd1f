/*
 * Converts attribute text to numbers and durations, clamping out-of-range values to the limits of
 * the result type. Integers are read by strtol, strtoull or a digit loop of its own. Durations
 * starting with P run through a DurationState, which gathers digits until a designator adds them
 * to a nanosecond total; other text is read as plain seconds. Both duration getters share that
 * total, so they differ in the final conversion alone. DurationState lives for one call.
 */
#include "mpd/StringUtility.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace android {

namespace {

// tolower of the C locale, without the call: every name lookup of the
// parser comes through here.
inline int foldAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

}  // namespace

int StringUtility::stringCIcmp(const char* a, const char* b) {
    // Null ranks 0 and a string 1, so two nulls are equal and null against a string gives -1.
    if (a == nullptr || b == nullptr) return (a == nullptr ? 0 : 1) - (b == nullptr ? 0 : 1);
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    while (true) {
        int cx = foldAscii(*x);
        int cy = foldAscii(*y);
        // The zero test ends equal strings. A shorter string differs at its terminator, so a
        // prefix sorts first.
        if (cx != cy || cx == 0) return cx - cy;
        ++x;
        ++y;
    }
}

int32_t StringUtility::extractNum(const char* text) {
    if (text == nullptr) return -1;
    long value = strtol(text, nullptr, 10);
    // These tests matter where long has 64 bits; where it has 32, strtol has already clamped the
    // value.
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

uint32_t StringUtility::extractNumToUnsignedLong(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // strtoull would accept a second sign here, so text such as "+-5" is turned away first and
    // gives 0.
    if (!isdigit(static_cast<unsigned char>(*p))) return 0;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // mistaken for a new one.
    errno = 0;
    unsigned long long magnitude = strtoull(p, nullptr, 10);
    if (errno == ERANGE || magnitude > UINT32_MAX) return UINT32_MAX;
    uint32_t value = static_cast<uint32_t>(magnitude);
    // "-5" gives 4294967291. A magnitude above the 32-bit range has already returned UINT32_MAX,
    // whatever its sign.
    return negative ? static_cast<uint32_t>(0u - value) : value;
}

bool StringUtility::parseUnsigned64(const char* text, uint64_t* out) {
    if (text == nullptr) return false;
    const char* p = text;
    while (isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '+') ++p;
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
    uint64_t value = 0;
    for (; isdigit(static_cast<unsigned char>(*p)); ++p) {
        unsigned digit = static_cast<unsigned>(*p - '0');
        // Tests before multiplying, as the product itself could wrap. With value
        // 1844674407370955161 a next digit of 5 still fits and gives the maximum, while a 6
        // saturates.
        if (value > (UINT64_MAX - digit) / 10) {
            value = UINT64_MAX;
            break;
        }
        value = value * 10 + digit;
    }
    if (out != nullptr) *out = value;
    return true;
}

bool StringUtility::parseSigned64(const char* text, int64_t* out) {
    if (text == nullptr) return false;
    const char* p = text;
    while (isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    uint64_t magnitude = 0;
    // parseUnsigned64 skips blanks and a plus of its own, so these tests reject "-+5" and "- 5",
    // which it would otherwise accept.
    if (!parseUnsigned64(p, &magnitude) || *p == '+' || isspace(static_cast<unsigned char>(*p))) {
        return false;
    }
    int64_t value;
    if (negative) {
        // The magnitude 2^63 has no positive int64_t form, so it maps straight to INT64_MIN
        // instead of being cast and negated.
        value = magnitude >= static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN
                                                                  : -static_cast<int64_t>(magnitude);
    } else {
        value = magnitude > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX
                                                            : static_cast<int64_t>(magnitude);
    }
    if (out != nullptr) *out = value;
    return true;
}

namespace {

using Nanos = unsigned __int128;

constexpr uint64_t kNanosPerSecond = 1000000000ull;
// Integer digits beyond this saturate (10^20 years is no duration), and
// fraction digits beyond 18 are below any unit's nanosecond.
constexpr Nanos kMaxIntegerPart = static_cast<Nanos>(100000000000000000000.0L);
constexpr int kMaxFractionDigits = 18;
// The saturated total: about 10^28 seconds, far beyond any real duration
// yet finite in every conversion.
constexpr Nanos kMaxTotal = static_cast<Nanos>(1e37L);

// Progress through the designators of one duration. The number being read
// is kept as its integer digits and its fraction digits, so that the total
// is exact in nanoseconds.
struct DurationState {
    Nanos total = 0;
    Nanos integer = 0;
    uint64_t fraction = 0;
    int fractionDigits = 0;
    bool point = false;
    bool inTime = false;
    // A set flag means that designator may no longer appear. Each accepted one also blocks those
    // that must come before it, which enforces the order and rules out repeats.
    bool blockY = false, blockMonth = false, blockD = false, blockT = false;
    bool blockH = false, blockMinute = false, blockS = false;

    void digit(unsigned d) {
        if (point) {
            // Eighteen digits stay below 10^18 and so fit the 64-bit fraction; later ones are
            // dropped.
            if (fractionDigits >= kMaxFractionDigits) return;
            fraction = fraction * 10 + d;
            ++fractionDigits;
        } else {
            // Keeps the integer part below 10^21. Times a year of about 3.2 * 10^16 ns, that stays
            // below 2^128, so add cannot overflow.
            integer = integer >= kMaxIntegerPart ? kMaxIntegerPart : integer * 10 + d;
        }
    }

    // Closes the number being read with a unit of `unitSeconds`.
    void add(uint64_t unitSeconds) {
        Nanos unit = static_cast<Nanos>(unitSeconds) * kNanosPerSecond;
        Nanos scale = 1;
        for (int i = 0; i < fractionDigits; ++i) scale *= 10;
        // For "1.4" closed by S, integer is 1, fraction 4 and scale 10, giving 10^9 + 4 * 10^9 /
        // 10 = 1400000000 ns. Multiplying before dividing keeps the digits that the division would
        // otherwise truncate.
        Nanos value = integer * unit + static_cast<Nanos>(fraction) * unit / scale;
        total = total + value > kMaxTotal ? kMaxTotal : total + value;
        // Cleared for the next number; a point left set would send its integer digits into the
        // fraction.
        integer = 0;
        fraction = 0;
        fractionDigits = 0;
        point = false;
    }

    // Applies one designator; false when it is not accepted where it stands.
    bool designator(char c) {
        switch (c) {
            case 'Y':
                if (blockY) return false;
                add(365ull * 24 * 60 * 60);
                blockY = true;
                return true;
            case 'M':
                // M means months of 30 days before T and minutes after it.
                if (!inTime) {
                    if (blockMonth) return false;
                    add(30ull * 24 * 60 * 60);
                    blockY = blockMonth = true;
                } else {
                    if (blockMinute) return false;
                    add(60);
                    blockH = blockMinute = true;
                }
                return true;
            case 'D':
                if (blockD || inTime) return false;
                add(24ull * 60 * 60);
                blockY = blockMonth = blockD = true;
                return true;
            case 'T':
                // Adds nothing and keeps the number being read.
                if (blockT || inTime) return false;
                inTime = true;
                // Closes the date part, so Y and D are refused from here on and M can no longer
                // mean months.
                blockY = blockMonth = blockD = blockT = true;
                return true;
            case 'H':
                if (blockH) return false;
                add(60 * 60);
                blockH = true;
                return true;
            case 'S':
                if (!inTime || blockS) return false;
                add(1);
                blockH = blockMinute = blockS = true;
                return true;
            default:
                return false;
        }
    }
};

// The nanoseconds of an ISO 8601 duration (text starting with P); 0 for
// rejected text.
Nanos isoDurationNanos(const char* text) {
    DurationState state;
    // Starts after the P. Digits that no designator follows are not added, so "PT5" gives 0.
    for (const char* p = text + 1; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (isdigit(c)) {
            state.digit(static_cast<unsigned>(c - '0'));
        } else if (c == '.') {
            state.point = true;
        } else if (!state.designator(static_cast<char>(toupper(c)))) {
            // One rejected character discards the whole duration, including parts already added:
            // "PT1H5X" gives 0, not an hour.
            return 0;
        }
    }
    return state.total;
}

bool isIsoDuration(const char* text) {
    return *text == 'P' || *text == 'p';
}

// A plain number of seconds; 0 when it is not finite.
double plainSeconds(const char* text) {
    // strtod also accepts "inf" and "nan" and returns infinity on overflow; those become 0 below.
    double value = strtod(text, nullptr);
    return std::isfinite(value) ? value : 0;
}

}  // namespace

double StringUtility::extractDuration(const char* text) {
    if (text == nullptr) return 0;
    if (!isIsoDuration(text)) return plainSeconds(text);
    Nanos nanos = isoDurationNanos(text);
    // Whole seconds and the rest apart, so that each converts exactly.
    return static_cast<double>(nanos / kNanosPerSecond) +
           static_cast<double>(static_cast<uint64_t>(nanos % kNanosPerSecond)) / 1e9;
}

int64_t StringUtility::extractDurationUs(const char* text) {
    if (text == nullptr) return 0;
    // Plain numbers go through a double and may be negative; toSigned64 clamps the product even if
    // it becomes infinite.
    if (!isIsoDuration(text)) return toSigned64(plainSeconds(text) * 1e6);
    Nanos micros = isoDurationNanos(text) / 1000;
    return micros > static_cast<Nanos>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(micros);
}

uint32_t StringUtility::toUnsigned32(double value) {
    // Also catches NaN, whose conversion to an integer would be undefined.
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

int32_t StringUtility::toSigned32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int64_t StringUtility::toSigned64(double value) {
    if (std::isnan(value)) return 0;
    // This constant rounds to 2^63 as a double, the first value that does not fit, so the test has
    // to be >= and not >.
    if (value >= 9223372036854775807.0) return INT64_MAX;
    if (value <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(value);
}

}  // namespace android
