#pragma once
// Plays a representation of tests/piffss/fixtures through APiffParser as the
// segment fetcher feeds it (init segment, then each media segment with its
// start, a drain after each) and checks the units against ffprobe's table.
#include <string>
#include <vector>

#include "FixtureData.h"
#include "PipelineHarness.h"

namespace piffstest {

// The init segment, then the media segments at 0, 1, 2... seconds.
std::vector<Segment> segmentsOf(const Representation& rep, int64_t timeOffsetUs = 0);

// Units against packets, in order: presentation and decode time (µs, plus
// the offset), key flag, size and MD5 of the stored form.
void expectUnits(const std::vector<Unit>& units, const std::vector<ProbePacket>& packets, const Representation& rep,
                 int64_t timeOffsetUs, const std::string& what);

struct Played {
    std::vector<Unit> units;
    android::sp<android::MetaData> format;
    android::status_t final = android::OK;
};

// Feeds `segments` in chunks of `chunk` bytes (0: whole) and pulls source
// `type` on a consumer thread until the end of stream.
Played play(const std::vector<Segment>& segments, int32_t type, size_t chunk);

}  // namespace piffstest
