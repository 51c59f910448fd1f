#pragma once
// The 90 MB fragmented 1080p file the pipeline benchmarks feed, made by
// scripts/make-mp4-fixtures.sh when it is missing, and held in memory as a
// download would hand it over.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

inline const std::string& bigInputPath() {
    static const std::string path = std::string(DASH_SOURCE_DIR) + "/bench/data/big-1080p.mp4";
    return path;
}

// Makes the input when it is missing; false when that fails.
inline bool ensureBigInput() {
    std::ifstream probe(bigInputPath(), std::ios::binary | std::ios::ate);
    if (probe && probe.tellg() >= 90000000) return true;
    const std::string make = "bash '" + std::string(DASH_SOURCE_DIR) + "/scripts/make-mp4-fixtures.sh' --bench";
    return std::system(make.c_str()) == 0;
}

// The whole input; empty when it cannot be made.
inline const std::vector<uint8_t>& bigInput() {
    static std::vector<uint8_t> data;
    if (!data.empty() || !ensureBigInput()) return data;
    std::ifstream in(bigInputPath(), std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return data;
}

// Offset of the first 'moof' box in `data` (what follows it can be fed
// again for longer runs); 0 when none is found.
// The big input, or null with the bench marked skipped (and why).
inline const std::vector<uint8_t>* bigInputOrSkip(benchmark::State& state) {
    const std::vector<uint8_t>& data = bigInput();
    if (!data.empty()) return &data;
    state.SkipWithError("no input: run scripts/make-mp4-fixtures.sh --bench");
    return nullptr;
}

inline size_t firstMoof(const std::vector<uint8_t>& data) {
    for (size_t at = 0; at + 8 <= data.size();) {
        const uint32_t size = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 |
                              data[at + 3];
        if (std::equal(data.begin() + at + 4, data.begin() + at + 8, "moof")) return at;
        if (size < 8 || size > data.size() - at) break;
        at += size;
    }
    return 0;
}

}  // namespace bench
