// kelp::MoofParser over fragmented MP4 held in memory: feeding in chunks,
// cutting fragment buffers, and extracting every sample. The cost per byte
// should not depend on the stream size (10 MB to 100 MB) nor on the chunk
// size (16 KiB to 1 MiB), nor should one 20 MB 'mdat' fed in 65424-byte
// chunks cost more than 1.5 times the same bytes fed in one piece.
//
//   build/bench/moof_parser_bench --benchmark_counters_tabular=true
// The "ns_per_byte" column is the one to compare across rows.
#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "tests/kelp/ParserHarness.h"

namespace {

using kelptest::Bytes;

// Init segment + 2-second-like fragments of 60 video samples of ~58 KB
// (about 14 Mbit/s at 30 fps) until `total` bytes.
const Bytes& stream(size_t total) {
    static std::map<size_t, Bytes> cache;
    Bytes& out = cache[total];
    if (!out.empty()) return out;
    kelptest::InitOptions init;
    init.audio = false;
    out = kelptest::avcInit(init);
    uint64_t time = 0;
    uint32_t sequence = 1;
    while (out.size() < total) {
        kelptest::TrafLayout layout;
        layout.trackID = kelptest::kVideoID;
        layout.decodeTime = time;
        for (int i = 0; i < 60; ++i) {
            layout.samples.push_back(kelptest::lengthPrefixed(
                    {kelptest::pattern(30000, uint8_t(i)), kelptest::pattern(28000, uint8_t(i + 1))}));
        }
        time += 60 * 512;
        Bytes fragment = kelptest::mediaFragment({layout}, false, sequence++);
        out.insert(out.end(), fragment.begin(), fragment.end());
    }
    return out;
}

// One fragment whose 'mdat' holds `total` bytes of samples.
const Bytes& oneMdat(size_t total) {
    static std::map<size_t, Bytes> cache;
    Bytes& out = cache[total];
    if (!out.empty()) return out;
    kelptest::InitOptions init;
    init.audio = false;
    out = kelptest::avcInit(init);
    kelptest::TrafLayout layout;
    layout.trackID = kelptest::kVideoID;
    for (size_t have = 0; have < total; have += 100004) {
        layout.samples.push_back(kelptest::lengthPrefixed({kelptest::pattern(100000, uint8_t(have))}));
    }
    Bytes fragment = kelptest::mediaFragment({layout});
    out.insert(out.end(), fragment.begin(), fragment.end());
    return out;
}

// Feeds `data` in chunks and extracts every sample.
size_t demux(const Bytes& data, size_t chunk, std::vector<uint8_t>& sample) {
    kelp::MoofParser parser;
    size_t delivered = 0;
    for (size_t at = 0; at < data.size(); at += chunk) {
        const size_t n = std::min(chunk, data.size() - at);
        parser.open(reinterpret_cast<const char*>(data.data() + at), static_cast<int>(n), 0);
        android::sp<android::ABuffer> buffer;
        while (parser.getFragmentBuffer(buffer) == 0) {
            const int size = static_cast<int>(buffer->size());
            parser.parseFragment(buffer->data(), size);
            for (;;) {
                int needed = 0, got = 0;
                unsigned long long t = 0, next = 0;
                if (parser.getFrame(kelptest::kVideoID, buffer->data(), size, nullptr, 0, &needed, &t, &next) != 0) break;
                if (sample.size() < static_cast<size_t>(needed)) sample.resize(needed);
                if (parser.getFrame(kelptest::kVideoID, buffer->data(), size, sample.data(),
                                    static_cast<int>(sample.size()), &got, &t, &next) != 0) {
                    break;
                }
                delivered += static_cast<size_t>(got);
            }
        }
    }
    return delivered;
}

void report(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["ns_per_byte"] = benchmark::Counter(
            static_cast<double>(bytes) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Stream(benchmark::State& state) {
    const Bytes& data = stream(static_cast<size_t>(state.range(0)) << 20);
    const size_t chunk = static_cast<size_t>(state.range(1));
    std::vector<uint8_t> sample;
    for (auto _ : state) benchmark::DoNotOptimize(demux(data, chunk, sample));
    report(state, data.size());
}

void BM_OneMdat(benchmark::State& state) {
    const Bytes& data = oneMdat(20u << 20);
    const size_t chunk = state.range(0) == 0 ? data.size() : static_cast<size_t>(state.range(0));
    std::vector<uint8_t> sample;
    for (auto _ : state) benchmark::DoNotOptimize(demux(data, chunk, sample));
    report(state, data.size());
}

}  // namespace

BENCHMARK(BM_Stream)
        ->ArgsProduct({{10, 30, 100}, {16 << 10, 65424, 1 << 20}})
        ->Unit(benchmark::kMillisecond);
// 0: the whole segment in one piece.
BENCHMARK(BM_OneMdat)->Arg(0)->Arg(65424)->Arg(16 << 10)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
