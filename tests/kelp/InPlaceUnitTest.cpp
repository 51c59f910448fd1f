// Units cut out of their fragment buffer in place (getFrameInPlace): the
// same bytes, times and flags as the copying getFrame, only where that is
// safe (clear samples, the start-code form in the stored layout, samples
// that share no byte, a fragment the parser may write), and the fragment
// kept for as long as a unit holds it.
#include <gtest/gtest.h>

#include <cstring>

#include "FixtureTable.h"
#include "ParserHarness.h"

using namespace kelptest;
using android::ABuffer;
using android::sp;
using kelp::MoofParser;

namespace {

struct Pulled {
    std::vector<Frame> frames;
    std::vector<sp<ABuffer>> units;  // the in-place ones, still held
    size_t inPlace = 0;
};

// Every sample of the track: in place where the parser allows it, else
// copied by getFrame, one sample at a time.
void pullInPlace(MoofParser& parser, int trackID, const sp<ABuffer>& fragment, Pulled* out) {
    const int size = static_cast<int>(fragment->size());
    for (;;) {
        Frame f;
        sp<ABuffer> unit;
        const int result = parser.getFrameInPlace(trackID, fragment->data(), size, &unit, &f.time, &f.next, &f.extras);
        if (result < 0) return;
        if (result == 0) {
            EXPECT_GE(unit->data(), fragment->data());
            EXPECT_LE(unit->data() + unit->size(), fragment->data() + fragment->size());
            f.data.assign(unit->data(), unit->data() + unit->size());
            out->units.push_back(unit);
            ++out->inPlace;
            out->frames.push_back(f);
            continue;
        }
        int needed = 0;
        if (parser.getFrame(trackID, fragment->data(), size, nullptr, 0, &needed, &f.time, &f.next) != 0) {
            ADD_FAILURE() << "a sample refused in place is not delivered by getFrame either";
            return;
        }
        f.data.resize(static_cast<size_t>(needed) + 1);
        int got = 0;
        ASSERT_EQ(parser.getFrame(trackID, fragment->data(), size, f.data.data(), needed + 1, &got, &f.time, &f.next,
                                  &f.extras),
                  0);
        f.data.resize(static_cast<size_t>(got));
        out->frames.push_back(f);
    }
}

struct Demuxed {
    Pulled tracks[2];
};

Demuxed demux(const Bytes& file, bool inPlace, bool stable = false) {
    Demuxed d;
    MoofParser parser;
    std::vector<sp<ABuffer>> fragments;
    if (stable) {
        parser.openStable(reinterpret_cast<const char*>(file.data()), file.size(), -1, nullptr);
    } else {
        fragments = feed(parser, file, 4096, -1);
    }
    parser.endOfInput();
    sp<ABuffer> last;
    while (parser.getFragmentBuffer(last) == 0) fragments.push_back(last);
    for (const sp<ABuffer>& fragment : fragments) {
        parser.parseFragment(fragment);
        const int ids[2] = {parser.SegmentSummary.videoTrackID, parser.SegmentSummary.audioTrackID};
        for (int t = 0; t < 2; ++t) {
            if (ids[t] < 0) continue;
            if (inPlace) {
                pullInPlace(parser, ids[t], fragment, &d.tracks[t]);
            } else {
                auto got = drain(parser, ids[t], fragment);
                d.tracks[t].frames.insert(d.tracks[t].frames.end(), got.begin(), got.end());
            }
        }
    }
    return d;
}

void expectSame(const Demuxed& a, const Demuxed& b) {
    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(a.tracks[t].frames.size(), b.tracks[t].frames.size()) << "track " << t;
        for (size_t i = 0; i < a.tracks[t].frames.size(); ++i) {
            const Frame& x = a.tracks[t].frames[i];
            const Frame& y = b.tracks[t].frames[i];
            EXPECT_EQ(x.time, y.time) << t << " " << i;
            EXPECT_EQ(x.next, y.next) << t << " " << i;
            EXPECT_EQ(x.extras.compositionOffset, y.extras.compositionOffset) << t << " " << i;
            EXPECT_EQ(x.extras.isSync, y.extras.isSync) << t << " " << i;
            EXPECT_EQ(x.extras.protectedSample, y.extras.protectedSample) << t << " " << i;
            EXPECT_TRUE(x.data == y.data) << t << " " << i;
        }
    }
}

size_t inPlaceCount(const Demuxed& d) { return d.tracks[0].inPlace + d.tracks[1].inPlace; }
size_t frameCount(const Demuxed& d) { return d.tracks[0].frames.size() + d.tracks[1].frames.size(); }

}  // namespace

TEST(InPlaceUnits, MatchTheCopiesOnEveryFixture) {
    struct Case {
        const char* name;
        bool allInPlace;  // false: encrypted, every sample is copied
    };
    const Case cases[] = {{"avc_aac", true},    {"avc_aac_multifrag", true}, {"avc_aac_sidx", true},
                          {"avc_aac_bdo", true}, {"dash_single", true},       {"hevc_hvc1", true},
                          {"hevc_hev1", true},   {"avc_aac_cenc", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = loadFixture(std::string(c.name) + ".mp4");
        ASSERT_FALSE(file.empty());
        const Demuxed copied = demux(file, false);
        const Demuxed cut = demux(file, true);
        ASSERT_GT(frameCount(copied), 0u);
        expectSame(copied, cut);
        EXPECT_EQ(inPlaceCount(cut), c.allInPlace ? frameCount(cut) : 0u);
    }
}

TEST(InPlaceUnits, AHeldUnitKeepsItsFragment) {
    // Units of the first fragments stay held while the parser goes on with
    // many more fragments than its pool keeps spare: their bytes stay.
    const Bytes init = avcInit({});
    Bytes media;
    std::vector<Bytes> expected;
    for (uint32_t f = 0; f < 3 * kelp::FragmentPool::kMaxSpare; ++f) {
        TrafLayout layout;
        layout.trackID = kVideoID;
        layout.decodeTime = f * 512;
        const Bytes nal = pattern(300 + f, static_cast<uint8_t>(f + 1));
        layout.samples.push_back(lengthPrefixed({nal}));
        media = concat({media, mediaFragment({layout}, false, f + 1)});
        Bytes framed = {0, 0, 0, 1};
        framed.insert(framed.end(), nal.begin(), nal.end());
        expected.push_back(framed);
    }
    MoofParser parser;
    feed(parser, init, 1 << 20);
    std::vector<sp<ABuffer>> units;
    for (const sp<ABuffer>& fragment : feed(parser, media, 777, -1)) {
        parser.parseFragment(fragment);
        sp<ABuffer> unit;
        unsigned long long time = 0, next = 0;
        ASSERT_EQ(parser.getFrameInPlace(kVideoID, fragment->data(), int(fragment->size()), &unit, &time, &next, nullptr), 0);
        units.push_back(unit);
    }
    ASSERT_EQ(units.size(), expected.size());
    for (size_t i = 0; i < units.size(); ++i) {
        EXPECT_TRUE(Bytes(units[i]->data(), units[i]->data() + units[i]->size()) == expected[i]) << "unit " << i;
    }
}

TEST(InPlaceUnits, RefusedWhereARewriteCouldShowElsewhere) {
    // Two track fragments whose runs point at the same bytes, and fragments
    // that are read-only views of stable input: every sample is copied,
    // with what the copying path gives, and the input is left as it was.
    const Bytes init = avcInit({});
    TrafLayout first;
    first.trackID = kVideoID;
    first.samples.push_back(lengthPrefixed({pattern(40, 1)}));
    TrafLayout second = first;
    second.decodeTime = 512;
    second.samples[0] = lengthPrefixed({pattern(40, 2)});
    Bytes fragment = mediaFragment({first, second});
    // The second run's data_offset made the first's: both samples are the
    // same bytes.
    std::vector<size_t> runs;
    for (size_t at = 0; at + 4 <= fragment.size(); ++at) {
        if (memcmp(fragment.data() + at, "trun", 4) == 0) runs.push_back(at);
    }
    ASSERT_EQ(runs.size(), 2u);
    memcpy(fragment.data() + runs[1] + 12, fragment.data() + runs[0] + 12, 4);
    const Bytes file = concat({init, fragment});
    const Demuxed copied = demux(file, false);
    const Demuxed overlapping = demux(file, true);
    expectSame(copied, overlapping);
    EXPECT_EQ(frameCount(overlapping), 2u);
    EXPECT_EQ(inPlaceCount(overlapping), 0u);

    const Bytes clear = loadFixture("avc_aac_multifrag.mp4");
    const Bytes before = clear;
    const Demuxed stable = demux(clear, true, true);
    EXPECT_EQ(inPlaceCount(stable), 0u);
    EXPECT_GT(frameCount(stable), 0u);
    EXPECT_TRUE(clear == before);
}
