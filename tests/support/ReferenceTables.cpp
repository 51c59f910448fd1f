/*
 * Loads the expected packet lists and segment counts from the fixture folder's text files and
 * checks played units against them. Comparison goes by index: unit `from + i` meets packet
 * `tableFrom + i`, and time, size and MD5 must agree. Before that the unit loses its prefix bytes,
 * and for MP4 video its start codes are turned back into length fields for the hash. A file that
 * cannot be opened gives an empty result instead of an error, so it shows up later as missing
 * packets or unequal counts.
 */
#include "support/ReferenceTables.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace dashtest {

namespace {

// "1.421333" -> 1421333; ffprobe prints six decimals.
int64_t secondsTextToUs(const std::string& text) {
    // The sign is taken off first because "-0" parses to plain 0: "-0.021333" must give -21333.
    bool negative = !text.empty() && text[0] == '-';
    std::string digits = negative ? text.substr(1) : text;
    size_t dot = digits.find('.');
    std::string whole = digits.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : digits.substr(dot + 1);
    // Pads on the right or cuts to six digits, so "1.5" becomes "500000" and the result is
    // 1500000. A text without a dot gets six zeros.
    fraction.resize(6, '0');
    // An empty whole part counts as 0, but text that does not start with a number makes std::stoll
    // throw.
    int64_t us = std::stoll(whole.empty() ? "0" : whole) * 1000000 + std::stoll(fraction.substr(0, 6));
    return negative ? -us : us;
}

// The frames of an ffmpeg framemd5 file: (size, md5) in order.
std::vector<std::pair<size_t, std::string>> loadFramemd5(const std::string& path) {
    std::vector<std::pair<size_t, std::string>> frames;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream s(line);
        std::string field;
        while (std::getline(s, field, ',')) {
            // The columns are padded with spaces; left in, they would become part of the hash and
            // break the comparison.
            size_t start = field.find_first_not_of(' ');
            fields.push_back(start == std::string::npos ? "" : field.substr(start));
        }
        // Column 4 is the size and column 5 the hash, so a line with fewer than six columns is
        // passed over.
        if (fields.size() >= 6) frames.emplace_back(std::stoul(fields[4]), fields[5]);
    }
    return frames;
}

}  // namespace

std::string fixtureDir() {
    return DASH_FIXTURE_DIR;
}

std::string samplesDir() {
    return std::string(DASH_SOURCE_DIR) + "/samples";
}

RefTables loadTableFile(const std::string& packetsJson) {
    RefTables tables;
    std::ifstream in(packetsJson);
    if (!in) return tables;
    // The last argument turns parse exceptions off: broken JSON comes back as a discarded value
    // and leads to empty tables.
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded()) return tables;
    // In an object without "packets" the lookup yields null and the loop runs zero times. Packets
    // whose codec_type is not "video" land in the audio table.
    for (const auto& p : doc["packets"]) {
        RefPacket packet;
        packet.timeUs = secondsTextToUs(p.value("pts_time", std::string("0")));
        packet.size = std::stoul(p.value("size", std::string("0")));
        std::string hash = p.value("data_hash", std::string());
        // The algorithm name in front is cut off, "MD5:ab12" to "ab12", to leave the bare digest
        // for comparing with containerMd5().
        packet.md5 = hash.rfind("MD5:", 0) == 0 ? hash.substr(4) : hash;
        packet.key = p.value("flags", std::string()).find('K') != std::string::npos;
        (p.value("codec_type", std::string()) == "video" ? tables.video : tables.audio).push_back(packet);
    }
    return tables;
}

RefTables loadTables(const std::string& name, const std::string& rep) {
    std::string base = fixtureDir() + "/tables/" + name + "/" + rep;
    RefTables tables = loadTableFile(base + ".packets.json");
    auto frames = loadFramemd5(base + ".audio.framemd5");
    // Sizes and hashes are replaced by index, which makes sense only when both lists have the same
    // length. The times stay those of the JSON table.
    if (!frames.empty() && frames.size() == tables.audio.size()) {
        for (size_t i = 0; i < frames.size(); ++i) {
            tables.audio[i].size = frames[i].first;
            tables.audio[i].md5 = frames[i].second;
        }
    }
    return tables;
}

std::string containerMd5(const PlayedUnit& unit, bool mp4Video) {
    if (!mp4Video) return md5Hex(unit.data.data(), unit.data.size());
    // A four-byte start code and a four-byte length take the same room, so compareUnits() can
    // compare sizes without converting.
    const std::vector<uint8_t> bytes = testbytes::toLengthPrefixed(unit.data);
    return md5Hex(bytes.data(), bytes.size());
}

// Works on a copy. `prefixSize` must not exceed the data size, which pullOne() ensures; it is
// zeroed so that a second call removes nothing more.
PlayedUnit withoutPrefix(const PlayedUnit& unit) {
    PlayedUnit rest = unit;
    rest.data.erase(rest.data.begin(), rest.data.begin() + static_cast<std::ptrdiff_t>(unit.prefixSize));
    rest.prefixSize = 0;
    return rest;
}

PlayedUnit withoutLeadingParameterSets(const PlayedUnit& unit) {
    if (unit.prefixSize > 0) return withoutPrefix(unit);
    PlayedUnit rest = unit;
    const std::vector<uint8_t>& d = unit.data;
    // `pos` moves past one parameter set per round and stops at the first other NAL unit. The type
    // is the low five bits of the byte after the start code: 0x67 gives 7, 0x68 gives 8.
    size_t pos = 0;
    // Start-code framed NAL units of type 7 (SPS) and 8 (PPS).
    while (d.size() - pos > 4 && d[pos] == 0 && d[pos + 1] == 0 && d[pos + 2] == 0 && d[pos + 3] == 1 &&
           ((d[pos + 4] & 0x1f) == 7 || (d[pos + 4] & 0x1f) == 8)) {
        size_t next = pos + 4;
        while (next + 4 <= d.size() && !(d[next] == 0 && d[next + 1] == 0 && d[next + 2] == 0 && d[next + 3] == 1)) {
            ++next;
        }
        // Without a further start code the parameter set reaches to the end, and the remaining
        // unit is empty.
        pos = next + 4 <= d.size() ? next : d.size();
    }
    rest.data.assign(d.begin() + static_cast<std::ptrdiff_t>(pos), d.end());
    return rest;
}

size_t compareUnits(const std::vector<PlayedUnit>& units, size_t from, size_t count,
                    const std::vector<RefPacket>& table, size_t tableFrom, bool mp4Video,
                    const std::string& what) {
    size_t mismatches = 0;
    for (size_t i = 0; i < count; ++i) {
        // Running out of units or packets ends the comparison, and the rest counts as mismatched:
        // with `count` 10 and `i` 7 that adds 3.
        if (from + i >= units.size() || tableFrom + i >= table.size()) {
            ADD_FAILURE() << what << ": unit " << from + i << " or packet " << tableFrom + i << " missing";
            return mismatches + (count - i);
        }
        const PlayedUnit unit = withoutPrefix(units[from + i]);
        const RefPacket& packet = table[tableFrom + i];
        bool same = std::llabs(unit.timeUs - packet.timeUs) <= 1 && unit.data.size() == packet.size &&
                    containerMd5(unit, mp4Video) == packet.md5;
        // `mismatches` grows for every differing unit, but only the first three are printed.
        if (!same && ++mismatches <= 3) {
            ADD_FAILURE() << what << ": unit " << from + i << " (" << unit.timeUs << " us, "
                          << unit.data.size() << " bytes, " << containerMd5(unit, mp4Video)
                          << ") differs from packet " << tableFrom + i << " (" << packet.timeUs << " us, "
                          << packet.size << " bytes, " << packet.md5 << ")";
        }
    }
    return mismatches;
}

void expectPrefixOfTable(const PlayedTrack& track, const std::vector<RefPacket>& table, bool mp4Video,
                         const std::string& what) {
    // Fewer units than packets are fine here, more are not. The smaller count below keeps
    // compareUnits() from reporting the same surplus again.
    EXPECT_LE(track.units.size(), table.size()) << what;
    EXPECT_EQ(compareUnits(track.units, 0, std::min(track.units.size(), table.size()), table, 0, mp4Video,
                           what),
              0u)
            << what;
}

void expectSameUnits(const PlayedTrack& track, const std::vector<RefPacket>& table, bool mp4Video,
                     const std::string& what) {
    EXPECT_EQ(track.units.size(), table.size()) << what << ": units delivered vs packets";
    size_t n = std::min(track.units.size(), table.size());
    EXPECT_EQ(compareUnits(track.units, 0, n, table, 0, mp4Video, what), 0u) << what;
}

}  // namespace dashtest

namespace dashtest {

void expectUnitsOfAnyRepresentation(const PlayedTrack& track,
                                    const std::vector<std::vector<RefPacket>>& tables, bool mp4Video,
                                    const std::string& what) {
    ASSERT_FALSE(tables.empty());
    // The first table stands for the others in this count. A failed ASSERT returns from this
    // function, so the comparison is skipped.
    ASSERT_EQ(track.units.size(), tables[0].size()) << what << ": units delivered vs packets";
    expectUnitsFromAnyRepresentation(track, 0, track.units.size(), tables, 0, 0, mp4Video, what);
}

void expectUnitsFromAnyRepresentation(const PlayedTrack& track, size_t from, size_t count,
                                      const std::vector<std::vector<RefPacket>>& tables, size_t tableFrom,
                                      int64_t shiftUs, bool mp4Video, const std::string& what) {
    ASSERT_FALSE(tables.empty());
    ASSERT_LE(from + count, track.units.size()) << what << ": units missing";
    // `marker` only moves forward, which works because pullOne() appends markers with
    // non-decreasing `beforeUnit`.
    size_t marker = 0, mismatches = 0;
    for (size_t i = from; i < from + count; ++i) {
        PlayedUnit unit = withoutPrefix(track.units[i]);
        while (marker < track.markers.size() && track.markers[marker].beforeUnit < i) ++marker;
        bool afterChange = marker < track.markers.size() && track.markers[marker].beforeUnit == i;
        // The fragment parser puts new parameter sets in front of the first
        // sample after a format change.
        if (afterChange && mp4Video) unit = withoutLeadingParameterSets(unit);
        // With `from` 10 and `tableFrom` 4, unit 12 belongs to packet 6.
        const size_t p = tableFrom + (i - from);
        bool found = false;
        for (const std::vector<RefPacket>& table : tables) {
            // The tables may differ in length; a shorter one just cannot match here.
            if (p >= table.size()) continue;
            const RefPacket& packet = table[p];
            // A packet at 40000 us in a period shifted by 10000000 is expected at 10040000 us,
            // give or take 1 us.
            if (std::llabs(unit.timeUs - (packet.timeUs + shiftUs)) <= 1 && unit.data.size() == packet.size &&
                containerMd5(unit, mp4Video) == packet.md5) {
                found = true;
                break;
            }
        }
        if (!found && ++mismatches <= 3) {
            ADD_FAILURE() << what << ": unit " << i << " (" << unit.timeUs << " us, " << unit.data.size()
                          << " bytes) is not packet " << p << " of any representation's table"
                          << (p < tables[0].size() ? " (" + std::to_string(tables[0][p].timeUs + shiftUs) + " us, " +
                                                             std::to_string(tables[0][p].size) + " bytes)"
                                                   : std::string(" (beyond the table)"));
        }
    }
    EXPECT_EQ(mismatches, 0u) << what;
}

std::vector<SegmentCounts> loadSegmentCounts(const std::string& name, const std::string& rep) {
    std::vector<SegmentCounts> counts;
    std::ifstream in(fixtureDir() + "/tables/" + name + "/" + rep + ".segments.txt");
    // Reused for each pair of numbers; reading stops at the end or at the first pair that does not
    // parse.
    SegmentCounts segment;
    while (in >> segment.video >> segment.audio) counts.push_back(segment);
    return counts;
}

// Adds up the segments before this one: with 50 video packets in each of segments 0 and 1, segment
// 2 starts at 100. A segment past the end gives the total.
size_t firstPacketOfSegment(const std::vector<SegmentCounts>& counts, size_t segment, bool video) {
    size_t first = 0;
    for (size_t i = 0; i < segment && i < counts.size(); ++i) first += video ? counts[i].video : counts[i].audio;
    return first;
}

}  // namespace dashtest
