/*
 * Parses range texts with a cursor that moves from left to right, failing at the first part that
 * does not match. Both parsers fill a local struct and copy it out only on success, so the
 * caller's struct is untouched on failure. The request form allows blanks between its parts, while
 * the response form wants its numbers and separators adjacent.
 */
#include "foundation/datasource/HTTPRange.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>

namespace android {

namespace {

// A cursor over the text; every step checks the end first.
struct Cursor {
    const std::string& s;
    size_t pos = 0;

    void skipSpaces() {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    }
    // Only the input is lowered, so `text` must be given in lower case. The cursor moves only on a
    // full match.
    bool literal(const char* text) {
        size_t n = strlen(text);
        if (s.size() - pos < n) return false;
        for (size_t i = 0; i < n; ++i) {
            if (tolower(static_cast<unsigned char>(s[pos + i])) != text[i]) return false;
        }
        pos += n;
        return true;
    }
    bool character(char c) {
        if (pos >= s.size() || s[pos] != c) return false;
        ++pos;
        return true;
    }
    // A non-negative decimal number that fits in int64_t.
    bool number(int64_t* out) {
        size_t start = pos;
        int64_t v = 0;
        while (pos < s.size() && isdigit(static_cast<unsigned char>(s[pos]))) {
            int d = s[pos] - '0';
            // Tests before multiplying, so v never overflows: after 922337203685477580 a digit 7
            // still fits and an 8 is refused.
            if (v > (std::numeric_limits<int64_t>::max() - d) / 10) return false;
            v = v * 10 + d;
            ++pos;
        }
        if (pos == start) return false;
        *out = v;
        return true;
    }
    bool atEnd() {
        skipSpaces();
        return pos == s.size();
    }
};

}  // namespace

bool parseRangeRequest(const std::string& value, ByteRange* range) {
    Cursor c{value};
    c.skipSpaces();
    ByteRange r;
    if (!c.literal("bytes")) return false;
    c.skipSpaces();
    if (!c.character('=')) return false;
    c.skipSpaces();
    if (!c.number(&r.first)) return false;
    c.skipSpaces();
    if (!c.character('-')) return false;
    c.skipSpaces();
    // "bytes=5-" keeps last at -1 and "bytes=5-9" sets it to 9; "bytes=0-1,4-5" fails because the
    // comma is left over.
    if (!c.atEnd()) {
        // last + 1 must stay representable.
        if (!c.number(&r.last) || r.last < r.first || r.last == INT64_MAX || !c.atEnd()) {
            return false;
        }
    }
    *range = r;
    return true;
}

bool parseContentRange(const std::string& value, ContentRange* range) {
    Cursor c{value};
    c.skipSpaces();
    ContentRange r;
    if (!c.literal("bytes")) return false;
    c.skipSpaces();
    if (!c.number(&r.first) || !c.character('-') || !c.number(&r.last)) return false;
    if (r.last < r.first || r.last == INT64_MAX || !c.character('/')) return false;
    if (!c.character('*')) {
        if (!c.number(&r.total) || r.last >= r.total) return false;
    }
    if (!c.atEnd()) return false;
    *range = r;
    return true;
}

}  // namespace android
