#pragma once
// A low-latency live origin on loopback (cpp-httplib) that ffmpeg uploads
// its DASH output into, and that serves every segment while it grows.
//
// ffmpeg (5.1) writes with `-method PUT` one request per file, each body
// sent with chunked transfer as the muxer produces it (a 2 s segment of
// `-frag_type every_frame` arrives in some 50 chunks, one per frame), the
// MPD whole after every segment. The origin stores each chunk as it
// arrives; a GET of a segment that is still being written is answered
// with chunked transfer, each piece as soon as it is stored, to the end
// of the upload. A GET of a segment not begun is 404; the MPD is served
// as last uploaded complete. DELETE removes a file. /time tells the
// system clock as an xs:dateTime (ffmpeg's -utc_timing_url).
//
// Every request is logged with its method, path, status, bytes and the
// system time it began and ended; every upload with the time its first
// and last byte arrived, so that a test or a bench knows the latency the
// origin itself allows.
//
// startEncoder() runs ffmpeg -re on test sources uploading into it:
// 320x180 H.264 at 25 frames per second and AAC at 48 kHz, 2 s segments,
// chunked CMAF (availabilityTimeOffset 1.96 s).
//
// Threads: the server answers on threads of its own; every public member
// may be called from any thread. Construct and destroy on one thread.
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace dashtest {

class LowLatencyOrigin {
public:
    struct Request {
        std::string method;
        std::string path;
        int status = 0;
        size_t bytes = 0;   // received (uploads) or sent (GET)
        double beganUtc = 0;
        double endedUtc = 0;
    };
    struct Upload {
        std::string path;
        size_t bytes = 0;
        double firstByteUtc = 0;
        double completeUtc = 0;  // 0 while it is being written
    };

    LowLatencyOrigin();
    ~LowLatencyOrigin();
    LowLatencyOrigin(const LowLatencyOrigin&) = delete;
    LowLatencyOrigin& operator=(const LowLatencyOrigin&) = delete;

    bool ok() const { return mPort > 0; }
    std::string url(const std::string& path = "/live/live.mpd") const;

    // Starts ffmpeg uploading into /live/ (the MPD /live/live.mpd) and
    // waits until its MPD and `segments` complete video segments are
    // here. False with ffmpeg's output in *error otherwise. The encoder
    // ends with the origin (or stopEncoder). `muxerOptions` go to the DASH
    // muxer as well (-target_latency 1.5 for a ServiceDescription, say).
    bool startEncoder(int segments, int timeoutMs, std::string* error,
                      const std::vector<std::string>& muxerOptions = {});
    void stopEncoder();
    static constexpr double kSegmentSeconds = 2.0;

    std::vector<Request> requests() const;
    // Requests whose path contains `part`.
    std::vector<Request> requestsFor(const std::string& part) const;
    std::vector<Upload> uploads() const;
    // The MPD as last uploaded.
    std::string manifest() const;
    // The MPD's availabilityStartTime (UTC seconds) and startNumber; false
    // before a dynamic MPD is here.
    bool timeline(double* availabilityStartUtc, int64_t* startNumber) const;
    // The origin's floor for `stream` ("stream0" video, "stream1" audio):
    // how long after its start on the MPD's timeline each segment's first
    // bytes arrived here, the median over the segments so far; no reader
    // can play closer to the encoder than that. NAN before one arrived.
    double floorSecs(const std::string& stream) const;

private:
    struct File;
    void route();
    void warmUp();
    // The file at `path`, null when there is none.
    std::shared_ptr<File> fileFor(const std::string& path);
    void log(const Request& request);
    std::string encoderLog() const;

    std::unique_ptr<httplib::Server> mServer;
    std::thread mThread;
    int mPort = 0;

    mutable std::mutex mLock;
    // Wakes readers of growing files (with mLock).
    std::condition_variable mGrown;
    std::map<std::string, std::shared_ptr<File>> mFiles;
    std::vector<Request> mRequests;
    std::vector<Upload> mUploads;
    bool mClosing = false;

    std::string mWorkDir;
    pid_t mEncoder = -1;
};

}  // namespace dashtest
