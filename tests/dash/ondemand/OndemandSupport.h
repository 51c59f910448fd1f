#pragma once
// What the segment index tests share: the fixtures ffmpeg made at build
// time and ffprobe's packet tables for them, MPDs in the on-demand form,
// and a stand-in for the fetcher's download loop that serves the loader's
// requests from files held in memory, in chunks of chosen sizes.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dash/ondemand/SegmentIndexLoader.h"
#include "foundation/RefBase.h"
#include "mpd/MpdParser.h"

namespace odtest {

using Bytes = std::vector<uint8_t>;

// The folder the fixture script wrote, and a file of it ("dashmux/v0.mp4").
std::string fixturePath(const std::string& name);
Bytes readFile(const std::string& path);
std::string readText(const std::string& path);
std::string fileUrl(const std::string& path);

// The type of the box at `offset` of `bytes` ("moof"), "" when no header
// fits there.
std::string boxTypeAt(const Bytes& bytes, uint64_t offset);

// ffprobe's packets of a one-stream file, in file order.
struct Packet {
    int64_t pts = 0;
    int64_t duration = -1;  // -1: ffprobe printed none
    uint64_t pos = 0;
    uint64_t size = 0;
};
struct PacketTable {
    std::vector<Packet> packets;
    int64_t timeBaseNum = 1;
    int64_t timeBaseDen = 1;
    double seconds(int64_t ticks) const { return static_cast<double>(ticks) * timeBaseNum / timeBaseDen; }
};
PacketTable loadPackets(const std::string& mp4Path);

// The resources a test serves, by URL.
class Resources {
public:
    void put(const std::string& url, Bytes bytes) { mFiles[url] = std::move(bytes); }
    const Bytes* get(const std::string& url) const;

private:
    std::map<std::string, Bytes> mFiles;
};

struct DriveOptions {
    // Sizes of the chunks a body arrives in, used in turn (short reads).
    std::vector<size_t> chunks = {65424};
    // When not 0, the media file's size, told to the loader first, as a
    // fetcher does that saw the total of a Content-Range.
    uint64_t mediaLength = 0;
    // Bytes past the end of the range a careless server sends as well.
    size_t extraBytes = 0;
};

struct DriveResult {
    android::status_t status = android::OK;
    std::vector<android::SegmentIndexRequest> requests;
};

// Runs `loader` (started) to its end the way the download loop does: every
// request answered from `resources`, a range past the end of a resource
// with what exists (a short answer). A URL it does not hold ends the drive
// with 404, as the download would.
DriveResult drive(android::SegmentIndexLoader& loader, const Resources& resources,
                  const DriveOptions& options = DriveOptions());

// An MPD of the on-demand profile, 4.6 s long, with one video adaptation
// set holding `representations`.
std::string onDemandMpd(const std::string& representations);
// A Representation with a BaseURL and the given SegmentBase (or other)
// elements.
std::string representation(const std::string& baseUrl, const std::string& segmentElements);

android::sp<android::MpdParser> parseMpd(const std::string& text, const std::string& documentUrl);

// The plan of representation `rep` of adaptation set `set` of the MPD text.
android::status_t planOf(const std::string& mpdText, const std::string& documentUrl,
                         android::SegmentIndexPlan* plan, int set = 0, int rep = 0, std::string* why = nullptr);

// Starts a loader on `plan` and drives it; the table, or null.
struct Loaded {
    android::status_t status = android::OK;
    std::string errorText;
    int requests = 0;
    std::vector<android::SegmentIndexRequest> log;
    std::shared_ptr<const android::SegmentIndexTable> table;
};
Loaded load(const android::SegmentIndexPlan& plan, const Resources& resources,
            const DriveOptions& options = DriveOptions());

// Loads representation `rep` of set `set` of an MPD in one go, serving
// `resources`.
Loaded loadFromMpd(const std::string& mpdText, const std::string& documentUrl, const Resources& resources,
                   int set = 0, int rep = 0, const DriveOptions& options = DriveOptions());

}  // namespace odtest
