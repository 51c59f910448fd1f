// Files without an index: played whole from their first fragment, with
// seeking inside them refused.
#include <gtest/gtest.h>

#include "OndemandSupport.h"
#include "kelp/BoxWriter.h"

using namespace android;
using namespace odtest;

namespace {

const char* kDoc = "http://test/m.mpd";
const char* kMedia = "http://test/v.mp4";

// Builds an on-demand MPD around `elements` and loads its one representation from `file` held in
// memory. The default SegmentBase names no index range, and an empty string leaves the element out
// altogether.
Loaded loadFile(const Bytes& file, const std::string& elements = "<SegmentBase/>") {
    Resources resources;
    resources.put(kMedia, file);
    return loadFromMpd(onDemandMpd(representation("v.mp4", elements)), kDoc, resources);
}

// ffmpeg's fragmented file without a 'sidx', through the MPD the script
// wrote for it.
TEST(WholeResourceTest, FileWithoutIndex) {
    const std::string path = fixturePath("nosidx/v0.mp4");
    const Bytes file = readFile(path);
    Resources resources;
    resources.put(fileUrl(path), file);
    const std::string mpdPath = fixturePath("nosidx/whole.mpd");
    Loaded loaded = loadFromMpd(readText(mpdPath), fileUrl(mpdPath), resources);
    ASSERT_EQ(OK, loaded.status) << loaded.errorText;
    // The MPD is handed over as text, so the count covers media requests alone. One is enough here
    // because the first fragment begins within the first 65536 bytes. The check must stop the
    // test, since log[0] is read next.
    ASSERT_EQ(1, loaded.requests);
    EXPECT_EQ("0-65535", loaded.log[0].range.str());
    const SegmentIndexTable& table = *loaded.table;
    EXPECT_EQ(SegmentIndexTable::WHOLE_RESOURCE, table.kind());
    EXPECT_FALSE(table.isSeekable());
    ASSERT_EQ(1u, table.size());
    // The media part: from the first fragment to the end of the file; the
    // initialization is everything before it.
    const uint64_t moof = table.segments()[0].offset;
    EXPECT_EQ("moof", boxTypeAt(file, moof));
    EXPECT_EQ(Bytes(file.begin(), file.begin() + moof), table.initData());
    EXPECT_EQ("ftyp", boxTypeAt(table.initData(), 0));
    AString range;
    ASSERT_TRUE(table.rangeOf(0, &range));
    // The range has no last byte: it runs to the end of the file, whatever its length.
    EXPECT_EQ(std::to_string(moof) + "-", range.str());
    // No position inside it can be found; its start can.
    int32_t index = -1;
    EXPECT_EQ(OK, table.findSegment(0, &index));
    EXPECT_EQ(0, index);
    EXPECT_EQ(ERROR_UNSUPPORTED, table.findSegment(1.5, &index));
    // One segment as long as the period.
    RepParams rep;
    // With a timescale of 1, media units are seconds, so the period's 4.6 s must come back as
    // exactly 4.6.
    rep.timescale = 1;
    table.applyTo(&rep, 4.6);
    ASSERT_EQ(1, rep.segmentCount);
    EXPECT_EQ(0, rep.segParams[0].startTime);
    EXPECT_EQ(4.6, rep.segParams[0].duration);
    EXPECT_EQ(4.6, rep.segmentDuration);
}

TEST(WholeResourceTest, Heads) {
    kelptest::Box moov("moov"), bigMoov("moov"), moof("moof"), mdat("mdat");
    // 100 KiB of payload pushes the first fragment past the 65536 bytes of the first request,
    // which is why that case expects two requests.
    bigMoov.zeros(100 * 1024);
    mdat.zeros(1000);
    const Bytes ftyp = kelptest::ftyp();
    const Bytes fragment = kelptest::concat({moof.build(), mdat.build()});
    // Twenty packets of 188 bytes, each starting with the sync byte 0x47. No MP4 boxes here: media
    // starts at byte 0 and the initialization is empty.
    Bytes ts(188 * 20, 0xff);
    for (size_t i = 0; i < ts.size(); i += 188) ts[i] = 0x47;
    // An empty moov is a bare 8-byte header, hence ftyp.size() + 8 as the media start. An
    // initialization range in the MPD shortens initSize to the ftyp alone but leaves mediaStart
    // where it was. `reason` is read just for failures, the two sizes just for successes.
    const struct {
        const char* name;
        Bytes file;
        std::string elements;
        status_t status;
        uint64_t mediaStart;
        size_t initSize;
        int requests;
        const char* reason;
    } cases[] = {
            {"ftyp, moov, moof", kelptest::concat({ftyp, moov.build(), fragment}), "<SegmentBase/>", OK,
             ftyp.size() + 8, ftyp.size() + 8, 1, ""},
            {"an initialization range in the MPD", kelptest::concat({ftyp, moov.build(), fragment}),
             "<SegmentBase><Initialization range='0-" + std::to_string(ftyp.size() - 1) + "'/></SegmentBase>", OK,
             ftyp.size() + 8, ftyp.size(), 1, ""},
            {"a movie box larger than the probe", kelptest::concat({ftyp, bigMoov.build(), fragment}), "", OK,
             ftyp.size() + bigMoov.size(), ftyp.size() + bigMoov.size(), 2, ""},
            {"an mdat first", kelptest::concat({ftyp, moov.build(), mdat.build()}), "", OK, ftyp.size() + 8,
             ftyp.size() + 8, 1, ""},
            {"a transport stream", ts, "", OK, 0, 0, 1, ""},
            {"no media", kelptest::concat({ftyp, moov.build()}), "", ERROR_MALFORMED, 0, 0, 1,
             "ends before its first fragment"},
            {"an empty file", Bytes(), "", ERROR_MALFORMED, 0, 0, 1, "is empty"},
            {"a broken box after the movie", kelptest::concat({ftyp, moov.build(), Bytes(16, 0)}), "",
             ERROR_MALFORMED, 0, 0, 1, "malformed box at byte"},
    };
    for (const auto& c : cases) {
        Loaded loaded = loadFile(c.file, c.elements);
        EXPECT_EQ(c.status, loaded.status) << c.name << ": " << loaded.errorText;
        EXPECT_EQ(c.requests, loaded.requests) << c.name;
        // A failed load is judged by its status, request count and a part of its error text; the
        // table is not touched.
        if (c.status != OK) {
            EXPECT_NE(std::string::npos, loaded.errorText.find(c.reason)) << c.name << ": " << loaded.errorText;
            continue;
        }
        ASSERT_NE(nullptr, loaded.table) << c.name;
        EXPECT_EQ(SegmentIndexTable::WHOLE_RESOURCE, loaded.table->kind()) << c.name;
        EXPECT_EQ(c.mediaStart, loaded.table->segments()[0].offset) << c.name;
        EXPECT_EQ(c.initSize, loaded.table->initData().size()) << c.name;
        EXPECT_EQ(std::to_string(c.mediaStart) + "-", loaded.table->segments()[0].rangeText().str()) << c.name;
    }
}

}  // namespace
