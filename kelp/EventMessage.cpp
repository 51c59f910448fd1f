/*
 * Decodes one 'emsg' box held in memory. A MemoryReader reads the box header, then a BoxPayload
 * takes the numeric fields through that same reader while keeping count of what the box has left.
 * Strings and message data come straight from the caller's bytes at the reader's position, so the
 * two must stay aligned. Everything gathers in a local event that is moved to the caller after the
 * last check.
 */
#include "kelp/EventMessage.h"

#include "kelp/BoxHeader.h"

namespace kelp {

namespace {

// A NUL-terminated string at the payload's position; false when the
// payload ends before the NUL.
bool readString(BoxPayload& payload, const uint8_t* base, long at, std::string* out) {
    const uint8_t* start = base + at;
    const uint64_t left = payload.left();
    // The scan stops at the box's end, not the buffer's, so a missing NUL cannot pull in bytes of
    // whatever follows the box.
    for (uint64_t i = 0; i < left; ++i) {
        if (start[i] == 0) {
            out->assign(reinterpret_cast<const char*>(start), static_cast<size_t>(i));
            // The NUL is skipped with the text: for "ab" and its NUL, i is 2, two characters are
            // kept and three bytes consumed.
            return payload.skip(i + 1);
        }
    }
    return false;
}

}  // namespace

const char* eventMessageErrorText(EventMessageError error) {
    switch (error) {
        case EventMessageError::NONE: return "no error";
        case EventMessageError::NOT_EMSG: return "not an 'emsg' box";
        case EventMessageError::TRUNCATED: return "truncated";
        case EventMessageError::BAD_VERSION: return "unknown version";
        case EventMessageError::UNTERMINATED: return "string without terminator";
        case EventMessageError::ZERO_TIMESCALE: return "timescale 0";
    }
    return "unknown";
}

EventMessageError parseEventMessage(const uint8_t* data, size_t size, EventMessage* out) {
    // MemoryReader takes an int size, so a larger buffer is refused before the cast could change
    // it.
    if (data == nullptr || out == nullptr || size > static_cast<size_t>(INT32_MAX)) return EventMessageError::TRUNCATED;
    MemoryReader reader;
    if (reader.open(reinterpret_cast<const char*>(data), static_cast<int>(size)) != 0) {
        return EventMessageError::TRUNCATED;
    }
    BoxHeader header;
    if (readBoxHeader(header, reader) != 0) return EventMessageError::TRUNCATED;
    if (header.type != FOURCC('e', 'm', 's', 'g')) return EventMessageError::NOT_EMSG;
    if (header.payloadSize > static_cast<uint64_t>(reader.remaining())) return EventMessageError::TRUNCATED;
    BoxPayload payload(reader, header.payloadSize);
    EventMessage event;
    uint32_t versionFlags = 0;
    if (!payload.u32(&versionFlags)) return EventMessageError::TRUNCATED;
    event.version = static_cast<uint8_t>(versionFlags >> 24);
    auto strings = [&]() {
        long at = 0;
        reader.getPos(at);
        if (!readString(payload, data, at, &event.schemeIdUri)) return false;
        // readString moved the reader past the first string, so the position is fetched anew.
        reader.getPos(at);
        return readString(payload, data, at, &event.value);
    };
    if (event.version == 0) {
        if (!strings()) return EventMessageError::UNTERMINATED;
        if (!payload.u32(&event.timescale) || !payload.u32(&event.presentationTimeDelta) ||
            !payload.u32(&event.eventDuration) || !payload.u32(&event.id)) {
            return EventMessageError::TRUNCATED;
        }
    } else if (event.version == 1) {
        if (!payload.u32(&event.timescale) || !payload.u64(&event.presentationTime) ||
            !payload.u32(&event.eventDuration) || !payload.u32(&event.id)) {
            return EventMessageError::TRUNCATED;
        }
        if (!strings()) return EventMessageError::UNTERMINATED;
    } else {
        return EventMessageError::BAD_VERSION;
    }
    if (event.timescale == 0) return EventMessageError::ZERO_TIMESCALE;
    long at = 0;
    reader.getPos(at);
    const uint8_t* message = data + at;
    // Whatever the fields left over is the message; nothing left gives an empty vector.
    event.messageData.assign(message, message + static_cast<size_t>(payload.left()));
    *out = std::move(event);
    return EventMessageError::NONE;
}

}  // namespace kelp
