// dashdump inspect: prints what the library derives from an MPD.
#include <malloc.h>
#include <strings.h>

#include <cstdio>
#include <string>

#include "foundation/datasource/DataSourceFactory.h"
#include "mpd/MpdParser.h"
#include "tools/dashdump/Commands.h"
#include "tools/dashdump/InspectReport.h"

namespace dashdump {

namespace {

// A path as it is, or the path of a file:// URL. False for other URLs.
bool toPath(const std::string& mpd, std::string* path) {
    if (strncasecmp(mpd.c_str(), "file://", 7) == 0) return android::fileURLToPath(mpd, path);
    if (mpd.find("://") != std::string::npos) return false;
    *path = mpd;
    return true;
}

}  // namespace

int runInspect(const InspectOptions& options) {
    // The parser frees the XML tree of a large MPD (a million small blocks)
    // and goes on allocating: glibc's fast bins would hold those blocks and
    // merge them all at the next larger request, a tenth of the run. Freed
    // blocks are merged as they go instead. The tool owns its process.
    mallopt(M_MXFAST, 0);
    std::string path;
    if (!toPath(options.mpd, &path)) {
        fprintf(stderr, "dashdump: %s: only paths and file:// URLs are supported\n", options.mpd.c_str());
        return 1;
    }
    android::sp<android::MpdParser> parser = android::make_sp<android::MpdParser>(path.c_str());
    if (!parser->isComplete()) {
        fprintf(stderr, "dashdump: %s: %s\n", options.mpd.c_str(), parser->failureReason().c_str());
        return 1;
    }
    if (!writeInspectReport(*parser, options.segments, options.json, stdout)) {
        fprintf(stderr, "dashdump: %s: cannot write the report\n", options.mpd.c_str());
        return 1;
    }
    return 0;
}

}  // namespace dashdump
