#pragma once
// The segment description in effect for one representation, after
// inheritance (ISO/IEC 23009-1 section 5.3.9.1): SegmentBase, SegmentList
// and SegmentTemplate may stand at the Period, AdaptationSet and
// Representation levels, and each attribute or child element of the most
// specific level that gives it wins.
//
// Which kind describes the segments: the most specific level with a
// SegmentList or SegmentTemplate decides (a list before a template at the
// same level); with neither anywhere, a SegmentBase, if any. A SegmentBase
// also lends its timescale, presentationTimeOffset and Initialization to a
// list or template that gives none at its own level.
//
// The pointers point into the model of the Mpd the records belong to.
#include <cstdint>
#include <string>
#include <vector>

#include "mpd/MpdTypes.h"

namespace android {

struct SegmentDescription {
    enum Kind { NONE, BASE, LIST, TEMPLATE };
    Kind kind = NONE;
    uint32_t timescale = 1;           // never 0
    bool hasTimescale = false;        // a level wrote one
    uint64_t duration = 0;            // @duration in ticks; 0 when absent
    uint64_t startNumber = 1;         // the standard's default
    uint64_t presentationTimeOffset = 0;
    // The initialization segment: an Initialization element, or a template's
    // @initialization pattern; both null when none is described.
    const URLType* initialization = nullptr;
    const char* initializationPattern = nullptr;
    const char* mediaPattern = nullptr;                    // templates
    const std::vector<SegmentURL>* segmentURLs = nullptr;  // lists; null or not empty
    const SegmentTimeline* timeline = nullptr;
    // SegmentBase (on-demand) indexing.
    const char* indexRange = nullptr;
    bool indexRangeExact = false;
    const URLType* representationIndex = nullptr;
    // availabilityTimeOffset and availabilityTimeComplete of the segment
    // information: each from the most specific level that gives it (at one
    // level, the list or template of the kind in use, then a SegmentBase).
    bool hasAvailabilityTimeOffset = false;
    double availabilityTimeOffset = 0;  // seconds; INFINITY for "INF"
    const char* availabilityTimeComplete = nullptr;

    // Segments come from a segment index only (no list, no template).
    bool fromIndex() const {
        return kind == BASE && (indexRange != nullptr || representationIndex != nullptr);
    }
    // The initialization of an indexed file that describes none: a
    // self-initialising file starts with it, and it ends where the index
    // begins, so "0-(A-1)" for an index range "A-B". "" when unknown.
    std::string impliedInitRange() const;
};

// The description of `rep` (null: of the adaptation set itself, as its
// representations would inherit it) in `set` of `period`.
SegmentDescription describeSegments(const Period& period, const AdaptationSet& set,
                                    const Representation* rep);

}  // namespace android
