// Segments that arrive broken - a fragment served twice, a segment of
// random bytes, a segment cut short, a segment served for another one -
// played as a player plays them. Each case is made at test time from a
// copy of a small presentation with one segment damaged, and is checked
// against a clean play of the same presentation: every unit delivered is
// one of the clean play's, at the same time and with the same bytes;
// nothing comes twice or goes back in time without a marker; what is lost
// lies within the damaged segment, carries a "skipped" or "damaged"
// marker where it is missing, and a stream error names the segment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/NginxServer.h"
#include "support/ReferenceTables.h"
#include "support/TestPlayer.h"

using namespace android;
using namespace dashtest;

namespace {

enum class Damage {
    kDuplicateFragment,  // the first 'moof'+'mdat' pair again right after itself
    kRandomBytes,        // the whole segment replaced by as many random bytes
    kCut,                // the segment ends early: inside an 'mdat', or inside a packet
    kServedForAnother,   // the segment's file holds the segment before it
    kRandomRange,        // one segment's byte range of a single file replaced by random bytes
};

struct BrokenCase {
    const char* name;
    const char* presentation;  // "ts" (a made fixture) or a sample's folder
    const char* segment;       // the file damaged
    Damage damage;
    const char* lossKey;       // the marker of the loss; null: nothing may be marked lost
    bool videoMayLose;         // units of the track may be missing (within one segment)
    bool audioMayLose;
    // The marker's "resumeUs": the damaged segment's end on the MPD's
    // timeline (-1: not checked; transport stream times are the stream's
    // own).
    int64_t resumeUs = -1;
    // kRandomRange: the segment's bytes in the file.
    size_t rangeFirst = 0, rangeLast = 0;
};

const BrokenCase kCases[] = {
    {"Mp4DuplicatedFragment", "template-number", "chunk-stream0-00002.m4s", Damage::kDuplicateFragment, nullptr,
     false, false},
    {"Mp4AudioDuplicatedFragment", "template-number", "chunk-stream2-00003.m4s", Damage::kDuplicateFragment,
     nullptr, false, false},
    {"Mp4RandomBytes", "template-number", "chunk-stream0-00002.m4s", Damage::kRandomBytes, "skipped", true, false,
     4000000},
    {"Mp4CutInsideMdat", "template-number", "chunk-stream0-00002.m4s", Damage::kCut, "damaged", true, false,
     4000000},
    {"ByteRangeRandomBytes", "segment-list", "manifest-stream0.mp4", Damage::kRandomRange, "skipped", true, false,
     4000000, 36152, 73791},
    {"TsRandomBytes", "ts", "rep0-1.ts", Damage::kRandomBytes, "skipped", true, true},
    {"TsCutInsidePacket", "ts", "rep0-1.ts", Damage::kCut, "damaged", true, true},
    // The origin serves segment 1 again for segment 2: nothing is
    // delivered twice; what segment 2 held is missing (nothing can tell).
    {"TsSegmentServedTwice", "ts", "rep0-2.ts", Damage::kServedForAnother, nullptr, true, true},
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

std::string sourceFolder(const std::string& presentation) {
    return presentation == "ts" ? fixtureDir() + "/ts" : samplesDir() + "/" + presentation;
}

// The sample's MPD with only its first video representation, so that both
// plays fetch the same segments.
std::string singleRepresentation(const std::string& mpd) {
    std::string out;
    size_t pos = 0;
    while (true) {
        size_t start = mpd.find("<Representation id=\"1\"", pos);
        if (start == std::string::npos) break;
        size_t end = mpd.find("</Representation>", start);
        if (end == std::string::npos) break;
        out += mpd.substr(pos, start - pos);
        pos = end + strlen("</Representation>");
    }
    return out + mpd.substr(pos);
}

uint32_t be32(const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

// Offset and size of the first top-level box of `type` at or after `from`.
bool findBox(const std::string& file, const char* type, size_t from, size_t* at, size_t* size) {
    size_t pos = 0;
    while (file.size() - pos >= 8) {
        const uint32_t boxSize = be32(file, pos);
        if (boxSize < 8 || boxSize > file.size() - pos) return false;
        if (pos >= from && file.compare(pos + 4, 4, type) == 0) {
            *at = pos;
            *size = boxSize;
            return true;
        }
        pos += boxSize;
    }
    return false;
}

std::string randomBytes(size_t size) {
    std::mt19937 random(20);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random() & 0xff);
    return out;
}

// Writes the damaged copy of `c.segment` into `folder`.
bool damage(const BrokenCase& c, const std::string& folder) {
    const std::string path = folder + "/" + c.segment;
    std::string file = readFile(path);
    if (file.empty()) return false;
    const bool mp4 = std::string(c.presentation) != "ts";
    size_t moof = 0, moofSize = 0, mdat = 0, mdatSize = 0;
    if (mp4 && c.damage != Damage::kRandomRange && (!findBox(file, "moof", 0, &moof, &moofSize) || !findBox(file, "mdat", moof, &mdat, &mdatSize))) {
        return false;
    }
    switch (c.damage) {
        case Damage::kDuplicateFragment:
            file.insert(mdat + mdatSize, file.substr(moof, mdat + mdatSize - moof));
            break;
        case Damage::kRandomBytes:
            file = randomBytes(file.size());
            break;
        case Damage::kCut:
            // Two thirds into the 'mdat'; three and a half packets before
            // the end of the transport stream.
            file.resize(mp4 ? mdat + mdatSize * 2 / 3 : file.size() - 3 * 188 - 100);
            break;
        case Damage::kRandomRange:
            if (c.rangeLast >= file.size() || c.rangeFirst > c.rangeLast) return false;
            file.replace(c.rangeFirst, c.rangeLast - c.rangeFirst + 1, randomBytes(c.rangeLast - c.rangeFirst + 1));
            break;
        case Damage::kServedForAnother:
            file = readFile(folder + "/rep0-1.ts");
            break;
    }
    return writeFile(path, file);
}

// A copy of the presentation, with single.mpd, and the case's damage.
bool preparePresentation(const std::string& presentation, const BrokenCase* c, const std::string& folder) {
    if (!copyFolder(sourceFolder(presentation), folder)) return false;
    if (presentation != "ts") {
        const std::string mpd = readFile(folder + "/manifest.mpd");
        if (mpd.empty() || !writeFile(folder + "/single.mpd", singleRepresentation(mpd))) return false;
    }
    return c == nullptr || damage(*c, folder);
}

struct Played {
    bool ok = false;
    PlayedTrack audio, video;
    std::vector<Notification> notifications;
};

Played play(const std::string& presentation, const BrokenCase* c) {
    Played out;
    TempDir dir;
    if (!preparePresentation(presentation, c, dir.path())) {
        ADD_FAILURE() << "could not prepare " << presentation;
        return out;
    }
    NginxServer server(dir.path());
    if (!server.ok()) {
        ADD_FAILURE() << server.error();
        return out;
    }
    TestPlayer player;
    out.ok = player.play(server.url("/single.mpd"));
    player.disconnect();
    out.audio = player.audio();
    out.video = player.video();
    out.notifications = player.notifications();
    return out;
}

// The clean play of each presentation, made once.
const Played& cleanPlay(const std::string& presentation) {
    static std::map<std::string, Played> plays;
    auto it = plays.find(presentation);
    if (it == plays.end()) it = plays.emplace(presentation, play(presentation, nullptr)).first;
    return it->second;
}

bool markerBetween(const PlayedTrack& track, size_t afterUnit, size_t beforeUnit) {
    for (const PlayedTrack::Marker& marker : track.markers) {
        if (marker.beforeUnit > afterUnit && marker.beforeUnit <= beforeUnit) return true;
    }
    return false;
}

// Every unit is one of the clean play's, at its time with its bytes, and
// time only goes on unless a marker came between; what is missing lies
// within one segment (2 s) and, when `lossKey` is given, a marker with it
// stands exactly where the units are missing.
void expectTrack(const char* kind, const PlayedTrack& clean, const PlayedTrack& broken, bool mayLose,
                 const char* lossKey, int64_t resumeUs) {
    SCOPED_TRACE(kind);
    ASSERT_FALSE(clean.units.empty());
    EXPECT_EQ(broken.finalStatus, ERROR_END_OF_STREAM);
    std::map<int64_t, const PlayedUnit*> cleanAt;
    for (const PlayedUnit& unit : clean.units) cleanAt[unit.timeUs] = &unit;
    std::map<int64_t, bool> seen;
    for (size_t i = 0; i < broken.units.size(); ++i) {
        const PlayedUnit& unit = broken.units[i];
        auto it = cleanAt.find(unit.timeUs);
        ASSERT_NE(it, cleanAt.end()) << "unit " << i << " at " << unit.timeUs << " us is not in the clean play";
        EXPECT_TRUE(it->second->data == unit.data) << "unit " << i << " at " << unit.timeUs << " us differs ("
                                                   << unit.data.size() << " bytes, clean "
                                                   << it->second->data.size() << ")";
        EXPECT_FALSE(unit.damaged) << "unit " << i << " at " << unit.timeUs << " us delivered as damaged";
        if (i > 0 && !markerBetween(broken, i - 1, i)) {
            EXPECT_GT(unit.timeUs, broken.units[i - 1].timeUs) << "unit " << i << " goes back without a marker";
        }
        seen[unit.timeUs] = true;
    }
    std::vector<int64_t> missing;
    for (const PlayedUnit& unit : clean.units) {
        if (seen.count(unit.timeUs) == 0) missing.push_back(unit.timeUs);
    }
    if (!mayLose) {
        EXPECT_TRUE(missing.empty()) << missing.size() << " units missing, the first at " << missing.front() << " us";
        return;
    }
    if (missing.empty()) return;
    EXPECT_LE(missing.back() - missing.front(), 2000000) << "the loss runs past one segment";
    if (lossKey == nullptr) return;
    // The first unit delivered after the missing ones follows the marker.
    size_t after = broken.units.size();
    for (size_t i = 0; i < broken.units.size(); ++i) {
        if (broken.units[i].timeUs > missing.back()) {
            after = i;
            break;
        }
    }
    bool marked = false;
    for (const PlayedTrack::Marker& marker : broken.markers) {
        const bool keyed = std::string(lossKey) == "skipped" ? marker.skipped : marker.damaged;
        if (!keyed || marker.beforeUnit != after) continue;
        marked = true;
        if (resumeUs >= 0) {
            EXPECT_EQ(marker.resumeUs, resumeUs);
        }
    }
    EXPECT_TRUE(marked) << "no \"" << lossKey << "\" marker before unit " << after << " (the first after "
                        << missing.back() << " us)";
}

class BrokenContentTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenContentTest, DeliversOnlySoundUnitsOnceAndMarksTheLoss) {
    const BrokenCase& c = GetParam();
    const Played& clean = cleanPlay(c.presentation);
    ASSERT_TRUE(clean.ok) << "the clean play did not play to the end";
    Played broken = play(c.presentation, &c);
    ASSERT_TRUE(broken.ok) << "the damaged play did not play to the end";
    expectTrack("video", clean.video, broken.video, c.videoMayLose, c.lossKey, c.resumeUs);
    expectTrack("audio", clean.audio, broken.audio, c.audioMayLose, c.lossKey, c.resumeUs);

    std::vector<std::string> errors;
    for (const Notification& n : broken.notifications) {
        if (n.what == DASHLiveSession::kWhatStreamError) errors.push_back(n.message);
    }
    if (c.lossKey == nullptr) {
        EXPECT_TRUE(errors.empty()) << errors.front();
        return;
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(std::string("segment .../") + c.segment + ": "), std::string::npos) << errors[0];
    const char* reason = std::string(c.lossKey) == "skipped" ? "not a media segment" : "dropped";
    EXPECT_NE(errors[0].find(reason), std::string::npos) << errors[0];
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenContentTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

}  // namespace
