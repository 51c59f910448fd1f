// dashdump inspect: prints what the library derives from an MPD.
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/AString.h"
#include "mpd/MpdParser.h"
#include "tools/dashdump/Commands.h"
#include "tools/dashdump/InspectReport.h"

namespace dashdump {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A path as it is, or the path of a file:// URL (host "" or "localhost",
// percent escapes decoded). False for other URLs.
bool toPath(const std::string& mpd, std::string* path) {
    const std::string scheme = "file://";
    if (mpd.compare(0, scheme.size(), scheme) != 0) {
        if (mpd.find("://") != std::string::npos) return false;
        *path = mpd;
        return true;
    }
    std::string rest = mpd.substr(scheme.size());
    if (rest.compare(0, 9, "localhost") == 0) rest.erase(0, 9);
    if (rest.empty() || rest[0] != '/') return false;
    path->clear();
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() + 0 && hexValue(rest[i + 1]) >= 0 &&
            hexValue(rest[i + 2]) >= 0) {
            path->push_back(static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2])));
            i += 2;
        } else {
            path->push_back(rest[i]);
        }
    }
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
