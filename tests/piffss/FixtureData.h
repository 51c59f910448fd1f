#pragma once
// The DASH presentations of tests/piffss/fixtures (made by
// scripts/make-piff-fixtures.sh) and the packet tables ffprobe printed for
// each representation.
#include "common/MediaBytes.h"
#include <cstdint>
#include <string>
#include <vector>

#include "kelp/BoxWriter.h"
#include "kelp/FixtureTable.h"

namespace piffstest {

struct ProbePacket {
    int64_t pts = 0;   // stream time base ticks, edit list applied
    int64_t dts = 0;
    size_t size = 0;
    bool key = false;
    int64_t pos = 0;   // byte position in the init segment + media segments
    std::string md5;   // lower-case hex of the stored bytes
};

struct Representation {
    std::string name;                   // "avc/stream0"
    kelptest::Bytes init;
    std::vector<kelptest::Bytes> segments;
    std::vector<ProbePacket> packets;
    int64_t timeBaseDen = 0;            // ticks per second
    std::string codecType;              // "video" or "audio"
    std::string codecName;              // "h264", "hevc", "aac"
    int width = 0, height = 0;
    int sampleRate = 0, channels = 0;

    // The packets whose bytes lie in media segment `index`.
    std::vector<ProbePacket> packetsOfSegment(size_t index) const;
};

// Loads tests/piffss/fixtures/<dir>/<stream>.*; fails the test when absent.
Representation loadRepresentation(const std::string& dir, const std::string& stream);
// The same without the packet table (the segments only).
Representation loadSegments(const std::string& dir, const std::string& stream);
// Stream `index` of tests/piffss/fixtures/<name>.mp4, a file holding both
// tracks: `init` is the whole file, `segments` is empty.
Representation loadMuxedStream(const std::string& name, int index);

kelptest::Bytes readFile(const std::string& path);
// tests/piffss/fixtures/<name>.
std::string fixturePath(const std::string& name);
using kelptest::md5Hex;

using testbytes::toLengthPrefixed;

// Microseconds of `ticks` at `timescale`, rounded to the nearest (halves
// upwards), the pipeline's rule.
int64_t ticksToMicros(int64_t ticks, int64_t timescale);

}  // namespace piffstest
