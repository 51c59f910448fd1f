#pragma once
// The subcommands of dashdump. Each returns the process exit code and prints
// errors as one line on stderr.
#include <cstddef>
#include <string>
#include <vector>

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
};

int runInspect(const InspectOptions& options);

// Chooses the container from the first file's bytes and runs the matching
// demuxer below.
int runDemux(const DemuxOptions& options);
int runMp4Demux(const DemuxOptions& options);
int runTsDemux(const DemuxOptions& options);

}  // namespace dashdump
