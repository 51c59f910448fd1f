#pragma once
// One 'sidx' box read into entries of a segment table: its media references
// become segments with byte ranges and times, its references to further
// 'sidx' boxes (hierarchical and daisy-chained indexes) stay to be read.
//
// No state; safe on any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "dash/ondemand/SegmentIndexTable.h"
#include "foundation/Errors.h"

namespace android {

// Byte offsets an index may name: below 2^63, so that every sum of an
// offset and a size stays representable.
constexpr uint64_t kMaxIndexOffset = uint64_t(1) << 63;

struct IndexEntry {
    // A reference to another 'sidx', which starts at segment.offset and
    // whose referenced material spans segment.size bytes; its times come
    // from that box. Otherwise a media segment.
    bool isIndex = false;
    IndexedSegment segment;
};

// The time origin of the representation: the MPD's presentationTimeOffset
// in ticks of its timescale (never 0).
struct IndexTimeOrigin {
    uint32_t timescale = 1;
    uint64_t presentationTimeOffset = 0;
};

// Reads the whole 'sidx' box in `box` (`size` bytes, header included). Its
// references count from `anchor` (the first byte after the box, or the
// start of the media file for an index kept in a resource of its own) plus
// the box's first_offset. On OK appends one entry per reference to `out`
// and sets `*timescale`. ERROR_MALFORMED, with the reason in `why`, for a
// box that does not parse, a timescale of 0, a reference count the box
// cannot hold, a reference of 0 bytes, or offsets past kMaxIndexOffset
// (which is also how a reference that loops back would have to be written);
// `out` is then unchanged.
// `boxOffset` is only used in the reasons.
status_t readIndexBox(const uint8_t* box, size_t size, uint64_t boxOffset, uint64_t anchor,
                      const IndexTimeOrigin& origin, std::vector<IndexEntry>* out, uint32_t* timescale,
                      std::string* why);

}  // namespace android
