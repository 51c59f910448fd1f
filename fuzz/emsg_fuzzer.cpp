// The 'emsg' reader on its own, then the same bytes as the top-level boxes
// of a media segment, whose events are taken.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kelp/EventMessage.h"
#include "kelp/MoofParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelp::EventMessage event;
    kelp::parseEventMessage(data, size, &event);
    kelp::MoofParser parser;
    parser.beginSegment();
    parser.open(reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
    parser.endOfInput();
    std::vector<kelp::MoofParser::InbandEvent> events;
    parser.takeEvents(&events);
    return 0;
}
