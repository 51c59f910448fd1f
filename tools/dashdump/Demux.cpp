/*
 * Picks the demuxer from the first file's opening bytes and hands it the whole list, so all files
 * must share one container. Whatever does not look like a transport stream goes to the MP4
 * demuxer.
 */
#include <cstdio>
#include <fstream>

#include "tools/dashdump/Commands.h"

namespace dashdump {

namespace {

// An MPEG-2 transport stream starts with a sync byte every 188 bytes.
bool looksLikeTransportStream(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[189] = {0};
    in.read(reinterpret_cast<char*>(head), sizeof(head));
    std::streamsize got = in.gcount();
    if (got < 1 || head[0] != 0x47) return false;
    // A file under 189 bytes is judged by its first byte alone.
    return got < 189 || head[188] == 0x47;
}

}  // namespace

int runDemux(const DemuxOptions& options) {
    // Needs at least one file.
    const std::string& first = options.files.front();
    std::ifstream probe(first, std::ios::binary);
    if (!probe) {
        fprintf(stderr, "dashdump: cannot open %s\n", first.c_str());
        return 1;
    }
    return looksLikeTransportStream(first) ? runTsDemux(options) : runMp4Demux(options);
}

}  // namespace dashdump
