// The layouts of an index the standard allows, and the forms of the MPD,
// each with the number of requests it costs. The indexes are rewritten from
// a fixture of ffmpeg's, whose own table the fixture tests check against
// ffprobe: every layout must give that table at the offsets the segments
// moved to.
#include <gtest/gtest.h>

#include "IndexRewriter.h"
#include "OndemandSupport.h"
#include "kelp/BoxWriter.h"

using namespace android;
using namespace odtest;

namespace {

const char* kDoc = "http://test/m.mpd";
const char* kMedia = "http://test/v.mp4";

class IndexLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        mFile = readFile(fixturePath("dashmux/v1.mp4"));
        mFlat = splitFlat(mFile);
        ASSERT_EQ(5u, mFlat.segments.size());
        Loaded original = loadWith(mFile, rewrite(mFlat, FLAT_V1).segmentBase());
        ASSERT_EQ(OK, original.status) << original.errorText;
        mOriginal = original.table;
    }

    Loaded loadWith(const Bytes& file, const std::string& elements, const DriveOptions& options = DriveOptions(),
                    Resources extra = Resources()) {
        extra.put(kMedia, file);
        return loadFromMpd(onDemandMpd(representation("v.mp4", elements)), kDoc, extra, 0, 0, options);
    }

    // The original table at the rewritten offsets.
    void expectOriginalAt(const Loaded& loaded, const Bytes& file, const std::vector<uint64_t>& offsets,
                          const std::string& what, double shift = 0) {
        ASSERT_EQ(OK, loaded.status) << what << ": " << loaded.errorText;
        const auto& got = loaded.table->segments();
        const auto& want = mOriginal->segments();
        ASSERT_EQ(want.size(), got.size()) << what;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(offsets[i], got[i].offset) << what << " segment " << i;
            EXPECT_EQ(want[i].size, got[i].size) << what << " segment " << i;
            EXPECT_EQ("moof", boxTypeAt(file, got[i].offset)) << what << " segment " << i;
            EXPECT_DOUBLE_EQ(want[i].startTime + shift, got[i].startTime) << what << " segment " << i;
            EXPECT_DOUBLE_EQ(want[i].duration, got[i].duration) << what << " segment " << i;
        }
    }

    Bytes mFile;
    FlatFile mFlat;
    std::shared_ptr<const SegmentIndexTable> mOriginal;
};

TEST_F(IndexLayoutTest, Layouts) {
    const struct {
        const char* name;
        Layout layout;
        int requests;
    } cases[] = {
            {"version 1 as ffmpeg writes it", FLAT_V1, 1},
            {"version 0 with a first_offset", FLAT_V0_FIRST_OFFSET, 1},
            {"a 64-bit box size", FLAT_LARGE_SIZE, 1},
            // The sub-indexes lie less than 64 KiB apart: one request for them.
            {"two levels, each sub-index before its segments", TWO_LEVEL_INTERLEAVED, 2},
            {"two levels, the sub-indexes together at the head", TWO_LEVEL_AT_HEAD, 2},
            // Each link is found in the one before it: one request per link.
            {"a daisy chain", DAISY_CHAIN, 5},
    };
    for (const auto& c : cases) {
        const Rewritten r = rewrite(mFlat, c.layout);
        DriveOptions options;
        options.chunks = {1000, 3};
        Loaded loaded = loadWith(r.file, r.segmentBase(), options);
        expectOriginalAt(loaded, r.file, r.segmentOffsets, c.name);
        EXPECT_EQ(c.requests, loaded.requests) << c.name;
        EXPECT_EQ(mOriginal->initData(), loaded.table->initData()) << c.name;
    }
}

// Sub-indexes far apart: one request each, after the top one.
TEST_F(IndexLayoutTest, SpreadSubIndexes) {
    FlatFile big;
    big.init = kelptest::ftyp();
    big.timescale = 1000;
    for (int i = 0; i < 6; ++i) {
        kelptest::Box moof("moof"), mdat("mdat");
        mdat.zeros(200 * 1024);
        big.segments.push_back(kelptest::concat({moof.build(), mdat.build()}));
        big.durations.push_back(2000);
    }
    const Rewritten r = rewrite(big, TWO_LEVEL_INTERLEAVED, 2);
    Loaded loaded = loadWith(r.file, r.segmentBase());
    ASSERT_EQ(OK, loaded.status) << loaded.errorText;
    EXPECT_EQ(4, loaded.requests);
    ASSERT_EQ(6u, loaded.table->size());
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(r.segmentOffsets[i], loaded.table->segments()[i].offset);
        EXPECT_DOUBLE_EQ(2.0 * i, loaded.table->segments()[i].startTime);
    }
    // Each sub-index request is its 8 KiB head.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(SegmentIndexLoader::kSubIndexBytes, loaded.log[i].length);
}

// The forms of the MPD: where the initialization and the index come from,
// and what each costs.
TEST_F(IndexLayoutTest, MpdForms) {
    const Bytes init(mFile.begin(), mFile.begin() + mFlat.init.size());
    const Rewritten flat = rewrite(mFlat, FLAT_V1);
    const std::string exact = "indexRange='" + std::to_string(flat.indexFirst) + "-" +
                              std::to_string(flat.indexLast) + "'";
    // The index alone, in a resource of its own: its offsets count from the
    // start of the media file.
    SidxSpec apart;
    apart.timescale = mFlat.timescale;
    apart.firstOffset = flat.segmentOffsets[0];
    for (size_t i = 0; i < mFlat.segments.size(); ++i) {
        apart.refs.push_back({false, static_cast<uint32_t>(mFlat.segments[i].size()), mFlat.durations[i]});
    }
    Resources extra;
    extra.put("http://test/init.mp4", init);
    extra.put("http://test/v.sidx", sidxBox(apart));
    // The initialization before the first segment, the file's own 'sidx'
    // with it, when the MPD's index is kept apart.
    const Bytes head(mFile.begin(), mFile.begin() + flat.segmentOffsets[0]);
    const struct {
        const char* name;
        std::string elements;
        int requests;
        const Bytes& init;
    } cases[] = {
            {"no Initialization", "<SegmentBase " + exact + "/>", 1, init},
            {"ffmpeg's Initialization range, which runs into the index",
             "<SegmentBase " + exact + "><Initialization range='0-" + std::to_string(flat.indexLast) +
                     "'/></SegmentBase>",
             1, init},
            {"an Initialization of its own", "<SegmentBase " + exact + "><Initialization sourceURL='init.mp4'/>"
                                                                       "</SegmentBase>",
             2, init},
            {"a RepresentationIndex of its own", "<SegmentBase><RepresentationIndex sourceURL='v.sidx'/></SegmentBase>",
             2, head},
            {"a RepresentationIndex range", "<SegmentBase><RepresentationIndex range='" +
                                                    std::to_string(flat.indexFirst) + "-" +
                                                    std::to_string(flat.indexLast) + "'/></SegmentBase>",
             1, init},
            // The head of the file holds the 'sidx'.
            {"no index in the MPD", "<SegmentBase/>", 1, init},
            {"no SegmentBase at all", "", 1, init},
            // The range ends inside the 'sidx': the rest is fetched.
            {"an index range shorter than the 'sidx', not exact",
             "<SegmentBase indexRange='" + std::to_string(flat.indexFirst) + "-" + std::to_string(flat.indexFirst + 40) +
                     "'/>",
             2, init},
    };
    for (const auto& c : cases) {
        Loaded loaded = loadWith(mFile, c.elements, DriveOptions(), extra);
        expectOriginalAt(loaded, mFile, flat.segmentOffsets, c.name);
        EXPECT_EQ(c.requests, loaded.requests) << c.name;
        if (loaded.table != nullptr) {
            EXPECT_EQ(c.init, loaded.table->initData()) << c.name;
        }
    }
}

// A range that is not exact may hold other boxes before the 'sidx'; an
// initialization far from the index costs a request of its own.
TEST_F(IndexLayoutTest, BoxesAroundTheIndex) {
    const Rewritten flat = rewrite(mFlat, FLAT_V1);
    const Bytes index(flat.file.begin() + flat.indexFirst, flat.file.begin() + flat.indexLast + 1);
    const Bytes media(flat.file.begin() + flat.indexLast + 1, flat.file.end());
    const uint64_t initEnd = mFlat.init.size();
    const struct {
        const char* name;
        uint64_t padding;
        bool rangeFromPadding;  // the index range starts at the 'free' box
        int requests;
    } cases[] = {
            {"a 'free' box at the head of the index range", 16, true, 1},
            {"an index 100 KiB after the initialization", 100 * 1024, false, 2},
    };
    for (const auto& c : cases) {
        kelptest::Box free("free");
        free.zeros(c.padding - 8);
        const Bytes file = kelptest::concat({mFlat.init, free.build(), index, media});
        std::vector<uint64_t> offsets;
        for (uint64_t o : flat.segmentOffsets) offsets.push_back(o + c.padding);
        const uint64_t indexFirst = initEnd + (c.rangeFromPadding ? 0 : c.padding);
        const std::string elements = "<SegmentBase indexRange='" + std::to_string(indexFirst) + "-" +
                                     std::to_string(initEnd + c.padding + index.size() - 1) +
                                     "'><Initialization range='0-" + std::to_string(initEnd - 1) + "'/></SegmentBase>";
        Loaded loaded = loadWith(file, elements);
        expectOriginalAt(loaded, file, offsets, c.name);
        EXPECT_EQ(mFlat.init, loaded.table->initData()) << c.name;
        EXPECT_EQ(c.requests, loaded.requests) << c.name;
    }
}

// presentationTimeOffset moves the times to the period's start, in the
// MPD's timescale.
TEST_F(IndexLayoutTest, PresentationTimeOffset) {
    const Rewritten flat = rewrite(mFlat, FLAT_V1);
    const std::string range = std::to_string(flat.indexFirst) + "-" + std::to_string(flat.indexLast);
    const struct {
        const char* attributes;
        double shift;
    } cases[] = {
            {"timescale='12800' presentationTimeOffset='12800'", -1.0},  // the index's own timescale
            {"timescale='1000' presentationTimeOffset='500'", -0.5},
            {"presentationTimeOffset='2'", -2.0},  // timescale 1
    };
    for (const auto& c : cases) {
        Loaded loaded = loadWith(mFile, std::string("<SegmentBase ") + c.attributes + " indexRange='" + range + "'/>");
        expectOriginalAt(loaded, mFile, flat.segmentOffsets, c.attributes, c.shift);
    }
}

}  // namespace
