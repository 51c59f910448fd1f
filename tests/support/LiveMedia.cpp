/*
 * Edits fragmented MP4 data in place so that one recorded segment can stand for any position on a
 * timeline. walk() steps through the boxes and descends where its visitor says so; retimeSegment()
 * uses it to overwrite time fields and mediaTimescale() to read one.
 */
#include "support/LiveMedia.h"

#include <cstring>

namespace dashtest {

namespace {

// MP4 integers are big-endian. The caller makes sure that four bytes exist at `at`.
uint32_t read32(const std::string& b, size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void write32(std::string* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

void write64(std::string* b, size_t at, uint64_t v) {
    write32(b, at, static_cast<uint32_t>(v >> 32));
    write32(b, at + 4, static_cast<uint32_t>(v));
}

// Visits the boxes of [begin, end): `visit(type, start, size)` returns
// whether to descend into the box. False when a box runs past `end`.
template <typename Visit>
bool walk(const std::string& b, size_t begin, size_t end, Visit visit) {
    for (size_t at = begin; at < end;) {
        if (end - at < 8) return false;
        size_t size = read32(b, at);
        // The minimum of 8 also guarantees progress. Sizes 0 (to the end) and 1 (64-bit size
        // follows) are refused here.
        if (size < 8 || size > end - at) return false;
        std::string type = b.substr(at + 4, 4);
        if (visit(type, at, size) && !walk(b, at + 8, at + size, visit)) return false;
        at += size;
    }
    return true;
}

bool isContainer(const std::string& type) {
    return type == "moof" || type == "traf" || type == "moov" || type == "trak" || type == "mdia";
}

}  // namespace

std::string liveFixtureDir() {
    return DASH_LIVE_FIXTURE_DIR;
}

bool retimeSegment(std::string* segment, uint64_t decodeTime, uint32_t sequence) {
    std::string& b = *segment;
    bool fits = true;
    bool ok = walk(b, 0, b.size(), [&](const std::string& type, size_t at, size_t size) {
        // The version byte follows the 8-byte header; version 1 boxes hold 64-bit times.
        const bool v1 = size > 8 && b[at + 8] == 1;
        if (type == "tfdt") {
            // The time follows header (8) and version with flags (4), so it starts at 12 and ends
            // at 16 or 20. Returning false only prevents descent, so `fits` carries the failure.
            if (size < (v1 ? 20u : 16u)) return fits = false;
            v1 ? write64(&b, at + 12, decodeTime) : write32(&b, at + 12, static_cast<uint32_t>(decodeTime));
        } else if (type == "sidx") {
            // Two more 32-bit fields, reference ID and timescale, come first, hence offset 20.
            if (size < (v1 ? 28u : 24u)) return fits = false;
            v1 ? write64(&b, at + 20, decodeTime) : write32(&b, at + 20, static_cast<uint32_t>(decodeTime));
        } else if (type == "mfhd") {
            if (size < 16) return fits = false;
            write32(&b, at + 12, sequence);
        }
        return isContainer(type);
    });
    // On false, some boxes may already have been rewritten.
    return ok && fits;
}

uint32_t mediaTimescale(const std::string& init) {
    uint32_t timescale = 0;
    walk(init, 0, init.size(), [&](const std::string& type, size_t at, size_t size) {
        if (type == "mdhd" && timescale == 0) {
            const bool v1 = size > 8 && init[at + 8] == 1;
            // Two timestamps precede the timescale: 12 + 2 * 4 = 20 in version 0, 12 + 2 * 8 = 28
            // in version 1.
            const size_t field = at + (v1 ? 28 : 20);
            if (field + 4 <= at + size) timescale = read32(init, field);
        }
        return isContainer(type);
    });
    return timescale;
}

}  // namespace dashtest
