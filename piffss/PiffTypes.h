#pragma once
// The records APiffParser takes in: one chunk of fragmented MP4 data
// (PiffData), and the description of a PIFF stream whose fragments come
// without a movie box (audioTracks / videoTracks with their quality levels),
// as a manifest of such a stream gives it.
#include <cstdint>
#include <vector>

#include "foundation/AString.h"

namespace android {

// One chunk of a segment, as the segment fetcher hands it over.
struct PiffData {
    // The chunk's bytes; feedFragment copies what it keeps, so they may be
    // reused as soon as it returns.
    const void* data = nullptr;
    // Number of bytes at `data`.
    int32_t size = 0;
    // PIFF (source types 0 and 1): start time of the fragment the chunk
    // belongs to, microseconds; -1 when unknown (the fragment then follows
    // the previous one, unless it carries its own decode time).
    int64_t startTime = -1;
    // DASH (source type 2): start of the segment on its period's media
    // timeline, seconds, as the fetcher's segment table gives it; -1.0 when
    // the chunk is not the first of its segment. Not scaled by `timescale`.
    double segTimeOffset = -1.0;
    // DASH: the segment duration in `timescale` ticks. Informational.
    double duration = 0;
    // DASH: the representation's timescale, ticks per second. Informational:
    // sample times use the track's own 'mdhd' timescale.
    double timescale = 0;
    // PIFF: index into the track's quality levels.
    int32_t qualityIndex = 0;
    // Microseconds added to the time of every unit made from this chunk's
    // segment, so that units land on the presentation timeline (the fetcher
    // gives the period start minus the presentation time offset).
    int64_t timeOffsetUs = 0;
    // DASH, with the first chunk of a segment: the byte position of the
    // segment in the file a track fragment's base_data_offset counts in
    // (the start of its byte range when segments are ranges of one file;
    // 0 for a segment file of its own).
    int64_t segmentOffset = 0;
};

struct customAttribute {
    AString name;
    AString value;
};

// One entry of a track's chunk list: copied with the record, not
// interpreted by this library.
struct seekInfo {
    uint32_t words[6] = {0, 0, 0, 0, 0, 0};
};

// One audio quality level.
struct audioTracksInfo {
    uint64_t bitrate = 0;        // bits per second
    uint32_t samplingRate = 0;   // Hz
    uint32_t index = 0;          // not interpreted
    uint32_t audioTag = 0;       // 255 AAC, 353 WMA
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;
    uint32_t packetSize = 0;     // bytes; the WMA block alignment
    AString codecPrivateData;    // hexadecimal text
    AString waveFormatData;      // hexadecimal text: a wave format header
    AString fourCC;
    std::vector<customAttribute> customAttributes;
};

// One video quality level.
struct videoTracksInfo {
    uint64_t bitrate = 0;        // bits per second
    uint32_t index = 0;          // not interpreted
    uint32_t reserved = 0;       // not interpreted
    uint32_t maxWidth = 0;       // pixels
    uint32_t maxHeight = 0;      // pixels
    AString fourCC;
    AString codecPrivateData;    // hexadecimal text
    AString url;                 // not interpreted
    uint32_t nalUnitLengthField = 0;  // bytes of each NAL length prefix
    std::vector<customAttribute> customAttributes;
};

// One audio stream.
struct audioTracks {
    AString type;
    AString name;
    AString subType;             // may name the codec ("AAC...", "WMA...")
    AString fourCC;              // may name the codec ("AAC...", "WMA...")
    uint32_t chunks = 0;         // not interpreted
    uint8_t qualityLevels = 0;   // not interpreted
    uint8_t reserved = 0;        // not interpreted
    int64_t timescale = 0;       // ticks per second of the sample times
    AString url;                 // not interpreted
    std::vector<audioTracksInfo> qualityList;
    std::vector<seekInfo> chunkList;
};

// One video stream.
struct videoTracks {
    AString type;
    AString name;
    AString subType;             // may name the codec, compared like a FourCC
    uint32_t chunks = 0;         // not interpreted
    uint8_t qualityLevels = 0;   // not interpreted
    uint32_t width = 0;          // pixels
    uint32_t height = 0;         // pixels
    uint32_t displayWidth = 0;   // pixels
    uint32_t displayHeight = 0;  // pixels
    int64_t timescale = 0;       // ticks per second of the sample times
    AString url;                 // not interpreted
    std::vector<videoTracksInfo> qualityList;
    std::vector<seekInfo> chunkList;
};

}  // namespace android
