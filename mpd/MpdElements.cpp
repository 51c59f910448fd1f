// Mpd: readers of the child elements that occur at several levels.
#include <algorithm>
#include <climits>
#include <cstring>

// Copies the child elements that recur at several levels of an MPD's libxml2 tree into model
// objects allocated from `store`. The readers that take an `out` pointer to a pointer set it to
// null first, and it stays null when the element is absent, so callers can test either the pointer
// or, where there is one, the bool result. SegmentList and SegmentTemplate hand their common part
// to storeMultipleSegBaseInfo, which in turn fills the timeline. Timeline entries and segment URLs
// come either from the tree or from `mBulk`, which holds those gathered during parsing; these are
// moved out, so an element's bulk entries can be consumed only once.
#define LOG_TAG "Mpdparser"
#include "foundation/ALog.h"
#include "mpd/LibxmlUtility.h"
#include "mpd/Mpd.h"
#include "mpd/MpdTreeBuilder.h"
#include "mpd/StringUtility.h"

namespace android {

namespace {

// storeDescriptorType compares these with the whole schemeIdUri. The first selects a child named
// "pro" as the DRM header, the second a child named "lumen:header".
constexpr const char* kDrmScheme1 = "urn:uuid:79f0049a-4098-8642-ab92-e65be0885f95";
constexpr const char* kDrmScheme2 = "urn:uuid:78cbbd26-2235-a711-c890-f66a56ee12df";

// Calls `each` for the first `count` children named `name`.
template <typename F>
void forEachNamed(xmlNode* parent, const char* name, int count, F each) {
    // Reaching zero ends the walk right after the last wanted match, so trailing siblings are not
    // visited. A `count` of zero visits nothing.
    for (xmlNode* child = parent->children; child != nullptr && count > 0; child = child->next) {
        if (!LibxmlUtility::nameIs(child, name)) continue;
        each(child);
        --count;
    }
}

// Entries read while parsing were appended without knowing their number: a
// live MPD's model is kept for its refresh period and more, so the growth
// room (up to half of the array) is given back.
template <typename T>
void releaseSlack(std::vector<T>* entries) {
    // The threshold avoids a reallocation that would gain little: 800 entries in room for 1024
    // leave 224 spare, more than 100, and are shrunk; 1000 entries leave 24, under 125, and stay.
    // Shrinking may move the array, so no pointer to an entry may be held across this call.
    if (entries->capacity() - entries->size() > entries->size() / 8) entries->shrink_to_fit();
}

}  // namespace

bool Mpd::storeProgramInformation(xmlNode* node, xmlDoc* doc, std::vector<ProgramInformation>** out) {
    *out = nullptr;
    int count = LibxmlUtility::GetChildCount(node, "ProgramInformation");
    if (count == 0) {
        ALOGV("ProgramInformation not present");
        return false;
    }
    *out = store.create<std::vector<ProgramInformation>>();
    forEachNamed(node, "ProgramInformation", count, [&](xmlNode* child) {
        ALOGV("ProgramInformation present");
        ProgramInformation info;
        info.lang = attr(child, "lang");
        info.moreInformationURL = attr(child, "moreInformationURL");
        info.title = text(doc, LibxmlUtility::xmlGotoChild(child, "Title", 0));
        if (info.title != nullptr) ALOGV("Title Found %s", info.title);
        info.source = text(doc, LibxmlUtility::xmlGotoChild(child, "Source", 0));
        if (info.source != nullptr) ALOGV("Source Found %s", info.source);
        info.copyright = text(doc, LibxmlUtility::xmlGotoChild(child, "Copyright", 0));
        if (info.copyright != nullptr) ALOGV("Copyright Found %s", info.copyright);
        (*out)->push_back(info);
    });
    return true;
}

bool Mpd::storeBaseURLElement(xmlNode* node, xmlDoc* doc, BaseURLList** out) {
    *out = nullptr;
    int count = LibxmlUtility::GetChildCount(node, "BaseURL");
    if (count == 0) {
        ALOGV("BaseURL not present ");
        return false;
    }
    ALOGV("BaseURL present");
    *out = store.create<BaseURLList>();
    forEachNamed(node, "BaseURL", count, [&](xmlNode* child) {
        BaseURL url;
        url.url = text(doc, child);
        // text() can yield null for a BaseURL without content. A kept string replaces it, so the
        // entry stays in the list at its position and noteFormat below receives the replacement,
        // not null.
        if (url.url == nullptr) url.url = store.keep("");
        noteFormat(url.url);
        url.serviceLocation = attr(child, "serviceLocation");
        url.byteRange = attr(child, "byteRange");
        readAvailability(child, &url.availability);
        (*out)->push_back(url);
    });
    return true;
}

bool Mpd::storeSubSetInfo(xmlNode* node, xmlDoc* doc, std::vector<SubSet>** out) {
    *out = nullptr;
    int count = LibxmlUtility::GetChildCount(node, "SubSet");
    if (count == 0) {
        ALOGV("Subset info not present ");
        return false;
    }
    ALOGV("SubSet present");
    *out = store.create<std::vector<SubSet>>();
    forEachNamed(node, "SubSet", count, [&](xmlNode* child) {
        SubSet subset;
        subset.Contains = attr(child, "Contains");
        (*out)->push_back(subset);
    });
    return true;
}

// Only attributes of the SubRepresentation itself are read; nested elements are not followed.
// `level` is stored as a number, the other three as the strings written in the MPD.
bool Mpd::storeSubRepresentationInfo(xmlNode* node, xmlDoc* doc,
                                     std::vector<SubRepresentation>** out) {
    *out = nullptr;
    int count = LibxmlUtility::GetChildCount(node, "SubRepresentation");
    if (count == 0) {
        ALOGV("SubRepresentation info not present ");
        return false;
    }
    ALOGV("SubRepresentation present");
    *out = store.create<std::vector<SubRepresentation>>();
    forEachNamed(node, "SubRepresentation", count, [&](xmlNode* child) {
        SubRepresentation sub;
        sub.level = attrU32(child, "level");
        sub.Bandwidth = attr(child, "Bandwidth");
        sub.dependencyLevel = attr(child, "dependencyLevel");
        sub.contentComponent = attr(child, "contentComponent");
        (*out)->push_back(sub);
    });
    return true;
}

// `scan` decides whether sourceURL is also passed to noteFormat: SegmentBase asks for it,
// storeMultipleSegBaseInfo does not. The returned object belongs to `store`, so callers just keep
// the pointer. sourceURL is null when the attribute is missing.
URLType* Mpd::readURLType(xmlNode* node, bool scan) {
    URLType* url = store.create<URLType>();
    url->sourceURL = attr(node, "sourceURL");
    url->range = attr(node, "range");
    if (scan) noteFormat(url->sourceURL);
    return url;
}

// Takes the element at index 0 and ignores further SegmentBase siblings. `*out` is set only once
// the object is filled, so a caller does not see a half-read one.
bool Mpd::storeSegmentBaseElement(xmlNode* node, xmlDoc* doc, SegmentBase** out) {
    *out = nullptr;
    xmlNode* element = LibxmlUtility::xmlGotoChild(node, "SegmentBase", 0);
    if (element == nullptr) {
        ALOGV("SegmentBase not present");
        return false;
    }
    ALOGV("SegmentBase present ");
    SegmentBase* base = store.create<SegmentBase>();
    base->timescale = attrU32(element, "timescale");
    base->presentationTimeOffset = attr(element, "presentationTimeOffset");
    base->indexRange = attr(element, "indexRange");
    base->indexRangeExact = attr(element, "indexRangeExact");
    readAvailability(element, &base->availability);
    if (xmlNode* init = LibxmlUtility::xmlGotoChild(element, "Initialization", 0)) {
        base->initialization = readURLType(init, true);
        // sourceURL may be null, and passing null to a %s conversion is undefined, so the log
        // prints a placeholder.
        ALOGV("initializationURL in SegmentBase is %s",
              base->initialization->sourceURL ? base->initialization->sourceURL : "(null)");
    } else {
        ALOGV("Initialization not present ");
    }
    if (xmlNode* index = LibxmlUtility::xmlGotoChild(element, "RepresentationIndex", 0)) {
        ALOGV("RepresentationIndex present ");
        base->representationIndex = readURLType(index, true);
    }
    *out = base;
    return true;
}

// Unlike the other readers, this one expects `node` to be the SegmentList or SegmentTemplate
// element itself, not its parent. `out` is a member of an object the caller has already created,
// so there is no absent case to report.
void Mpd::storeMultipleSegBaseInfo(xmlNode* node, xmlDoc* doc, MultipleSegBaseInfo* out) {
    // A missing duration and one that is not a number both end up as 0, so later code cannot tell
    // them apart from an explicit 0.
    if (!attrU64(node, "duration", &out->duration)) out->duration = 0;
    // The flag keeps an absent startNumber distinct from startNumber="0": both store 0, but only
    // the second sets hasStartNumber.
    out->hasStartNumber = attrU64(node, "startNumber", &out->startNumber);
    if (!out->hasStartNumber) out->startNumber = 0;
    out->timescale = attrU32(node, "timescale");
    out->presentationTimeOffset = attr(node, "presentationTimeOffset");
    out->indexRange = attr(node, "indexRange");
    out->indexRangeExact = attr(node, "indexRangeExact");
    readAvailability(node, &out->availability);
    if (xmlNode* init = LibxmlUtility::xmlGotoChild(node, "Initialization", 0)) {
        ALOGV("MultipleSegBaseInfo->SegmentBase->Initialization present");
        out->initialization = readURLType(init, false);
        ALOGV("MultipleSegBaseInfo initializationURL in SegmentBase is %s",
              out->initialization->sourceURL ? out->initialization->sourceURL : "(null)");
    } else {
        ALOGV("MultipleSegBaseInfo->SegmentBase->Initialization not present");
    }
    if (xmlNode* index = LibxmlUtility::xmlGotoChild(node, "RepresentationIndex", 0)) {
        ALOGV("MultipleSegBaseInfo->SegmentBase->RepresentationIndex");
        out->representationIndex = readURLType(index, false);
    }
    if (xmlNode* timeline = LibxmlUtility::xmlGotoChild(node, "SegmentTimeline", 0)) {
        // The list is created before its entries are known. A SegmentTimeline without S children
        // therefore leaves a non-null but empty list, and users must check for emptiness as well
        // as for null.
        out->segmentTimeline = store.create<SegmentTimeline>();
        storeTimeline(timeline, out->segmentTimeline);
    }
    if (xmlNode* switching = LibxmlUtility::xmlGotoChild(node, "BitstreamSwitching", 0)) {
        ALOGV("multipleSegBaseInfo->BitstreamSwitching");
        out->bitstreamSwitching = readURLType(switching, false);
    }
}

// Fills `out` from the entries gathered during parsing when there are some for this element,
// otherwise from the tree. In both cases the number of S children limits how many entries are
// kept.
void Mpd::storeTimeline(xmlNode* timeline, SegmentTimeline* out) {
    TimelineEntries* read = mBulk != nullptr ? mBulk->timelineEntries(timeline) : nullptr;
    // S elements consumed during parsing are counted in namedS, those still in the tree by
    // GetChildCount, so the sum covers both.
    int count = LibxmlUtility::GetChildCount(timeline, "S") + (read != nullptr ? read->namedS : 0);
    ALOGV("multipleSegBaseInfo->SegmentTimeline, segment count %d", count);
    if (count == 0) {
        ALOGW("ERROR: Mandatory element:S missing in Segment");
        return;
    }
    if (read != nullptr) {
        // The entries were read while parsing; the first `count` are taken.
        size_t taken = std::min(static_cast<size_t>(count), read->segments.size());
        *out = std::move(read->segments);
        // `taken` is never above the number of entries read, so this can only cut the tail, not
        // add blank segments. It was computed before the move because the source vector's size
        // cannot be relied on afterwards.
        out->resize(taken);
        // Must follow the resize, since cutting entries adds to the spare room being measured.
        releaseSlack(out);
        return;
    }
    // The loop stops after `count` entries, so this reservation is an upper bound and push_back
    // does not reallocate.
    out->reserve(static_cast<size_t>(count));
    // Any child carrying attributes is an entry; white space and comments
    // carry none.
    for (xmlNode* s = timeline->children; s != nullptr && count > 0; s = s->next) {
        // An S without attributes is skipped without using up `count`. With three S children of
        // which the second is bare, the limit is 3 and two entries result.
        if (s->type != XML_ELEMENT_NODE || s->properties == nullptr) continue;
        Segment segment;
        // hasT separates a missing t from t="0", as both store 0. In DASH a missing t means the
        // segment follows directly on the one before.
        segment.hasT = attrU64(s, "t", &segment.t);
        if (!segment.hasT) segment.t = 0;
        if (!attrU64(s, "d", &segment.d)) segment.d = 0;
        // Read as signed because DASH allows a negative repeat count. The value counts repeats
        // after the first segment, so r="2" stands for three segments and the fallback 0 for one.
        if (!attrS64(s, "r", &segment.r)) segment.r = 0;
        out->push_back(segment);
        --count;
    }
}

bool Mpd::storeSegmentListElement(xmlNode* node, xmlDoc* doc, SegmentList** out) {
    *out = nullptr;
    xmlNode* element = LibxmlUtility::xmlGotoChild(node, "SegmentList", 0);
    if (element == nullptr) {
        ALOGV("SegmentList not present");
        return false;
    }
    // Tested before anything is created. The caller gets the same false and null as for an absent
    // SegmentList, so it cannot tell the two cases apart.
    if (isRemote(element, "SegmentList")) return false;
    ALOGV("SegmentList present");
    SegmentList* list = store.create<SegmentList>();
    storeMultipleSegBaseInfo(element, doc, &list->multiSegInfo);
    SegmentUrlEntries* read = mBulk != nullptr ? mBulk->segmentUrlEntries(element) : nullptr;
    // The clamp only protects the conversion to int for the log and the test below. The bulk
    // branch moves the whole vector, whatever `count` says.
    int count = read != nullptr ? static_cast<int>(std::min<size_t>(read->urls.size(), INT_MAX))
                                : LibxmlUtility::GetChildCount(element, "SegmentURL");
    ALOGV("Total SegmentURL count is %d, duration in SegmentList %d ", count,
          static_cast<int>(list->multiSegInfo.duration));
    // When there are no SegmentURLs neither branch runs and no vector is created for vecSegURL.
    if (count > 0 && read != nullptr) {
        // Read while parsing, every child named SegmentURL in order.
        list->vecSegURL = store.create<std::vector<SegmentURL>>();
        *list->vecSegURL = std::move(read->urls);
        releaseSlack(list->vecSegURL);
        // The tree branch passes media and index to noteFormat as it reads them. Entries from the
        // bulk reader get the same treatment here, in the same order, so both routes report the
        // same strings.
        for (const SegmentURL& url : *list->vecSegURL) {
            noteFormat(url.media);
            noteFormat(url.index);
        }
    } else if (count > 0) {
        list->vecSegURL = store.create<std::vector<SegmentURL>>();
        list->vecSegURL->reserve(static_cast<size_t>(count));
        forEachNamed(element, "SegmentURL", count, [&](xmlNode* child) {
            SegmentURL url;
            url.media = attr(child, "media");
            noteFormat(url.media);
            url.mediaRange = attr(child, "mediaRange");
            url.index = attr(child, "index");
            noteFormat(url.index);
            url.indexRange = attr(child, "indexRange");
            list->vecSegURL->push_back(url);
        });
    }
    *out = list;
    return true;
}

// Of the template strings only `media` goes to noteFormat. The `initialization` attribute is kept
// in the template, apart from an Initialization child element, which storeMultipleSegBaseInfo puts
// in multiSegInfo.
bool Mpd::storeSegmentTemplateElement(xmlNode* node, xmlDoc* doc, SegmentTemplate** out) {
    *out = nullptr;
    xmlNode* element = LibxmlUtility::xmlGotoChild(node, "SegmentTemplate", 0);
    if (element == nullptr) {
        ALOGV("SegmentTemplate not present");
        return false;
    }
    ALOGV("segmentTemplate present");
    SegmentTemplate* tmpl = store.create<SegmentTemplate>();
    tmpl->media = attr(element, "media");
    noteFormat(tmpl->media);
    tmpl->index = attr(element, "index");
    tmpl->initialization = attr(element, "initialization");
    tmpl->bitstreamSwitching = attr(element, "bitstreamSwitching");
    storeMultipleSegBaseInfo(element, doc, &tmpl->multiSegInfo);
    *out = tmpl;
    return true;
}

// Serves any element of descriptor form, chosen by `name`. Each match is appended, whatever its
// scheme; only the two DRM schemes also have a child element searched for header text.
bool Mpd::storeDescriptorType(xmlNode* node, xmlDoc* doc, DescriptorList** out, const char* name) {
    *out = nullptr;
    int count = LibxmlUtility::GetChildCount(node, name);
    if (count == 0) return false;
    ALOGV("Element count in Descriptor is %d", count);
    *out = store.create<DescriptorList>();
    forEachNamed(node, name, count, [&](xmlNode* child) {
        DescriptorType descriptor;
        descriptor.schemeIdUri = attr(child, "schemeIdUri");
        descriptor.value = attr(child, "value");
        // Stays null for other schemes and for a missing schemeIdUri, which skips the header
        // search. The null tests below come first because strcmp needs valid strings.
        const char* tag = nullptr;
        if (descriptor.schemeIdUri != nullptr && strcmp(descriptor.schemeIdUri, kDrmScheme1) == 0) {
            ALOGD("DRM-1");
            tag = "pro";
        } else if (descriptor.schemeIdUri != nullptr &&
                   strcmp(descriptor.schemeIdUri, kDrmScheme2) == 0) {
            ALOGD("DRM-2");
            tag = "lumen:header";
        }
        if (tag != nullptr) {
            // The last child of that name holds the header, whatever
            // namespace prefix it is written with (<mspr:pro> is usual).
            xmlNode* header = nullptr;
            for (xmlNode* c = child->children; c != nullptr; c = c->next) {
                if (c->type == XML_ELEMENT_NODE && LibxmlUtility::localNameIs(c, tag)) header = c;
            }
            if (header != nullptr) descriptor.drmHeader = text(doc, header);
        }
        (*out)->push_back(descriptor);
    });
    return true;
}

void Mpd::storeMetricsElement(xmlNode* node, xmlDoc* doc, std::vector<Metrics>** out) {
    *out = nullptr;
    int count = LibxmlUtility::GetChildCount(node, "Metrics");
    if (count == 0) {
        ALOGV("Metrics not Present ");
        return;
    }
    ALOGV("Metrics Present, count = %d", count);
    *out = store.create<std::vector<Metrics>>();
    // Walks the children itself instead of using forEachNamed, because a callback there has no way
    // to end the loop early, as the missing-attribute case does.
    for (xmlNode* child = node->children; child != nullptr && count > 0; child = child->next) {
        if (!LibxmlUtility::nameIs(child, "Metrics")) continue;
        --count;
        Metrics metrics;
        metrics.metrics = attr(child, "metrics");
        if (metrics.metrics == nullptr) {
            ALOGW("Mandatory field Metrics is missing");
            // Ends the whole read, not just this entry: earlier Metrics stay in the list and later
            // ones are not read. If the first one lacks the attribute, `*out` is an empty list
            // rather than null.
            return;
        }
        forEachNamed(child, "Range", LibxmlUtility::GetChildCount(child, "Range"), [&](xmlNode* range) {
            RangeType r;
            r.starttime = attr(range, "starttime");
            r.duration = attr(range, "duration");
            metrics.ranges.push_back(r);
        });
        // The result is not needed: without a Reporting child the list pointer is simply null.
        // Ranges and reporting must be complete before `metrics` is moved into the list.
        storeDescriptorType(child, doc, &metrics.reporting, "Reporting");
        (*out)->push_back(std::move(metrics));
    }
}

}  // namespace android
