#pragma once
// A real live origin: ffmpeg encodes test sources in real time (-re) with
// its DASH muxer in streaming mode into a temporary folder that a real
// nginx serves. Its MPD is dynamic, slides a window of five 2 s segments
// and is rewritten every 2 s (minimumUpdatePeriod PT2S); segments appear
// once complete. Video 320x180 H.264 at 25 frames per second, AAC audio
// at 48 kHz, in two adaptation sets.
//
// Threads: construct, wait and destroy on one thread; url() from any.
#include <sys/types.h>

#include <memory>
#include <string>

#include "support/NginxServer.h"

namespace dashtest {

class FfmpegLiveOrigin {
public:
    // `timeline`: SegmentTimeline with $Number$ (-use_timeline 1), or
    // SegmentTemplate@duration (-use_timeline 0).
    explicit FfmpegLiveOrigin(bool timeline);
    ~FfmpegLiveOrigin();
    FfmpegLiveOrigin(const FfmpegLiveOrigin&) = delete;
    FfmpegLiveOrigin& operator=(const FfmpegLiveOrigin&) = delete;

    // Starts ffmpeg and waits (at most `timeoutMs`) until its MPD is
    // dynamic and `segments` video segments are complete. False, with the
    // reason and ffmpeg's output in `*error`, otherwise.
    bool start(int segments, int timeoutMs, std::string* error);

    // The MPD's URL.
    std::string url() const;
    // The MPD as it is now.
    std::string manifest() const;
    // The command line, for a report.
    std::string commandLine() const;
    static constexpr double kSegmentSeconds = 2.0;

private:
    void stop();
    std::string ffmpegLog() const;

    const bool mTimeline;
    TempDir mMedia;
    TempDir mWork;  // ffmpeg's output log, not served
    std::unique_ptr<NginxServer> mNginx;
    pid_t mPid = -1;
};

}  // namespace dashtest
