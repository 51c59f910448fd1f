/*
 * Runs an HTTP server on a loopback port, plus an ffmpeg child that encodes test pictures and a
 * tone in real time and uploads them to it as low-latency DASH. Upload handlers append to
 * in-memory files while GET handlers stream the same files to readers, so a segment can be read
 * before it is complete. Uploads and readers meet in mFiles under mLock, and mGrown wakes readers
 * whenever a file grows or ends. The constructor starts the server, startEncoder then starts
 * ffmpeg, and timeline and floorSecs work only from what has been uploaded. The destructor undoes
 * this in reverse, encoder first.
 */
#include "support/LowLatencyOrigin.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <regex>
#include <fstream>
#include <sstream>

#include <httplib.h>

#include "dash/timing/LiveTimeline.h"
#include "mpd/MpdParser.h"

extern char** environ;

namespace dashtest {

namespace {

// A test origin holds every upload in memory: one larger than this is
// refused (a runaway writer must not eat the machine).
constexpr size_t kMaxFileBytes = size_t(64) << 20;
// A reader of a growing file gives up when the writer adds nothing for
// this long (the encoder died).
constexpr auto kStalledWriter = std::chrono::seconds(10);

// Wall clock rather than steady clock: these times are compared with the MPD's availability start
// and told to clients at /time.
double utcNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// An xs:dateTime with milliseconds, UTC.
std::string xsDateTime(double utcSeconds) {
    // Milliseconds are cut, not rounded: 5.9996 gives 05.999, where rounding would give 1000 in a
    // three-digit field.
    const double whole = std::floor(utcSeconds);
    const time_t t = static_cast<time_t>(whole);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char text[64];
    snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(std::floor((utcSeconds - whole) * 1000)));
    return text;
}

// The size test must come first, since the subtraction would wrap for a text shorter than the
// tail.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Shared by the upload that fills it, the map and its readers; both fields are guarded by mLock.
// The data only grows, so an offset a reader has reached stays valid. `complete` means that no
// more bytes will come, which is also so after a broken or refused upload.
struct LowLatencyOrigin::File {
    std::string data;
    bool complete = false;
};

// The routes are set before the server listens. If no port can be bound, mThread is never started,
// which is why the destructor asks joinable().
LowLatencyOrigin::LowLatencyOrigin() : mServer(std::make_unique<httplib::Server>()) {
    // Each reader of a growing segment and each upload holds one of the
    // server's threads (8 at least) for its whole time: ffmpeg's two
    // segment uploads and its MPD, a player's connection and a time
    // request fit.
    route();
    mPort = mServer->bind_to_any_port("127.0.0.1");
    if (mPort <= 0) {
        mPort = 0;
        return;
    }
    // listen_after_bind blocks until stop(), hence the thread; warmUp needs the server to be
    // running.
    mThread = std::thread([this] { mServer->listen_after_bind(); });
    while (!mServer->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    warmUp();
}

// cpp-httplib builds some of its state on the first requests it serves
// (ThreadSanitizer sees a worker write it and another read it when the
// first requests come at once, as ffmpeg's do). One request of each kind,
// one after the other, builds it before anything runs concurrently; the
// log then starts empty.
void LowLatencyOrigin::warmUp() {
    httplib::Client client("127.0.0.1", mPort);
    client.set_keep_alive(false);
    client.Put("/live/warm-up.m4s", "warm", "video/mp4");
    client.Get("/live/warm-up.m4s");
    client.Get("/live/none.m4s");
    client.Delete("/live/warm-up.m4s");
    client.Get("/time");
    std::lock_guard<std::mutex> lock(mLock);
    mRequests.clear();
    mUploads.clear();
    mFiles.clear();
}

// The order matters: the encoder goes first so that it uploads nothing more, then sleeping readers
// are woken, and only then is the server stopped and joined. Without the wake-up a reader could
// hold its server thread for up to kStalledWriter.
LowLatencyOrigin::~LowLatencyOrigin() {
    stopEncoder();
    {
        // Set under mLock so that a reader cannot test the flag, miss the notification and then
        // fall asleep.
        std::lock_guard<std::mutex> lock(mLock);
        mClosing = true;
    }
    mGrown.notify_all();
    mServer->stop();
    if (mThread.joinable()) mThread.join();
    if (!mWorkDir.empty()) {
        std::remove((mWorkDir + "/ffmpeg.log").c_str());
        rmdir(mWorkDir.c_str());
    }
}

std::string LowLatencyOrigin::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
}

// The shared pointer keeps the file alive for its reader after a Delete or a new upload to the
// same path. Its contents still need mLock.
std::shared_ptr<LowLatencyOrigin::File> LowLatencyOrigin::fileFor(const std::string& path) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mFiles.find(path);
    return it != mFiles.end() ? it->second : nullptr;
}

void LowLatencyOrigin::log(const Request& request) {
    std::lock_guard<std::mutex> lock(mLock);
    mRequests.push_back(request);
}

// Each handler logs its request when it ends, so mRequests is in order of completion, not of
// arrival.
void LowLatencyOrigin::route() {
    auto upload = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        Request r{req.method, req.path, 0, 0, utcNow(), 0};
        // A segment is readable from its first byte on; an MPD only once
        // it is whole (a reader must never get half a manifest).
        const bool manifest = endsWith(req.path, ".mpd");
        std::shared_ptr<File> file = std::make_shared<File>();
        // A repeated upload to a path puts a new File in the map; readers of the former one carry
        // on with that.
        if (!manifest) {
            std::lock_guard<std::mutex> lock(mLock);
            mFiles[req.path] = file;
        }
        size_t uploadIndex = 0;
        {
            std::lock_guard<std::mutex> lock(mLock);
            // An index, not a reference: a concurrent upload may make the vector reallocate.
            uploadIndex = mUploads.size();
            mUploads.push_back(Upload{req.path, 0, 0, 0});
        }
        bool tooLarge = false;
        const bool received = reader([&](const char* data, size_t length) {
            std::lock_guard<std::mutex> lock(mLock);
            // Compared with the room left, so that no sum can overflow. With 864 bytes left, a
            // piece of 1000 is refused, and returning false ends the reading.
            if (length > kMaxFileBytes - file->data.size()) {
                tooLarge = true;
                return false;
            }
            if (file->data.empty()) mUploads[uploadIndex].firstByteUtc = utcNow();
            file->data.append(data, length);
            mUploads[uploadIndex].bytes = file->data.size();
            // One condition variable serves all files, so every waiting reader wakes and checks
            // its own file again.
            mGrown.notify_all();
            return true;
        });
        {
            std::lock_guard<std::mutex> lock(mLock);
            // Set after a failed upload too, so that waiting readers end at once. A failed MPD
            // upload leaves the previous manifest in the map.
            file->complete = true;
            mUploads[uploadIndex].completeUtc = utcNow();
            if (manifest && received) mFiles[req.path] = file;
            r.bytes = file->data.size();
        }
        mGrown.notify_all();
        // tooLarge is tested first, because a refused piece makes `received` false as well.
        res.status = tooLarge ? 413 : (received ? 200 : 400);
        r.status = res.status;
        r.endedUtc = utcNow();
        log(r);
    };
    mServer->Put(R"(/live/[^/]+)", upload);
    mServer->Post(R"(/live/[^/]+)", upload);
    mServer->Delete(R"(/live/[^/]+)", [this](const httplib::Request& req, httplib::Response& res) {
        Request r{req.method, req.path, 204, 0, utcNow(), 0};
        {
            std::lock_guard<std::mutex> lock(mLock);
            r.status = mFiles.erase(req.path) > 0 ? 204 : 404;
        }
        res.status = r.status;
        r.endedUtc = utcNow();
        log(r);
    });
    mServer->Get("/time", [this](const httplib::Request& req, httplib::Response& res) {
        Request r{req.method, req.path, 200, 0, utcNow(), 0};
        // The body is the logged beganUtc, so the log shows which time a client was told.
        res.set_content(xsDateTime(r.beganUtc), "text/plain");
        r.bytes = res.body.size();
        r.endedUtc = utcNow();
        log(r);
    });
    mServer->Get(R"(/live/[^/]+)", [this](const httplib::Request& req, httplib::Response& res) {
        Request r{req.method, req.path, 200, 0, utcNow(), 0};
        std::shared_ptr<File> file = fileFor(req.path);
        if (file == nullptr) {
            res.status = r.status = 404;
            r.endedUtc = utcNow();
            log(r);
            return;
        }
        if (endsWith(req.path, ".mpd")) {
            {
                std::lock_guard<std::mutex> lock(mLock);
                res.set_content(file->data, "application/dash+xml");
            }
            r.bytes = res.body.size();
            r.endedUtc = utcNow();
            log(r);
            return;
        }
        // Chunked, each piece as it is stored, to the end of the upload.
        auto sent = std::make_shared<size_t>(0);
        // The server calls the provider again and again with the bytes sent so far as offset. If
        // 1000 bytes are sent and the upload ends at 1500, one call sends the last 500 and the
        // next, at offset 1500, ends the response. New data is therefore tested before the end.
        res.set_chunked_content_provider(
                "video/mp4",
                [this, file, sent](size_t offset, httplib::DataSink& sink) {
                    std::unique_lock<std::mutex> lock(mLock);
                    const bool ready = mGrown.wait_for(lock, kStalledWriter, [&] {
                        return mClosing || file->complete || file->data.size() > offset;
                    });
                    if (!ready || mClosing) return false;
                    if (file->data.size() > offset) {
                        // Copied so that the lock can be released: a slow client may block the
                        // write, and that must not hold up the uploads.
                        const std::string piece = file->data.substr(offset);
                        lock.unlock();
                        *sent = offset + piece.size();
                        return sink.write(piece.data(), piece.size());
                    }
                    lock.unlock();
                    sink.done();
                    return true;
                },
                [this, r, sent](bool success) mutable {
                    // Runs once the response is over, on its own copy of r. The byte count
                    // includes a last piece whose write failed.
                    r.status = success ? 200 : 0;  // 0: the transfer broke off
                    r.bytes = *sent;
                    r.endedUtc = utcNow();
                    log(r);
                });
    });
}

std::vector<LowLatencyOrigin::Request> LowLatencyOrigin::requests() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mRequests;
}

// Takes no lock itself, as requests() locks the non-recursive mLock; it filters that copy.
std::vector<LowLatencyOrigin::Request> LowLatencyOrigin::requestsFor(const std::string& part) const {
    std::vector<Request> out;
    for (const Request& r : requests()) {
        if (r.path.find(part) != std::string::npos) out.push_back(r);
    }
    return out;
}

std::vector<LowLatencyOrigin::Upload> LowLatencyOrigin::uploads() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mUploads;
}

std::string LowLatencyOrigin::manifest() const {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mFiles.find("/live/live.mpd");
    return it != mFiles.end() ? it->second->data : std::string();
}

// False until a whole MPD with an availability start is stored. The start number is the first one
// in the text, and 1, the DASH default, if there is none.
bool LowLatencyOrigin::timeline(double* availabilityStartUtc, int64_t* startNumber) const {
    const std::string mpd = manifest();
    if (mpd.empty() || mpd.size() > static_cast<size_t>(INT32_MAX)) return false;
    android::sp<android::MpdParser> parser = new android::MpdParser(
            reinterpret_cast<const uint8_t*>(mpd.data()), static_cast<int>(mpd.size()), url().c_str());
    if (!parser->isComplete() || !android::live::availabilityStartUtc(parser, availabilityStartUtc)) return false;
    *startNumber = 1;
    std::smatch match;
    if (std::regex_search(mpd, match, std::regex("startNumber=\"([0-9]+)\""))) *startNumber = std::stoll(match[1]);
    return true;
}

double LowLatencyOrigin::floorSecs(const std::string& stream) const {
    double availabilityStart = 0;
    int64_t startNumber = 1;
    if (!timeline(&availabilityStart, &startNumber)) return NAN;
    std::vector<double> delays;
    const std::regex name("chunk-" + stream + "-([0-9]+)\\.m4s$");
    for (const Upload& u : uploads()) {
        std::smatch match;
        // An upload without a byte has firstByteUtc 0 and would count as a huge negative delay.
        if (u.firstByteUtc <= 0 || !std::regex_search(u.path, match, name)) continue;
        const double startSecs = static_cast<double>(std::stoll(match[1]) - startNumber) * kSegmentSeconds;
        delays.push_back(u.firstByteUtc - (availabilityStart + startSecs));
    }
    if (delays.empty()) return NAN;
    std::sort(delays.begin(), delays.end());
    // For an even count this is the upper middle: 0.3, 0.3, 0.4, 2.0 gives 0.4, so one late upload
    // hardly matters.
    return delays[delays.size() / 2];
}

// Returns true once `segments` video segments are uploaded and the MPD is dynamic. Encoding runs
// in real time, so 3 segments of 2 s take about 6 s and timeoutMs must exceed that. After a
// timeout ffmpeg keeps running until stopEncoder.
bool LowLatencyOrigin::startEncoder(int segments, int timeoutMs, std::string* error,
                                    const std::vector<std::string>& muxerOptions) {
    if (!ok()) {
        *error = "the origin has no port";
        return false;
    }
    // mkdtemp writes the name into this array, so it cannot be a string literal.
    char work[] = "/tmp/llorigin-XXXXXX";
    if (mkdtemp(work) == nullptr) {
        *error = "no work folder";
        return false;
    }
    mWorkDir = work;
    const std::string log = mWorkDir + "/ffmpeg.log";
    // 50 frames at 25 per second make a keyframe every 2 s, matching seg_duration, and scene cuts
    // add none. With a fragment per frame, a segment grows in steps of about 40 ms.
    std::vector<std::string> args = {
            "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re",
            "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25",
            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
            "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-pix_fmt", "yuv420p",
            "-g", "50", "-keyint_min", "50", "-sc_threshold", "0",
            "-c:a", "aac", "-b:a", "64k",
            "-f", "dash", "-ldash", "1", "-streaming", "1", "-frag_type", "every_frame",
            "-seg_duration", "2", "-use_template", "1", "-use_timeline", "0",
            "-window_size", "5", "-extra_window_size", "2",
            "-utc_timing_url", url("/time"), "-method", "PUT"};
    // Inserted before the output URL, since ffmpeg applies options to the output that follows
    // them.
    args.insert(args.end(), muxerOptions.begin(), muxerOptions.end());
    args.push_back(url("/live/live.mpd"));
    std::vector<char*> argv;
    // argv points into the strings of args, which must stay unchanged until the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // After the open above, so that errors land in the same log that encoderLog reads.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int rc = posix_spawnp(&mEncoder, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        mEncoder = -1;
        *error = "ffmpeg could not be started";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int complete = 0;
        for (const Upload& u : uploads()) {
            if (u.completeUtc > 0 && u.path.find("chunk-stream0-") != std::string::npos) ++complete;
        }
        if (complete >= segments && manifest().find("type=\"dynamic\"") != std::string::npos) return true;
        int status = 0;
        // A match means the child has been reaped; mEncoder is cleared so that stopEncoder cannot
        // signal a reused process id.
        if (waitpid(mEncoder, &status, WNOHANG) == mEncoder) {
            mEncoder = -1;
            *error = "ffmpeg ended: " + encoderLog();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    *error = "ffmpeg did not upload " + std::to_string(segments) + " segments in time: " + encoderLog();
    return false;
}

void LowLatencyOrigin::stopEncoder() {
    // Guards more than a repeated call: kill with -1 would signal every process the user may
    // signal.
    if (mEncoder <= 0) return;
    ::kill(mEncoder, SIGKILL);
    int status = 0;
    // Reaps the child. SIGKILL leaves ffmpeg no chance to write a final MPD, so the last one
    // uploaded stays in place.
    waitpid(mEncoder, &status, 0);
    mEncoder = -1;
}

// Gives an empty string if the log cannot be opened; it can be read while ffmpeg still runs.
std::string LowLatencyOrigin::encoderLog() const {
    std::ifstream in(mWorkDir + "/ffmpeg.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace dashtest
