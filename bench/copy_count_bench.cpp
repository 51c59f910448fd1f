// Where the bytes go: user-space copies per delivered byte, allocations per
// unit and page faults per fragment, for
//  - BM_DemuxCopies: the box parser as `dashdump demux` drives it (the file
//    read in 64 KiB chunks, every sample taken into one reused buffer);
//  - BM_DemuxViewCopies: the same as `dashdump demux` reads a regular file
//    (mapped, fed whole: fragments are views of the input, samples read
//    where they lie; Arg 1 builds the start-code form of video as the
//    printing modes do);
//  - BM_PipelineCopies: the fragment pipeline as the fetcher feeds it
//    (APiffParser fed 65424-byte chunks, two consumer threads pulling every
//    unit), the media fed once and 4 times over, as a long play is (with
//    the page faults per fragment after the first pass);
//  - BM_SessionCopies: a whole session playing the input cut into a DASH
//    presentation over loopback HTTP, from libcurl's buffer to the units a
//    player dequeues (the end-to-end figure);
//  - BM_HttpCopies: the HTTP connection reading a 100 MB body from a
//    loopback server in 65424-byte readAt calls, as the session asks;
//  - BM_DashdumpFaults: `dashdump demux --summary` and `cat` of the same
//    file as child processes: their page faults (minor + major).
// Targets: <= 2 copies per delivered byte (the chunk into the fragment
// buffer, the fragment buffer into the unit), <= 2 allocations per unit,
// no page faults per fragment in a long play.
//
// Copies are counted by the library itself (foundation/CopyCount.h) when it
// is built with -DDASH_COUNT_COPIES=ON (`make bench` does); allocations by
// the operator new of this program.
//
//   build-release/bench/copy_count_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CopyCount.h"
#include "foundation/datasource/CurlHTTPConnection.h"
#include "kelp/MoofParser.h"
#include "bench/BigInput.h"
#include "piffss/APiffParser.h"
#include "dash/session/DASHLiveSession.h"
#include "foundation/AHandler.h"
#include "foundation/ALooper.h"
#include "foundation/datasource/IMediaHTTPService.h"

// --- Allocation counting ---------------------------------------------------

namespace {
std::atomic<bool> gCountAllocations{false};
std::atomic<uint64_t> gAllocations{0};

void* allocate(size_t size) {
    if (gCountAllocations.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    void* p = std::malloc(size > 0 ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

using android::sp;
using Bytes = std::vector<uint8_t>;

const std::string& kFile = bench::bigInputPath();
const std::string kDashdump = std::string(DASH_BINARY_DIR) + "/tools/dashdump/dashdump";
constexpr size_t kDemuxChunk = 65536;
constexpr size_t kFeedChunk = 65424;


long faultsNow(int who) {
    struct rusage usage = {};
    getrusage(who, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// What one measured run saw.
struct Tally {
    uint64_t deliveredBytes = 0;
    uint64_t units = 0;
    uint64_t fragments = 0;
    uint64_t allocations = 0;
    uint64_t copied = 0;
    long faults = 0;

    void report(benchmark::State& state) const {
        state.counters["copies_per_byte"] =
                deliveredBytes > 0 ? static_cast<double>(copied) / static_cast<double>(deliveredBytes) : 0;
        state.counters["allocs_per_unit"] = units > 0 ? static_cast<double>(allocations) / static_cast<double>(units) : 0;
        state.counters["faults_per_fragment"] =
                fragments > 0 ? static_cast<double>(faults) / static_cast<double>(fragments) : 0;
        state.counters["units"] = static_cast<double>(units);
        state.counters["fragments"] = static_cast<double>(fragments);
        state.counters["counting"] = android::copyCountsEnabled() ? 1 : 0;
    }
};

// Starts the counters; the returned function stops them into `tally`.
struct Measure {
    explicit Measure(Tally* tally) : mTally(tally) {
        android::resetCopyCounts();
        mFaults = faultsNow(RUSAGE_SELF);
        gAllocations.store(0);
        gCountAllocations.store(true);
    }
    ~Measure() {
        gCountAllocations.store(false);
        mTally->allocations = gAllocations.load();
        mTally->faults = faultsNow(RUSAGE_SELF) - mFaults;
        mTally->copied = android::copiedBytesTotal();
    }
    Tally* mTally;
    long mFaults;
};

void printSites(const char* what, uint64_t delivered) {
    if (!android::copyCountsEnabled() || delivered == 0) return;
    fprintf(stderr, "%s copies per delivered byte by site:", what);
    for (int i = 0; i < static_cast<int>(android::CopySite::COUNT); ++i) {
        const auto site = static_cast<android::CopySite>(i);
        const uint64_t bytes = android::copiedBytes(site);
        if (bytes > 0) fprintf(stderr, " %s %.3f", android::copySiteName(site), double(bytes) / double(delivered));
    }
    fprintf(stderr, "\n");
}

// --- dashdump demux's loop ---------------------------------------------------

Tally demuxOnce(const Bytes& data) {
    kelp::MoofParser parser;
    Tally tally;
    Bytes sample(1 << 20);
    int ids[2] = {-1, -1};
    auto drain = [&] {
        if (ids[0] < 0 && ids[1] < 0 && parser.moovParsed()) {
            const auto summary = parser.segmentSummary();
            ids[0] = summary.hasVideo ? summary.videoTrackID : -1;
            ids[1] = summary.hasAudio ? summary.audioTrackID : -1;
        }
        sp<android::ABuffer> fragment;
        while (parser.getFragmentBuffer(fragment) == 0) {
            ++tally.fragments;
            parser.parseFragment(fragment);
            for (int id : ids) {
                if (id < 0) continue;
                for (;;) {
                    int needed = 0, got = 0;
                    unsigned long long time = 0, next = 0;
                    if (parser.getFrame(id, fragment->data(), int(fragment->size()), nullptr, 0, &needed, &time,
                                        &next) != 0) {
                        break;
                    }
                    if (sample.size() < size_t(needed) + 1) sample.resize(size_t(needed) + 1);
                    if (parser.getFrame(id, fragment->data(), int(fragment->size()), sample.data(), int(sample.size()),
                                        &got, &time, &next) != 0) {
                        break;
                    }
                    ++tally.units;
                    tally.deliveredBytes += size_t(got);
                }
            }
        }
    };
    parser.beginSegment();
    for (size_t at = 0; at < data.size(); at += kDemuxChunk) {
        parser.open(reinterpret_cast<const char*>(data.data() + at), int(std::min(kDemuxChunk, data.size() - at)), -1);
        drain();
    }
    parser.endOfInput();
    drain();
    return tally;
}

void BM_DemuxCopies(benchmark::State& state) {
    const Bytes* input = bench::bigInputOrSkip(state);
    if (input == nullptr) return;
    const Bytes& data = *input;
    demuxOnce(data);  // warm: the steady state is what a long run sees
    Tally tally;
    for (auto _ : state) {
        Tally run;
        {
            Measure measure(&run);
            run = demuxOnce(data);
        }
        tally = run;
    }
    tally.report(state);
    printSites("demux", tally.deliveredBytes);
}

// --- dashdump demux's mapped path ---------------------------------------------

// As `dashdump demux` reads a regular file now: the input fed whole as
// stable bytes (fragments are views of it) and every sample read where it
// lies; with `frame`, the start-code form of video built as the tool does
// for printing (counted as the sample copy it is).
Tally demuxViewsOnce(const Bytes& data, bool frame) {
    kelp::MoofParser parser;
    Tally tally;
    Bytes sample(1 << 20);
    parser.beginSegment();
    parser.openStable(reinterpret_cast<const char*>(data.data()), data.size(), -1, nullptr);
    parser.endOfInput();
    const auto summary = parser.segmentSummary();
    const int ids[2] = {summary.hasVideo ? summary.videoTrackID : -1, summary.hasAudio ? summary.audioTrackID : -1};
    sp<android::ABuffer> fragment;
    while (parser.getFragmentBuffer(fragment) == 0) {
        ++tally.fragments;
        parser.parseFragment(fragment);
        for (int id : ids) {
            if (id < 0) continue;
            for (;;) {
                kelp::MoofParser::SampleView view;
                unsigned long long time = 0, next = 0;
                if (parser.getFrameView(id, fragment->data(), int(fragment->size()), &view, &time, &next, nullptr) != 0) {
                    break;
                }
                if (frame && view.units != nullptr) {
                    if (sample.size() < view.size) sample.resize(view.size);
                    uint8_t* place = sample.data();
                    for (size_t i = 0; i < view.unitCount; ++i) {
                        memcpy(place, "\0\0\0\1", 4);
                        memcpy(place + 4, view.data + view.units[i].offset, view.units[i].length);
                        place += 4 + view.units[i].length;
                        android::countCopy(android::CopySite::SAMPLE, view.units[i].length);
                    }
                }
                ++tally.units;
                tally.deliveredBytes += view.size;
            }
        }
    }
    return tally;
}

// Arg 0: `dashdump demux --summary` (nothing copied); 1: the printing
// modes (video framed with start codes).
void BM_DemuxViewCopies(benchmark::State& state) {
    const Bytes* input = bench::bigInputOrSkip(state);
    if (input == nullptr) return;
    const Bytes& data = *input;
    const bool frame = state.range(0) != 0;
    demuxViewsOnce(data, frame);  // warm
    Tally tally;
    for (auto _ : state) {
        Tally run;
        {
            Measure measure(&run);
            run = demuxViewsOnce(data, frame);
        }
        tally = run;
    }
    tally.report(state);
    printSites(frame ? "demux views, framed" : "demux views", tally.deliveredBytes);
}

// --- The fragment pipeline ---------------------------------------------------


void pull(const sp<android::APiffParser>& parser, int32_t type, uint64_t* units, uint64_t* bytes) {
    sp<android::APiffSource> source;
    while ((source = parser->getSource(type)) == nullptr) std::this_thread::yield();
    for (;;) {
        sp<android::ABuffer> unit;
        const android::status_t status = source->dequeueAccessUnit(&unit);
        if (status == android::OK) {
            ++*units;
            *bytes += unit->size();
        } else if (status != android::INFO_DISCONTINUITY) {
            return;
        }
    }
}

Tally pipelineOnce(const Bytes& data, int repeats) {
    const size_t mediaStart = bench::firstMoof(data);
    Tally tally;
    sp<android::APiffParser> parser = new android::APiffParser;
    parser->start();
    uint64_t units[2] = {0, 0}, bytes[2] = {0, 0};
    std::thread video([&] { pull(parser, 0, &units[0], &bytes[0]); });
    std::thread audio([&] { pull(parser, 1, &units[1], &bytes[1]); });
    long faultsAtSecond = 0;
    for (int r = 0; r < repeats; ++r) {
        if (r == 1) faultsAtSecond = faultsNow(RUSAGE_SELF);
        const size_t from = r == 0 ? 0 : mediaStart;
        for (size_t at = from; at < data.size(); at += kFeedChunk) {
            android::PiffData chunk;
            chunk.data = data.data() + at;
            chunk.size = static_cast<int32_t>(std::min(kFeedChunk, data.size() - at));
            chunk.segTimeOffset = r == 0 && at == 0 ? 0.0 : -1.0;
            parser->feedFragment(chunk, android::APiffParser::SOURCE_DASH);
        }
    }
    parser->signalEOS(android::ERROR_END_OF_STREAM);
    video.join();
    audio.join();
    parser->stop();
    tally.units = units[0] + units[1];
    tally.deliveredBytes = bytes[0] + bytes[1];
    // After the first pass: what a long play costs per fragment once its
    // buffers exist (the fragment count is filled in by the caller).
    if (repeats > 1) tally.faults = faultsNow(RUSAGE_SELF) - faultsAtSecond;
    return tally;
}

// Fragments in the media part of the file.
uint64_t fragmentCount(const Bytes& data) {
    const size_t mediaStart = bench::firstMoof(data);
    kelp::MoofParser counter;
    counter.open(reinterpret_cast<const char*>(data.data() + mediaStart), int(data.size() - mediaStart), -1);
    counter.endOfInput();
    return counter.queuedFragmentCount();
}

void BM_PipelineCopies(benchmark::State& state) {
    const Bytes* input = bench::bigInputOrSkip(state);
    if (input == nullptr) return;
    const Bytes& data = *input;
    const int repeats = static_cast<int>(state.range(0));
    pipelineOnce(data, 1);  // warm
    const uint64_t fragments = fragmentCount(data) * static_cast<uint64_t>(repeats);
    long laterFaults = 0;
    Tally tally;
    for (auto _ : state) {
        Tally run;
        {
            Measure measure(&run);
            const Tally got = pipelineOnce(data, repeats);
            run.units = got.units;
            run.deliveredBytes = got.deliveredBytes;
            laterFaults = got.faults;
        }
        run.fragments = fragments;
        tally = run;
    }
    if (repeats > 1) {
        state.counters["faults_per_later_fragment"] =
                static_cast<double>(laterFaults) / static_cast<double>(fragments - fragments / repeats);
    }
    tally.report(state);
    printSites("pipeline", tally.deliveredBytes);
}

// --- The HTTP connection -----------------------------------------------------

void BM_HttpCopies(benchmark::State& state) {
    const Bytes* input = bench::bigInputOrSkip(state);
    if (input == nullptr) return;
    const Bytes& data = *input;
    httplib::Server server;
    server.Get("/media", [&data](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(data.size(), "video/mp4", [&data](size_t offset, size_t length, httplib::DataSink& sink) {
            return sink.write(reinterpret_cast<const char*>(data.data()) + offset, std::min<size_t>(length, 1 << 20));
        });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/media";
    Tally tally;
    Bytes buffer(kFeedChunk);
    for (auto _ : state) {
        Tally run;
        {
            Measure measure(&run);
            sp<android::CurlHTTPConnection> connection = new android::CurlHTTPConnection;
            if (connection->connect(url, nullptr, 0) != android::OK) {
                state.SkipWithError("connect failed");
                break;
            }
            int64_t offset = 0;
            ssize_t n;
            while ((n = connection->readAt(offset, buffer.data(), buffer.size())) > 0) {
                offset += n;
                ++run.units;
            }
            run.deliveredBytes = static_cast<uint64_t>(offset);
        }
        tally = run;
    }
    server.stop();
    thread.join();
    tally.report(state);
    state.counters["allocs_per_read"] = state.counters["allocs_per_unit"];
    printSites("http", tally.deliveredBytes);
}

// --- A whole session ---------------------------------------------------------

// The big input cut into a DASH presentation (2 s segments, one adaptation
// set per track) in bench/data/copy-session/; its MPD, or "" when ffmpeg
// cannot make it.
std::string sessionPresentation() {
    const std::string dir = std::string(DASH_SOURCE_DIR) + "/bench/data/copy-session";
    const std::string mpd = dir + "/manifest.mpd";
    if (std::ifstream(mpd).good()) return mpd;
    if (!bench::ensureBigInput()) return std::string();
    const std::string make = "mkdir -p '" + dir + "' && cd '" + dir +
                             "' && ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + kFile +
                             "' -map 0:v -map 0:a -c copy -seg_duration 2 "
                             "-adaptation_sets 'id=0,streams=v id=1,streams=a' -f dash manifest.mpd";
    return std::system(make.c_str()) == 0 ? mpd : std::string();
}

// The session's notifications: only whether it prepared.
class PrepareWaiter : public android::AHandler {
public:
    int32_t wait() {
        std::unique_lock<std::mutex> lock(mLock);
        mCondition.wait_for(lock, std::chrono::seconds(20), [this] { return mWhat != 0; });
        return mWhat;
    }

protected:
    void onMessageReceived(const sp<android::AMessage>& msg) override {
        int32_t what = 0;
        msg->findInt32("what", &what);
        if (what == android::DASHLiveSession::kWhatStreamError || what == android::DASHLiveSession::kWhatEvent) return;
        std::lock_guard<std::mutex> lock(mLock);
        if (mWhat == 0) mWhat = what;
        mCondition.notify_all();
    }

private:
    std::mutex mLock;
    std::condition_variable mCondition;
    int32_t mWhat = 0;
};

// Every unit of one stream, as a player takes them.
void drainStream(const sp<android::DASHLiveSession>& session, android::DASHLiveSession::StreamType type,
                 uint64_t* units, uint64_t* bytes) {
    for (;;) {
        sp<android::ABuffer> unit;
        const android::status_t err = session->dequeueAccessUnit(type, &unit);
        if (err == android::OK) {
            ++*units;
            *bytes += unit->size();
        } else if (err == android::WOULD_BLOCK || err == android::INFO_DISCONTINUITY) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        } else {
            return;
        }
    }
}

// The presentation played to its end over loopback HTTP: every copy the
// library makes from libcurl's buffer to the unit, and the allocations of
// the whole process (the server's few per request included) per unit.
void BM_SessionCopies(benchmark::State& state) {
    const std::string mpd = sessionPresentation();
    if (mpd.empty()) {
        state.SkipWithError("no presentation: needs ffmpeg and the big input");
        return;
    }
    httplib::Server server;
    server.set_mount_point("/", mpd.substr(0, mpd.rfind('/')));
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/manifest.mpd";
    Tally tally;
    for (auto _ : state) {
        Tally run;
        {
            Measure measure(&run);
            sp<android::ALooper> sessionLooper = new android::ALooper;
            sp<android::ALooper> ownerLooper = new android::ALooper;
            sessionLooper->start();
            ownerLooper->start();
            sp<PrepareWaiter> waiter = new PrepareWaiter;
            ownerLooper->registerHandler(waiter);
            sp<android::DASHLiveSession> session = new android::DASHLiveSession(
                    new android::AMessage('nfy ', waiter), android::IMediaHTTPService::createDefault(), 0, false, 0);
            sessionLooper->registerHandler(session);
            session->connectAsync(url.c_str(), nullptr);
            if (waiter->wait() != android::DASHLiveSession::kWhatPrepared) {
                state.SkipWithError("the session did not prepare");
            } else {
                session->start();
                uint64_t units[2] = {0, 0}, bytes[2] = {0, 0};
                std::thread audio([&] { drainStream(session, android::DASHLiveSession::STREAMTYPE_AUDIO, &units[0], &bytes[0]); });
                std::thread video([&] { drainStream(session, android::DASHLiveSession::STREAMTYPE_VIDEO, &units[1], &bytes[1]); });
                audio.join();
                video.join();
                run.units = units[0] + units[1];
                run.deliveredBytes = bytes[0] + bytes[1];
            }
            session->disconnect();
            sessionLooper->stop();
            ownerLooper->stop();
            sessionLooper->unregisterHandler(session->id());
            ownerLooper->unregisterHandler(waiter->id());
        }
        tally = run;
    }
    server.stop();
    thread.join();
    tally.report(state);
    printSites("session", tally.deliveredBytes);
}

// --- dashdump demux and cat as processes ------------------------------------

// Runs `command` in a shell; its page faults, or -1.
long childFaults(const std::string& command) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_minflt + usage.ru_majflt;
}

void BM_DashdumpFaults(benchmark::State& state) {
    if (!bench::ensureBigInput()) {
        state.SkipWithError("no input: run scripts/make-mp4-fixtures.sh --bench");
        return;
    }
    long ours = 0, cat = 0;
    for (auto _ : state) {
        // exec replaces the shell, so the faults are the program's own.
        ours = childFaults("exec '" + kDashdump + "' demux --summary '" + kFile + "' >/dev/null");
        cat = childFaults("exec cat '" + kFile + "' >/dev/null");
    }
    if (ours < 0 || cat < 0) {
        state.SkipWithError("dashdump or cat failed");
        return;
    }
    state.counters["dashdump_faults"] = static_cast<double>(ours);
    state.counters["cat_faults"] = static_cast<double>(cat);
}

}  // namespace

BENCHMARK(BM_DashdumpFaults)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemuxCopies)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemuxViewCopies)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipelineCopies)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionCopies)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HttpCopies)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
