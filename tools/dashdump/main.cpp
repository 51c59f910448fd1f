// dashdump: command-line access to the library's MPD parser and demuxers.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "dashstream/DashstreamVersion.h"
#include "foundation/ALog.h"
#include "tools/dashdump/Commands.h"

// Builds the command line, parses it and hands over to one of three commands: inspect, demux or
// play. Each command has its own options struct, which CLI11 fills during parsing through
// references taken when the options are registered. Work that needs the parsed values comes
// afterwards: setting the log level, converting the seek pairs and finishing the demux options.
// The chosen command's return value becomes the exit status.
int main(int argc, char** argv) {
    CLI::App app{"dashdump: inspect DASH manifests and demultiplex their segments"};
    // Exactly one subcommand must be given; the dispatch at the end relies on this when it treats
    // whatever is neither inspect nor play as demux.
    app.require_subcommand(1);
    app.set_version_flag("--version", "dashdump " DASHSTREAM_VERSION_STRING, "print the library's version and exit");
    int verbosity = 0;
    app.add_flag("-v,--verbose", verbosity, "log more (repeat for more detail)");

    dashdump::InspectOptions inspect;
    CLI::App* inspectCmd = app.add_subcommand("inspect", "print what the library derives from an MPD");
    inspectCmd->add_flag("--json", inspect.json, "print one JSON document");
    // 0 is accepted here, while --max-bw and --duration below must be above 0.
    inspectCmd->add_option("--segments", inspect.segments, "media segments listed per representation")
            ->check(CLI::NonNegativeNumber);
    inspectCmd->add_option("mpd", inspect.mpd, "MPD path or file:// URL")->required();

    dashdump::DemuxOptions demux;
    CLI::App* demuxCmd = dashdump::addDemuxCommand(app, &demux);

    dashdump::PlayOptions play;
    CLI::App* playCmd = app.add_subcommand("play", "play a presentation through the streaming session");
    playCmd->add_option("-o,--output", play.outDir,
                        "write video.h264/h265 and audio.aac here (the folder is made when missing)");
    playCmd->add_flag("--json", play.json, "one JSON object per unit and event");
    playCmd->add_option("--header", play.headers, "request header 'Name: value' (repeatable)");
    playCmd->add_option("--max-bw", play.maxBandwidth, "cap the bandwidth estimate (bits per second)")
            ->check(CLI::PositiveNumber);
    playCmd->add_option("--duration", play.durationSecs, "stop after this many seconds of media")
            ->check(CLI::PositiveNumber);
    playCmd->add_flag("-q,--quiet", play.quiet, "no progress line, no summary");
    playCmd->add_option("--seek", play.seekSecs, "seek to this many seconds before playing")
            ->check(CLI::NonNegativeNumber);
    // Collected as raw text, since the T:S form is split only after parsing, by parseSeekAt.
    std::vector<std::string> seekAt;
    playCmd->add_option("--seek-at", seekAt, "T:S - seek to S seconds when playback reaches T (repeatable)");
    playCmd->add_option("--audio-lang", play.audioLang,
                        "preferred audio language (BCP 47: fr, fra and fre are one language)");
    playCmd->add_option("--text-lang", play.textLang, "preferred subtitle language (BCP 47)");
    playCmd->add_option("--key", play.keys, "KID:KEY content key, 32 hex digits each (repeatable)");
    playCmd->add_flag("--no-decrypt", play.noDecrypt, "hand encrypted samples out as stored (passthrough)");
    playCmd->add_option("url", play.urls,
                        "MPD URL (http, https, file) or path; several play at once, one summary line each")
            ->required();

    // On a parse error, and also for --help and --version, this macro returns from main with
    // CLI11's exit code, so nothing below runs.
    CLI11_PARSE(app, argc, argv);

    if (verbosity > 0) {
        // -v: errors, -vv: info, -vvv: everything.
        static const int kLevels[] = {android::ANDROID_LOG_ERROR, android::ANDROID_LOG_INFO,
                                      android::ANDROID_LOG_VERBOSE};
        // One -v picks index 0 and three pick index 2; a higher count also stays at index 2.
        // Without -v the library's default level is left alone.
        android::setLogLevel(kLevels[verbosity > 3 ? 2 : verbosity - 1]);
    }
    if (*inspectCmd) return dashdump::runInspect(inspect);
    if (*playCmd) {
        for (const std::string& text : seekAt) {
            std::pair<double, double> at;
            // One bad pair ends the run with status 2 before playback starts; good pairs keep
            // their command-line order.
            if (!dashdump::parseSeekAt(text, &at)) {
                fprintf(stderr, "--seek-at '%s': expected T:S, two numbers of seconds (S at least 0)\n", text.c_str());
                return 2;
            }
            play.seekAt.push_back(at);
        }
        return dashdump::runPlay(play);
    }
    // Must follow parsing, as it takes the parsed subcommand along with the struct, and must
    // precede runDemux, which reads the result.
    dashdump::finishDemuxOptions(*demuxCmd, &demux);
    return dashdump::runDemux(demux);
}
