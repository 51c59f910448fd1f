#pragma once
// The event message box ('emsg', ISO/IEC 23009-1 5.10.3.3): a timed event
// carried in a media segment (SCTE-35 splice info, ID3 tags, an MPD
// validity expiry, private data), versions 0 and 1.
//
//   version 0: scheme_id_uri, value (NUL-terminated strings), timescale,
//              presentation_time_delta, event_duration, id, message_data
//   version 1: timescale, presentation_time (64 bits), event_duration, id,
//              scheme_id_uri, value, message_data
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelp {

struct EventMessage {
    uint8_t version = 0;
    std::string schemeIdUri;
    std::string value;
    uint32_t timescale = 0;              // ticks per second of the times below
    uint32_t presentationTimeDelta = 0;  // version 0: from the segment's earliest presentation time
    uint64_t presentationTime = 0;       // version 1: on the track's presentation timeline
    uint32_t eventDuration = 0;          // ticks; kUnknownDuration when not known
    uint32_t id = 0;
    std::vector<uint8_t> messageData;

    static constexpr uint32_t kUnknownDuration = 0xffffffffu;
};

// Why an 'emsg' box was not read.
enum class EventMessageError {
    NONE = 0,
    NOT_EMSG,        // another box type
    TRUNCATED,       // the box runs past the bytes given, or its fields past the box
    BAD_VERSION,     // a version other than 0 and 1
    UNTERMINATED,    // a string without its NUL inside the box
    ZERO_TIMESCALE,  // times that cannot be placed
};

const char* eventMessageErrorText(EventMessageError error);

// Reads one whole 'emsg' box (header included, 32- or 64-bit size) from
// `data`/`size`. `out` is filled only on success.
EventMessageError parseEventMessage(const uint8_t* data, size_t size, EventMessage* out);

}  // namespace kelp
