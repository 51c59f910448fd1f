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
//   serviceDescriptions[] {id, latency {referenceId, target, min, max} (ms),
//     playbackRate {min, max}},
//   periods[] {index, id, start, duration,
//     tracks[] {index, id, kind, classifiedBy, lang, language, roles[],
//       accessibility[] {schemeIdUri, value}, label, codecs, channels,
//       samplingRate, frameRate, ladder[] {id, repIndex, bandwidth, width,
//       height, codecs}, protection[] {schemeIdUri, value, defaultKID,
//       licenseUrl, pssh}, inbandEventStreams[] {schemeIdUri, value},
//       producerReferenceTimes[] {id, type, wallClockTime, presentationTime,
//       utcTiming}},
//     eventStreams[] {schemeIdUri, value, timescale, presentationTimeOffset,
//       events[] {id, presentationTime, duration, timeUs, durationUs,
//       dataSize, data (hex)}},
//     adaptationSets[] {index, contentType, mimeType, lang, role, kind,
//       classifiedBy,
//       representations[] (in bandwidth order) {repIndex, id, bandwidth, width,
//         height, streamType, mimeType, codecs, segmentCount, segmentDuration,
//         timescale, startNumber, presentationTimeOffset, initUrl, initRange,
//         segmentsFromIndex, indexUrl, indexRange, indexRangeExact, kind,
//         classifiedBy, availabilityTimeOffset (s, or "INF"),
//         availabilityTimeComplete,
//         segments[] {index, url, range, start, duration}}}}.
// kind is video, audio, video+audio, text, image or unknown; classifiedBy
// the rule that decided it: contentType, codecs, mimeType, AdaptationSet
// (taken from its set) or none.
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
