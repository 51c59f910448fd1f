/*
 * Builds the expected side of the playback tests and maps what a server saw back to segments.
 * loadRep runs the loader on a fixture's MPD and media file; the table and head end it records let
 * segmentsRequested identify each request, and its packet counts become start positions in
 * segmentStarts. A textual log has to go through parseAccessLog first. The other helpers prepare a
 * folder with tiny bandwidths and wait for a server's request count.
 */
#include "PlaybackSupport.h"

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/NginxServer.h"

using namespace android;

namespace odtest {

// When no table results, the packet counts stay empty as well, so callers check the table before
// using either.
PlayedRep loadRep(const std::string& folder, int set, int rep, const std::string& name, const std::string& mpdName) {
    PlayedRep played;
    played.file = name + ".mp4";
    const std::string path = fixturePath(folder + "/" + played.file);
    played.packets = dashtest::loadTableFile(fixturePath(folder + "/" + name + ".packets.json"));
    const std::string mpd = fixturePath(folder + "/" + mpdName);
    Resources resources;
    resources.put(fileUrl(path), readFile(path));
    Loaded loaded = loadFromMpd(readText(mpd), fileUrl(mpd), resources, set, rep);
    EXPECT_EQ(OK, loaded.status) << path << ": " << loaded.errorText;
    played.table = loaded.table;
    // Inclusive: a first read of 937 bytes from 0 gives 936.
    if (!loaded.log.empty()) played.headLast = loaded.log[0].first + loaded.log[0].length - 1;
    if (played.table == nullptr) return played;
    const PacketTable positions = loadPackets(path);
    for (const IndexedSegment& s : played.table->segments()) {
        size_t count = 0;
        for (const Packet& p : positions.packets) {
            // A size of 0 leaves the segment without an upper bound; otherwise offset 937 with
            // size 1000 takes positions 937 to 1936.
            if (p.pos >= s.offset && (s.size == 0 || p.pos < s.offset + s.size)) ++count;
        }
        played.packetsPerSegment.push_back(count);
    }
    return played;
}

std::vector<int> segmentsRequested(const std::vector<dashtest::SeenRequest>& seen, const PlayedRep& rep) {
    std::vector<int> segments;
    const std::string head = "bytes=0-" + std::to_string(rep.headLast);
    for (const dashtest::SeenRequest& r : seen) {
        // The size test keeps the unsigned subtraction from wrapping, and the slash keeps
        // "/xv1.mp4" from counting as v1.mp4.
        if (r.path.size() < rep.file.size() + 1 ||
            r.path.compare(r.path.size() - rep.file.size() - 1, std::string::npos, "/" + rep.file) != 0) {
            continue;
        }
        int found = r.range == head ? -1 : -2;
        for (size_t i = 0; found == -2 && i < rep.table->size(); ++i) {
            if (r.range == "bytes=" + rep.table->segments()[i].rangeText().str()) found = static_cast<int>(i);
        }
        segments.push_back(found);
    }
    return segments;
}

std::vector<dashtest::SeenRequest> parseAccessLog(const std::string& log) {
    std::vector<dashtest::SeenRequest> seen;
    std::istringstream lines(log);
    std::string method, path, protocol, range;
    while (lines >> method >> path >> protocol >> range) {
        dashtest::SeenRequest r;
        r.path = path;
        r.range = range == "-" ? "" : range;
        seen.push_back(r);
    }
    return seen;
}

// A running sum: counts 50, 50, 15 give starts 0, 50, 100.
std::vector<size_t> segmentStarts(const PlayedRep& rep) {
    std::vector<size_t> starts;
    size_t at = 0;
    for (size_t n : rep.packetsPerSegment) {
        starts.push_back(at);
        at += n;
    }
    return starts;
}

std::string withTinyBandwidths(std::string mpd) {
    for (auto [from, to] : {std::pair<const char*, const char*>{"bandwidth=\"60000\"", "bandwidth=\"600\""},
                            {"bandwidth=\"150000\"", "bandwidth=\"1500\""}}) {
        // Only the first match is replaced; the closing quote keeps 60000 from matching 600000.
        const size_t at = mpd.find(from);
        EXPECT_NE(std::string::npos, at) << from;
        if (at != std::string::npos) mpd.replace(at, strlen(from), to);
    }
    return mpd;
}

std::string folderWithTinyBandwidths(const std::string& dir, const std::string& folder) {
    EXPECT_TRUE(dashtest::copyFolder(fixturePath(folder), dir));
    EXPECT_TRUE(dashtest::writeFile(dir + "/ondemand.mpd", withTinyBandwidths(readText(dir + "/ondemand.mpd"))));
    return dir;
}

// Returns silently at the deadline, so a caller learns of a timeout only from its own later
// checks.
void waitForRequests(const dashtest::FaultServer& server, const std::string& suffix, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.requestCount(suffix) < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace odtest
