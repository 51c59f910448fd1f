// Turns a TTML document into a flat list of cues with absolute times in µs. parseTtml builds the
// libxml2 tree, reads the frame and tick rates from the root and hands each body to a Walker,
// which descends through div elements to the paragraphs. On the way down resolve turns each
// element's begin, end and dur into an interval inside its parent's, so a cue's times are final
// when cue() collects its text. An element below the body with an unreadable time is skipped with
// all it contains and counted, while the rest of the document is still read.
#define LOG_TAG "TtmlParser"
#include "foundation/media/TtmlParser.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "foundation/ALog.h"

namespace android {

namespace {

// Parameters are looked up by this namespace URI, so the prefix a document binds to it does not
// matter.
const char* kParameterNs = "http://www.w3.org/ns/ttml#parameter";

// parseTime divides by both rates, so readRates replaces these defaults only with values derived
// from positive numbers.
struct Rates {
    double frameRate = 30;
    double tickRate = 1;
};

struct DocFree {
    // Frees the whole tree, so no xmlNode pointer may be used after the document's owner is gone.
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// An attribute without a namespace (begin, end, dur), or null.
std::string attribute(xmlNode* node, const char* name, bool* present) {
    // libxml2 returns an allocated copy, which has to be released with xmlFree. `present` tells a
    // missing attribute from an empty one: begin="" counts as given and then fails in parseTime.
    xmlChar* value = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
    *present = value != nullptr;
    std::string out = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return out;
}

// A missing parameter and an empty one both come back as "", which the callers treat as not given.
std::string parameter(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetNsProp(node, reinterpret_cast<const xmlChar*>(name),
                                  reinterpret_cast<const xmlChar*>(kParameterNs));
    std::string out = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return out;
}

// Compares the local name alone: <p> and <tt:p> both match "p", whatever their namespace.
bool isElement(xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The test of the first character refuses signs, leading spaces, "inf" and "nan", which strtod
// would accept. The end check refuses trailing characters and a lone ".".
bool readNumber(const std::string& s, double* out) {
    if (s.empty() || !(isdigit(static_cast<unsigned char>(s[0])) || s[0] == '.')) return false;
    char* end = nullptr;
    const double value = std::strtod(s.c_str(), &end);
    if (end == nullptr || *end != '\0' || !std::isfinite(value) || value < 0) return false;
    *out = value;
    return true;
}

// A time expression in µs; false when malformed.
bool parseTime(std::string text, const Rates& rates, int64_t* us) {
    while (!text.empty() && isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    while (!text.empty() && isspace(static_cast<unsigned char>(text.front()))) text.erase(text.begin());
    double seconds = 0;
    // A colon selects clock time. At 30 frames per second "00:01:02:15" is 60 + 2 + 15/30 = 62.5
    // s, stored as 62500000.
    if (text.find(':') != std::string::npos) {
        // hh:mm:ss[.fraction] or hh:mm:ss:frames[.subframes]
        std::vector<std::string> parts;
        size_t at = 0;
        for (size_t colon; (colon = text.find(':', at)) != std::string::npos; at = colon + 1) {
            parts.push_back(text.substr(at, colon - at));
        }
        parts.push_back(text.substr(at));
        if (parts.size() != 3 && parts.size() != 4) return false;
        double h = 0, m = 0, s = 0, f = 0;
        if (!readNumber(parts[0], &h) || !readNumber(parts[1], &m) || !readNumber(parts[2], &s)) return false;
        // A seconds fraction and a frames field exclude each other, so "00:00:01.5:10" is refused.
        if (parts.size() == 4 && (!readNumber(parts[3], &f) || parts[2].find('.') != std::string::npos)) return false;
        // Seconds may go up to just below 61, which leaves room for a leap second.
        if (m >= 60 || s >= 61 || std::floor(h) != h || std::floor(m) != m) return false;
        seconds = h * 3600 + m * 60 + s + (rates.frameRate > 0 ? f / rates.frameRate : 0);
    } else {
        // offset-time: a number and a metric.
        size_t unit = 0;
        while (unit < text.size() && (isdigit(static_cast<unsigned char>(text[unit])) || text[unit] == '.')) ++unit;
        double value = 0;
        if (!readNumber(text.substr(0, unit), &value)) return false;
        // The whole rest must equal a metric, so "250ms" is split into 250 and "ms" and cannot be
        // taken for minutes.
        const std::string metric = text.substr(unit);
        if (metric == "h") seconds = value * 3600;
        else if (metric == "m") seconds = value * 60;
        else if (metric == "s") seconds = value;
        else if (metric == "ms") seconds = value / 1000;
        else if (metric == "f") seconds = value / rates.frameRate;
        else if (metric == "t") seconds = value / rates.tickRate;
        else return false;
    }
    // Rounds to the nearest µs: "2f" at 30 frames per second is 66666.67 and becomes 66667.
    const double micro = std::round(seconds * 1e6);
    // Written as a negated range so that NaN fails too; the upper bound keeps the cast within
    // int64_t.
    if (!(micro >= 0 && micro < 9e18)) return false;
    *us = static_cast<int64_t>(micro);
    return true;
}

// The active interval of an element inside its parent's.
struct Interval {
    int64_t begin = 0;
    int64_t end = std::numeric_limits<int64_t>::max();  // open
    bool timed = false;  // the element (or an ancestor) gave a time
};

// The sum is formed in 128 bits because signed overflow is undefined, and an open end may be part
// of it. Clamping the top is enough, as the times added here are not negative.
int64_t addClamped(int64_t a, int64_t b) {
    const __int128 sum = static_cast<__int128>(a) + b;
    return sum > std::numeric_limits<int64_t>::max() ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(sum);
}

// false when a time attribute is malformed.
bool resolve(xmlNode* node, const Rates& rates, const Interval& parent, Interval* out) {
    // begin and end count from the parent's begin, dur from the element's own begin, and the
    // earliest end wins. In a parent of 10 s to 60 s, begin 5 s, end 20 s and dur 4 s give 15 s to
    // min(60, 30, 19) = 19 s. *out is not touched on failure.
    bool hasBegin = false, hasEnd = false, hasDur = false;
    const std::string begin = attribute(node, "begin", &hasBegin);
    const std::string end = attribute(node, "end", &hasEnd);
    const std::string dur = attribute(node, "dur", &hasDur);
    int64_t b = 0, e = 0, d = 0;
    if ((hasBegin && !parseTime(begin, rates, &b)) || (hasEnd && !parseTime(end, rates, &e)) ||
        (hasDur && !parseTime(dur, rates, &d))) {
        return false;
    }
    *out = parent;
    out->begin = addClamped(parent.begin, b);
    if (hasEnd) out->end = std::min(parent.end, addClamped(parent.begin, e));
    if (hasDur) out->end = std::min(out->end, addClamped(out->begin, d));
    out->timed = parent.timed || hasBegin || hasEnd || hasDur;
    return true;
}

// Collects the text below a node in document order, without the tags. Comments and other node
// types add nothing.
void appendText(xmlNode* node, std::string* out) {
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            const char* text = reinterpret_cast<const char*>(child->content);
            for (; text && *text; ++text) {
                const char c = *text;
                if (isspace(static_cast<unsigned char>(c))) {
                    // Looking at the end of *out rather than at this node collapses whitespace
                    // across element borders as well. Nothing is added at the very start or after
                    // a line break.
                    if (!out->empty() && out->back() != ' ' && out->back() != '\n') out->push_back(' ');
                } else {
                    out->push_back(c);
                }
            }
        } else if (isElement(child, "br")) {
            while (!out->empty() && out->back() == ' ') out->pop_back();
            out->push_back('\n');
        } else if (child->type == XML_ELEMENT_NODE) {
            appendText(child, out);
        }
    }
}

// Trims both ends, but a newline from a leading <br/> stays, since only spaces are removed at the
// front.
std::string finishText(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
    size_t a = 0;
    while (a < text.size() && text[a] == ' ') ++a;
    text.erase(0, a);
    // No space at the start of a line.
    for (size_t at; (at = text.find("\n ")) != std::string::npos;) text.erase(at + 1, 1);
    return text;
}

// Appends cues in document order and does not sort them by time. It borrows the output document,
// which must outlive it.
class Walker {
public:
    Walker(const Rates& rates, TtmlDocument* out) : mRates(rates), mOut(out) {}

    void walk(xmlNode* node, const Interval& parent) {
        for (xmlNode* child = node->children; child != nullptr; child = child->next) {
            if (child->type != XML_ELEMENT_NODE) continue;
            Interval interval;
            // Times are resolved for each child element before its name is checked, so an
            // unreadable time on an element that would be ignored anyway is also counted.
            if (!resolve(child, mRates, parent, &interval)) {
                skip(child, "unreadable time");
                continue;
            }
            if (isElement(child, "p")) {
                paragraph(child, interval);
            } else if (isElement(child, "div") || isElement(child, "body")) {
                walk(child, interval);
            }
        }
    }

private:
    // Asks only whether an attribute is there; a malformed time still counts as the element's own.
    static bool hasOwnTime(xmlNode* node) {
        for (const char* name : {"begin", "end", "dur"}) {
            bool present = false;
            attribute(node, name, &present);
            if (present) return true;
        }
        return false;
    }

    void paragraph(xmlNode* p, const Interval& interval) {
        // When the paragraph has its own time, times on its spans are ignored and all its text
        // becomes one cue.
        if (!hasOwnTime(p)) {
            // A paragraph timed by its spans: one cue per timed span.
            bool any = false;
            for (xmlNode* child = p->children; child != nullptr; child = child->next) {
                if (!isElement(child, "span") || !hasOwnTime(child)) continue;
                // Set before the time is resolved, so a paragraph whose timed spans are all
                // unreadable gives no cue, rather than one with the inherited interval.
                any = true;
                Interval span;
                if (!resolve(child, mRates, interval, &span)) {
                    skip(child, "unreadable time");
                    continue;
                }
                cue(child, span);
            }
            // Text outside the timed spans is left out in this case. Without timed spans the
            // paragraph falls through and uses the interval of its ancestors.
            if (any) return;
        }
        cue(p, interval);
    }

    void cue(xmlNode* node, const Interval& interval) {
        // The end is still open when neither the element nor an ancestor limits it. An empty
        // interval also lands here, such as a paragraph beginning at 10 s in a div that ends at 8
        // s.
        if (interval.end == std::numeric_limits<int64_t>::max() || interval.end <= interval.begin) {
            skip(node, "no end");
            return;
        }
        TextCue cue;
        cue.startUs = interval.begin;
        cue.endUs = interval.end;
        xmlChar* id = xmlGetNsProp(node, reinterpret_cast<const xmlChar*>("id"), XML_XML_NAMESPACE);
        if (id != nullptr) cue.id = reinterpret_cast<const char*>(id);
        xmlFree(id);
        std::string text;
        appendText(node, &text);
        cue.text = finishText(text);
        // appendText has already left out the tags, so both forms are the same.
        cue.plainText = cue.text;
        mOut->cues.push_back(std::move(cue));
    }

    void skip(xmlNode* node, const char* why) {
        ALOGW("TTML <%s> at line %ld skipped: %s", reinterpret_cast<const char*>(node->name),
              static_cast<long>(xmlGetLineNo(node)), why);
        // Counts skipped elements, not lost cues: a div with ten paragraphs adds one.
        ++mOut->skippedCues;
    }

    Rates mRates;
    TtmlDocument* mOut;
};

Rates readRates(xmlNode* root) {
    Rates rates;
    double value = 0;
    if (readNumber(parameter(root, "frameRate"), &value) && value > 0) rates.frameRate = value;
    const std::string multiplier = parameter(root, "frameRateMultiplier");
    double num = 0, den = 0;
    const size_t space = multiplier.find(' ');
    if (space != std::string::npos && readNumber(multiplier.substr(0, space), &num) &&
        readNumber(multiplier.substr(space + 1), &den) && num > 0 && den > 0) {
        // Applies to the default rate too: 30 with the multiplier "1000 1001" gives about 29.97.
        rates.frameRate = rates.frameRate * num / den;
    }
    if (readNumber(parameter(root, "tickRate"), &value) && value > 0) {
        rates.tickRate = value;
    } else if (!parameter(root, "frameRate").empty()) {
        // Without a tick rate, ticks count frames (TTML1 10.2.2).
        rates.tickRate = rates.frameRate;
    }
    return rates;
}

}  // namespace

status_t parseTtml(const char* data, size_t size, TtmlDocument* out) {
    *out = TtmlDocument();
    // xmlReadMemory takes the size as an int, so a larger one must be refused before the cast.
    if (data == nullptr || size == 0 || size > static_cast<size_t>(std::numeric_limits<int>::max())) {
        return ERROR_MALFORMED;
    }
    // No network, no entity expansion beyond the predefined ones.
    const int options = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(data, static_cast<int>(size), nullptr, nullptr, options));
    if (!doc) {
        ALOGE("TTML document is not well-formed");
        return ERROR_MALFORMED;
    }
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr || !isElement(root, "tt")) {
        ALOGE("TTML document without <tt>");
        return ERROR_MALFORMED;
    }
    Walker walker(readRates(root), out);
    for (xmlNode* child = root->children; child != nullptr; child = child->next) {
        if (!isElement(child, "body")) continue;
        Interval body;
        if (!resolve(child, readRates(root), Interval(), &body)) {
            ALOGW("TTML <body> time unreadable");
            // Unlike an unreadable time further down, this one does not drop the content: the body
            // is walked as if it had no times, and skippedCues is not raised.
            body = Interval();
        }
        walker.walk(child, body);
    }
    // A document without a body or without usable cues is also OK; the caller has to look at the
    // cues and skippedCues.
    return OK;
}

}  // namespace android
