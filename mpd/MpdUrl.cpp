// Mpd: segment URL construction.
#include <cinttypes>
#include <cstdio>
#include <cstring>

// Turns period, adaptation set, representation and segment indexes into addresses. makeURL and
// makeIndexURL take a snapshot of the derived state, find the representation's entry in it and
// choose by the kind of its segment description: a list entry, an expanded template or the base
// file itself. Names are then resolved against the representation's base. The address is appended
// to whatever url already holds, while range is replaced, and keeps its old content when no byte
// range applies, so callers should pass both in empty.
#define LOG_TAG "Mpdparser"
#include "foundation/ALog.h"
#include "mpd/Mpd.h"
#include "mpd/StringUtility.h"
#include "mpd/UriReference.h"

namespace android {

namespace {

uint64_t saturate(unsigned __int128 value) {
    return value > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(value);
}

// Widths beyond this are taken as garbage rather than padding.
constexpr int kMaxFormatWidth = 64;

// Parses a format tag "%0<width>d" (also "%<width>d", "%d", with d, i or
// u) into its width; false when it is none.
bool parseFormatTag(const char* tag, size_t length, int* width) {
    // The shortest tag is "%d", which gives width 0, meaning no padding; "%05d" gives 5, its
    // leading zero being just another digit. On false, width is left untouched.
    if (length < 2 || tag[0] != '%') return false;
    char conversion = tag[length - 1];
    if (conversion != 'd' && conversion != 'i' && conversion != 'u') return false;
    int w = 0;
    for (size_t i = 1; i + 1 < length; ++i) {
        if (tag[i] < '0' || tag[i] > '9') return false;
        w = w * 10 + (tag[i] - '0');
        // Testing after each digit keeps w small, so a long run of digits cannot overflow the int.
        if (w > kMaxFormatWidth) return false;
    }
    *width = w;
    return true;
}

// startNumber + index in decimal, without wrapping: the sum may pass 2^64
// (saturated) or, for the initialization (index -1) of a start number 0,
// be -1.
std::string segmentNumber(uint64_t startNumber, int index) {
    // The index is widened to 64 bits before it is negated, because -INT_MIN does not fit an int.
    // Start number 0 with index -1 takes this branch and gives "-1"; start number 5 with index -1
    // goes on to the sum and gives "4".
    if (index < 0 && startNumber < static_cast<uint64_t>(-static_cast<int64_t>(index))) {
        return "-" + std::to_string(static_cast<uint64_t>(-static_cast<int64_t>(index)) - startNumber);
    }
    // A negative index wraps modulo 2^128 here and the addition wraps it back. The branch above
    // has already taken the cases whose result would be below zero.
    unsigned __int128 sum = static_cast<unsigned __int128>(startNumber) + static_cast<__int128>(index);
    return std::to_string(sum > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(sum));
}

// Pads with zeros up to width and never cuts longer numbers. The minus sign counts towards the
// width and stays in front of the zeros, as with printf: "-1" at width 5 becomes "-0001".
void appendPadded(std::string* out, const std::string& digits, int width) {
    bool negative = !digits.empty() && digits[0] == '-';
    size_t shown = digits.size();
    if (static_cast<size_t>(width) > shown) {
        if (negative) out->push_back('-');
        out->append(static_cast<size_t>(width) - shown, '0');
        out->append(digits, negative ? 1 : 0, std::string::npos);
        return;
    }
    out->append(digits);
}

}  // namespace

// Copies the pattern and replaces each $...$ placeholder on the way. With start number 1 and
// segment index 2, "seg-$Number%05d$.m4s" becomes "seg-00003.m4s". Placeholders that are not
// understood are copied unchanged, dollar signs included, so the result can still contain them.
std::string Mpd::substituteTemplate(const char* pattern, const Representation* rep,
                                    uint64_t startNumber, int aSegmentIndex, bool withTime,
                                    uint64_t time) {
    std::string out;
    if (pattern == nullptr) return out;
    const std::string number = segmentNumber(startNumber, aSegmentIndex);
    const char* p = pattern;
    while (*p != '\0') {
        const char* dollar = strchr(p, '$');
        if (dollar == nullptr) {
            out.append(p);
            break;
        }
        out.append(p, static_cast<size_t>(dollar - p));
        const char* close = strchr(dollar + 1, '$');
        if (close == nullptr) {  // a lone dollar sign stays as written
            out.append(dollar);
            break;
        }
        // Moving p past the closing dollar before any branch lets every continue below make
        // progress, and makes p - dollar the length of the whole placeholder with both dollar
        // signs.
        p = close + 1;
        if (close == dollar + 1) {  // "$$" is one dollar sign
            out.push_back('$');
            continue;
        }
        const char* name = dollar + 1;
        const char* percent = static_cast<const char*>(memchr(name, '%', static_cast<size_t>(close - name)));
        // The name ends at the percent sign if there is a tag, otherwise at the closing dollar.
        size_t nameLength = static_cast<size_t>((percent != nullptr ? percent : close) - name);
        int width = 0;
        bool tagged = percent != nullptr;
        if (tagged && !parseFormatTag(percent, static_cast<size_t>(close - percent), &width)) {
            out.append(dollar, static_cast<size_t>(p - dollar));  // unusable tag: keep the text
            continue;
        }
        // The name is not NUL-terminated, so the lengths are compared first; without that, a
        // prefix such as "Num" would match "Number".
        auto is = [&](const char* id) { return nameLength == strlen(id) && strncmp(name, id, nameLength) == 0; };
        const char* repBandwidth = rep != nullptr && rep->bandwidth != nullptr ? rep->bandwidth : "";
        if (is("Bandwidth")) {
            // As written, unless a width asks for the number.
            if (tagged) {
                appendPadded(&out, std::to_string(StringUtility::extractNumToUnsignedLong(repBandwidth)), width);
            } else {
                out.append(repBandwidth);
            }
        } else if (is("RepresentationID")) {
            // The id is text, so a width in the tag has no effect on it.
            if (rep != nullptr && rep->id != nullptr) out.append(rep->id);
        } else if (is("Number")) {
            // Without a tag the width is still 0 and the number comes out unpadded.
            appendPadded(&out, number, width);
        } else if (is("Time") && withTime) {
            appendPadded(&out, std::to_string(time), width);
        } else {
            // "$Time$" also ends up here when withTime is false, as it is for initialization
            // patterns.
            out.append(dollar, static_cast<size_t>(p - dollar));  // not ours: keep the text
        }
    }
    return out;
}

namespace {

// A relative reference that resolves by plain appending to its base's
// directory: no scheme, no absolute path, no dot segments, no query or
// fragment. Most segment names are of this kind, and skip the general
// resolution.
bool isPlainName(const char* name) {
    if (*name == '\0' || *name == '/' || *name == ' ' || *name == '\t' || *name == '\n' || *name == '\r') {
        return false;
    }
    // Start of the path segment being scanned. The terminator is handled like a slash, so a dot
    // segment at the very end is found too: "a/.." is refused, while "a/..b" passes because its
    // last segment has three characters.
    const char* segment = name;
    for (const char* p = name;; ++p) {
        char c = *p;
        if (c == ':' || c == '?' || c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r') return false;
        if (c == '/' || c == '\0') {
            size_t length = static_cast<size_t>(p - segment);
            if ((length == 1 && segment[0] == '.') || (length == 2 && segment[0] == '.' && segment[1] == '.')) {
                return false;
            }
            if (c == '\0') return true;
            segment = p + 1;
        }
    }
}

// Appends the URL of `name` (null: the base URL itself) resolved against
// the representation's base; false when that gives nothing.
bool appendResolved(const std::string& baseUrl, const std::string& baseDirectory, const char* name,
                           AString* url) {
    if (name == nullptr) {
        if (baseUrl.empty()) return false;
        url->append(baseUrl.c_str(), baseUrl.size());
        return true;
    }
    // Plain names are joined to baseDirectory while all others are resolved against baseUrl, so
    // the two strings must describe the same base.
    if (isPlainName(name)) {
        url->append(baseDirectory.c_str(), baseDirectory.size());
        url->append(name);
        return true;
    }
    std::string resolved = resolveUri(baseUrl, name);
    if (resolved.empty()) return false;
    url->append(resolved.c_str(), resolved.size());
    return true;
}

}  // namespace

// Expects aSegmentIndex to be 0 or more. makeURL ensures this by sending -1 to appendInitURL and
// refusing anything lower; a negative value would turn into a huge unsigned index here.
bool Mpd::appendSegmentURL(const RepAddress& address, const Representation& rep, int aSegmentIndex,
                           AString* url, AString* range) const {
    const SegmentDescription& d = address.segments;
    const uint64_t index = static_cast<uint64_t>(aSegmentIndex);
    switch (d.kind) {
        case SegmentDescription::LIST: {
            ALOGV(" Appending Segment List URL ");
            if (d.segmentURLs == nullptr || index >= d.segmentURLs->size()) return false;
            const SegmentURL& entry = (*d.segmentURLs)[index];
            // An entry without a media name resolves to the base URL, which suits lists whose
            // entries are only byte ranges of one file. The range is set after the address has
            // resolved, so a failure leaves it alone.
            if (!appendResolved(address.baseUrl, address.baseDirectory, entry.media, url)) return false;
            if (entry.mediaRange != nullptr && range != nullptr) range->setTo(entry.mediaRange);
            return true;
        }
        case SegmentDescription::TEMPLATE: {
            if (d.mediaPattern == nullptr) return false;
            // $Time$ is the segment's media time: from the timeline, or
            // whole durations after the period's offset.
            uint64_t time = address.times != nullptr
                                    ? address.times->timeOf(index)
                                    : saturate(static_cast<unsigned __int128>(index) * d.duration +
                                               d.presentationTimeOffset);
            // Without a timeline, index 2 with duration 1000 and offset 500 gives time 2500. The
            // product is formed in 128 bits and saturated, so large values do not wrap round to an
            // earlier time.
            std::string name = substituteTemplate(d.mediaPattern, &rep, d.startNumber, aSegmentIndex, true, time);
            ALOGV("URL %s ", name.c_str());
            return appendResolved(address.baseUrl, address.baseDirectory, name.c_str(), url);
        }
        // The segment index is not looked at here: every index gives the same file, and range is
        // not set.
        default:
            // A SegmentBase, or nothing: the single media file of the base URL.
            return appendResolved(address.baseUrl, address.baseDirectory, nullptr, url);
    }
}

// Tries the sources in order: an Initialization element, a template's initialization pattern, then
// the bytes before the index of an indexed file. The first one present decides the outcome, so if
// its address fails to resolve the later ones are not tried.
bool Mpd::appendInitURL(const RepAddress& address, const Representation& rep, AString* url,
                        AString* range) const {
    const SegmentDescription& d = address.segments;
    if (d.initialization != nullptr) {
        if (!appendResolved(address.baseUrl, address.baseDirectory, d.initialization->sourceURL, url)) {
            return false;
        }
        if (d.initialization->range != nullptr && range != nullptr) range->setTo(d.initialization->range);
        return true;
    }
    if (d.initializationPattern != nullptr) {
        // Index -1 makes "$Number$" one less than the start number, so a start number of 1 gives
        // "0".
        std::string name = substituteTemplate(d.initializationPattern, &rep, d.startNumber, -1, false, 0);
        return appendResolved(address.baseUrl, address.baseDirectory, name.c_str(), url);
    }
    // A self-initialising indexed file starts with its initialization,
    // which ends where the index begins.
    if (d.fromIndex()) {
        std::string before = d.impliedInitRange();
        // The implied range is empty when the index range has no usable first byte or starts at
        // byte 0, as nothing then precedes the index.
        if (before.empty() || !appendResolved(address.baseUrl, address.baseDirectory, nullptr, url)) return false;
        if (range != nullptr) range->setTo(before.c_str());
        return true;
    }
    return false;  // no initialization segment is described
}

// Each index is tested for being negative before the cast, which would otherwise make it a huge
// size_t. The returned pointer points into state and is good only while the caller holds the
// snapshot.
const Mpd::RepAddress* Mpd::addressOf(const DerivedState& state, int p, int a, int r) {
    if (p < 0 || static_cast<size_t>(p) >= state.addresses.size()) return nullptr;
    const PeriodAddress& period = state.addresses[static_cast<size_t>(p)];
    if (a < 0 || static_cast<size_t>(a) >= period.sets.size()) return nullptr;
    const SetAddress& set = period.sets[static_cast<size_t>(a)];
    if (r < 0 || static_cast<size_t>(r) >= set.reps.size()) return nullptr;
    return &set.reps[static_cast<size_t>(r)];
}

// An index of -1 ends the descent at that level and the deeper ones are ignored: (0, -1, 3, 5)
// gives the base URL of period 0. Once a representation is named, segment index -1 asks for its
// initialization and 0 or more for a media segment.
bool Mpd::makeURL(int aPeriodIndex, int aAdaptationIndex, int aRepresentationIndex, int aSegmentIndex,
                  AString* url, AString* range) const {
    ALOGV(" aPeriodIndex = %d, aAdaptationIndex = %d ,aRepresentationIndex = %d , aSegmentIndex =%d ",
          aPeriodIndex, aAdaptationIndex, aRepresentationIndex, aSegmentIndex);
    if (url == nullptr || aSegmentIndex < -1) return false;
    // Holding the shared pointer for the whole call keeps the state alive, since base and address
    // point into it.
    std::shared_ptr<const DerivedState> state = snapshot();
    // Levels left out: the base URL of the levels given. An index that
    // names nothing gives nothing.
    const std::string* base = &state->mpdBaseUrl;
    if (aPeriodIndex != -1) {
        if (aPeriodIndex < 0 || static_cast<size_t>(aPeriodIndex) >= state->addresses.size()) return false;
        const PeriodAddress& period = state->addresses[static_cast<size_t>(aPeriodIndex)];
        base = &period.baseUrl;
        if (aAdaptationIndex != -1) {
            if (aAdaptationIndex < 0 || static_cast<size_t>(aAdaptationIndex) >= period.sets.size()) return false;
            base = &period.sets[static_cast<size_t>(aAdaptationIndex)].baseUrl;
            if (aRepresentationIndex != -1) {
                const RepAddress* address = addressOf(*state, aPeriodIndex, aAdaptationIndex, aRepresentationIndex);
                if (address == nullptr) return false;
                // These lookups have no bounds checks of their own. They rely on the address
                // tables having the same periods, sets and representations, in the same order, as
                // mpdInfo.
                const Representation& rep = mpdInfo.periods[static_cast<size_t>(aPeriodIndex)]
                                                    .adaptationSets[static_cast<size_t>(aAdaptationIndex)]
                                                    .representations[static_cast<size_t>(aRepresentationIndex)];
                return aSegmentIndex == -1 ? appendInitURL(*address, rep, url, range)
                                           : appendSegmentURL(*address, rep, aSegmentIndex, url, range);
            }
        }
    }
    if (base->empty()) return false;
    url->append(base->c_str(), base->size());
    return true;
}

// Gives the address of the segment index, which only representations described by a SegmentBase
// alone have; other kinds return false.
bool Mpd::makeIndexURL(int aPeriodIndex, int aAdaptationIndex, int aRepresentationIndex, AString* url,
                       AString* range) const {
    if (url == nullptr) return false;
    std::shared_ptr<const DerivedState> state = snapshot();
    const RepAddress* address = addressOf(*state, aPeriodIndex, aAdaptationIndex, aRepresentationIndex);
    if (address == nullptr || address->segments.kind != SegmentDescription::BASE) return false;
    const SegmentDescription& d = address->segments;
    // A RepresentationIndex element wins over the indexRange attribute. If it names no source, the
    // null name resolves to the base file.
    if (d.representationIndex != nullptr) {
        if (!appendResolved(address->baseUrl, address->baseDirectory, d.representationIndex->sourceURL, url)) {
            return false;
        }
        if (d.representationIndex->range != nullptr && range != nullptr) range->setTo(d.representationIndex->range);
        return true;
    }
    // Here the index lies inside the media file, so the address is the base URL and the range
    // tells where to read.
    if (d.indexRange == nullptr || !appendResolved(address->baseUrl, address->baseDirectory, nullptr, url)) {
        return false;
    }
    if (range != nullptr) range->setTo(d.indexRange);
    return true;
}

}  // namespace android
