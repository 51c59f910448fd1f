#pragma once
// Rewrites the flat segment index of a fixture file into other layouts the
// standard allows (version 0 with a first_offset, a 64-bit box size, two
// levels, a daisy chain) and builds broken ones. The media bytes are kept;
// the rewritten file records where each media segment landed, so a test can
// expect the original table at the new offsets.
#include <cstdint>
#include <string>
#include <vector>

#include "OndemandSupport.h"

namespace odtest {

struct SidxRef {
    bool isIndex = false;
    uint32_t size = 0;
    uint32_t duration = 0;
};

struct SidxSpec {
    int version = 1;
    bool large = false;  // a 64-bit box size
    uint32_t timescale = 1000;
    uint64_t earliest = 0;
    uint64_t firstOffset = 0;
    std::vector<SidxRef> refs;
    int32_t countDelta = 0;  // added to the written reference count
};

// A whole 'sidx' box.
Bytes sidxBox(const SidxSpec& spec);

// A fixture file cut into its parts: initialization, the flat index (first
// offset 0, media references only) and the media segments after it.
struct FlatFile {
    Bytes init;
    uint32_t timescale = 0;
    uint64_t earliest = 0;
    std::vector<Bytes> segments;
    std::vector<uint32_t> durations;
};
FlatFile splitFlat(const Bytes& file);
// The flat index of `flat`'s segments (first offset 0, earliest time 0).
SidxSpec flatSpec(const FlatFile& flat);
// The media segments one after another.
Bytes mediaOf(const FlatFile& flat);
// The file with `index` in place of its own.
Bytes withIndex(const FlatFile& flat, const Bytes& index);

struct Rewritten {
    Bytes file;
    uint64_t indexFirst = 0;  // the top 'sidx'
    uint64_t indexLast = 0;
    std::vector<uint64_t> segmentOffsets;  // where each segment landed

    // SegmentBase with indexRange (exact) and an Initialization range.
    std::string segmentBase() const;
};

enum Layout {
    FLAT_V1,               // as ffmpeg writes it
    FLAT_V0_FIRST_OFFSET,  // version 0, 16 bytes of 'free' skipped by first_offset
    FLAT_LARGE_SIZE,       // version 1 with a 64-bit box size
    TWO_LEVEL_INTERLEAVED,  // a sub-index at the head of each group of segments
    TWO_LEVEL_AT_HEAD,     // the sub-indexes together after the top one
    DAISY_CHAIN,           // each 'sidx' lists one segment and the next 'sidx'
};

// `group`: segments per sub-index of the two-level layouts.
Rewritten rewrite(const FlatFile& flat, Layout layout, size_t group = 2);

}  // namespace odtest
