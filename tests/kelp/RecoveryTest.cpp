// Damaged and unusual streams: truncated segments, lying sizes, garbage,
// empty fragments, short final boxes and samples of no size. A damaged part
// costs at most its own samples.
#include <gtest/gtest.h>

#include "ParserHarness.h"

using namespace kelptest;
using android::ABuffer;
using android::sp;
using kelp::MoofParser;

namespace {

Bytes styp() { return Box("styp").text("msdh").u32(0).text("msdh").build(); }

// Segment `index`: 'styp' and one fragment of `samples` video samples.
Bytes segment(int index, int samples = 50) {
    TrafLayout layout;
    layout.trackID = kVideoID;
    layout.decodeTime = static_cast<uint64_t>(index) * samples * 512;
    for (int s = 0; s < samples; ++s) layout.samples.push_back(lengthPrefixed({pattern(16, uint8_t(index * 7 + s))}));
    return concat({styp(), mediaFragment({layout}, false, static_cast<uint32_t>(index + 1))});
}

InitOptions videoOnly() {
    InitOptions init;
    init.audio = false;
    return init;
}

// Feeds each segment as the pipeline does (optionally announcing it), in
// chunks, and returns every video sample.
std::vector<Frame> play(const std::vector<Bytes>& segments, bool announce, size_t chunk) {
    MoofParser parser;
    feed(parser, avcInit(videoOnly()), 1 << 20);
    std::vector<Frame> frames;
    for (const Bytes& s : segments) {
        if (announce) parser.beginSegment();
        for (const auto& buffer : feed(parser, s, chunk, -1)) {
            parser.parseFragment(buffer);
            auto got = drain(parser, kVideoID, buffer);
            frames.insert(frames.end(), got.begin(), got.end());
        }
    }
    parser.endOfInput();
    sp<ABuffer> buffer;
    while (parser.getFragmentBuffer(buffer) == 0) {
        parser.parseFragment(buffer);
        auto got = drain(parser, kVideoID, buffer);
        frames.insert(frames.end(), got.begin(), got.end());
    }
    return frames;
}

size_t countMatching(const std::vector<Frame>& frames, const std::vector<Bytes>& segments) {
    // Every delivered sample must be one that was sent, at its time.
    size_t good = 0;
    for (const Frame& f : frames) {
        const int index = static_cast<int>(f.time / (50 * 512));
        const int s = static_cast<int>((f.time % (50 * 512)) / 512);
        if (index < static_cast<int>(segments.size()) &&
            f.data == startCoded({pattern(16, uint8_t(index * 7 + s))})) {
            ++good;
        }
    }
    return good;
}

}  // namespace

TEST(Recovery, TruncatedSegmentCostsAtMostItsOwnSamples) {
    std::vector<Bytes> segments;
    for (int i = 0; i < 20; ++i) segments.push_back(segment(i));
    // Segment 5 loses its last 500 bytes: about half its samples.
    std::vector<Bytes> damaged = segments;
    damaged[5].resize(damaged[5].size() - 500);
    for (size_t chunk : {size_t(300), size_t(1000), size_t(1 << 20)}) {
        auto frames = play(damaged, true, chunk);
        EXPECT_EQ(countMatching(frames, segments), frames.size()) << chunk;
        // The samples of segment 5 whose bytes arrived are still delivered.
        EXPECT_GE(frames.size(), 19u * 50 + 10) << chunk;
        EXPECT_LT(frames.size(), 20u * 50) << chunk;
    }
    // Without the segment boundaries the cut 'mdat' swallows the start of
    // the next segment; the parser finds its way back after that.
    auto frames = play(damaged, false, 1000);
    EXPECT_EQ(countMatching(frames, segments), frames.size());
    EXPECT_GE(frames.size(), 18u * 50);
}

TEST(Recovery, LyingMdatSizeEndsWhereItsSamplesEnd) {
    // The first fragment's 'mdat' claims 4 GB (and, in the 64-bit form,
    // 2^40 bytes); ten good fragments follow.
    for (bool large : {false, true}) {
        std::vector<Bytes> segments;
        for (int i = 0; i < 11; ++i) segments.push_back(segment(i));
        Bytes stream;
        for (const Bytes& s : segments) stream.insert(stream.end(), s.begin(), s.end());
        const size_t mdatAt = segments[0].size() - (50 * 20 + 8);
        ASSERT_EQ(Bytes(stream.begin() + mdatAt + 4, stream.begin() + mdatAt + 8), (Bytes{'m', 'd', 'a', 't'}));
        if (large) {
            // Same length: the header turns into 1 + largesize over the first
            // 8 bytes of the first sample, which is lost.
            Bytes head = {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 1, 0, 0, 0, 0, 0};
            std::copy(head.begin(), head.end(), stream.begin() + mdatAt);
        } else {
            std::fill(stream.begin() + mdatAt, stream.begin() + mdatAt + 4, 0xff);
        }
        for (size_t chunk : {size_t(777), size_t(1 << 20)}) {
            auto frames = play({stream}, true, chunk);
            EXPECT_EQ(countMatching(frames, segments), frames.size()) << large << " " << chunk;
            // The 64-bit header overwrote the first sample's length field,
            // which costs that fragment; the others all arrive.
            EXPECT_GE(frames.size(), large ? 10u * 50 : 11u * 50) << large << " " << chunk;
        }
    }
}

TEST(Recovery, GarbageBetweenFragmentsIsPassedOver) {
    std::vector<Bytes> segments;
    for (int i = 0; i < 4; ++i) segments.push_back(segment(i));
    const Bytes junk = concat({Box("junq").zeros(40).build(), pattern(333, 1), Bytes(5, 0)});
    const Bytes stream = concat({segments[0], junk, segments[1], pattern(17, 2), segments[2], junk, segments[3]});
    for (size_t chunk : {size_t(1), size_t(7), size_t(100), size_t(1 << 20)}) {
        auto frames = play({stream}, false, chunk);
        EXPECT_EQ(countMatching(frames, segments), 200u) << chunk;
        EXPECT_EQ(frames.size(), 200u) << chunk;
    }
}

TEST(Recovery, EmptyTrackFragmentKeepsTheOtherTracksSamples) {
    // A video 'traf' that says duration-is-empty and has no 'trun', then
    // the audio samples.
    TrafLayout audio;
    audio.trackID = kAudioID;
    audio.samples = {pattern(20, 1), pattern(21, 2)};
    Bytes media = mediaFragment({audio});
    Box emptyTraf("traf");
    emptyTraf.add(Box("tfhd").fullBox(0, 0x010000 | 0x020000).u32(kVideoID));
    const Bytes traf = emptyTraf.build();
    // Insert it after the 'mfhd' (16 bytes into the 'moof' payload) and
    // grow the 'moof' and the audio run's data offset to match.
    media.insert(media.begin() + 8 + 16, traf.begin(), traf.end());
    auto grow = [&](size_t at, uint32_t by) {
        const uint32_t v = kelp::U32_AT(media.data() + at) + by;
        for (int i = 0; i < 4; ++i) media[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    grow(0, static_cast<uint32_t>(traf.size()));
    const size_t audioTraf = 8 + 16 + traf.size();
    // traf header 8, tfhd 16, tfdt 20, trun header 8 + version/flags 4 + count 4: data offset
    grow(audioTraf + 8 + 16 + 20 + 16, static_cast<uint32_t>(traf.size()));
    MoofParser parser;
    feed(parser, avcInit(), 1 << 20);
    auto buffers = feed(parser, media, 1 << 20);
    ASSERT_EQ(buffers.size(), 1u);
    parser.parseFragment(buffers[0]);
    EXPECT_TRUE(drain(parser, kVideoID, buffers[0]).empty());
    auto frames = drain(parser, kAudioID, buffers[0]);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].data, pattern(21, 2));
}

TEST(Recovery, ShortFinalSegmentIsDeliveredAtOnce) {
    // A last segment of one 5-byte audio sample whose size is the track
    // fragment header's default: its 'mdat' is 13 bytes.
    Box tfhd("tfhd");
    tfhd.fullBox(0, 0x020000 | 0x8 | 0x10).u32(kAudioID).u32(1024).u32(5);
    Box tfdt("tfdt");
    tfdt.fullBox(1, 0).u64(88200);
    Box traf("traf");
    Box trun("trun");
    trun.fullBox(0, 0x000001).u32(1).u32(0);
    traf.add(tfhd).add(tfdt).add(trun);
    Box moof("moof");
    moof.add(Box("mfhd").fullBox(0, 0).u32(9)).add(traf);
    Bytes moofBytes = moof.build();
    const uint32_t dataOffset = static_cast<uint32_t>(moofBytes.size() + 8);
    for (int i = 0; i < 4; ++i) moofBytes[moofBytes.size() - 4 + i] = static_cast<uint8_t>(dataOffset >> (24 - 8 * i));
    const Bytes media = concat({styp(), moofBytes, Box("mdat").bytes(pattern(5, 4)).build()});
    MoofParser parser;
    feed(parser, avcInit(), 1 << 20);
    parser.beginSegment();
    auto buffers = feed(parser, media, media.size());
    ASSERT_EQ(buffers.size(), 1u);  // no need to wait for more input
    parser.parseFragment(buffers[0]);
    auto frames = drain(parser, kAudioID, buffers[0]);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].data, pattern(5, 4));
    EXPECT_EQ(frames[0].time, 88200u);
}

TEST(Recovery, EndOfInputCompletesTheLastFragment) {
    // An 8-byte 'mdat' of a fragment of empty samples ends the input, and a
    // fragment whose 'mdat' was cut ends another.
    TrafLayout gap;
    gap.trackID = kVideoID;
    gap.samples = {Bytes(), Bytes()};
    const Bytes empty = mediaFragment({gap});
    TrafLayout cut;
    cut.trackID = kVideoID;
    cut.samples = {lengthPrefixed({pattern(20, 1)}), lengthPrefixed({pattern(20, 2)})};
    Bytes truncated = mediaFragment({cut});
    truncated.resize(truncated.size() - 10);
    for (const Bytes* media : std::vector<const Bytes*>{&empty, &truncated}) {
        MoofParser parser;
        feed(parser, avcInit(videoOnly()), 1 << 20);
        for (size_t at = 0; at < media->size(); at += 3) {
            parser.open(reinterpret_cast<const char*>(media->data() + at),
                        static_cast<int>(std::min<size_t>(3, media->size() - at)), -1);
        }
        parser.endOfInput();
        sp<ABuffer> buffer;
        ASSERT_EQ(parser.getFragmentBuffer(buffer), 0);
        parser.parseFragment(buffer);
        auto frames = drain(parser, kVideoID, buffer);
        // The empty samples come out empty; of the cut fragment the first
        // sample survives.
        EXPECT_EQ(frames.size(), media == &empty ? 2u : 1u);
        if (media == &empty) {
            for (const auto& frame : frames) EXPECT_TRUE(frame.data.empty());
        }
        EXPECT_EQ(parser.remainSize(), 0u);
    }
}

TEST(Recovery, SamplesOfNoSizeAreDeliveredEmptyWithTheirTimes) {
    // Live encoders fill gaps with 96 samples of size 0 (CMAF ingest test
    // data has whole fragments of them, with an empty 'mdat'): each comes
    // out empty at its time, so the timeline has no hole.
    TrafLayout layout;
    layout.trackID = kVideoID;
    layout.decodeTime = 1000;
    layout.samples.assign(96, Bytes());
    layout.samples.push_back(lengthPrefixed({pattern(9, 1)}));
    layout.samples.push_back(lengthPrefixed({pattern(9, 2)}));
    MoofParser parser;
    feed(parser, avcInit(videoOnly()), 1 << 20);
    auto frames = demuxTrack(parser, mediaFragment({layout}), kVideoID);
    ASSERT_EQ(frames.size(), 98u);
    for (size_t i = 0; i < 96; ++i) {
        EXPECT_TRUE(frames[i].data.empty()) << i;
        EXPECT_EQ(frames[i].time, 1000u + i * 512) << i;
    }
    EXPECT_EQ(frames[96].time, 1000u + 96 * 512);
    EXPECT_EQ(frames[96].data, startCoded({pattern(9, 1)}));
    EXPECT_EQ(frames[97].data, startCoded({pattern(9, 2)}));
}

TEST(Recovery, BoxBetweenMoofAndMdatSpanningChunks) {
    // A 'sidx' and a 'free' box sit between the 'moof' and its 'mdat'; the
    // sample offsets count them, whatever the chunks.
    TrafLayout layout;
    layout.trackID = kVideoID;
    for (int s = 0; s < 3; ++s) layout.samples.push_back(lengthPrefixed({pattern(30, uint8_t(s))}));
    Box index("sidx");
    index.fullBox(0, 0).u32(1).u32(1000).u32(0).u32(0).u16(0).u16(1).u32(500).u32(2000).u32(0x90000000);
    const Bytes between = concat({index.build(), Box("free").zeros(100).build()});
    const Bytes media = mediaFragment({layout}, false, 1, between);
    for (size_t chunk = 1; chunk <= 260; chunk += 37) {
        MoofParser parser;
        feed(parser, avcInit(videoOnly()), 1 << 20);
        auto buffers = feed(parser, media, chunk);
        ASSERT_EQ(buffers.size(), 1u) << chunk;
        EXPECT_EQ(buffers[0]->size(), media.size()) << chunk;
        parser.parseFragment(buffers[0]);
        auto frames = drain(parser, kVideoID, buffers[0]);
        ASSERT_EQ(frames.size(), 3u) << chunk;
        EXPECT_EQ(frames[2].data, startCoded({pattern(30, 2)})) << chunk;
    }
}

// What a segment's input came to, as its owner learns it when the segment
// settles: a segment of no boxes at all, one cut inside its 'mdat', one
// whose 'moof' never got its data, and a whole one. The account is of the
// segment fed last, taken once, and a second settling keeps it.
TEST(Recovery, SegmentInputAccountTellsWhatEachSegmentLost) {
    const Bytes whole = segment(1);
    Bytes cut = whole;
    cut.resize(cut.size() - 500);  // 500 of its 1000 'mdat' bytes
    Bytes noMdat = concat({styp(), Bytes(whole.begin() + static_cast<long>(styp().size()),
                                         whole.end() - static_cast<long>(50 * 20 + 8))});
    Bytes random(whole.size());
    for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    struct Case {
        const char* name;
        Bytes bytes;
        bool boxes;
        uint32_t fragments, cut, dropped;
        uint64_t missing;
    };
    const Case cases[] = {
        {"whole", whole, true, 1, 0, 0, 0},
        {"cut inside its mdat", cut, true, 1, 1, 0, 500},
        {"moof without mdat", noMdat, true, 0, 0, 1, 0},
        {"random bytes", random, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {size_t(100), size_t(1 << 20)}) {
            SCOPED_TRACE(std::string(c.name) + " in chunks of " + std::to_string(chunk));
            MoofParser parser;
            feed(parser, avcInit(videoOnly()), 1 << 20);
            parser.beginSegment();
            feed(parser, c.bytes, chunk, -1);
            parser.endOfInput();
            const MoofParser::SegmentInput input = parser.takeSettledInput();
            EXPECT_EQ(input.bytes, c.bytes.size());
            EXPECT_EQ(input.boxes > 0, c.boxes);
            EXPECT_EQ(input.fragments, c.fragments);
            EXPECT_EQ(input.cutFragments, c.cut);
            EXPECT_EQ(input.droppedFragments, c.dropped);
            EXPECT_EQ(input.missingBytes, c.missing);
            // Settled again without new bytes: nothing new to tell.
            parser.endOfInput();
            EXPECT_EQ(parser.takeSettledInput().bytes, 0u);
            // The next segment starts its own account.
            parser.beginSegment();
            feed(parser, segment(2), chunk, -1);
            parser.beginSegment();
            const MoofParser::SegmentInput next = parser.takeSettledInput();
            EXPECT_EQ(next.fragments, 1u);
            EXPECT_EQ(next.cutFragments + next.droppedFragments, 0u);
        }
    }
}
