// Small hostile inputs that once made the parser allocate without bound:
// counts and sizes are believed only as far as bytes back them.
#include <gtest/gtest.h>
#include <malloc.h>

#include "ParserHarness.h"

using namespace kelptest;
using android::ABuffer;
using android::sp;
using kelp::MoofParser;

namespace {

// Heap bytes in use. The sanitizers bring their own allocator, which glibc
// cannot see: the memory checks are skipped there.
bool heapVisible() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

Box tfhdWithDefaults(uint32_t trackID, uint32_t duration, uint32_t size) {
    Box b("tfhd");
    b.fullBox(0, 0x020000 | 0x8 | 0x10).u32(trackID).u32(duration).u32(size);
    return b;
}

// A 'moof' whose one 'traf' has the given runs, and an 'mdat' after it.
Bytes fragmentWithRuns(const Box& tfhd, const std::vector<Box>& runs, const Bytes& mdatPayload) {
    Box traf("traf");
    traf.add(tfhd);
    for (const Box& run : runs) traf.add(run);
    Box moof("moof");
    moof.add(Box("mfhd").fullBox(0, 0).u32(1)).add(traf);
    return concat({moof.build(), Box("mdat").bytes(mdatPayload).build()});
}

}  // namespace

TEST(HostileInput, ConstantIvAuxiliaryCountIsBoundedByItsBytes) {
    // 'cbcs' with a constant IV: per-sample IV size 0, and a 'saiz' whose
    // default info size (a subsample map) is given with a count of 2^32-1.
    const Bytes constantIV(16, 0x5c);
    InitOptions init;
    init.encrypted = true;
    init.audio = false;
    init.constantIV = constantIV;
    const Bytes nal = pattern(30, 3);
    for (uint32_t count : {0xffffffffu, 1u}) {
        TrafLayout layout;
        layout.trackID = kVideoID;
        layout.samples = {lengthPrefixed({nal})};
        Box saiz("saiz");
        saiz.fullBox(0, 0).u8(8).u32(count);
        layout.extra.push_back(saiz);
        layout.auxData = {0, 1, 0, 5, 0, 0, 0, 29};  // one subsample: 5 clear, 29 encrypted
        layout.auxOffsetInSaio = true;
        MoofParser parser;
        feed(parser, avcInit(init), 1 << 20);
        auto frames = demuxTrack(parser, mediaFragment({layout}), kVideoID);
        if (count != 1) {
            // More samples than the auxiliary bytes can describe: the track
            // fragment is refused, nothing is allocated for it.
            EXPECT_TRUE(frames.empty());
            continue;
        }
        ASSERT_EQ(frames.size(), 1u);
        const Bytes& out = frames[0].data;
        // The header carries the constant IV, 16 bytes.
        ASSERT_GE(out.size(), 36u);
        EXPECT_EQ(out[3], 16);
        EXPECT_EQ(Bytes(out.begin() + 4, out.begin() + 20), constantIV);
    }
}

TEST(HostileInput, RunsWithoutPerSampleFieldsCostNoMemoryPerSample) {
    // Sixteen runs of 2^20 samples each, 16 bytes apiece: nothing but the
    // defaults describes those samples, so nothing is stored per sample.
    std::vector<Box> runs;
    for (int i = 0; i < 16; ++i) {
        Box trun("trun");
        trun.fullBox(0, 0x000001).u32(1u << 20).u32(0);
        runs.push_back(trun);
    }
    // One-byte samples with a one-byte NAL length field of 0: each is an
    // empty NAL unit.
    const Bytes media = fragmentWithRuns(tfhdWithDefaults(kVideoID, 512, 1), runs, Bytes(64, 0));
    InitOptions init;
    init.audio = false;
    init.lengthSizeMinusOne = 0;
    MoofParser parser;
    feed(parser, avcInit(init), 1 << 20);
    auto buffers = feed(parser, media, 1 << 20);
    ASSERT_EQ(buffers.size(), 1u);
    const size_t before = heapInUse();
    parser.parseFragment(buffers[0]);
    const size_t after = heapInUse();
    if (heapVisible()) {
        EXPECT_LT(after > before ? after - before : 0, size_t(1) << 20);
    }
    // The samples the buffer holds come out; the rest cannot exist.
    int needed = 0;
    unsigned long long t = 0, n = 0;
    EXPECT_EQ(parser.getFrame(kVideoID, buffers[0]->data(), static_cast<int>(buffers[0]->size()), nullptr, 0,
                              &needed, &t, &n),
              0);
}

TEST(HostileInput, DeclaredSizesReserveNoMoreThanAFixedAllowance) {
    struct Case {
        const char* name;
        Bytes head;  // a box header promising far more than follows
    };
    // A 'moof' whose one sample claims 60 MiB, and an 'mdat' that agrees.
    TrafLayout layout;
    layout.trackID = kVideoID;
    layout.samples = {Bytes(16, 1)};
    Bytes fragment = mediaFragment({layout});
    const size_t moofSize = fragment.size() - 8 - 16;
    Bytes bigFragment(fragment.begin(), fragment.begin() + moofSize);
    const uint32_t claimed = 60u << 20;
    // The trun's one size field sits 4 bytes before the end of the 'moof'.
    for (int i = 0; i < 4; ++i) bigFragment[moofSize - 4 + i] = static_cast<uint8_t>(claimed >> (24 - 8 * i));
    Box mdat("mdat");
    Bytes mdatHead = mdat.build();
    const uint32_t mdatSize = claimed + 8;
    for (int i = 0; i < 4; ++i) mdatHead[i] = static_cast<uint8_t>(mdatSize >> (24 - 8 * i));
    bigFragment.insert(bigFragment.end(), mdatHead.begin(), mdatHead.end());
    Bytes moov = {0x0c, 0, 0, 0, 'm', 'o', 'o', 'v'};  // 200 MB
    Bytes sidx = {0x03, 0, 0, 0, 's', 'i', 'd', 'x'};  // 48 MB
    const Case cases[] = {{"mdat after its moof", bigFragment}, {"moov", moov}, {"sidx", sidx}};
    for (const Case& c : cases) {
        MoofParser parser;
        feed(parser, avcInit(), 1 << 20);
        const size_t before = heapInUse();
        Bytes input = concat({c.head, pattern(1000, 9)});
        for (size_t at = 0; at < input.size(); at += 100) {
            parser.open(reinterpret_cast<const char*>(input.data() + at),
                        static_cast<int>(std::min<size_t>(100, input.size() - at)), -1);
        }
        const size_t after = heapInUse();
        if (heapVisible()) {
            EXPECT_LT(after > before ? after - before : 0, size_t(8) << 20) << c.name;
        }
        EXPECT_GT(parser.remainNeedSize(), 1000) << c.name;
    }
}

TEST(HostileInput, ProtectedTrackWithAnIvLongerThanAnIvHolds) {
    // A 'tenc' declaring 64-byte IVs and a fragment without per-sample
    // data: nothing can be delivered, and nothing is read past an IV.
    InitOptions init;
    init.encrypted = true;
    init.audio = false;
    init.ivSize = 64;
    TrafLayout layout;
    layout.trackID = kVideoID;
    layout.samples = {lengthPrefixed({pattern(30, 3)})};
    MoofParser parser;
    feed(parser, avcInit(init), 1 << 20);
    EXPECT_TRUE(demuxTrack(parser, mediaFragment({layout}), kVideoID).empty());
}
