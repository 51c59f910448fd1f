#pragma once
// The packet tables ffprobe printed for the presentations the tests play
// (made at build time by scripts/make-dash-fixtures.sh), and the checks
// that compare played units with them.
#include "common/MediaBytes.h"
#include <cstdint>
#include <string>
#include <vector>

#include "support/TestPlayer.h"

namespace dashtest {

struct RefPacket {
    int64_t timeUs = 0;  // presentation time
    size_t size = 0;
    std::string md5;
    bool key = false;
};

struct RefTables {
    std::vector<RefPacket> video;
    std::vector<RefPacket> audio;
};

// Where the build put the generated presentations, and the bundled samples.
std::string fixtureDir();
std::string samplesDir();

// The tables of representation `rep` of presentation `name` (a folder of
// fixtureDir()/tables). Transport-stream audio takes its sizes and hashes
// from the frames without ADTS headers. Empty when missing.
RefTables loadTables(const std::string& name, const std::string& rep);
// The same from one packet table ffprobe printed as JSON (with
// codec_type, pts_time, size, flags and data_hash for every packet).
RefTables loadTableFile(const std::string& packetsJson);

// The MD5 of a unit as its container stores it: for MP4 video the start
// codes the demuxer wrote become 4-byte length fields again.
std::string containerMd5(const PlayedUnit& unit, bool mp4Video);
using testbytes::md5Hex;

// The first unit of a format of fragmented-MP4 H.264 carries the
// parameter sets in front of the sample: the unit without them (the
// "codec_private" bytes it came with; without those, the SPS and PPS it
// begins with).
PlayedUnit withoutLeadingParameterSets(const PlayedUnit& unit);
// The unit without the "codec_private" bytes it came with.
PlayedUnit withoutPrefix(const PlayedUnit& unit);

// Compares units [from, from + count) of `units` with packets
// [tableFrom, tableFrom + count) of `table`: time (within 1 us), size and
// hash. Returns the number of mismatches and adds a gtest failure naming
// the first few.
size_t compareUnits(const std::vector<PlayedUnit>& units, size_t from, size_t count,
                    const std::vector<RefPacket>& table, size_t tableFrom, bool mp4Video,
                    const std::string& what);

// Every unit equals the table, one to one, nothing missing or extra.
void expectSameUnits(const PlayedTrack& track, const std::vector<RefPacket>& table, bool mp4Video,
                     const std::string& what);

// Units [from, from + count) of `track` are packets [tableFrom, tableFrom +
// count) of one of `tables` each (where several representations may have
// played), every packet time moved by `shiftUs` (a period's place on the
// presentation timeline). Nothing missing: the units must be there.
void expectUnitsFromAnyRepresentation(const PlayedTrack& track, size_t from, size_t count,
                                      const std::vector<std::vector<RefPacket>>& tables, size_t tableFrom,
                                      int64_t shiftUs, bool mp4Video, const std::string& what);

// What each media segment of a representation holds (REP.segments.txt):
// how many of its table's video and audio packets, in order.
struct SegmentCounts {
    size_t video = 0;
    size_t audio = 0;
};
std::vector<SegmentCounts> loadSegmentCounts(const std::string& name, const std::string& rep);
// The index in the table of the first packet of `segment` for the stream.
size_t firstPacketOfSegment(const std::vector<SegmentCounts>& counts, size_t segment, bool video);

// The units delivered before a failure are the table's first ones: nothing
// lost or doubled before it.
void expectPrefixOfTable(const PlayedTrack& track, const std::vector<RefPacket>& table, bool mp4Video,
                         const std::string& what);

// The same where the session may have chosen any of several
// representations for each segment (their tables list the same times):
// unit i equals packet i of one of `tables`, nothing missing or extra.
void expectUnitsOfAnyRepresentation(const PlayedTrack& track,
                                    const std::vector<std::vector<RefPacket>>& tables, bool mp4Video,
                                    const std::string& what);

}  // namespace dashtest
