/*
 * Cuts an MP4 file with one flat 'sidx' into its parts and puts them together again under another
 * index layout. splitFlat yields the initialization, the timing and the segments; rewrite appends
 * the initialization to an empty output, and the Builder method for the chosen layout then appends
 * indexes and segments in file order. The length of the output so far serves as the current file
 * offset, so the order of the append calls decides the index range and segment offsets that get
 * recorded.
 */
#include "IndexRewriter.h"

#include <numeric>

#include "kelp/BoxWriter.h"
#include "kelp/ByteOrder.h"
#include "kelp/SegmentIndex.h"

namespace odtest {

// The spec is written as given and not checked against real media, so broken boxes can be built
// too: five refs with a countDelta of 1 write a count of 6, one more than the entries that follow.
Bytes sidxBox(const SidxSpec& spec) {
    kelptest::Box box("sidx");
    if (spec.large) box.large();
    box.fullBox(spec.version, 0).u32(1 /* reference_ID */).u32(spec.timescale);
    // Version 0 has 32 bits for each of these two fields, so larger values lose their upper half;
    // version 1 writes them with 64 bits.
    if (spec.version == 0) {
        box.u32(static_cast<uint32_t>(spec.earliest)).u32(static_cast<uint32_t>(spec.firstOffset));
    } else {
        box.u64(spec.earliest).u64(spec.firstOffset);
    }
    box.u16(0 /* reserved */).u16(static_cast<uint32_t>(static_cast<int32_t>(spec.refs.size()) + spec.countDelta));
    for (const SidxRef& ref : spec.refs) {
        // The top bit marks a reference to another 'sidx', which leaves 31 bits for the size; a
        // size of 0x80000000 or more would set that bit by itself.
        box.u32((ref.isIndex ? 0x80000000u : 0) | ref.size);  // reference_type, referenced_size
        box.u32(ref.duration);                                // subsegment_duration
        box.u32(0x90000000u);                                 // starts_with_SAP, SAP_type 1
    }
    return box.build();
}

// Gives a FlatFile without segments when the data ends or a 'moof' comes before a 'sidx', or when
// the 'sidx' does not parse, so a caller can check the segment count.
FlatFile splitFlat(const Bytes& file) {
    FlatFile flat;
    uint64_t pos = 0;
    while (boxTypeAt(file, pos) != "sidx") {
        const std::string type = boxTypeAt(file, pos);
        if (type.empty() || type == "moof") return flat;
        pos += kelp::U32_AT(file.data() + pos);
    }
    const uint64_t size = kelp::U32_AT(file.data() + pos);
    kelp::SidxBox sidx;
    if (!kelp::parseSidx(file.data() + pos, size, &sidx)) return flat;
    flat.init.assign(file.begin(), file.begin() + pos);
    flat.timescale = sidx.timescale;
    flat.earliest = sidx.earliestPresentationTime;
    // Referenced bytes count from the end of the 'sidx' plus its first_offset: a 100-byte box at
    // 800 with first_offset 0 puts the first segment at 900, and the next one follows by the
    // referenced size.
    uint64_t at = pos + size + sidx.firstOffset;
    for (const kelp::SidxReference& ref : sidx.references) {
        flat.segments.emplace_back(file.begin() + at, file.begin() + at + ref.referencedSize);
        flat.durations.push_back(ref.subsegmentDuration);
        at += ref.referencedSize;
    }
    return flat;
}

// Unlike Builder::mediaIndex, this does not carry flat.earliest over.
SidxSpec flatSpec(const FlatFile& flat) {
    SidxSpec spec;
    spec.timescale = flat.timescale;
    for (size_t i = 0; i < flat.segments.size(); ++i) {
        spec.refs.push_back({false, static_cast<uint32_t>(flat.segments[i].size()), flat.durations[i]});
    }
    return spec;
}

Bytes mediaOf(const FlatFile& flat) {
    Bytes out;
    for (const Bytes& s : flat.segments) out.insert(out.end(), s.begin(), s.end());
    return out;
}

Bytes withIndex(const FlatFile& flat, const Bytes& index) {
    return kelptest::concat({flat.init, index, mediaOf(flat)});
}

// Byte ranges include both ends, so an index at 800 gives the initialization range 0-799.
// Something must precede the index, or indexFirst - 1 would wrap.
std::string Rewritten::segmentBase() const {
    return "<SegmentBase indexRange=\"" + std::to_string(indexFirst) + "-" + std::to_string(indexLast) +
           "\" indexRangeExact=\"true\"><Initialization range=\"0-" + std::to_string(indexFirst - 1) +
           "\"/></SegmentBase>";
}

namespace {

// Keeps a reference to the FlatFile, which must outlive the builder. Segment ranges in its methods
// are half-open: `end` is not part of them.
struct Builder {
    const FlatFile& flat;
    Rewritten out;

    // The sum takes the 64-bit type of its start value: with flat.earliest 0 and durations of
    // 1000, segment 2 starts at 2000.
    uint64_t earliestOf(size_t segment) const {
        return std::accumulate(flat.durations.begin(), flat.durations.begin() + segment, flat.earliest);
    }
    uint32_t durationOf(size_t first, size_t end) const {
        return std::accumulate(flat.durations.begin() + first, flat.durations.begin() + end, 0u);
    }
    uint32_t sizeOf(size_t first, size_t end) const {
        uint32_t n = 0;
        for (size_t i = first; i < end; ++i) n += flat.segments[i].size();
        return n;
    }
    // With first equal to end this gives an index without references but with the right timescale
    // and start time, which the two-level layouts fill as their top index.
    SidxSpec mediaIndex(size_t first, size_t end) const {
        SidxSpec spec;
        spec.timescale = flat.timescale;
        spec.earliest = earliestOf(first);
        for (size_t i = first; i < end; ++i) {
            spec.refs.push_back({false, static_cast<uint32_t>(flat.segments[i].size()), flat.durations[i]});
        }
        return spec;
    }
    void append(const Bytes& bytes) { out.file.insert(out.file.end(), bytes.begin(), bytes.end()); }
    void appendSegments(size_t first, size_t end) {
        for (size_t i = first; i < end; ++i) {
            out.segmentOffsets.push_back(out.file.size());
            append(flat.segments[i]);
        }
    }
    // The range is taken from the length before the append, so this must be called when the output
    // ends exactly where the top index belongs.
    void appendTop(const Bytes& box) {
        out.indexFirst = out.file.size();
        out.indexLast = out.indexFirst + box.size() - 1;
        append(box);
    }

    // The padding has to be as long as spec.firstOffset, or the index would point beside the first
    // segment.
    void flatIndex(SidxSpec spec, const Bytes& padding) {
        appendTop(sidxBox(spec));
        append(padding);
        appendSegments(0, flat.segments.size());
    }

    // Top: one reference per group, to [sub-index, its segments].
    void interleaved(size_t group) {
        SidxSpec top = mediaIndex(0, 0);
        std::vector<Bytes> subs;
        for (size_t first = 0; first < flat.segments.size(); first += group) {
            const size_t end = std::min(first + group, flat.segments.size());
            subs.push_back(sidxBox(mediaIndex(first, end)));
            // The size spans the sub-index and its segments, so the next reference starts at the
            // next sub-index. Five segments in groups of 2 give the groups [0,2), [2,4) and [4,5).
            top.refs.push_back({true, static_cast<uint32_t>(subs.back().size()) + sizeOf(first, end),
                                durationOf(first, end)});
        }
        appendTop(sidxBox(top));
        for (size_t k = 0; k < subs.size(); ++k) {
            append(subs[k]);
            appendSegments(k * group, std::min((k + 1) * group, flat.segments.size()));
        }
    }

    // Top: one reference per sub-index, which all follow it; each jumps to
    // its segments with its first_offset.
    void atHead(size_t group) {
        SidxSpec top = mediaIndex(0, 0);
        std::vector<SidxSpec> subs;
        uint64_t subBytes = 0;
        for (size_t first = 0; first < flat.segments.size(); first += group) {
            const size_t end = std::min(first + group, flat.segments.size());
            subs.push_back(mediaIndex(first, end));
            // Measured while firstOffset is still 0. The length holds once the real value is
            // filled in below, because version 1 gives the field 64 bits whatever it contains.
            const uint32_t size = sidxBox(subs.back()).size();
            subBytes += size;
            top.refs.push_back({true, size, durationOf(first, end)});
        }
        const Bytes topBox = sidxBox(top);
        const uint64_t mediaStart = out.file.size() + topBox.size() + subBytes;
        appendTop(topBox);
        for (size_t k = 0; k < subs.size(); ++k) {
            const uint64_t anchor = out.file.size() + sidxBox(subs[k]).size();
            // The offset counts from the end of this sub-index. With 1000 bytes of initialization,
            // a 76-byte top and sub-indexes of 64, 64 and 52 bytes, the media starts at 1256; the
            // first sub-index ends at 1140 and gets 116, while the last ends at 1256 and skips
            // just the segments of the earlier groups.
            subs[k].firstOffset = mediaStart + sizeOf(0, k * group) - anchor;
            append(sidxBox(subs[k]));
        }
        appendSegments(0, flat.segments.size());
    }

    // Each 'sidx' lists its segment and, but the last, the rest of the file
    // from the next 'sidx' on.
    Bytes chainFrom(size_t segment) const {
        SidxSpec spec = mediaIndex(segment, segment + 1);
        Bytes rest;
        if (segment + 1 < flat.segments.size()) {
            // The rest has to be built first, since its total length, later indexes and segments
            // included, is the size written in this reference. The recursion ends at the last
            // segment.
            rest = chainFrom(segment + 1);
            spec.refs.push_back({true, static_cast<uint32_t>(rest.size()),
                                 durationOf(segment + 1, flat.segments.size())});
        }
        // This local hides the member `out`; the chain is put into the output by daisyChain.
        Bytes out = sidxBox(spec);
        out.insert(out.end(), flat.segments[segment].begin(), flat.segments[segment].end());
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    }
    void daisyChain() {
        const uint64_t start = out.file.size();
        append(chainFrom(0));
        // Each segment follows its own 'sidx'; the first is the top one.
        uint64_t at = start;
        for (size_t i = 0; i < flat.segments.size(); ++i) {
            // Index lengths differ along the chain, as the last 'sidx' has one reference instead
            // of two, so the size is read back from the box itself.
            const uint32_t boxSize = kelp::U32_AT(out.file.data() + at);
            if (i == 0) {
                out.indexFirst = at;
                out.indexLast = at + boxSize - 1;
            }
            out.segmentOffsets.push_back(at + boxSize);
            at += boxSize + flat.segments[i].size();
        }
    }
};

}  // namespace

Rewritten rewrite(const FlatFile& flat, Layout layout, size_t group) {
    Builder b{flat, {}};
    b.append(flat.init);
    // Covers the whole file with one index; the flat layouts adjust this copy, while the others
    // build their own specs.
    SidxSpec spec = b.mediaIndex(0, flat.segments.size());
    switch (layout) {
        case FLAT_V1:
            b.flatIndex(spec, Bytes());
            break;
        case FLAT_V0_FIRST_OFFSET: {
            spec.version = 0;
            // 16 bytes are the 8-byte header of the 'free' box and its 8 zero bytes; change both
            // together.
            spec.firstOffset = 16;
            kelptest::Box free("free");
            free.zeros(8);
            b.flatIndex(spec, free.build());
            break;
        }
        case FLAT_LARGE_SIZE:
            spec.large = true;
            b.flatIndex(spec, Bytes());
            break;
        case TWO_LEVEL_INTERLEAVED:
            b.interleaved(group);
            break;
        case TWO_LEVEL_AT_HEAD:
            b.atHead(group);
            break;
        case DAISY_CHAIN:
            b.daisyChain();
            break;
    }
    return b.out;
}

}  // namespace odtest
