// The tables built from the segment indexes ffmpeg wrote, against the files
// themselves and ffprobe's packet times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "OndemandSupport.h"
#include "kelp/ByteOrder.h"

using namespace android;
using namespace odtest;

namespace {

struct Fixture {
    const char* dir;
    int set;
    int rep;
    const char* name;
};

const Fixture kFixtures[] = {
        {"dashmux", 0, 0, "v0"}, {"dashmux", 0, 1, "v1"}, {"dashmux", 1, 0, "a"},
        {"mp4mux", 0, 0, "v0"},  {"mp4mux", 0, 1, "v1"},  {"mp4mux", 1, 0, "a"},
};

std::string mediaPath(const Fixture& f) { return fixturePath(std::string(f.dir) + "/" + f.name + ".mp4"); }
std::string mpdPath(const Fixture& f) { return fixturePath(std::string(f.dir) + "/ondemand.mpd"); }

// Every file of the fixture's folder, served at its file:// URL.
Resources folderResources(const Fixture& f) {
    Resources resources;
    for (const char* name : {"v0", "v1", "a"}) {
        const std::string path = fixturePath(std::string(f.dir) + "/" + name + ".mp4");
        resources.put(fileUrl(path), readFile(path));
    }
    return resources;
}

Loaded loadFixture(const Fixture& f, const DriveOptions& options = DriveOptions()) {
    return loadFromMpd(readText(mpdPath(f)), fileUrl(mpdPath(f)), folderResources(f), f.set, f.rep, options);
}

// What ffprobe says of one segment: the earliest presentation time of its
// packets (priming samples before 0 are cut by the edit list) and the end
// of its last one.
struct Reference {
    double start = 0;
    double end = 0;
    double frame = 0;  // the longest packet
    size_t packets = 0;
};

Reference referenceOf(const PacketTable& table, const IndexedSegment& s) {
    Reference ref;
    bool any = false;
    int64_t start = 0, end = 0, frame = 0;
    for (const Packet& p : table.packets) {
        if (p.pos < s.offset || p.pos >= s.offset + s.size) continue;
        const int64_t pts = std::max<int64_t>(p.pts, 0);
        start = any ? std::min(start, pts) : pts;
        end = std::max(end, p.pts + std::max<int64_t>(p.duration, 0));
        frame = std::max(frame, p.duration);
        any = true;
        ++ref.packets;
    }
    ref.start = table.seconds(start);
    ref.end = table.seconds(end);
    ref.frame = table.seconds(frame);
    return ref;
}

// The table describes the file: each range starts with a 'moof', the ranges
// follow one another from the end of the index to the end of the file, and
// the times are ffprobe's.
void expectTableDescribes(const SegmentIndexTable& table, const Bytes& file, const PacketTable& packets,
                          const std::string& what) {
    ASSERT_EQ(SegmentIndexTable::INDEXED, table.kind()) << what;
    ASSERT_GE(table.size(), 4u) << what;
    const auto& segments = table.segments();
    size_t packetsSeen = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        const IndexedSegment& s = segments[i];
        SCOPED_TRACE(what + " segment " + std::to_string(i));
        EXPECT_EQ("moof", boxTypeAt(file, s.offset));
        if (i > 0) {
            EXPECT_EQ(segments[i - 1].offset + segments[i - 1].size, s.offset);
        }
        EXPECT_TRUE(s.startsWithSAP);
        const Reference ref = referenceOf(packets, s);
        ASSERT_GT(ref.packets, 0u);
        packetsSeen += ref.packets;
        EXPECT_NEAR(ref.start, s.startTime, 1e-9);
        if (i + 1 < segments.size()) {
            EXPECT_NEAR(referenceOf(packets, segments[i + 1]).start - ref.start, s.duration, 1e-9);
        } else {
            // ffmpeg cuts the last segment at the requested length, inside
            // its last frame.
            EXPECT_NEAR(ref.end - ref.start, s.duration, ref.frame);
        }
    }
    // ffmpeg's MP4 muxer ends the file with an 'mfra' after the media.
    const uint64_t mediaEnd = segments.back().offset + segments.back().size;
    if (mediaEnd != file.size()) {
        EXPECT_EQ("mfra", boxTypeAt(file, mediaEnd)) << what;
        EXPECT_EQ(file.size() - mediaEnd, kelp::U32_AT(file.data() + mediaEnd)) << what;
    }
    EXPECT_EQ(packets.packets.size(), packetsSeen) << what;
    EXPECT_EQ("ftyp", boxTypeAt(table.initData(), 0)) << what;
}

}  // namespace

// Each fixture, with the bytes arriving in chunks of several sizes: one
// request for the initialization and the index together, then the table.
TEST(FixtureIndexTest, TablesMatchTheFilesAndFfprobe) {
    const std::vector<std::vector<size_t>> chunkings = {{65424}, {1}, {7, 113, 1000}};
    for (const Fixture& f : kFixtures) {
        const Bytes file = readFile(mediaPath(f));
        const PacketTable packets = loadPackets(mediaPath(f));
        ASSERT_FALSE(file.empty()) << mediaPath(f);
        ASSERT_FALSE(packets.packets.empty()) << mediaPath(f);
        for (const auto& chunks : chunkings) {
            DriveOptions options;
            options.chunks = chunks;
            const std::string what = std::string(f.dir) + "/" + f.name + " in chunks of " + std::to_string(chunks[0]);
            Loaded loaded = loadFixture(f, options);
            ASSERT_EQ(OK, loaded.status) << what << ": " << loaded.errorText;
            ASSERT_NE(nullptr, loaded.table) << what;
            expectTableDescribes(*loaded.table, file, packets, what);
            ASSERT_EQ(1, loaded.requests) << what;
            EXPECT_EQ(fileUrl(mediaPath(f)), loaded.log[0].url.str()) << what;
            EXPECT_EQ(0u, loaded.log[0].first) << what;
            // The initialization is the head of the file, up to the index.
            const Bytes& init = loaded.table->initData();
            EXPECT_EQ(loaded.log[0].length, init.size() + 100) << what;  // ffmpeg's 5-entry 'sidx'
            EXPECT_TRUE(std::equal(init.begin(), init.end(), file.begin())) << what;
            EXPECT_EQ("sidx", boxTypeAt(file, init.size())) << what;
        }
    }
}

// A server that ignores the end of the range sends more than asked for:
// the loader takes what it asked for and nothing else.
TEST(FixtureIndexTest, BytesPastTheRequestAreIgnored) {
    DriveOptions options;
    options.extraBytes = 5000;
    Loaded loaded = loadFixture(kFixtures[1], options);
    ASSERT_EQ(OK, loaded.status) << loaded.errorText;
    expectTableDescribes(*loaded.table, readFile(mediaPath(kFixtures[1])), loadPackets(mediaPath(kFixtures[1])),
                         "v1 with extra bytes");
}

// The table in the form the download loop walks; applying it again changes
// nothing, and the representation's own timescale stays.
TEST(FixtureIndexTest, AppliedToTheRepresentation) {
    const Fixture& f = kFixtures[0];
    Loaded loaded = loadFixture(f);
    ASSERT_EQ(OK, loaded.status) << loaded.errorText;
    const std::string mpd = readText(mpdPath(f));
    std::vector<PeriodMeta> metas;
    parseMpd(mpd, fileUrl(mpdPath(f)))->getMetaData(&metas, nullptr, nullptr);
    RepParams rep = metas[0].adaptationMetas[0].repParams[0];
    ASSERT_TRUE(rep.segmentsFromIndex);
    ASSERT_EQ(0, rep.segmentCount);
    const double timescale = rep.timescale;
    loaded.table->applyTo(&rep, metas[0].duration);
    const RepParams once = rep;
    loaded.table->applyTo(&rep, metas[0].duration);
    ASSERT_EQ(static_cast<int32_t>(loaded.table->size()), rep.segmentCount);
    ASSERT_EQ(rep.segParams.size(), once.segParams.size());
    double longest = 0;
    for (size_t i = 0; i < rep.segParams.size(); ++i) {
        EXPECT_EQ(loaded.table->segments()[i].startTime, rep.segParams[i].startTime);
        EXPECT_EQ(loaded.table->segments()[i].duration, rep.segParams[i].duration);
        EXPECT_EQ(once.segParams[i].startTime, rep.segParams[i].startTime);
        longest = std::max(longest, rep.segParams[i].duration);
        AString range;
        ASSERT_TRUE(loaded.table->rangeOf(static_cast<int>(i), &range));
        const IndexedSegment& s = loaded.table->segments()[i];
        EXPECT_EQ(std::to_string(s.offset) + "-" + std::to_string(s.offset + s.size - 1), range.str());
    }
    EXPECT_EQ(longest, rep.segmentDuration);
    EXPECT_EQ(timescale, rep.timescale);
    EXPECT_EQ(longest * timescale, rep.duration);
    AString range;
    EXPECT_FALSE(loaded.table->rangeOf(-1, &range));
    EXPECT_FALSE(loaded.table->rangeOf(static_cast<int>(loaded.table->size()), &range));
}

// Seeking in the table: the segment that holds the time.
TEST(FixtureIndexTest, FindSegment) {
    Loaded loaded = loadFixture(kFixtures[0]);  // 1-second segments, the last 0.6 s
    ASSERT_EQ(OK, loaded.status) << loaded.errorText;
    ASSERT_TRUE(loaded.table->isSeekable());
    const struct {
        double seconds;
        status_t status;
        int32_t index;
    } cases[] = {
            {-1.0, OK, 0}, {0.0, OK, 0}, {0.999, OK, 0}, {1.0, OK, 1}, {2.5, OK, 2},
            {4.59, OK, 4}, {4.6, ERROR_OUT_OF_RANGE, -1}, {NAN, ERROR_OUT_OF_RANGE, -1},
    };
    for (const auto& c : cases) {
        int32_t index = -1;
        EXPECT_EQ(c.status, loaded.table->findSegment(c.seconds, &index)) << c.seconds;
        EXPECT_EQ(c.index, index) << c.seconds;
    }
}
