/*
 * Registers the demux subcommand with its options bound to the caller's DemuxOptions, which must
 * outlive the parse that fills it; finishDemuxOptions comes after.
 */
#include <CLI/CLI.hpp>

#include "tools/dashdump/Commands.h"

namespace dashdump {

CLI::App* addDemuxCommand(CLI::App& app, DemuxOptions* options) {
    CLI::App* demux = app.add_subcommand("demux", "print the samples of fragmented MP4 or MPEG-2 TS files");
    demux->add_flag("--json", options->json, "one JSON object per line");
    demux->add_flag("--summary", options->summary, "per-track totals only");
    // At 0 the loop over a mapped file would never advance; the 1 GiB cap keeps a chunk within
    // MoofParser::open's int size.
    demux->add_option("--chunk", options->chunk,
                      "bytes fed to the parser at a time (default: a regular file whole, a stream 65424)")
            ->check(CLI::Range(static_cast<size_t>(1), static_cast<size_t>(1) << 30));
    demux->add_option("files", options->files, "initialization segment then media segments, or one file")
            ->required();
    return demux;
}

void finishDemuxOptions(const CLI::App& demux, DemuxOptions* options) {
    // The value alone cannot tell: an explicit 65424 equals the default.
    options->chunkGiven = demux.count("--chunk") > 0;
}

}  // namespace dashdump
