// dashdump as users start it. `dashdump demux` (and --version) runs here,
// in a program that links only the box parser, the transport stream
// demuxer and the foundation they stand on: a demux of a file does not pay
// for loading the HTTP stack and its dozens of shared libraries. Every
// other command line is handed, unchanged, to the whole of dashdump
// (dashdump-all, main.cpp), installed beside this program.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "dashstream/DashstreamVersion.h"
#include "foundation/ALog.h"
#include "tools/dashdump/Commands.h"

namespace {

bool isVerbosityFlag(const char* arg) {
    if (strcmp(arg, "--verbose") == 0) return true;
    if (arg[0] != '-' || arg[1] != 'v') return false;
    for (const char* p = arg + 1; *p != '\0'; ++p) {
        if (*p != 'v') return false;
    }
    return true;
}

// Whether this program runs the command line itself: `demux` after any
// verbosity flags, or the version alone.
bool runsHere(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (isVerbosityFlag(argv[i])) continue;
        return strcmp(argv[i], "demux") == 0 || (strcmp(argv[i], "--version") == 0 && i + 1 == argc);
    }
    return false;
}

// The whole program: the file beside this one (the link to it, not
// whatever a user-set path names).
std::string wholeProgram() {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return std::string();
    std::string path(self, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return path.substr(0, slash + 1) + "dashdump-all";
}

int demuxHere(int argc, char** argv) {
    CLI::App app{"dashdump: inspect DASH manifests and demultiplex their segments"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "dashdump " DASHSTREAM_VERSION_STRING, "print the library's version and exit");
    int verbosity = 0;
    app.add_flag("-v,--verbose", verbosity, "log more (repeat for more detail)");
    dashdump::DemuxOptions demux;
    CLI::App* demuxCmd = dashdump::addDemuxCommand(app, &demux);
    CLI11_PARSE(app, argc, argv);
    if (verbosity > 0) {
        // -v: errors, -vv: info, -vvv: everything (as main.cpp).
        static const int kLevels[] = {android::ANDROID_LOG_ERROR, android::ANDROID_LOG_INFO,
                                      android::ANDROID_LOG_VERBOSE};
        android::setLogLevel(kLevels[verbosity > 3 ? 2 : verbosity - 1]);
    }
    dashdump::finishDemuxOptions(*demuxCmd, &demux);
    return dashdump::runDemux(demux);
}

}  // namespace

int main(int argc, char** argv) {
    if (runsHere(argc, argv)) return demuxHere(argc, argv);
    const std::string whole = wholeProgram();
    if (!whole.empty()) {
        // The same arguments; argv[0] stays what the user typed, so that
        // usage and error lines name "dashdump".
        execv(whole.c_str(), argv);
    }
    fprintf(stderr, "dashdump: cannot run %s: %s\n", whole.empty() ? "dashdump-all" : whole.c_str(),
            strerror(errno));
    return 127;
}
