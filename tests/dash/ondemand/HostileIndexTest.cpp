// Broken and hostile indexes: each fails its representation with a clear
// status and reason, never reads past what was downloaded (the suite runs
// under AddressSanitizer) and builds no table.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "IndexRewriter.h"
#include "OndemandSupport.h"
#include "kelp/BoxWriter.h"

using namespace android;
using namespace odtest;

namespace {

// Feeds the index loader damaged or misleading inputs made from one real fixture and checks how it
// gives up. SetUp splits the fixture into initialization and segments; the tests put these
// together again with a rewritten index and describe each variant as a Case. run() serves a Case
// from memory through a generated MPD and compares status, reason and table. Three tests go around
// run(): random damage, an oversized initialization and calls made directly on a loader.
const char* kDoc = "http://test/m.mpd";
// Has to be what 'v.mp4' in the MPD resolves to against kDoc, since resources are stored under
// their full URL.
const char* kMedia = "http://test/v.mp4";

// One broken input and the failure it must cause. The constructor takes what every case needs;
// mediaLength and apartIndex keep their defaults unless a test sets them afterwards.
struct Case {
    Case(const char* n, Bytes f, std::string e, status_t s, const char* r)
        : name(n), file(std::move(f)), elements(std::move(e)), status(s), reason(r) {}

    const char* name;
    Bytes file;
    // Pasted as it stands into the Representation of the generated MPD, so it must be well-formed
    // XML.
    std::string elements;  // SegmentBase of the MPD
    status_t status;
    const char* reason;  // part of errorText
    uint64_t mediaLength = 0;  // told to the loader when not 0
    Bytes apartIndex;  // served as v.sidx
};

class HostileIndexTest : public ::testing::Test {
protected:
    // The tests edit references by position, such as refs[2] or the first two, so a fixture with
    // another number of segments has to stop them here.
    void SetUp() override {
        mFlat = splitFlat(readFile(fixturePath("dashmux/v0.mp4")));
        ASSERT_EQ(5u, mFlat.segments.size());
    }

    // Builds a fresh description on each call, so a test can damage its copy without touching the
    // next case. The odtest:: is needed because this member hides the free function of the same
    // name.
    SidxSpec flatSpec() const { return odtest::flatSpec(mFlat); }
    Bytes media() const { return mediaOf(mFlat); }
    // The fixture with `index` in place of its own.
    Bytes withIndex(const Bytes& index) const { return odtest::withIndex(mFlat, index); }
    // Both ends are inclusive, as in an HTTP byte range. When exact is false the attribute is left
    // out, not written as 'false'.
    std::string range(uint64_t first, uint64_t last, bool exact = true) const {
        return "<SegmentBase indexRange='" + std::to_string(first) + "-" + std::to_string(last) + "'" +
               (exact ? " indexRangeExact='true'" : "") + "/>";
    }
    // Assumes the index directly follows the initialization, as withIndex() places it. With 837
    // bytes of initialization and an index of 100, the range is 837-936.
    std::string rangeOf(const Bytes& index, bool exact = true) const {
        return range(mFlat.init.size(), mFlat.init.size() + index.size() - 1, exact);
    }
    // The range is measured on the box already damaged, so it fits that box exactly and the field
    // under test is the thing that is wrong.
    Case indexCase(const char* name, const SidxSpec& spec, status_t status, const char* reason) const {
        const Bytes index = sidxBox(spec);
        return {name, withIndex(index), rangeOf(index), status, reason};
    }

    // Uses EXPECT throughout, so one failing case does not hide those after it; the name in each
    // message tells which case it was.
    void run(const Case& c) {
        Resources resources;
        resources.put(kMedia, c.file);
        if (!c.apartIndex.empty()) resources.put("http://test/v.sidx", c.apartIndex);
        DriveOptions options;
        options.mediaLength = c.mediaLength;
        // Pieces of 999 bytes make a longer answer arrive in several calls, so the failures are
        // also met with data that comes in parts.
        options.chunks = {999};
        Loaded loaded = loadFromMpd(onDemandMpd(representation("v.mp4", c.elements)), kDoc, resources, 0, 0, options);
        EXPECT_EQ(c.status, loaded.status) << c.name << ": " << loaded.errorText;
        EXPECT_NE(std::string::npos, loaded.errorText.find(c.reason)) << c.name << ": " << loaded.errorText;
        EXPECT_EQ(nullptr, loaded.table) << c.name;
    }

    FlatFile mFlat;
};

TEST_F(HostileIndexTest, BrokenBoxes) {
    std::vector<Case> cases;
    // The spec is built anew before each case, so the damage of one does not carry over into the
    // next.
    SidxSpec spec = flatSpec();
    spec.timescale = 0;
    cases.push_back(indexCase("a timescale of 0", spec, ERROR_MALFORMED, "timescale of 0"));
    spec = flatSpec();
    // Only the declared count changes; the references written stay the same.
    spec.countDelta = 1;
    cases.push_back(indexCase("more references than the box holds", spec, ERROR_MALFORMED,
                              "declares more references than it holds"));
    spec = flatSpec();
    spec.refs[2].size = 0;
    cases.push_back(indexCase("a reference of 0 bytes", spec, ERROR_MALFORMED, "reference 2 of the 'sidx' at byte"));
    spec = flatSpec();
    spec.refs.clear();
    cases.push_back(indexCase("no references", spec, ERROR_MALFORMED, "lists no media segments"));
    // first_offset + the end of the box wraps to the box itself.
    spec = flatSpec();
    // With E the end of an undamaged box, this is 2^64 - E, so E plus the offset comes out as 0 in
    // 64 bits. A loader that added without a check would take the start of the file for the first
    // segment.
    spec.firstOffset = ~uint64_t(0) - (mFlat.init.size() + sidxBox(flatSpec()).size()) + 1;
    cases.push_back(indexCase("a first_offset that wraps around to the index", spec, ERROR_MALFORMED,
                              "points past 2^63"));
    spec = flatSpec();
    // Only the flag is turned; the bytes it points to are still a media segment.
    spec.refs[0].isIndex = true;
    cases.push_back(indexCase("a reference to a 'sidx' where a 'moof' is", spec, ERROR_MALFORMED,
                              "which holds none"));
    // The last segment 5000 bytes longer than the file, which the loader
    // knows from a Content-Range total.
    spec = flatSpec();
    spec.refs.back().size += 5000;
    Case past = indexCase("a segment past the end of the file", spec, ERROR_OUT_OF_RANGE, "runs past the end");
    // The length is that of the real file, which the enlarged last reference now overshoots by
    // 5000 bytes.
    past.mediaLength = past.file.size();
    cases.push_back(past);
    // The same learnt from the short answer to a probe of the whole head.
    Case probed = past;
    probed.name = "a segment past the end of a probed file";
    // Without an indexRange the loader has to look for the index itself, and the length is no
    // longer told to it.
    probed.elements = "<SegmentBase/>";
    probed.mediaLength = 0;
    cases.push_back(probed);
    {
        Bytes file = withIndex(sidxBox(flatSpec()));
        // The range asks for 100 bytes from the start of the 'sidx', but the file has only 50 of
        // them.
        file.resize(mFlat.init.size() + 50);
        cases.push_back({"a file that ends inside the 'sidx'", file, range(mFlat.init.size(), mFlat.init.size() + 99, false),
                         ERROR_MALFORMED, "ends inside the 'sidx'"});
    }
    {
        Bytes file = withIndex(sidxBox(flatSpec()));
        const uint32_t huge = 100 * 1024 * 1024;
        // Overwrites the box's size field, its first four bytes, most significant first: 104857600
        // is written as 06 40 00 00.
        for (int i = 0; i < 4; ++i) file[mFlat.init.size() + i] = static_cast<uint8_t>(huge >> (24 - 8 * i));
        cases.push_back({"a 'sidx' that claims 100 MiB", file, range(mFlat.init.size(), mFlat.init.size() + 99, false),
                         ERROR_MALFORMED, "claims 104857600 bytes"});
    }
    for (const Case& c : cases) run(c);
}

TEST_F(HostileIndexTest, RangesThatHoldNoIndex) {
    // The index in this file is intact, so each failure comes from the range, or in one case from
    // eight zero bytes put before the index.
    const Bytes file = withIndex(sidxBox(flatSpec()));
    // The cases rely on the fixture's layout: the 'moov' at byte 32 and, as the expected reasons
    // show, the 'sidx' at 837. So sidx + 63 is byte 900, and moov + 3 falls inside a box header.
    const uint64_t moov = 32, sidx = mFlat.init.size();
    const Case cases[] = {
            {"an exact range on the 'moov'", file, range(moov, sidx - 1), ERROR_MALFORMED,
             "does not start with a 'sidx' but a 'moov'"},
            {"a range on the 'moov', not exact", file, range(moov, sidx - 1, false), ERROR_MALFORMED,
             "holds no 'sidx'"},
            {"an exact range shorter than the 'sidx'", file, range(sidx, sidx + 63), ERROR_MALFORMED,
             "is longer than the index range 837-900, which is exact"},
            {"a range inside a box", file, range(moov + 3, sidx - 1, false), ERROR_MALFORMED, "holds no 'sidx'"},
            {"a range on bytes that are no box", kelptest::concat({mFlat.init, Bytes(8, 0), sidxBox(flatSpec()), media()}),
             range(sidx, sidx + 107, false), ERROR_MALFORMED, "does not hold a 'sidx': no box at byte 837"},
            {"a range past the end of the file", file, range(999999, 999999 + 99), ERROR_OUT_OF_RANGE,
             "lies past the end"},
    };
    for (const Case& c : cases) run(c);
}

// Nested indexes that point at each other or at the same bytes twice.
TEST_F(HostileIndexTest, NestedIndexes) {
    std::vector<Case> cases;
    const uint64_t at = mFlat.init.size();
    {
        // The top one lists two sub-indexes; the first lists the second as
        // well.
        SidxSpec second = flatSpec();
        SidxSpec first;
        first.timescale = mFlat.timescale;
        // References count from the end of their own box, and second follows first in the file, so
        // this one lands on second. The top box reaches the same bytes through its second
        // reference.
        first.refs.push_back({true, static_cast<uint32_t>(sidxBox(second).size()), 1});
        SidxSpec top;
        top.timescale = mFlat.timescale;
        top.refs.push_back({true, static_cast<uint32_t>(sidxBox(first).size()), 1});
        top.refs.push_back({true, static_cast<uint32_t>(sidxBox(second).size()), 1});
        const Bytes topBox = sidxBox(top);
        const Bytes file = kelptest::concat({mFlat.init, topBox, sidxBox(first), sidxBox(second), media()});
        cases.push_back({"a 'sidx' referenced twice", file, range(at, at + topBox.size() - 1), ERROR_MALFORMED,
                         "a loop of 'sidx' references"});
    }
    {
        // Two sub-indexes at the head whose segments overlap.
        SidxSpec a = flatSpec(), b = flatSpec();
        // a keeps segments 0 and 1, b keeps 2, 3 and 4, so together they would list each segment
        // once.
        a.refs.resize(2);
        b.refs.erase(b.refs.begin(), b.refs.begin() + 2);
        SidxSpec top;
        top.timescale = mFlat.timescale;
        top.refs.push_back({true, static_cast<uint32_t>(sidxBox(a).size()), 1});
        top.refs.push_back({true, static_cast<uint32_t>(sidxBox(b).size()), 1});
        const uint64_t mediaStart = at + sidxBox(top).size() + sidxBox(a).size() + sidxBox(b).size();
        // The file holds a, then b, then the media, so a has to skip over b to reach segment 0.
        a.firstOffset = sidxBox(b).size();
        // b's end is where the media starts, so skipping only segment 0 puts its first reference
        // on segment 1, which a already lists. Counted over both, that is segment 2, the one the
        // reason names.
        b.firstOffset = mFlat.segments[0].size();  // should be segments 0 and 1
        const Bytes topBox = sidxBox(top);
        const Bytes file = kelptest::concat({mFlat.init, topBox, sidxBox(a), sidxBox(b), media()});
        // The sizes in mediaStart were taken before the first offsets were set. If setting them
        // changed the length of a box, the references in top would no longer fit, and the case
        // would fail for another reason.
        ASSERT_EQ(mediaStart, file.size() - media().size());
        cases.push_back({"segments that overlap", file, range(at, at + topBox.size() - 1), ERROR_MALFORMED,
                         "segment 2 (bytes"});
    }
    {
        // A sub-index longer than the bytes its reference spans.
        SidxSpec sub = flatSpec();
        SidxSpec top;
        top.timescale = mFlat.timescale;
        // The sub-index holds five references and needs more than 40 bytes, so it would run on
        // into the media.
        top.refs.push_back({true, 40, 1});
        const Bytes topBox = sidxBox(top);
        const Bytes file = kelptest::concat({mFlat.init, topBox, sidxBox(sub), media()});
        cases.push_back({"a sub-index longer than its reference", file, range(at, at + topBox.size() - 1),
                         ERROR_MALFORMED, "is longer than the 40 bytes its reference spans"});
    }
    for (const Case& c : cases) run(c);
}

// An index in a resource of its own that lists nothing, or nests.
TEST_F(HostileIndexTest, IndexKeptApart) {
    // Gives no indexRange; the index is to come from v.sidx, which run() serves only when
    // apartIndex is filled.
    const std::string apart = "<SegmentBase><RepresentationIndex sourceURL='v.sidx'/></SegmentBase>";
    const Bytes file = withIndex(sidxBox(flatSpec()));
    SidxSpec empty = flatSpec();
    empty.refs.clear();
    SidxSpec nested = flatSpec();
    // Marking one reference as an index is enough; no second 'sidx' has to exist for the refusal.
    nested.refs[0].isIndex = true;
    Case cases[] = {
            {"an empty index", file, apart, ERROR_MALFORMED, "lists no media segments"},
            {"a nested index", file, apart, ERROR_UNSUPPORTED, "a hierarchical index kept apart"},
            {"no 'sidx' in it", file, apart, ERROR_MALFORMED, "the index resource holds no 'sidx'"},
    };
    cases[0].apartIndex = sidxBox(empty);
    cases[1].apartIndex = sidxBox(nested);
    // A well-formed box of another type: the resource can be read, but has no index to find.
    kelptest::Box free("free");
    cases[2].apartIndex = free.build();
    for (const Case& c : cases) run(c);
}

// A daisy chain longer than the loader reads: each link one tiny segment
// and the rest of the chain.
TEST_F(HostileIndexTest, EndlessChain) {
    // Goes past the limit by ten, so that the count of boxes stops the loader before the chain
    // ends: with 4096, as the reason says, there are 4106 links.
    const size_t links = SegmentIndexLoader::kMaxIndexBoxes + 10;
    kelptest::Box freeBox("free");
    const Bytes segment = freeBox.build();
    SidxSpec link;
    link.refs = {{false, static_cast<uint32_t>(segment.size()), 1}, {true, 0, 1}};
    // Measured while link has both references, the form of each link but the last.
    const uint64_t linkBytes = sidxBox(link).size() + segment.size();
    Bytes chain;
    for (size_t i = 0; i < links; ++i) {
        // Spans all the links still to come: the first link covers links - 1 of them, and each
        // later one covers one less.
        link.refs[1].size = static_cast<uint32_t>((links - 1 - i) * linkBytes);
        // The last link has nothing after it, so it lists its segment alone.
        if (i + 1 == links) link.refs.pop_back();
        const Bytes box = sidxBox(link);
        chain.insert(chain.end(), box.begin(), box.end());
        chain.insert(chain.end(), segment.begin(), segment.end());
    }
    // After the loop link has one reference left. A reference takes 12 bytes in a 'sidx', so
    // size() + 11 below is the last byte of the two-reference box that opens the chain.
    const uint64_t at = mFlat.init.size();
    const Case c{"a chain of too many 'sidx' boxes", kelptest::concat({mFlat.init, chain}),
                 range(at, at + sidxBox(link).size() + 11, false), ERROR_MALFORMED, "nests more than 4096"};
    run(c);
}

// Random damage to the head of a real file (its movie box and index), read
// in each form of the MPD: the loader ends, built or failed with a reason,
// and a table it builds lies inside the file.
TEST_F(HostileIndexTest, DamagedHeads) {
    const Bytes original = withIndex(sidxBox(flatSpec()));
    const uint64_t headSize = mFlat.init.size() + sidxBox(flatSpec()).size();
    // The same damage is met with an exact range, with one that is not exact, and with no range at
    // all; round % 3 gives each form 100 of the 300 rounds.
    const std::string forms[] = {rangeOf(sidxBox(flatSpec())), rangeOf(sidxBox(flatSpec()), false), "<SegmentBase/>"};
    // The seed is fixed and the output of mt19937 is set by the standard, so a round that fails
    // can be repeated.
    std::mt19937 random(13);
    int built = 0, failed = 0;
    for (int round = 0; round < 300; ++round) {
        Bytes file = original;
        const int flips = 1 + static_cast<int>(random() % 8);
        // Three draws in four fall inside the index, the fourth anywhere in the head, index
        // included. The new byte is random too, so it can equal the old one.
        for (int i = 0; i < flips; ++i) {
            // Mostly the index, whose every field matters.
            const uint64_t at = random() % 4 != 0 ? mFlat.init.size() + random() % (headSize - mFlat.init.size())
                                                  : random() % headSize;
            file[at] = static_cast<uint8_t>(random());
        }
        Resources resources;
        resources.put(kMedia, file);
        DriveOptions options;
        options.chunks = {97};
        // Telling the true length lets the loader refuse segments past the end, which the check on
        // built tables below counts on.
        options.mediaLength = file.size();
        const std::string& form = forms[round % 3];
        Loaded loaded = loadFromMpd(onDemandMpd(representation("v.mp4", form)), kDoc, resources, 0, 0, options);
        SCOPED_TRACE("round " + std::to_string(round) + " " + form);
        // Either outcome is allowed, but not a mix: a failure must carry a reason and leave no
        // table.
        if (loaded.status != OK) {
            EXPECT_FALSE(loaded.errorText.empty());
            EXPECT_EQ(nullptr, loaded.table);
            ++failed;
            continue;
        }
        ASSERT_NE(nullptr, loaded.table);
        ++built;
        for (const IndexedSegment& seg : loaded.table->segments()) {
            EXPECT_LE(seg.offset + seg.size, file.size());
        }
        // Damaged sizes and references must not send the loader into a long run of requests.
        EXPECT_LE(loaded.requests, 4);
    }
    // Damage to a duration or a SAP flag still builds a table.
    EXPECT_GT(built, 20);
    // The two lower bounds keep the loop meaningful: if every round failed, or every round built,
    // one half of the checks would not be exercised.
    EXPECT_GT(failed, 20);
}

// An initialization larger than the loader holds fails while it arrives.
TEST_F(HostileIndexTest, HugeInitialization) {
    const Bytes index = sidxBox(flatSpec());
    Resources resources;
    resources.put(kMedia, withIndex(index));
    // One byte over the limit, the smallest size that must fail. The index itself is intact, so
    // nothing else is wrong.
    resources.put("http://test/init.mp4", Bytes(SegmentIndexLoader::kMaxBytes + 1, 0));
    const std::string elements = "<SegmentBase indexRange='" + std::to_string(mFlat.init.size()) + "-" +
                                 std::to_string(mFlat.init.size() + index.size() - 1) +
                                 "'><Initialization sourceURL='init.mp4'/></SegmentBase>";
    Loaded loaded = loadFromMpd(onDemandMpd(representation("v.mp4", elements)), kDoc, resources);
    EXPECT_EQ(ERROR_MALFORMED, loaded.status);
    EXPECT_NE(std::string::npos, loaded.errorText.find("exceed 16777216 bytes")) << loaded.errorText;
    EXPECT_EQ(nullptr, loaded.table);
}

// The loader's calls out of turn change nothing.
TEST_F(HostileIndexTest, CallsOutOfTurn) {
    SegmentIndexLoader loader;
    const uint8_t byte = 0;
    // Before start() no request is open, so neither data nor its end is accepted.
    EXPECT_EQ(INVALID_OPERATION, loader.onData(&byte, 1));
    EXPECT_EQ(INVALID_OPERATION, loader.onRequestComplete());
    SegmentIndexPlan empty;
    // An empty plan is refused, and the refusal also moves the loader to FAILED.
    EXPECT_EQ(BAD_VALUE, loader.start(empty));
    EXPECT_EQ(SegmentIndexLoader::FAILED, loader.state());
    // The same plan now gives INVALID_OPERATION instead of BAD_VALUE: the state is judged before
    // the plan, and a failed loader cannot be started again.
    EXPECT_EQ(INVALID_OPERATION, loader.start(empty));
    EXPECT_EQ(INVALID_OPERATION, loader.onData(&byte, 1));
    EXPECT_EQ(nullptr, loader.table());
}

}  // namespace
