// Mpd: segment URL construction.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#define LOG_TAG "Mpdparser"
#include "foundation/ALog.h"
#include "mpd/Mpd.h"
#include "mpd/StringUtility.h"

namespace android {

namespace {

// Widths beyond this are taken as garbage rather than padding.
constexpr int kMaxFormatWidth = 64;

// Parses a format tag "%0<width>d" (also "%<width>d", "%d", with d, i or
// u) into its width; false when it is none.
bool parseFormatTag(const char* tag, size_t length, int* width) {
    if (length < 2 || tag[0] != '%') return false;
    char conversion = tag[length - 1];
    if (conversion != 'd' && conversion != 'i' && conversion != 'u') return false;
    int w = 0;
    for (size_t i = 1; i + 1 < length; ++i) {
        if (tag[i] < '0' || tag[i] > '9') return false;
        w = w * 10 + (tag[i] - '0');
        if (w > kMaxFormatWidth) return false;
    }
    *width = w;
    return true;
}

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

std::string Mpd::substituteTemplate(const char* pattern, const Representation* rep,
                                    uint32_t startNumber, int aSegmentIndex, bool withTime,
                                    int64_t time) {
    std::string out;
    if (pattern == nullptr) return out;
    // A start number of 4294967295 (written as -1) counts as 0.
    int64_t number = static_cast<int64_t>(aSegmentIndex) +
                     (startNumber == UINT32_MAX ? 0 : static_cast<int64_t>(startNumber));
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
        p = close + 1;
        if (close == dollar + 1) {  // "$$" is one dollar sign
            out.push_back('$');
            continue;
        }
        const char* name = dollar + 1;
        const char* percent = static_cast<const char*>(memchr(name, '%', static_cast<size_t>(close - name)));
        size_t nameLength = static_cast<size_t>((percent != nullptr ? percent : close) - name);
        int width = 0;
        bool tagged = percent != nullptr;
        if (tagged && !parseFormatTag(percent, static_cast<size_t>(close - percent), &width)) {
            out.append(dollar, static_cast<size_t>(p - dollar));  // unusable tag: keep the text
            continue;
        }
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
            if (rep != nullptr && rep->id != nullptr) out.append(rep->id);
        } else if (is("Number")) {
            appendPadded(&out, std::to_string(number), width);
        } else if (is("Time") && withTime) {
            appendPadded(&out, std::to_string(time), width);
        } else {
            out.append(dollar, static_cast<size_t>(p - dollar));  // not ours: keep the text
        }
    }
    return out;
}

void Mpd::appendSegmentURL(AString* part, const SegmentBase* base, const SegmentList* list,
                           const SegmentTemplate* tmpl, int aSegmentIndex, AString* range,
                           const Representation* rep) const {
    if (list != nullptr && rep != nullptr && rep->segmentCount > 0) {
        ALOGV(" Appending Segment List URL ");
        const std::vector<SegmentURL>* urls = list->vecSegURL;
        if (urls == nullptr || aSegmentIndex < 0 || static_cast<size_t>(aSegmentIndex) >= urls->size()) {
            return;
        }
        const SegmentURL& entry = (*urls)[static_cast<size_t>(aSegmentIndex)];
        if (entry.media != nullptr) part->setTo(entry.media);
        if (entry.mediaRange != nullptr && range != nullptr) range->setTo(entry.mediaRange);
        return;
    }
    if (tmpl != nullptr && tmpl->media != nullptr && rep != nullptr) {
        int64_t time = 0;
        auto found = timelineTimes.find(tmpl->multiSegInfo.segmentTimeline);
        if (found != timelineTimes.end() && aSegmentIndex >= 0) {
            time = found->second.timeOf(static_cast<uint64_t>(aSegmentIndex));
        }
        std::string url = substituteTemplate(tmpl->media, rep, tmpl->multiSegInfo.startNumber,
                                             aSegmentIndex, true, time);
        ALOGV("URL %s ", url.c_str());
        part->setTo(url.c_str());
    }
}

void Mpd::appendInitURL(AString* part, const SegmentBase* base, const SegmentList* list,
                        const SegmentTemplate* tmpl, int aSegmentIndex, AString* range,
                        const Representation* rep) const {
    const URLType* init = nullptr;
    if (base != nullptr && base->initialization != nullptr) {
        init = base->initialization;
    } else if (list != nullptr && list->multiSegInfo.initialization != nullptr) {
        init = list->multiSegInfo.initialization;
    }
    if (init != nullptr) {
        if (init->sourceURL != nullptr) part->setTo(init->sourceURL);
        if (init->range != nullptr && range != nullptr) range->setTo(init->range);
        return;
    }
    if (tmpl != nullptr && tmpl->initialization != nullptr && rep != nullptr) {
        part->setTo(substituteTemplate(tmpl->initialization, rep, tmpl->multiSegInfo.startNumber,
                                       aSegmentIndex, false, 0)
                            .c_str());
    }
}

bool Mpd::makeURL(int aPeriodIndex, int aAdaptationIndex, int aRepresentationIndex, int aSegmentIndex,
                  AString* url, AString* range) const {
    ALOGV(" aPeriodIndex = %d, aAdaptationIndex = %d ,aRepresentationIndex = %d , aSegmentIndex =%d ",
          aPeriodIndex, aAdaptationIndex, aRepresentationIndex, aSegmentIndex);
    if (url == nullptr) return false;
    // An index that names nothing gives nothing, rather than a URL made of
    // the levels above it.
    const std::vector<Period>& periods = mpdInfo.periods;
    const Period* period = nullptr;
    const AdaptationSet* set = nullptr;
    const Representation* rep = nullptr;
    if (aSegmentIndex < -1) return false;
    if (aPeriodIndex != -1) {
        if (aPeriodIndex < 0 || static_cast<size_t>(aPeriodIndex) >= periods.size()) return false;
        period = &periods[static_cast<size_t>(aPeriodIndex)];
        if (aAdaptationIndex != -1) {
            if (aAdaptationIndex < 0 ||
                static_cast<size_t>(aAdaptationIndex) >= period->adaptationSets.size()) {
                return false;
            }
            set = &period->adaptationSets[static_cast<size_t>(aAdaptationIndex)];
            if (aRepresentationIndex != -1) {
                if (aRepresentationIndex < 0 ||
                    static_cast<size_t>(aRepresentationIndex) >= set->representations.size()) {
                    return false;
                }
                rep = &set->representations[static_cast<size_t>(aRepresentationIndex)];
            }
        }
    }
    // A media segment beyond the explicit list of the level that describes
    // it does not exist.
    if (aSegmentIndex >= 0 && rep != nullptr && rep->segmentCount > 0) {
        const SegmentList* list = rep->segmentList;
        if (list == nullptr && rep->segmentTemplate == nullptr) list = set->segmentList;
        if (list == nullptr && rep->segmentTemplate == nullptr && set->segmentTemplate == nullptr) {
            list = period->segmentList;
        }
        if (list != nullptr) {
            size_t entries = list->vecSegURL != nullptr ? list->vecSegURL->size() : 0;
            if (static_cast<size_t>(aSegmentIndex) >= entries) return false;
        }
    }

    AString part;
    auto level = [&](const BaseURLList* bases, const SegmentBase* b, const SegmentList* l,
                     const SegmentTemplate* t) {
        if (bases != nullptr && !bases->empty()) url->append(bases->front().url);
        if (aSegmentIndex != -1) {
            appendSegmentURL(&part, b, l, t, aSegmentIndex, range, rep);
        } else {
            appendInitURL(&part, b, l, t, aSegmentIndex, range, rep);
        }
    };
    if (mpdInfo.baseURLs != nullptr && !mpdInfo.baseURLs->empty()) {
        url->append(mpdInfo.baseURLs->front().url);
    }
    if (period != nullptr) {
        level(period->baseURLs, period->segmentBase, period->segmentList, period->segmentTemplate);
        if (set != nullptr) {
            level(set->baseURLs, set->segmentBase, set->segmentList, set->segmentTemplate);
            if (rep != nullptr) {
                level(rep->baseURLs, rep->segmentBase, rep->segmentList, rep->segmentTemplate);
            }
        }
    }
    if (!part.empty()) {
        if (part.startsWith("http://") || part.startsWith("https://")) url->clear();
        url->append(part);
    }
    return !url->empty();
}

}  // namespace android
