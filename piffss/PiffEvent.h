#pragma once
// An inband event ('emsg') as the fragment pipeline hands it to its owner:
// what the box carried, and its place on the same timeline as the units
// of the parser's tracks.
#include <cstdint>
#include <string>
#include <vector>

namespace android {

struct PiffEvent {
    std::string schemeIdUri;
    std::string value;
    uint32_t id = 0;
    uint8_t version = 0;  // of the 'emsg' box
    uint32_t timescale = 0;  // the event's own
    // The presentation time in the event's timescale (version 1: as given;
    // version 0: the segment's earliest presentation time plus the delta).
    int64_t presentationTime = 0;
    // The same in the ticks of the track the segment carries (the video
    // track, else the audio, else the text track; `trackTimescale` 0 and
    // `trackTime` 0 when the parser knows no track yet).
    uint32_t trackTimescale = 0;
    int64_t trackTime = 0;
    // Microseconds on the units' timeline: comparable with a unit's
    // "timeUs" (the chunk's time offset included).
    int64_t timeUs = 0;
    int64_t durationUs = -1;  // -1: unknown (event_duration 0xFFFFFFFF)
    uint32_t durationTicks = 0;  // event_duration as given
    // Version 0 placed from the segment start the feeder gave, since the
    // segment itself could not place it (no 'tfdt', no fragment).
    bool placedBySegmentStart = false;
    std::vector<uint8_t> messageData;
};

}  // namespace android
