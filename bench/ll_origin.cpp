// The low-latency origin of bench/ll-latency-vs-origin.sh: ffmpeg uploads
// chunked CMAF into LowLatencyOrigin (tests/support), which serves the
// segments as they grow. Prints one JSON line with the MPD's URL and its
// availability start once the encoder runs, then reads stdin until it ends
// (each line names the player that plays from then on) and prints the
// origin's floor (per stream, seconds), its request count and, per player,
// the median delay of its first request for each media segment after the
// segment's announced availability (its end less availabilityTimeOffset).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/LowLatencyOrigin.h"

namespace {

double utcNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The MPD's availabilityTimeOffset (0 when it names none).
double availabilityTimeOffset(const std::string& mpd) {
    std::smatch match;
    static const std::regex offset("availabilityTimeOffset=\"([0-9.]+)\"");
    return std::regex_search(mpd, match, offset) ? std::stod(match[1]) : 0;
}

// Per player (the last name given before the request began): the median of
// first GET of each media segment minus its announced availability.
nlohmann::json requestDelays(const dashtest::LowLatencyOrigin& origin,
                             const std::vector<std::pair<double, std::string>>& marks) {
    double availabilityStart = 0;
    int64_t startNumber = 1;
    if (!origin.timeline(&availabilityStart, &startNumber)) return nullptr;
    const double offset = availabilityTimeOffset(origin.manifest());
    static const std::regex name("chunk-stream[0-9]+-([0-9]+)\\.m4s$");
    std::map<std::string, std::map<std::string, double>> firstGet;  // player -> path -> began
    for (const dashtest::LowLatencyOrigin::Request& r : origin.requests()) {
        std::smatch match;
        if (r.method != "GET" || !std::regex_search(r.path, match, name)) continue;
        std::string player;
        for (const auto& mark : marks) {
            if (mark.first <= r.beganUtc) player = mark.second;
        }
        if (player.empty()) continue;
        auto& first = firstGet[player];
        auto it = first.find(r.path);
        if (it == first.end() || r.beganUtc < it->second) first[r.path] = r.beganUtc;
    }
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [player, paths] : firstGet) {
        std::vector<double> delays;
        for (const auto& [path, began] : paths) {
            std::smatch match;
            std::regex_search(path, match, name);
            const double end = (static_cast<double>(std::stoll(match[1]) - startNumber) + 1) *
                               dashtest::LowLatencyOrigin::kSegmentSeconds;
            delays.push_back(began - (availabilityStart + end - offset));
        }
        std::sort(delays.begin(), delays.end());
        out[player] = delays[delays.size() / 2];
    }
    return out;
}

}  // namespace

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
    std::vector<std::pair<double, std::string>> marks;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty()) marks.emplace_back(utcNow(), line);
    }
    auto floorOf = [&](const char* stream) {
        const double secs = origin.floorSecs(stream);
        return std::isnan(secs) ? nlohmann::json(nullptr) : nlohmann::json(secs);
    };
    std::cout << nlohmann::json({{"floorVideoSecs", floorOf("stream0")},
                                 {"floorAudioSecs", floorOf("stream1")},
                                 {"requests", origin.requests().size()},
                                 {"requestDelaySecs", requestDelays(origin, marks)}})
                         .dump()
              << std::endl;
    return 0;
}
