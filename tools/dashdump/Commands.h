#pragma once
// The subcommands of dashdump. Each returns the process exit code and prints
// errors as one line on stderr.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
}

namespace dashdump {

struct InspectOptions {
    std::string mpd;        // a path or a file:// URL
    bool json = false;
    int segments = 5;       // media segments listed per representation
};

struct DemuxOptions {
    std::vector<std::string> files;
    bool json = false;
    bool summary = false;   // per-track totals only
    size_t chunk = 65424;   // bytes handed to the parser at a time
    // --chunk given: a regular file is fed in chunks as a stream would be;
    // without it, it is mapped and fed whole (its fragments are not copied).
    bool chunkGiven = false;
    // Set by runDemux when the first file is a stream (a pipe, a terminal):
    // its descriptor, kept open (runDemux closes it), and the bytes the
    // container probe already took from it, which the demuxer feeds first.
    int firstFd = -1;
    std::string firstHead;
};

struct PlayOptions {
    std::string url;                   // http(s)://, file:// or a path to an MPD
    // Several: played at once in this process (url is then unused).
    std::vector<std::string> urls;
    std::string outDir;                // -o: elementary stream files go here
    bool json = false;                 // one JSON line per unit and event
    std::vector<std::string> headers;  // "Name: value", sent with every request
    int64_t maxBandwidth = 0;          // bits per second; 0: no cap
    double durationSecs = 0;           // stop after this much media; 0: play all
    bool quiet = false;                // no progress, no summary
    double seekSecs = -1;              // --seek: seek here before starting; <0: no
    // --seek-at T:S: seek to S seconds once playback reaches T, in order.
    std::vector<std::pair<double, double>> seekAt;
    // --audio-lang, --text-lang: the preferred languages (BCP 47); "" none.
    std::string audioLang;
    std::string textLang;
    // --key KID:KEY (hex; dashes in the KID allowed), repeatable.
    std::vector<std::string> keys;
    bool noDecrypt = false;            // --no-decrypt: encrypted samples as stored
};

int runInspect(const InspectOptions& options);

// The demux subcommand and its options, as both programs of dashdump parse
// them (see DashdumpFront.cpp).
CLI::App* addDemuxCommand(CLI::App& app, DemuxOptions* options);
// After parsing: what only the parsed command line tells.
void finishDemuxOptions(const CLI::App& demux, DemuxOptions* options);

// Plays a presentation through the session; 0 at its end (or --duration),
// 130 after Ctrl-C, 1 when it fails, 2 for bad options. Several URLs play
// at once, one session each: one summary line per URL, and 1 when any of
// them failed.
int runPlay(const PlayOptions& options);
// "T:S" of --seek-at, seconds each (S at least 0); false when malformed.
bool parseSeekAt(const std::string& text, std::pair<double, double>* at);

// Chooses the container from the first file's bytes and runs the matching
// demuxer below.
int runDemux(const DemuxOptions& options);
int runMp4Demux(const DemuxOptions& options);
int runTsDemux(const DemuxOptions& options);

}  // namespace dashdump
