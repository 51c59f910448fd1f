// dashdump inspect: prints what the library derives from an MPD.
#include <strings.h>

#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/AString.h"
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
    std::string path;
    if (!toPath(options.mpd, &path)) {
        fprintf(stderr, "dashdump: %s: only paths and file:// URLs are supported\n", options.mpd.c_str());
        return 1;
    }
    FILE* probe = fopen(path.c_str(), "rb");
    if (probe == nullptr) {
        fprintf(stderr, "dashdump: %s: cannot open the file\n", options.mpd.c_str());
        return 1;
    }
    fclose(probe);
    android::sp<android::MpdParser> parser = android::make_sp<android::MpdParser>(path.c_str());
    if (!parser->isComplete()) {
        fprintf(stderr, "dashdump: %s: not a valid or complete MPD\n", options.mpd.c_str());
        return 1;
    }
    nlohmann::json report = buildInspectReport(*parser, options.segments);
    if (options.json) {
        std::cout << report.dump(2) << '\n';
    } else {
        printInspectReport(report, std::cout);
    }
    return 0;
}

}  // namespace dashdump
