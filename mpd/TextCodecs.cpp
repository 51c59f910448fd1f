/*
 * Turns MPD text into bytes and bytes into hexadecimal. Both parsers classify characters through
 * small helpers that give -1 for a character outside their alphabet, so one sign test rejects bad
 * input. The base64 decoder runs over its text twice, first to size the result against the
 * caller's limit and then to decode. The UUID parser fills a local array and copies it out only
 * when all 16 bytes are there.
 */
#include "mpd/TextCodecs.h"

#include <cstring>

namespace android {

namespace {

// The result is the digit's six-bit value, so 'b' gives 1 + 26 = 27. '=' and blanks give -1 too,
// which keeps them out of the digit count.
int base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool decodeBase64(const char* text, size_t maxBytes, std::string* out) {
    out->clear();
    if (text == nullptr) return false;
    size_t digits = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (base64Value(static_cast<unsigned char>(*p)) >= 0) ++digits;
    }
    // Three bytes per four digits, fewer for a short last group.
    const size_t bytes = digits / 4 * 3 + (digits % 4 == 0 ? 0 : digits % 4 - 1);
    // One digit left over holds six bits, too few for a byte. Ten digits give 10 / 4 * 3 + 1 = 7
    // bytes.
    if (digits % 4 == 1 || bytes > maxBytes) return false;
    out->reserve(bytes);
    uint32_t group = 0;
    int inGroup = 0;
    int padding = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (isBlank(c)) continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int value = base64Value(c);
        if (value < 0 || padding > 0) {  // a stray character, or data after the padding
            out->clear();
            return false;
        }
        // Four digits fill 24 bits and the group is then reset, so nothing is shifted out of the
        // 32-bit value.
        group = group << 6 | static_cast<uint32_t>(value);
        if (++inGroup == 4) {
            out->push_back(static_cast<char>(group >> 16));
            out->push_back(static_cast<char>(group >> 8));
            out->push_back(static_cast<char>(group));
            group = 0;
            inGroup = 0;
        }
    }
    // Padding may be missing, but if present it must complete the last group: "QQ==" passes (2 +
    // 2), "QQ=" fails (2 + 1).
    if (padding > 2 || (padding > 0 && (inGroup + padding) % 4 != 0)) {
        out->clear();
        return false;
    }
    // Two digits carry 12 bits and three carry 18; the shifts drop the spare low 4 or 2 bits
    // without checking that they are zero.
    if (inGroup == 2) {
        out->push_back(static_cast<char>(group >> 4));
    } else if (inGroup == 3) {
        out->push_back(static_cast<char>(group >> 10));
        out->push_back(static_cast<char>(group >> 2));
    }
    return true;
}

bool parseUuid(const char* text, uint8_t out[16]) {
    if (text == nullptr) return false;
    while (isBlank(static_cast<unsigned char>(*text))) ++text;
    size_t length = strlen(text);
    while (length > 0 && isBlank(static_cast<unsigned char>(text[length - 1]))) --length;
    const bool dashed = length == 36;
    if (!dashed && length != 32) return false;
    // Collected here first, so that a failure halfway leaves `out` untouched.
    uint8_t bytes[16];
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        if (dashed && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (text[i] != '-') return false;
            continue;
        }
        const int high = hexValue(static_cast<unsigned char>(text[i]));
        const int low = i + 1 < length ? hexValue(static_cast<unsigned char>(text[i + 1])) : -1;
        if (high < 0 || low < 0 || n >= sizeof(bytes)) return false;
        bytes[n++] = static_cast<uint8_t>(high << 4 | low);
        // Second step of the pair. Every dashed group has an even number of digits, so a pair
        // never straddles an expected dash.
        ++i;
    }
    if (n != sizeof(bytes)) return false;
    memcpy(out, bytes, sizeof(bytes));
    return true;
}

std::string toHex(const uint8_t* bytes, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // High half first, so a byte of 10 gives "0a".
        hex.push_back(kDigits[bytes[i] >> 4]);
        hex.push_back(kDigits[bytes[i] & 15]);
    }
    return hex;
}

}  // namespace android
