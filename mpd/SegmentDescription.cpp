#include "mpd/SegmentDescription.h"

#include <cstring>

#include "mpd/StringUtility.h"

namespace android {

namespace {

// The descriptions of one level.
struct Level {
    const SegmentBase* base = nullptr;
    const SegmentList* list = nullptr;
    const SegmentTemplate* tmpl = nullptr;
};

// Most specific first.
struct Chain {
    // One slot each for representation, set and period. add does not check the bound, so a further
    // level needs a larger array.
    Level levels[3];
    int size = 0;

    void add(const SegmentBase* base, const SegmentList* list, const SegmentTemplate* tmpl) {
        levels[size++] = {base, list, tmpl};
    }
};

Chain chainOf(const Period& period, const AdaptationSet& set, const Representation* rep) {
    Chain chain;
    // A null rep starts the chain at the set, which gives the description the set has by itself.
    if (rep != nullptr) chain.add(rep->segmentBase, rep->segmentList, rep->segmentTemplate);
    chain.add(set.segmentBase, set.segmentList, set.segmentTemplate);
    chain.add(period.segmentBase, period.segmentList, period.segmentTemplate);
    return chain;
}

// Returns null when the level has no element of the chosen kind, so a list's attributes never mix
// with a template's.
const MultipleSegBaseInfo* infoOf(const Level& level, SegmentDescription::Kind kind) {
    if (kind == SegmentDescription::LIST && level.list != nullptr) return &level.list->multiSegInfo;
    if (kind == SegmentDescription::TEMPLATE && level.tmpl != nullptr) return &level.tmpl->multiSegInfo;
    return nullptr;
}

// The nearest level with a list or template decides, and a list wins only over a template at the
// same level. SegmentBase is looked for in a second pass, so a period's template outranks a
// SegmentBase on the representation.
SegmentDescription::Kind kindOf(const Chain& chain) {
    for (int i = 0; i < chain.size; ++i) {
        if (chain.levels[i].list != nullptr) return SegmentDescription::LIST;
        if (chain.levels[i].tmpl != nullptr) return SegmentDescription::TEMPLATE;
    }
    for (int i = 0; i < chain.size; ++i) {
        if (chain.levels[i].base != nullptr) return SegmentDescription::BASE;
    }
    return SegmentDescription::NONE;
}

// presentationTimeOffset text as ticks; false when it is not a number.
bool offsetOf(const char* text, uint64_t* out) {
    return StringUtility::parseUnsigned64(text, out);
}

// The timescale and presentationTimeOffset of the SegmentBase levels, where
// the description has none yet (`haveOffset`: it has an offset).
void takeBaseTiming(const Chain& chain, bool haveOffset, SegmentDescription* d) {
    for (int i = 0; i < chain.size; ++i) {
        const SegmentBase* base = chain.levels[i].base;
        if (base == nullptr) continue;
        // Timescale and offset are taken independently and may come from different levels. A
        // timescale of 0 means absent.
        if (!d->hasTimescale && base->timescale != 0) {
            d->timescale = base->timescale;
            d->hasTimescale = true;
        }
        if (!haveOffset) haveOffset = offsetOf(base->presentationTimeOffset, &d->presentationTimeOffset);
    }
}

// The attributes and elements of the list or template levels, each from
// the most specific level that gives it.
void mergeMultiple(const Chain& chain, SegmentDescription* d) {
    // Flags are needed because 0 is a valid value for both: a representation that writes
    // startNumber 0 must not inherit the period's 5.
    bool haveOffset = false;
    bool haveStartNumber = false;
    for (int i = 0; i < chain.size; ++i) {
        const MultipleSegBaseInfo* m = infoOf(chain.levels[i], d->kind);
        if (m == nullptr) continue;
        if (!d->hasTimescale && m->timescale != 0) {
            d->timescale = m->timescale;
            d->hasTimescale = true;
        }
        if (d->duration == 0) d->duration = m->duration;
        if (!haveOffset) haveOffset = offsetOf(m->presentationTimeOffset, &d->presentationTimeOffset);
        if (d->timeline == nullptr) d->timeline = m->segmentTimeline;
        if (!haveStartNumber && m->hasStartNumber) {
            d->startNumber = m->startNumber;
            haveStartNumber = true;
        }
    }
    for (int i = 0; i < chain.size; ++i) {
        const Level& level = chain.levels[i];
        if (d->kind == SegmentDescription::LIST && level.list != nullptr && d->segmentURLs == nullptr) {
            const std::vector<SegmentURL>* urls = level.list->vecSegURL;
            // An empty list is passed over so that it does not hide the entries of an outer level.
            if (urls != nullptr && !urls->empty()) d->segmentURLs = urls;
        }
        if (d->kind == SegmentDescription::TEMPLATE && level.tmpl != nullptr && d->mediaPattern == nullptr) {
            d->mediaPattern = level.tmpl->media;
        }
    }
    // Running this last makes timing from the list or template win over that of a SegmentBase,
    // even one at a more specific level.
    takeBaseTiming(chain, haveOffset, d);
}

// SegmentBase attributes for an on-demand representation.
void mergeBase(const Chain& chain, SegmentDescription* d) {
    takeBaseTiming(chain, false, d);
    for (int i = 0; i < chain.size; ++i) {
        const SegmentBase* base = chain.levels[i].base;
        if (base == nullptr) continue;
        if (d->indexRange == nullptr && base->indexRange != nullptr) {
            d->indexRange = base->indexRange;
            // The exact flag is read from the same element as the range, so the two always belong
            // together.
            d->indexRangeExact = base->indexRangeExact != nullptr && strcmp(base->indexRangeExact, "true") == 0;
        }
        if (d->representationIndex == nullptr) d->representationIndex = base->representationIndex;
    }
}

// The initialization of the most specific level that describes one; at one
// level a SegmentBase's Initialization comes first, then the list's or
// template's own.
void mergeInitialization(const Chain& chain, SegmentDescription* d) {
    for (int i = 0; i < chain.size; ++i) {
        const Level& level = chain.levels[i];
        if (level.base != nullptr && level.base->initialization != nullptr) {
            d->initialization = level.base->initialization;
            return;
        }
        // At one level, a template's initialization pattern is preferred to its Initialization
        // element. Each match returns at once, so at most one of the two result fields is set.
        if (d->kind == SegmentDescription::TEMPLATE && level.tmpl != nullptr &&
            level.tmpl->initialization != nullptr) {
            d->initializationPattern = level.tmpl->initialization;
            return;
        }
        const MultipleSegBaseInfo* m = infoOf(level, d->kind);
        if (m != nullptr && m->initialization != nullptr) {
            d->initialization = m->initialization;
            return;
        }
    }
}

void takeAvailability(const AvailabilityTimeAttributes& a, SegmentDescription* d) {
    if (!d->hasAvailabilityTimeOffset && a.hasAvailabilityTimeOffset) {
        d->hasAvailabilityTimeOffset = true;
        d->availabilityTimeOffset = a.availabilityTimeOffset;
    }
    if (d->availabilityTimeComplete == nullptr) d->availabilityTimeComplete = a.availabilityTimeComplete;
}

void mergeAvailability(const Chain& chain, SegmentDescription* d) {
    for (int i = 0; i < chain.size; ++i) {
        const Level& level = chain.levels[i];
        if (const MultipleSegBaseInfo* m = infoOf(level, d->kind)) takeAvailability(m->availability, d);
        if (level.base != nullptr) takeAvailability(level.base->availability, d);
    }
}

}  // namespace

std::string SegmentDescription::impliedInitRange() const {
    uint64_t first = 0;
    // An index range "862-1403" has first byte 862 and gives "0-861". A first byte of 0 must be
    // refused, since subtracting 1 would wrap to the largest 64-bit value.
    if (!StringUtility::parseUnsigned64(indexRange, &first) || first == 0) return "";
    return "0-" + std::to_string(first - 1);
}

SegmentDescription describeSegments(const Period& period, const AdaptationSet& set,
                                    const Representation* rep) {
    Chain chain = chainOf(period, set, rep);
    SegmentDescription d;
    d.kind = kindOf(chain);
    if (d.kind == SegmentDescription::LIST || d.kind == SegmentDescription::TEMPLATE) {
        mergeMultiple(chain, &d);
    } else if (d.kind == SegmentDescription::BASE) {
        mergeBase(chain, &d);
    }
    mergeInitialization(chain, &d);
    mergeAvailability(chain, &d);
    return d;
}

}  // namespace android
