/*
 * Runs ffmpeg as a child process that writes a live DASH presentation into a temporary folder,
 * which an nginx instance serves. start() spawns the encoder and polls the folder until enough
 * segments and a dynamic MPD are there, or until ffmpeg exits or time runs out. mPid is above 0
 * only while there is a child to reap, and stop() and the destructor rely on that.
 */
#include "support/FfmpegLiveOrigin.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare this; it hands our environment to ffmpeg.
extern char** environ;

namespace dashtest {

namespace {

// A keyframe every 50 frames at 25 frames per second falls every 2 s, matching -seg_duration, and
// -sc_threshold 0 prevents extra ones at scene changes. Change these values together, along with
// kSegmentSeconds.
std::vector<std::string> ffmpegArguments(bool timeline, const std::string& manifest) {
    return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re",
            "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25",
            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
            "-map", "0:v", "-map", "1:a",
            "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-profile:v", "baseline",
            "-pix_fmt", "yuv420p", "-g", "50", "-keyint_min", "50", "-sc_threshold", "0", "-b:v", "300k",
            "-c:a", "aac", "-b:a", "64k", "-ac", "1",
            "-f", "dash", "-seg_duration", "2", "-streaming", "1", "-window_size", "5",
            "-update_period", "2", "-use_timeline", timeline ? "1" : "0",
            "-adaptation_sets", "id=0,streams=v id=1,streams=a", manifest};
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

}  // namespace

// mMedia is declared before mNginx, so the folder exists when nginx gets its path and outlives
// nginx on destruction.
FfmpegLiveOrigin::FfmpegLiveOrigin(bool timeline)
    : mTimeline(timeline), mNginx(std::make_unique<NginxServer>(mMedia.path())) {}

FfmpegLiveOrigin::~FfmpegLiveOrigin() {
    stop();
}

std::string FfmpegLiveOrigin::url() const {
    return mNginx->url("/manifest.mpd");
}

std::string FfmpegLiveOrigin::manifest() const {
    return readFile(mMedia.path() + "/manifest.mpd");
}

std::string FfmpegLiveOrigin::commandLine() const {
    std::string line;
    for (const std::string& a : ffmpegArguments(mTimeline, mMedia.path() + "/manifest.mpd")) {
        // Only arguments with a space are quoted, such as the -adaptation_sets value.
        line += (line.empty() ? "" : " ") + (a.find(' ') != std::string::npos ? "'" + a + "'" : a);
    }
    return line;
}

std::string FfmpegLiveOrigin::ffmpegLog() const {
    return readFile(mWork.path() + "/ffmpeg.log");
}

bool FfmpegLiveOrigin::start(int segments, int timeoutMs, std::string* error) {
    if (!mNginx->ok()) {
        *error = "nginx: " + mNginx->error();
        return false;
    }
    std::vector<std::string> args = ffmpegArguments(mTimeline, mMedia.path() + "/manifest.mpd");
    std::vector<char*> argv;
    // The pointers refer to the strings in `args`, which must stay unchanged until the spawn call
    // returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string log = mWork.path() + "/ffmpeg.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // This has to follow the open of stdout, since stderr is made a copy of it and both then go to
    // the log.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int rc = posix_spawnp(&mPid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // Keeps stop() from signalling a process that was never started.
        mPid = -1;
        *error = "ffmpeg could not be started";
        return false;
    }
    // Segment N of the video stream is complete once its name lost ".tmp".
    char last[64];
    // For segments = 2 this is "/chunk-stream0-00002.m4s". Numbers start at 1 and stream 0 is the
    // video, the first one mapped.
    snprintf(last, sizeof(last), "/chunk-stream0-%05d.m4s", segments);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG returns 0 while ffmpeg runs. A match means the child has been reaped, so the pid
        // is dropped before the system can reuse it.
        if (waitpid(mPid, &status, WNOHANG) == mPid) {
            mPid = -1;
            *error = "ffmpeg exited: " + ffmpegLog();
            return false;
        }
        if (exists(mMedia.path() + last) && manifest().find("type=\"dynamic\"") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *error = "ffmpeg's live MPD did not come in time: " + ffmpegLog();
    // ffmpeg is still running after a timeout, and the destructor stops it.
    return false;
}

void FfmpegLiveOrigin::stop() {
    if (mPid <= 0) return;
    ::kill(mPid, SIGKILL);
    int status = 0;
    // Reaps the child, so that no zombie is left and ffmpeg no longer writes when the folders are
    // removed.
    waitpid(mPid, &status, 0);
    mPid = -1;
}

}  // namespace dashtest
