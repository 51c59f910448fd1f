// What the replaceable clock costs the message loop, against the steady
// clock read directly in the same run:
// BM_ClockReading: ALooper::GetNowUs() (the process-wide clock: an atomic
// load and a virtual call) against std::chrono::steady_clock::now(), one
// reading per iteration of each, the same number of times; counter
// "x_steady" = our readings per second over the direct ones. Target:
// >= 0.9.
// BM_PostAndDeliver: 10000 messages posted to a looper and delivered, the
// loop reading its clock for every post and every delivery; for scale.
//   build-release/bench/looper_clock_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "foundation/AHandler.h"
#include "foundation/ALooper.h"
#include "foundation/AMessage.h"

namespace {

using namespace android;

constexpr int kReadings = 1 << 16;

// Seconds for kReadings readings of `read`.
template <typename Read>
double timeReadings(Read read) {
    int64_t sink = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kReadings; ++i) sink += read();
    benchmark::DoNotOptimize(sink);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int64_t steadyUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void BM_ClockReading(benchmark::State& state) {
    double ours = 0, direct = 0;
    for (auto _ : state) {
        ours += timeReadings([] { return ALooper::GetNowUs(); });
        direct += timeReadings(steadyUs);
    }
    state.counters["ns_per_reading"] = ours / (static_cast<double>(state.iterations()) * kReadings) * 1e9;
    state.counters["x_steady"] = ours > 0 ? direct / ours : 0;
}

// Counts deliveries and wakes the poster at the last one.
class Counter : public AHandler {
public:
    void expect(int count) {
        std::lock_guard<std::mutex> lock(mLock);
        mLeft = count;
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mLock);
        mDone.wait(lock, [this] { return mLeft == 0; });
    }

protected:
    void onMessageReceived(const sp<AMessage>&) override {
        std::lock_guard<std::mutex> lock(mLock);
        if (--mLeft == 0) mDone.notify_all();
    }

private:
    std::mutex mLock;
    std::condition_variable mDone;
    int mLeft = 0;
};

void BM_PostAndDeliver(benchmark::State& state) {
    constexpr int kMessages = 10000;
    sp<ALooper> looper = new ALooper;
    looper->start();
    sp<Counter> counter = new Counter;
    const ALooper::handler_id id = looper->registerHandler(counter);
    for (auto _ : state) {
        counter->expect(kMessages);
        for (int i = 0; i < kMessages; ++i) (new AMessage('tick', id))->post();
        counter->wait();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMessages);
    looper->stop();
}

}  // namespace

BENCHMARK(BM_ClockReading)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostAndDeliver)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
