#pragma once
// The content of `dashdump inspect`: one JSON document describing an MPD as
// the library derived it, and its plain-text rendering.
//
// Keys (camelCase, stable): type, live, durationUs, minBufferTimeUs,
// minUpdatePeriodUs, availabilityStartTime, timeShiftBufferDepthS, format
// {mp4, ts}, periods[] {index, start, duration, adaptationSets[] {index,
// representations[] (in bandwidth order) {repIndex, id, bandwidth, width,
// height, streamType, segmentCount, segmentDuration, timescale, initUrl,
// initRange, segments[] {index, url, range, start, duration}}}}.
// Times named ...Us are microseconds; start and duration are seconds.
// Absent values are null.
#include <ostream>

#include <nlohmann/json.hpp>

#include "mpd/MpdParser.h"

namespace dashdump {

// Lists at most `segments` media segments per representation.
nlohmann::json buildInspectReport(android::MpdParser& parser, int segments);

void printInspectReport(const nlohmann::json& report, std::ostream& out);

}  // namespace dashdump
