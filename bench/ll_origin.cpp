// The low-latency origin of bench/ll-latency-vs-origin.sh: ffmpeg uploads
// chunked CMAF into LowLatencyOrigin (tests/support), which serves the
// segments as they grow. Prints one JSON line with the MPD's URL and its
// availability start once the encoder runs, then waits until stdin ends
// and prints the origin's floor (per stream, seconds) and its request
// count.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/LowLatencyOrigin.h"

int main() {
    dashtest::LowLatencyOrigin origin;
    std::string error;
    if (!origin.startEncoder(2, 30000, &error)) {
        fprintf(stderr, "ll_origin: %s\n", error.c_str());
        return 1;
    }
    double availabilityStart = 0;
    int64_t startNumber = 1;
    if (!origin.timeline(&availabilityStart, &startNumber)) {
        fprintf(stderr, "ll_origin: the encoder's MPD has no timeline\n");
        return 1;
    }
    std::cout << nlohmann::json({{"url", origin.url()}, {"availabilityStart", availabilityStart}}).dump() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    auto floorOf = [&](const char* stream) {
        const double secs = origin.floorSecs(stream);
        return std::isnan(secs) ? nlohmann::json(nullptr) : nlohmann::json(secs);
    };
    std::cout << nlohmann::json({{"floorVideoSecs", floorOf("stream0")},
                                 {"floorAudioSecs", floorOf("stream1")},
                                 {"requests", origin.requests().size()}})
                         .dump()
              << std::endl;
    return 0;
}
