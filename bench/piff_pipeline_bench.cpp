// The fragment pipeline as the fetcher and a player use it: a 100 MB 1080p
// fragmented MP4 (H.264 + AAC) fed in 65424-byte chunks through
// APiffParser::feedFragment, every unit pulled on two consumer threads.
// The reference, measured in the same run, is
//   ffmpeg -nostdin -v error -i FILE -map 0 -c copy -f null -
// and the "x_ffmpeg" counter is ffmpeg's time over ours (target >= 2).
//
// BM_PeakMemory feeds the stream's fragments 1 and 4 times over in a child
// process that reads the file in chunks, and reports the child's peak RSS:
// it stays the same, bounded by the fragments in flight and the queued
// units, whatever the stream's length.
//
//   build-release/bench/piff_pipeline_bench --benchmark_counters_tabular=true
// The input is bench/data/big-1080p.mp4 (scripts/make-mp4-fixtures.sh --bench
// makes it when missing).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/BigInput.h"
#include "piffss/APiffParser.h"

namespace {

using android::sp;
using Bytes = std::vector<uint8_t>;

const std::string& kFile = bench::bigInputPath();
constexpr size_t kChunk = 65424;


double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// ffmpeg's stream copy of the same file: the median of five runs.
double ffmpegSeconds() {
    static double median = -1;
    if (median >= 0) return median;
    const std::string command = "ffmpeg -nostdin -v error -i '" + kFile + "' -map 0 -c copy -f null - >/dev/null 2>&1";
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) return median = 0;
        runs.push_back(seconds(start));
    }
    std::sort(runs.begin(), runs.end());
    return median = runs[runs.size() / 2];
}

// Pulls one stream until it ends; returns the bytes delivered.
size_t pull(const sp<android::APiffParser>& parser, int32_t type) {
    sp<android::APiffSource> source;
    while ((source = parser->getSource(type)) == nullptr) std::this_thread::yield();
    size_t bytes = 0;
    for (;;) {
        sp<android::ABuffer> unit;
        const android::status_t status = source->dequeueAccessUnit(&unit);
        if (status == android::OK) {
            bytes += unit->size();
        } else if (status != android::INFO_DISCONTINUITY) {
            return bytes;
        }
    }
}

void feed(android::APiffParser& parser, const uint8_t* data, size_t size, bool first) {
    for (size_t at = 0; at < size; at += kChunk) {
        android::PiffData chunk;
        chunk.data = data + at;
        chunk.size = static_cast<int32_t>(std::min(kChunk, size - at));
        chunk.segTimeOffset = first && at == 0 ? 0.0 : -1.0;
        parser.feedFragment(chunk, android::APiffParser::SOURCE_DASH);
    }
}

// The whole file through the pipeline; returns the bytes delivered.
size_t runPipeline(const uint8_t* data, size_t size, int repeats, size_t mediaStart) {
    sp<android::APiffParser> parser = new android::APiffParser;
    parser->start();
    size_t videoBytes = 0, audioBytes = 0;
    std::thread video([&] { videoBytes = pull(parser, 0); });
    std::thread audio([&] { audioBytes = pull(parser, 1); });
    feed(*parser, data, size, true);
    for (int r = 1; r < repeats; ++r) feed(*parser, data + mediaStart, size - mediaStart, false);
    parser->signalEOS(android::ERROR_END_OF_STREAM);
    video.join();
    audio.join();
    parser->stop();
    return videoBytes + audioBytes;
}

void BM_Pipeline(benchmark::State& state) {
    const Bytes* input = bench::bigInputOrSkip(state);
    if (input == nullptr) return;
    const Bytes& data = *input;
    const double reference = ffmpegSeconds();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(runPipeline(data.data(), data.size(), 1, 0));
        const double elapsed = seconds(start);
        total += elapsed;
        state.SetIterationTime(elapsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ffmpeg_ms"] = reference * 1e3;
    state.counters["x_ffmpeg"] = reference / (total / static_cast<double>(state.iterations()));
}

// Offset of the first 'moof' in the file: what follows is fed again for
// longer runs.
size_t firstMoof() {
    std::ifstream in(kFile, std::ios::binary);
    Bytes data(1 << 20);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<size_t>(in.gcount()));
    return bench::firstMoof(data);
}

// Peak RSS (KiB) of a child that streams the file `repeats` times over
// through the pipeline, reading it chunk by chunk from disk. Measured
// before the other benchmark loads the file, so that the child does not
// inherit it.
long childPeakKiB(int repeats) {
    const size_t mediaStart = firstMoof();
    const pid_t pid = fork();
    if (pid == 0) {
        FILE* file = fopen(kFile.c_str(), "rb");
        if (file == nullptr) _exit(2);
        sp<android::APiffParser> parser = new android::APiffParser;
        parser->start();
        std::thread video([&] { pull(parser, 0); });
        std::thread audio([&] { pull(parser, 1); });
        std::vector<uint8_t> chunk(kChunk);
        for (int r = 0; r < repeats; ++r) {
            fseek(file, r == 0 ? 0 : static_cast<long>(mediaStart), SEEK_SET);
            bool first = r == 0;
            size_t n;
            while ((n = fread(chunk.data(), 1, chunk.size(), file)) > 0) {
                android::PiffData piece;
                piece.data = chunk.data();
                piece.size = static_cast<int32_t>(n);
                piece.segTimeOffset = first ? 0.0 : -1.0;
                first = false;
                parser->feedFragment(piece, android::APiffParser::SOURCE_DASH);
            }
        }
        parser->signalEOS(android::ERROR_END_OF_STREAM);
        video.join();
        audio.join();
        parser->stop();
        fclose(file);
        _exit(0);
    }
    int status = 0;
    struct rusage usage = {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

void BM_PeakMemory(benchmark::State& state) {
    if (!bench::ensureBigInput()) {
        state.SkipWithError("no input: run scripts/make-mp4-fixtures.sh --bench");
        return;
    }
    const int repeats = static_cast<int>(state.range(0));
    long peak = 0;
    for (auto _ : state) peak = std::max(peak, childPeakKiB(repeats));
    std::ifstream file(kFile, std::ios::binary | std::ios::ate);
    state.counters["stream_MB"] = static_cast<double>(file.tellg()) * repeats / 1e6;
    state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1024.0;
}

}  // namespace

BENCHMARK(BM_PeakMemory)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipeline)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
