// What N sessions held at once cost in one process: N sessions of one URL
// are connected and started, and none is pulled from, so each downloads up
// to its buffer target (media.dash.buffer-ahead-ms) and then waits. Once
// every session's downloads have come to rest, the process's resident
// memory and thread count are read from /proc/self/status.
//
// Usage: session_memory URL N [REST_S]  (REST_S: seconds without a byte
// downloaded that count as at rest, 1 unless given)
// Prints one line: "N prepared rss_kb heap_kb threads
// buffered_ms_per_session bytes_per_session" (heap: the bytes the
// allocator has handed out and not got back; buffered: the mean over
// sessions of the media queued on their longest stream). Exit status 1 when a session failed to prepare
// or the downloads did not come to rest within a minute.
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dash/session/DASHLiveSession.h"
#include "foundation/AHandler.h"
#include "foundation/ALooper.h"
#include "foundation/AMessage.h"
#include "foundation/WorkerPool.h"
#include "foundation/datasource/IMediaHTTPService.h"

using namespace android;

namespace {

// Counts the sessions' "prepared" (2) and "failed" (3) notifications.
struct Listener : AHandler {
    std::atomic<int> prepared{0};
    std::atomic<int> failed{0};
    void onMessageReceived(const sp<AMessage>& msg) override {
        int32_t what = 0;
        if (!msg->findInt32("what", &what)) return;
        if (what == 2) prepared.fetch_add(1);
        if (what == 3) failed.fetch_add(1);
    }
};

// A field of /proc/self/status ("VmRSS", "Threads"), its first number.
long statusField(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(name) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    }
    return -1;
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds patience) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: %s URL N [REST_S]\n", argv[0]);
        return 2;
    }
    const std::string url = argv[1];
    const int count = std::atoi(argv[2]);
    // Seconds without a byte downloaded that count as at rest.
    const int restPolls = argc == 4 ? std::max(1, std::atoi(argv[3]) * 20) : 20;
    if (count < 1) {
        fprintf(stderr, "N must be a positive number\n");
        return 2;
    }
    // The listener only counts: it needs no thread of its own.
    sp<ALooper> listenerLooper = new ALooper;
    listenerLooper->setWorkerPool(WorkerPool::shared());
    listenerLooper->start();
    sp<Listener> listener = new Listener;
    listenerLooper->registerHandler(listener);

    // One looper per session, as a player gives each session its own, on
    // the shared workers as a player holding many sessions runs them.
    std::vector<sp<ALooper>> loopers;
    std::vector<sp<DASHLiveSession>> sessions;
    for (int i = 0; i < count; ++i) {
        sp<ALooper> looper = new ALooper;
        looper->setName("session");
        looper->setWorkerPool(WorkerPool::shared());
        looper->start();
        sp<DASHLiveSession> session =
            new DASHLiveSession(new AMessage('note', listener), IMediaHTTPService::createDefault(), 0, false, 0);
        looper->registerHandler(session);
        session->connectAsync(url.c_str(), nullptr);
        loopers.push_back(looper);
        sessions.push_back(session);
    }
    bool settled = waitFor([&] { return listener->prepared.load() + listener->failed.load() >= count; },
                           std::chrono::seconds(60));
    for (const sp<DASHLiveSession>& session : sessions) session->start();
    // At rest: no session downloaded a byte for a second.
    int64_t lastBytes = -1;
    int quiet = 0;
    int64_t bytes = 0;
    int64_t bufferedUs = 0;
    settled = settled && waitFor(
                             [&] {
                                 bytes = 0;
                                 bufferedUs = 0;
                                 for (const sp<DASHLiveSession>& session : sessions) {
                                     DASHLiveSession::Stats stats;
                                     session->getStats(&stats);
                                     bytes += stats.bytesDownloaded;
                                     int64_t longest = 0;
                                     for (const auto& entry : stats.bufferedUs) longest = std::max(longest, entry.second);
                                     bufferedUs += longest;
                                 }
                                 quiet = bytes == lastBytes ? quiet + 1 : 0;
                                 lastBytes = bytes;
                                 return quiet >= restPolls;
                             },
                             std::chrono::seconds(60));
    const long rssKb = statusField("VmRSS");
    const long threads = statusField("Threads");
    struct mallinfo2 heap = mallinfo2();
    const long heapKb = static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
    printf("%d %d %ld %ld %ld %.0f %.0f\n", count, listener->prepared.load(), rssKb, heapKb, threads,
           bufferedUs / 1000.0 / count, static_cast<double>(bytes) / count);
    fflush(stdout);
    for (const sp<DASHLiveSession>& session : sessions) session->disconnect();
    for (const sp<ALooper>& looper : loopers) looper->stop();
    listenerLooper->stop();
    return settled && listener->failed.load() == 0 ? 0 : 1;
}
