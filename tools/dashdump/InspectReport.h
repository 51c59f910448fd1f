#pragma once
// The content of `dashdump inspect`: what the library derives from an MPD,
// as text for people or as one JSON document. The report is written as it
// is produced, segment by segment, so listing every segment of a large MPD
// costs one makeURL and one line each, with nothing held in between.
//
// JSON keys (camelCase, stable; new ones are only ever added):
//   type, live, profiles, durationUs, minBufferTimeUs, minUpdatePeriodUs,
//   availabilityStartTime, timeShiftBufferDepthS, suggestedPresentationDelayS,
//   format {mp4, ts}, documentUrl, utcTimings[] {schemeIdUri, value},
//   periods[] {index, id, start, duration,
//     adaptationSets[] {index, contentType, mimeType, lang, role,
//       representations[] (in bandwidth order) {repIndex, id, bandwidth, width,
//         height, streamType, mimeType, codecs, segmentCount, segmentDuration,
//         timescale, startNumber, presentationTimeOffset, initUrl, initRange,
//         segmentsFromIndex, indexUrl, indexRange, indexRangeExact,
//         segments[] {index, url, range, start, duration}}}}.
// Times named ...Us are microseconds, ...S and start and duration seconds
// (a segment's start from the start of its period). Absent values are
// null; minUpdatePeriodUs is null when the MPD has no update period.
#include <cstdio>

#include "mpd/MpdParser.h"

namespace dashdump {

// Writes the report of a complete MPD to `out`, listing at most `segments`
// media segments per representation. False when writing failed.
bool writeInspectReport(const android::MpdParser& parser, int segments, bool json, FILE* out);

}  // namespace dashdump
