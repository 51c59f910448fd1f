#pragma once
// What the tests that play on-demand presentations through the session
// share: each representation's file with the table the loader builds from
// it and ffprobe's packets, and the requests a server saw, sorted by the
// segment each one fetched.
#include <memory>
#include <string>
#include <vector>

#include "OndemandSupport.h"
#include "dash/ondemand/SegmentIndexTable.h"
#include "support/FaultServer.h"
#include "support/ReferenceTables.h"

namespace odtest {

// One representation of a fixture folder ("dashmux", video set 0, rep 1,
// "v1"), as the folder's MPD describes it.
struct PlayedRep {
    std::string file;  // "v1.mp4"
    dashtest::RefTables packets;
    std::shared_ptr<const android::SegmentIndexTable> table;
    uint64_t headLast = 0;  // last byte of the initialization and index
    // Per segment, the packets of the stream it holds.
    std::vector<size_t> packetsPerSegment;

    const std::vector<dashtest::RefPacket>& stream() const {
        return packets.video.empty() ? packets.audio : packets.video;
    }
};
PlayedRep loadRep(const std::string& folder, int set, int rep, const std::string& name,
                  const std::string& mpd = "ondemand.mpd");

// The requests for `file` among `seen`: the segment each fetched (-1 for
// the initialization and index at the head, -2 for a range that is no
// segment's), in order.
std::vector<int> segmentsRequested(const std::vector<dashtest::SeenRequest>& seen, const PlayedRep& rep);

// nginx's access log ("GET /path HTTP/1.1 bytes=A-B" per line) as requests.
std::vector<dashtest::SeenRequest> parseAccessLog(const std::string& log);

// The first unit of each segment, from the counts of packets per segment.
std::vector<size_t> segmentStarts(const PlayedRep& rep);

// `mpd` (a fixture's) with the video bandwidths 60000 and 150000 cut to 600
// and 1500: any measured rate exceeds them, so that the cap on the
// estimate ("media.httplive.max-bw") alone makes the choice.
std::string withTinyBandwidths(std::string mpd);
// A copy of fixture folder `folder` in `dir` whose MPD has them; `dir`.
std::string folderWithTinyBandwidths(const std::string& dir, const std::string& folder);

// Waits (up to 10 s) until `server` saw `count` requests ending in `suffix`.
void waitForRequests(const dashtest::FaultServer& server, const std::string& suffix, size_t count);

}  // namespace odtest
