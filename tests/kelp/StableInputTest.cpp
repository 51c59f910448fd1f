// Input that stays in place (openStable) and samples read where they lie
// (getFrameView): the same fragments, times and bytes as the copying path,
// without the copies.
#include <gtest/gtest.h>

#include <memory>

#include "FixtureTable.h"
#include "ParserHarness.h"

using namespace kelptest;
using android::ABuffer;
using android::sp;
using kelp::MoofParser;

namespace {

// What the caller keeps alive for the views: counts its holders.
class Keeper : public android::RefBase {};

// The delivered form of a viewed sample.
Bytes delivered(const MoofParser::SampleView& view) {
    if (view.units == nullptr) return Bytes(view.data, view.data + view.storedSize);
    Bytes out;
    for (size_t i = 0; i < view.unitCount; ++i) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), view.data + view.units[i].offset, view.data + view.units[i].offset + view.units[i].length);
    }
    return out;
}

// Every sample of the track, viewed where possible and copied where the
// parser says it must be; `viewed` counts the former.
std::vector<Frame> drainViews(MoofParser& parser, int trackID, const sp<ABuffer>& buffer, size_t* viewed) {
    std::vector<Frame> frames;
    const int size = static_cast<int>(buffer->size());
    for (;;) {
        Frame f;
        MoofParser::SampleView view;
        const int result = parser.getFrameView(trackID, buffer->data(), size, &view, &f.time, &f.next, &f.extras);
        if (result < 0) break;
        if (result == 0) {
            f.data = delivered(view);
            EXPECT_EQ(f.data.size(), view.size);
            // A view lies inside the fragment buffer.
            if (view.storedSize > 0) {
                EXPECT_GE(view.data, buffer->data());
                EXPECT_LE(view.data + view.storedSize, buffer->data() + buffer->size());
            }
            ++*viewed;
            frames.push_back(f);
            continue;
        }
        // Not consumed by the view call: the copying call takes it.
        auto copied = drain(parser, trackID, buffer);
        if (copied.empty()) {
            ADD_FAILURE() << "a sample refused as a view is not delivered by getFrame either";
            break;
        }
        frames.push_back(copied.front());
        // drain() pulled the whole rest; the views path ends with it.
        frames.insert(frames.end(), copied.begin() + 1, copied.end());
        break;
    }
    return frames;
}

struct Demuxed {
    std::vector<Frame> frames[2];  // video, audio
    std::vector<int64_t> moofOffsets;
    size_t fragments = 0;
    size_t views = 0;        // fragment buffers that are views of the input
    size_t viewedSamples = 0;
};

// Fed whole through openStable and read with views (stable), or fed in
// small chunks through open() and copied out (the reference).
Demuxed demux(const Bytes& file, bool stable, const sp<Keeper>& keeper = nullptr) {
    Demuxed run;
    MoofParser parser;
    std::vector<sp<ABuffer>> buffers;
    if (stable) {
        EXPECT_EQ(parser.openStable(reinterpret_cast<const char*>(file.data()), file.size(), -1, keeper), 0);
        sp<ABuffer> buffer;
        while (parser.getFragmentBuffer(buffer) == 0) buffers.push_back(buffer);
    } else {
        buffers = feed(parser, file, 777, -1);
    }
    parser.endOfInput();
    sp<ABuffer> last;
    while (parser.getFragmentBuffer(last) == 0) buffers.push_back(last);
    for (const sp<ABuffer>& buffer : buffers) {
        ++run.fragments;
        run.moofOffsets.push_back(metaInt64(buffer, "moofOffset"));
        if (buffer->data() >= file.data() && buffer->data() < file.data() + file.size()) ++run.views;
        parser.parseFragment(buffer);
        const int ids[2] = {parser.SegmentSummary.videoTrackID, parser.SegmentSummary.audioTrackID};
        for (int t = 0; t < 2; ++t) {
            if (ids[t] < 0) continue;
            auto got = stable ? drainViews(parser, ids[t], buffer, &run.viewedSamples) : drain(parser, ids[t], buffer);
            run.frames[t].insert(run.frames[t].end(), got.begin(), got.end());
        }
    }
    return run;
}

}  // namespace

TEST(StableInput, ViewsMatchTheCopyingPathOnEveryFixture) {
    struct Case {
        const char* name;
        bool encrypted;  // samples with a header of their own: copied, not viewed
    };
    const Case cases[] = {{"avc_aac", false},      {"avc_aac_multifrag", false}, {"avc_aac_sidx", false},
                          {"avc_aac_bdo", false},  {"dash_single", false},       {"hevc_hvc1", false},
                          {"hevc_hev1", false},    {"avc_aac_cenc", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = loadFixture(std::string(c.name) + ".mp4");
        ASSERT_FALSE(file.empty());
        const Demuxed copied = demux(file, false);
        const Demuxed viewed = demux(file, true);
        ASSERT_GT(copied.fragments, 0u);
        EXPECT_EQ(viewed.fragments, copied.fragments);
        EXPECT_EQ(viewed.moofOffsets, copied.moofOffsets);
        // Every fragment lies whole in the one stable chunk: none is copied.
        EXPECT_EQ(viewed.views, viewed.fragments);
        EXPECT_EQ(copied.views, 0u);
        for (int t = 0; t < 2; ++t) {
            ASSERT_EQ(viewed.frames[t].size(), copied.frames[t].size()) << "track " << t;
            for (size_t i = 0; i < copied.frames[t].size(); ++i) {
                const Frame& a = copied.frames[t][i];
                const Frame& b = viewed.frames[t][i];
                EXPECT_EQ(b.time, a.time) << "track " << t << " sample " << i;
                EXPECT_EQ(b.next, a.next) << "track " << t << " sample " << i;
                EXPECT_EQ(b.extras.compositionOffset, a.extras.compositionOffset) << "track " << t << " sample " << i;
                EXPECT_EQ(b.extras.isSync, a.extras.isSync) << "track " << t << " sample " << i;
                EXPECT_TRUE(b.data == a.data) << "track " << t << " sample " << i;
            }
        }
        if (c.encrypted) {
            EXPECT_EQ(viewed.viewedSamples, 0u);
        } else {
            EXPECT_EQ(viewed.viewedSamples, copied.frames[0].size() + copied.frames[1].size());
        }
    }
}

TEST(StableInput, ViewsHoldTheKeeperUntilDropped) {
    const Bytes file = loadFixture("avc_aac_multifrag.mp4");
    ASSERT_FALSE(file.empty());
    sp<Keeper> keeper = new Keeper();
    const int32_t alone = keeper->getStrongCount();
    std::vector<sp<ABuffer>> held;
    {
        MoofParser parser;
        ASSERT_EQ(parser.openStable(reinterpret_cast<const char*>(file.data()), file.size(), -1, keeper), 0);
        sp<ABuffer> buffer;
        while (parser.getFragmentBuffer(buffer) == 0) held.push_back(buffer);
        ASSERT_GT(held.size(), 1u);
        // The parser itself keeps nothing of it once the chunk is consumed.
        EXPECT_EQ(keeper->getStrongCount(), alone + static_cast<int32_t>(held.size()));
    }
    // The fragments outlive the parser, and still hold the bytes' owner.
    EXPECT_EQ(keeper->getStrongCount(), alone + static_cast<int32_t>(held.size()));
    held.clear();
    EXPECT_EQ(keeper->getStrongCount(), alone);
}

TEST(StableInput, CutAndDamagedInputSettlesAsWithOpen) {
    // A file cut inside its last 'mdat', and one with bytes of garbage
    // between fragments: the same fragments, samples and account as the
    // copying path.
    const Bytes whole = loadFixture("avc_aac_multifrag.mp4");
    ASSERT_GT(whole.size(), 4000u);
    Bytes cut(whole.begin(), whole.end() - 1500);
    Bytes damaged = whole;
    damaged.insert(damaged.begin() + static_cast<long>(whole.size() / 2), 37, 0xAB);
    for (const Bytes* file : {&cut, &damaged}) {
        const Demuxed copied = demux(*file, false);
        const Demuxed viewed = demux(*file, true);
        EXPECT_EQ(viewed.fragments, copied.fragments);
        for (int t = 0; t < 2; ++t) {
            ASSERT_EQ(viewed.frames[t].size(), copied.frames[t].size());
            for (size_t i = 0; i < copied.frames[t].size(); ++i) {
                EXPECT_TRUE(viewed.frames[t][i].data == copied.frames[t][i].data) << t << " " << i;
            }
        }
    }
}
