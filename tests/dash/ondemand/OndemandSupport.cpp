/*
 * Plays the part of the network for a SegmentIndexLoader, with files held in memory. loadFromMpd
 * parses the MPD text into a plan, load starts a loader on it, and drive answers the loader's
 * requests one by one until it leaves the LOADING state, with serve cutting each body into chunks.
 * The outcome is gathered in a Loaded, which tests compare with the expected table and request
 * count. The remaining helpers read fixtures and packet tables and build small MPDs.
 */
#include "OndemandSupport.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "foundation/Properties.h"
#include "mpd/MpdDump.h"

using namespace android;

namespace odtest {

std::string fixturePath(const std::string& name) { return std::string(ONDEMAND_FIXTURES) + "/" + name; }

// A file that cannot be opened gives an empty result, not an error.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const std::string& path) {
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

std::string fileUrl(const std::string& path) { return "file://" + path; }

std::string boxTypeAt(const Bytes& bytes, uint64_t offset) {
    // The offset is compared first so that the subtraction cannot wrap. Eight bytes are the 32-bit
    // size and the type after it.
    if (offset > bytes.size() || bytes.size() - offset < 8) return "";
    return std::string(reinterpret_cast<const char*>(bytes.data() + offset + 4), 4);
}

PacketTable loadPackets(const std::string& mp4Path) {
    PacketTable table;
    // Replaces the four characters of the extension: "v0.mp4" is looked up as "v0.packets.json".
    std::ifstream in(mp4Path.substr(0, mp4Path.size() - 4) + ".packets.json");
    // Parsing without exceptions turns a missing or malformed file into a discarded value, and the
    // caller gets a table without packets.
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded()) return table;
    for (const auto& p : doc["packets"]) {
        Packet packet;
        packet.pts = p.value("pts", int64_t(0));
        packet.duration = p.value("duration", int64_t(-1));
        // pos and size are strings in this JSON, while pts and duration are numbers.
        packet.pos = std::stoull(p.value("pos", std::string("0")));
        packet.size = std::stoull(p.value("size", std::string("0")));
        table.packets.push_back(packet);
    }
    const std::string base = doc["streams"][0].value("time_base", std::string("1/1"));
    // A time base of "1/12800" becomes 1 and 12800.
    table.timeBaseNum = std::stoll(base.substr(0, base.find('/')));
    table.timeBaseDen = std::stoll(base.substr(base.find('/') + 1));
    return table;
}

// The pointer leads into the map, so the Resources object must outlive its use.
const Bytes* Resources::get(const std::string& url) const {
    auto it = mFiles.find(url);
    return it == mFiles.end() ? nullptr : &it->second;
}

namespace {

// One request's body, in the chunk sizes of `options`.
status_t serve(SegmentIndexLoader& loader, const Bytes& file, const DriveOptions& options, size_t* chunkTurn) {
    const SegmentIndexRequest& request = loader.request();
    // A start past the end of the file is pulled back to it; the body is then empty, yet the
    // request is still completed below.
    const uint64_t first = std::min<uint64_t>(request.first, file.size());
    uint64_t end = request.length == 0 ? file.size() : std::min<uint64_t>(file.size(), first + request.length);
    // The extra bytes come after the requested end but still stop at the end of the file.
    end = std::min<uint64_t>(file.size(), end + options.extraBytes);
    for (uint64_t at = first; at < end;) {
        // The turn carries over between requests. With chunks of 1000 and 3, a body of 2500 bytes
        // arrives as 1000, 3, 1000, 3 and 494, and the next request begins with a 3. The list must
        // not be empty, as its size is the divisor.
        const size_t chunk = options.chunks[(*chunkTurn)++ % options.chunks.size()];
        const uint64_t n = std::min<uint64_t>(chunk, end - at);
        status_t err = loader.onData(file.data() + at, n);
        // An error ends the body at once, without onRequestComplete.
        if (err != OK) return err;
        at += n;
    }
    return loader.onRequestComplete();
}

}  // namespace

DriveResult drive(SegmentIndexLoader& loader, const Resources& resources, const DriveOptions& options) {
    DriveResult result;
    size_t chunkTurn = 0;
    if (options.mediaLength != 0) loader.setResourceLength(options.mediaLength);
    while (loader.state() == SegmentIndexLoader::LOADING) {
        // Logged before it is served, so a request that ends in 404 or an error is in the list as
        // well.
        result.requests.push_back(loader.request());
        const Bytes* file = resources.get(loader.request().url.str());
        if (file == nullptr) {
            result.status = 404;
            return result;
        }
        result.status = serve(loader, *file, options, &chunkTurn);
        if (result.status != OK) return result;
    }
    // The loop also ends when the loader has failed by its own state, so its error is fetched
    // here.
    result.status = loader.state() == SegmentIndexLoader::FAILED ? loader.error() : OK;
    return result;
}

std::string onDemandMpd(const std::string& representations) {
    return "<?xml version=\"1.0\"?>\n"
           "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\" "
           "type=\"static\" mediaPresentationDuration=\"PT4.6S\" minBufferTime=\"PT2S\">\n<Period>\n"
           "<AdaptationSet mimeType=\"video/mp4\">" +
           representations + "</AdaptationSet>\n</Period>\n</MPD>\n";
}

// Both strings go into the XML unescaped, so a URL with an ampersand must come already escaped.
// Empty segmentElements leave the BaseURL as the one child.
std::string representation(const std::string& baseUrl, const std::string& segmentElements) {
    return "<Representation id=\"1\" bandwidth=\"100000\" width=\"320\" height=\"240\"><BaseURL>" + baseUrl +
           "</BaseURL>" + segmentElements + "</Representation>";
}

sp<MpdParser> parseMpd(const std::string& text, const std::string& documentUrl) {
    property_set(kMpdDumpPathKey, "");
    return make_sp<MpdParser>(text.data(), static_cast<int>(text.size()), documentUrl.c_str());
}

// When the parser does not report a complete MPD, plan and why stay untouched.
status_t planOf(const std::string& mpdText, const std::string& documentUrl, SegmentIndexPlan* plan, int set,
                int rep, std::string* why) {
    sp<MpdParser> parser = parseMpd(mpdText, documentUrl);
    if (!parser->isComplete()) return UNKNOWN_ERROR;
    return SegmentIndexPlan::fromMpd(*parser, 0, set, rep, plan, why);
}

Loaded load(const SegmentIndexPlan& plan, const Resources& resources, const DriveOptions& options) {
    Loaded loaded;
    SegmentIndexLoader loader;
    loaded.status = loader.start(plan);
    if (loaded.status == OK) {
        DriveResult result = drive(loader, resources, options);
        loaded.status = result.status;
        loaded.log = result.requests;
    }
    // Read after a failure too, so the error text and request count are there for a loader that
    // did not start or stopped midway. The log comes from drive, the count from the loader itself.
    loaded.errorText = loader.errorText();
    loaded.requests = loader.requestCount();
    loaded.table = loader.table();
    return loaded;
}

Loaded loadFromMpd(const std::string& mpdText, const std::string& documentUrl, const Resources& resources,
                   int set, int rep, const DriveOptions& options) {
    SegmentIndexPlan plan;
    Loaded loaded;
    // A plan that fails puts its reason in errorText and leaves no requests and a null table,
    // because no loader is made.
    loaded.status = planOf(mpdText, documentUrl, &plan, set, rep, &loaded.errorText);
    if (loaded.status != OK) return loaded;
    return load(plan, resources, options);
}

}  // namespace odtest
