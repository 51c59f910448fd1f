// Download throughput of MediaHTTP against the curl command-line tool, both
// fetching the same 100 MB body from a loopback server started here. The
// session reads segments in 65424-byte readAt calls, so that is the call
// size measured. Target: MediaHTTP reaches at least 80% of curl's
// throughput. The ratio (median over the iterations) is printed at the end.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/datasource/CurlHTTPConnection.h"
#include "foundation/datasource/MediaHTTP.h"

extern char** environ;

namespace {

using namespace android;

constexpr size_t kBodySize = 100 * 1024 * 1024;
constexpr size_t kReadSize = 65424;
constexpr int kIterations = 2;
constexpr int kRepetitions = 5;

struct Loopback {
    std::string body;
    httplib::Server server;
    std::thread thread;
    std::string url;
};
Loopback* gLoopback = nullptr;
std::vector<double> gMediaHTTPSeconds;
std::vector<double> gCurlSeconds;          // wall clock, with process start-up
std::vector<double> gCurlTransferSeconds;  // curl's own time_total

void startServer(Loopback* lb) {
    lb->body.resize(kBodySize);
    for (size_t i = 0; i < kBodySize; ++i) lb->body[i] = static_cast<char>(i * 31 + (i >> 12));
    // Served from memory in slices, without copying the body per request.
    lb->server.Get("/blob", [lb](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(lb->body.size(), "application/octet-stream",
                                 [lb](size_t offset, size_t length, httplib::DataSink& sink) {
            size_t n = std::min<size_t>(length, 1 << 20);
            return sink.write(lb->body.data() + offset, n);
        });
    });
    int port = lb->server.bind_to_any_port("127.0.0.1");
    lb->url = "http://127.0.0.1:" + std::to_string(port) + "/blob";
    lb->thread = std::thread([lb] { lb->server.listen_after_bind(); });
    while (!lb->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_MediaHTTPReadAt(benchmark::State& state) {
    std::vector<uint8_t> buffer(kReadSize);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        sp<MediaHTTP> source = make_sp<MediaHTTP>(make_sp<CurlHTTPConnection>());
        if (source->connect(gLoopback->url, nullptr, 0) != OK) {
            state.SkipWithError("connect failed");
            return;
        }
        int64_t offset = 0;
        ssize_t n;
        while ((n = source->readAt(offset, buffer.data(), buffer.size())) > 0) offset += n;
        if (n < 0 || offset != static_cast<int64_t>(kBodySize)) {
            state.SkipWithError("short download");
            return;
        }
        benchmark::DoNotOptimize(buffer.data());
        gMediaHTTPSeconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBodySize);
}

// Runs `curl -s -o /dev/null -w %{time_total} URL`; returns curl's own
// transfer time in seconds (process start-up excluded), or -1.
double runCurl(const std::string& url) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string target = url;
    char* argv[] = {const_cast<char*>("curl"), const_cast<char*>("-s"), const_cast<char*>("-o"),
                    const_cast<char*>("/dev/null"), const_cast<char*>("-w"),
                    const_cast<char*>("%{time_total}"), target.data(), nullptr};
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "curl", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    char buf[128];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return -1;
    }
    return strtod(out.c_str(), nullptr);
}

void BM_CurlCommandLine(benchmark::State& state) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        double transfer = runCurl(gLoopback->url);
        if (transfer <= 0) {
            state.SkipWithError("curl is missing or failed (scripts/bootstrap.sh --media)");
            return;
        }
        gCurlSeconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        gCurlTransferSeconds.push_back(transfer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBodySize);
}

// Repetitions of the two are interleaved (see main) so that a change in
// machine load affects both; they are compared by the median download.
BENCHMARK(BM_CurlCommandLine)
        ->Iterations(kIterations)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaHTTPReadAt)
        ->Iterations(kIterations)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Interleave unless the caller chose otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    bool chosen = false;
    for (char* a : args) chosen = chosen || strstr(a, "random_interleaving") != nullptr;
    if (!chosen) args.insert(args.begin() + 1, interleave.data());
    argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    auto loopback = std::make_unique<Loopback>();
    gLoopback = loopback.get();
    startServer(gLoopback);
    benchmark::RunSpecifiedBenchmarks();
    int result = 0;
    if (!gMediaHTTPSeconds.empty() && !gCurlSeconds.empty()) {
        double mediaMBps = kBodySize / 1e6 / median(gMediaHTTPSeconds);
        double curlWallMBps = kBodySize / 1e6 / median(gCurlSeconds);
        double curlMBps = kBodySize / 1e6 / median(gCurlTransferSeconds);
        // The target is judged against curl's own transfer time, which
        // leaves out its process start-up (the stricter comparison).
        double ratio = mediaMBps / curlMBps;
        printf("http_download: MediaHTTP %.0f MB/s; curl %.0f MB/s (its time_total), "
               "%.0f MB/s (wall clock with start-up)\n",
               mediaMBps, curlMBps, curlWallMBps);
        printf("http_download: ratio MediaHTTP/curl %.2f (wall clock %.2f), target >= 0.80: %s\n",
               ratio, mediaMBps / curlWallMBps, ratio >= 0.80 ? "PASS" : "FAIL");
        result = ratio >= 0.80 ? 0 : 1;
    }
    loopback->server.stop();
    loopback->thread.join();
    benchmark::Shutdown();
    return result;
}
