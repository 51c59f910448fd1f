// Turns WebVTT text into a header and a list of timed cues. The input is cut into lines first, and
// the rest works on line indexes: the signature line, header lines up to a blank one, then blocks
// of non-blank lines, each either passed over or read as a cue. One timestamp reader serves both
// the cue timings and the timestamp map. A bad cue costs only its own block, while a bad signature
// ends the parse. Each accepted cue keeps its raw text beside a copy stripped of tags and
// character references.
#define LOG_TAG "WebVttParser"
#include "foundation/media/WebVttParser.h"

#include <cctype>

#include "foundation/ALog.h"

namespace android {

namespace {

// The file's lines, CR, LF and CRLF all ending one.
std::vector<std::string> splitLines(const char* data, size_t size) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            // Steps over the LF of a CRLF pair; otherwise each CRLF would add an empty line, and
            // empty lines are what end the header and the cue blocks.
            if (c == '\r' && i + 1 < size && data[i + 1] == '\n') ++i;
        } else {
            // No line holds a NUL after this, so the later uses of c_str() see whole strings.
            line.push_back(c == '\0' ? '?' : c);
        }
    }
    // A last line without a terminator still counts, while a terminator at the very end adds no
    // extra empty line.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

bool allDigits(const std::string& s, size_t from, size_t to) {
    // An empty range is no number. Callers rely on this before std::stoll, which throws when there
    // are no digits.
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i) {
        if (!isdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

// "<start> --> <end> [settings]"; false when the timings are malformed.
bool parseTimingLine(const std::string& line, TextCue* cue) {
    // For "00:01.000 --> 00:02.500 align:start" the start is "00:01.000", the end runs to the next
    // blank as "00:02.500", and "align:start" becomes the settings.
    const size_t arrow = line.find("-->");
    if (arrow == std::string::npos) return false;
    const std::string start = trim(line.substr(0, arrow));
    std::string rest = line.substr(arrow + 3);
    size_t a = 0;
    while (a < rest.size() && (rest[a] == ' ' || rest[a] == '\t')) ++a;
    size_t b = a;
    while (b < rest.size() && rest[b] != ' ' && rest[b] != '\t') ++b;
    const std::string end = rest.substr(a, b - a);
    if (!parseWebVttTimestamp(start, &cue->startUs) || !parseWebVttTimestamp(end, &cue->endUs)) return false;
    cue->settings = trim(rest.substr(b));
    // A cue of zero length is refused as well as one that ends before it starts.
    return cue->endUs > cue->startUs;
}

// "X-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000" (either order).
bool parseTimestampMap(const std::string& line, WebVttDocument* out) {
    const std::string value = line.substr(line.find('=') + 1);
    bool mpegts = false, local = false;
    size_t at = 0;
    // After the last item `at` becomes value.size() + 1, which ends the loop. Equality is allowed
    // through because substr at exactly the size gives an empty string, whereas beyond it substr
    // throws.
    while (at <= value.size()) {
        size_t comma = value.find(',', at);
        if (comma == std::string::npos) comma = value.size();
        const std::string item = trim(value.substr(at, comma - at));
        // Eighteen digits always fit in an int64_t, so std::stoll cannot throw for range.
        if (item.compare(0, 7, "MPEGTS:") == 0 && allDigits(item, 7, item.size()) && item.size() - 7 <= 18) {
            out->timestampMapMpegTs = std::stoll(item.substr(7));
            mpegts = true;
        } else if (item.compare(0, 6, "LOCAL:") == 0) {
            local = parseWebVttTimestamp(item.substr(6), &out->timestampMapLocalUs);
        }
        at = comma + 1;
    }
    // One field may already be filled when this is false, so the values mean something only
    // together with hasTimestampMap.
    return mpegts && local;
}

}  // namespace

// Works backwards from the last dot, since the hours are optional and vary in length.
// "00:01:02.500" has its dot at 8 and colons at 5 and 2, giving 62 seconds and 500 ms, or 62500000
// us. `us` is written only on success.
bool parseWebVttTimestamp(const std::string& text, int64_t* us) {
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos || text.size() - dot != 4 || !allDigits(text, dot + 1, text.size())) return false;
    const size_t secondColon = text.rfind(':', dot);
    if (secondColon == std::string::npos || dot - secondColon != 3 || !allDigits(text, secondColon + 1, dot)) {
        return false;
    }
    // With the colon at 0, secondColon - 1 would wrap to npos and search the whole string; such
    // text is refused just below instead.
    const size_t firstColon = secondColon == 0 ? std::string::npos : text.rfind(':', secondColon - 1);
    int64_t hours = 0, minutes = 0;
    if (firstColon == std::string::npos) {
        if (secondColon != 2 || !allDigits(text, 0, 2)) return false;
        minutes = std::stoll(text.substr(0, 2));
    } else {
        if (secondColon - firstColon != 3 || !allDigits(text, firstColon + 1, secondColon)) return false;
        // Two to eight hour digits: the upper limit keeps the microsecond product well inside
        // int64_t.
        if (firstColon < 2 || firstColon > 8 || !allDigits(text, 0, firstColon)) return false;
        hours = std::stoll(text.substr(0, firstColon));
        minutes = std::stoll(text.substr(firstColon + 1, 2));
    }
    const int64_t seconds = std::stoll(text.substr(secondColon + 1, 2));
    const int64_t millis = std::stoll(text.substr(dot + 1, 3));
    if (minutes > 59 || seconds > 59) return false;
    *us = ((hours * 60 + minutes) * 60 + seconds) * 1000000 + millis * 1000;
    return true;
}

status_t parseWebVtt(const char* data, size_t size, WebVttDocument* out) {
    *out = WebVttDocument();
    if (data == nullptr) return ERROR_MALFORMED;
    // A byte order mark may precede the signature.
    if (size >= 3 && static_cast<unsigned char>(data[0]) == 0xef && static_cast<unsigned char>(data[1]) == 0xbb &&
        static_cast<unsigned char>(data[2]) == 0xbf) {
        data += 3;
        size -= 3;
    }
    const std::vector<std::string> lines = splitLines(data, size);
    // The signature must stand alone or be followed by a space or tab, so "WEBVTTX" is refused.
    if (lines.empty() || lines[0].compare(0, 6, "WEBVTT") != 0 ||
        (lines[0].size() > 6 && lines[0][6] != ' ' && lines[0][6] != '\t')) {
        ALOGE("not a WebVTT file");
        return ERROR_MALFORMED;
    }
    out->header = trim(lines[0].substr(6));
    size_t i = 1;
    // Header lines up to the first blank line.
    for (; i < lines.size() && !lines[i].empty(); ++i) {
        if (lines[i].compare(0, 16, "X-TIMESTAMP-MAP=") == 0) {
            out->hasTimestampMap = parseTimestampMap(lines[i], out);
            if (!out->hasTimestampMap) ALOGW("X-TIMESTAMP-MAP not understood: %s", lines[i].c_str());
        }
    }
    while (i < lines.size()) {
        if (lines[i].empty()) {
            ++i;
            continue;
        }
        // One block: up to the next blank line.
        size_t end = i;
        while (end < lines.size() && !lines[end].empty()) ++end;
        const std::string& first = lines[i];
        // "NOTE" needs whitespace or the line end after it; a first line such as "NOTES" is taken
        // as a cue identifier.
        const bool skipped = first.compare(0, 4, "NOTE") == 0 && (first.size() == 4 || isspace(first[4]));
        const bool style = first == "STYLE" || first == "REGION";
        if (!skipped && !style) {
            TextCue cue;
            size_t at = i;
            // Without an arrow the first line is the identifier and the timings are expected on
            // the next.
            if (first.find("-->") == std::string::npos) {
                cue.id = first;
                ++at;
            }
            // `at` equals `end` when the block is an identifier alone; it then counts as skipped.
            // A cue with timings but no text lines is kept with empty text.
            if (at < end && parseTimingLine(lines[at], &cue)) {
                for (size_t k = at + 1; k < end; ++k) {
                    if (k > at + 1) cue.text += '\n';
                    cue.text += lines[k];
                }
                cue.plainText = stripWebVttMarkup(cue.text);
                out->cues.push_back(std::move(cue));
            } else {
                ALOGW("WebVTT cue skipped at line %zu: bad timings", at + 1);
                ++out->skippedCues;
            }
        }
        i = end;
    }
    return OK;
}

std::string stripWebVttMarkup(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') {
            const size_t close = text.find('>', i);
            // An unclosed tag drops the rest of the text: "a <b" leaves "a ".
            if (close == std::string::npos) break;
            i = close;
            continue;
        }
        if (c != '&') {
            out.push_back(c);
            continue;
        }
        const size_t semi = text.find(';', i);
        // Names longer than nine characters are not looked up; the ampersand stays as text and
        // scanning goes on behind it.
        if (semi == std::string::npos || semi - i > 10) {
            out.push_back(c);
            continue;
        }
        const std::string name = text.substr(i + 1, semi - i - 1);
        std::string decoded;
        if (name == "amp") decoded = "&";
        else if (name == "lt") decoded = "<";
        else if (name == "gt") decoded = ">";
        else if (name == "quot") decoded = "\"";
        else if (name == "apos") decoded = "'";
        else if (name == "nbsp") decoded = "\xc2\xa0";
        else if (name == "lrm") decoded = "\xe2\x80\x8e";
        else if (name == "rlm") decoded = "\xe2\x80\x8f";
        else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string digits = name.substr(hex ? 2 : 1);
            char* stop = nullptr;
            const unsigned long cp = digits.empty() ? 0 : std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
            // Trailing junk, zero, surrogates and values above the Unicode range leave `decoded`
            // empty, so the reference stays in the text as written.
            if (!digits.empty() && stop && *stop == '\0' && cp > 0 && cp <= 0x10ffff && (cp < 0xd800 || cp > 0xdfff)) {
                // UTF-8 encoding of the code point.
                if (cp < 0x80) {
                    decoded.push_back(static_cast<char>(cp));
                } else if (cp < 0x800) {
                    // For example, &#233; is 0xe9: the upper bits give 0xc3 and the low six 0xa9.
                    decoded.push_back(static_cast<char>(0xc0 | (cp >> 6)));
                    decoded.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
                } else if (cp < 0x10000) {
                    decoded.push_back(static_cast<char>(0xe0 | (cp >> 12)));
                    decoded.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
                    decoded.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
                } else {
                    decoded.push_back(static_cast<char>(0xf0 | (cp >> 18)));
                    decoded.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
                    decoded.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
                    decoded.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
                }
            }
        }
        if (decoded.empty()) {
            out.push_back(c);
            continue;
        }
        out += decoded;
        // Resumes after the semicolon, so decoded output is not read again: "&amp;lt;" becomes
        // "&lt;", not "<".
        i = semi;
    }
    return out;
}

}  // namespace android
