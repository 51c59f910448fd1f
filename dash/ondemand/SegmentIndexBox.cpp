/*
 * Walks the references of one 'sidx' box in order, with a running byte offset and a running tick
 * count that give the next entry its place and its start time. The entries gather in a local list
 * and reach the caller once the last reference has passed its checks, so a failure leaves the
 * caller's list as it was. Limits are tested by subtraction before the sums are made, which keeps
 * the offsets from wrapping.
 */
#include "dash/ondemand/SegmentIndexBox.h"

#include "foundation/AString.h"
#include "kelp/SegmentIndex.h"

namespace android {

namespace {

status_t malformed(std::string* why, const AString& reason) {
    if (why != nullptr) *why = reason.str();
    return ERROR_MALFORMED;
}

// Seconds from the period start of `ticks` of `timescale`: the MPD's offset
// is subtracted exactly when both count in the same ticks.
double secondsOf(unsigned __int128 ticks, uint32_t timescale, const IndexTimeOrigin& origin) {
    // Equal timescales stay in integers up to the division: with both at 1000, 7000 ticks and an
    // offset of 5000 give exactly 2.0 s. The type is signed because media from before the offset
    // gets a negative time.
    if (timescale == origin.timescale) {
        const __int128 delta = static_cast<__int128>(ticks) - static_cast<__int128>(origin.presentationTimeOffset);
        return static_cast<double>(static_cast<long double>(delta) / timescale);
    }
    return static_cast<double>(static_cast<long double>(ticks) / timescale -
                               static_cast<long double>(origin.presentationTimeOffset) / origin.timescale);
}

}  // namespace

status_t readIndexBox(const uint8_t* box, size_t size, uint64_t boxOffset, uint64_t anchor,
                      const IndexTimeOrigin& origin, std::vector<IndexEntry>* out, uint32_t* timescale,
                      std::string* why) {
    kelp::SidxBox sidx;
    if (!kelp::parseSidx(box, size, &sidx)) {
        return malformed(why, AStringPrintf("the 'sidx' at byte %llu is malformed or declares more references "
                                            "than it holds", static_cast<unsigned long long>(boxOffset)));
    }
    if (sidx.timescale == 0) {
        return malformed(why, AStringPrintf("the 'sidx' at byte %llu has a timescale of 0",
                                            static_cast<unsigned long long>(boxOffset)));
    }
    if (anchor >= kMaxIndexOffset || sidx.firstOffset >= kMaxIndexOffset - anchor) {
        return malformed(why, AStringPrintf("the first_offset of the 'sidx' at byte %llu points past 2^63",
                                            static_cast<unsigned long long>(boxOffset)));
    }
    uint64_t offset = anchor + sidx.firstOffset;
    std::vector<IndexEntry> entries;
    entries.reserve(sidx.references.size());
    // 16-bit count of 32-bit durations on a 64-bit start: 128 bits hold any sum.
    unsigned __int128 ticks = sidx.earliestPresentationTime;
    for (size_t i = 0; i < sidx.references.size(); ++i) {
        const kelp::SidxReference& ref = sidx.references[i];
        if (ref.referencedSize == 0) {
            return malformed(why, AStringPrintf("reference %zu of the 'sidx' at byte %llu has a size of 0", i,
                                                static_cast<unsigned long long>(boxOffset)));
        }
        // `offset` starts below 2^63 and this check keeps it from passing that, so the subtraction
        // cannot wrap.
        if (ref.referencedSize > kMaxIndexOffset - offset) {
            return malformed(why, AStringPrintf("reference %zu of the 'sidx' at byte %llu runs past 2^63", i,
                                                static_cast<unsigned long long>(boxOffset)));
        }
        IndexEntry entry;
        entry.isIndex = ref.referenceType == 1;
        entry.segment.offset = offset;
        entry.segment.size = ref.referencedSize;
        entry.segment.startTime = secondsOf(ticks, sidx.timescale, origin);
        entry.segment.duration = static_cast<double>(ref.subsegmentDuration) / sidx.timescale;
        entry.segment.startsWithSAP = ref.startsWithSAP;
        entries.push_back(entry);
        // With an anchor of 800, a first_offset of 0, a timescale of 1000 and references of 500
        // bytes/2000 ticks and 700 bytes/3000 ticks, the entries start at bytes 800 and 1300, and
        // at 0 s and 2 s when the origin is 0.
        offset += ref.referencedSize;
        ticks += ref.subsegmentDuration;
    }
    out->insert(out->end(), entries.begin(), entries.end());
    *timescale = sidx.timescale;
    return OK;
}

}  // namespace android
