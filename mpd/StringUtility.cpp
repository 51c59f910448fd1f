#include "mpd/StringUtility.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace android {

namespace {

// tolower of the C locale, without the call: every name lookup of the
// parser comes through here.
inline int foldAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

}  // namespace

int StringUtility::stringCIcmp(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return (a == nullptr ? 0 : 1) - (b == nullptr ? 0 : 1);
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    while (true) {
        int cx = foldAscii(*x);
        int cy = foldAscii(*y);
        if (cx != cy || cx == 0) return cx - cy;
        ++x;
        ++y;
    }
}

int32_t StringUtility::extractNum(const char* text) {
    if (text == nullptr) return -1;
    long value = strtol(text, nullptr, 10);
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
    if (!isdigit(static_cast<unsigned char>(*p))) return 0;
    errno = 0;
    unsigned long long magnitude = strtoull(p, nullptr, 10);
    if (errno == ERANGE || magnitude > UINT32_MAX) return UINT32_MAX;
    uint32_t value = static_cast<uint32_t>(magnitude);
    return negative ? static_cast<uint32_t>(0u - value) : value;
}

namespace {

// Progress through the designators of one duration.
struct DurationState {
    float total = 0;
    float number = 0;
    bool point = false;
    int fractionDigits = 0;
    bool inTime = false;
    bool blockY = false, blockMonth = false, blockD = false, blockT = false;
    bool blockH = false, blockMinute = false, blockS = false;

    // Closes the number being read with a unit made of successive
    // single-precision factors.
    void add(std::initializer_list<float> factors) {
        float value = static_cast<float>(static_cast<double>(number) / pow(10.0, fractionDigits));
        // Hundreds of digits overflow both the number and the power of ten.
        if (std::isnan(value)) value = 0;
        for (float f : factors) value *= f;
        total += value;
        number = 0;
        point = false;
        fractionDigits = 0;
    }

    // Applies one designator; false when it is not accepted where it stands.
    bool designator(char c) {
        switch (c) {
            case 'Y':
                if (blockY) return false;
                add({365, 24, 60, 60});
                blockY = true;
                return true;
            case 'M':
                if (!inTime) {
                    if (blockMonth) return false;
                    add({30, 24, 60, 60});
                    blockY = blockMonth = true;
                } else {
                    if (blockMinute) return false;
                    add({60});
                    blockH = blockMinute = true;
                }
                return true;
            case 'D':
                if (blockD || inTime) return false;
                add({24, 60, 60});
                blockY = blockMonth = blockD = true;
                return true;
            case 'T':
                if (blockT || inTime) return false;
                inTime = true;
                blockY = blockMonth = blockD = blockT = true;
                return true;
            case 'H':
                if (blockH) return false;
                add({60, 60});
                blockH = true;
                return true;
            case 'S':
                if (!inTime || blockS) return false;
                add({});
                blockH = blockMinute = blockS = true;
                return true;
            default:
                return false;
        }
    }
};

}  // namespace

float StringUtility::extractDuration(const char* text) {
    if (text == nullptr) return 0;
    if (*text != 'P' && *text != 'p') return static_cast<float>(atof(text));
    DurationState state;
    for (const char* p = text + 1; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (isdigit(c)) {
            state.number = state.number * 10 + static_cast<float>(c - '0');
            if (state.point) ++state.fractionDigits;
        } else if (c == '.') {
            state.point = true;
        } else if (!state.designator(static_cast<char>(toupper(c)))) {
            return 0;
        }
    }
    return state.total;
}

uint32_t StringUtility::toUnsigned32(double value) {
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
    if (value >= 9223372036854775807.0) return INT64_MAX;
    if (value <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(value);
}

}  // namespace android
