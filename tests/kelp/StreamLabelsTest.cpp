// What the parser says about real-world streams: encryption, clocks and
// cursors per track, protection headers, AAC configurations, in-band
// parameter sets, sample entry layouts, data offsets and edit lists.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "FixtureTable.h"
#include "ParserHarness.h"

using namespace kelptest;
using android::ABuffer;
using android::sp;
using kelp::MoofParser;

namespace {

// Feeds hand-built init segments and fragments to a MoofParser and checks the labels and samples
// that come out. The init segment goes in first, since it describes the tracks; feeding media then
// yields fragment buffers, and each is given to parseFragment before drain or getFrame pulls
// samples from it by track ID. Track facts such as codec data, protection and edit shift are read
// straight from the parser. The helpers here either fill a TrafLayout for mediaFragment or build
// the 'traf' boxes by hand where a test needs control of the offsets.
const Bytes kSps = {0x67, 0x64, 0, 0x1e, 0xac};
// The low five bits of the first byte give the NAL type: 0x67 is type 7, a sequence parameter set,
// and 0x68 is type 8, a picture parameter set.
const Bytes kPps = {0x68, 0xee, 0x3c, 0x80};

// Common Encryption data of one traf: one subsample per sample.
void addCenc(TrafLayout& layout, uint8_t ivSize = 8) {
    // The samples must be in the layout already, since their number and sizes are written here.
    // The default size of 0 says that a size per sample follows.
    Box saiz("saiz");
    saiz.fullBox(0, 0).u8(0).u32(layout.samples.size());
    for (size_t i = 0; i < layout.samples.size(); ++i) {
        // The 8 bytes after the IV are a 16-bit subsample count, a 16-bit clear size and a 32-bit
        // protected size.
        saiz.u8(ivSize + 8);
        layout.auxData.insert(layout.auxData.end(), ivSize, static_cast<uint8_t>(0xa0 + i));
        const uint32_t size = static_cast<uint32_t>(layout.samples[i].size());
        // One subsample: 5 clear bytes, which for a length-prefixed NAL unit are its 4-byte length
        // and its header byte, then the rest protected. Only the low 16 bits of that rest are
        // written, so a sample needs 5 to 65540 bytes. A 30-byte sample gives 25.
        layout.auxData.insert(layout.auxData.end(), {0, 1, 0, 5, uint8_t(0), uint8_t(0), uint8_t((size - 5) >> 8),
                                                    uint8_t(size - 5)});
    }
    layout.extra.push_back(saiz);
    layout.auxOffsetInSaio = true;
}

TrafLayout track(uint32_t id, std::vector<Bytes> samples, uint32_t duration = 512, bool withTfdt = true) {
    TrafLayout layout;
    layout.trackID = id;
    layout.samples = std::move(samples);
    layout.duration = duration;
    layout.withDecodeTime = withTfdt;
    return layout;
}

}  // namespace

TEST(StreamLabels, ProtectedEntryEncryptsWithoutAMovieBoxPssh) {
    // DASH usually puts the 'pssh' in the MPD only: the protected sample
    // entry alone says the samples are encrypted.
    InitOptions init;
    init.encrypted = true;
    TrafLayout video = track(kVideoID, {lengthPrefixed({pattern(26, 4)})});
    addCenc(video);
    TrafLayout audio = track(kAudioID, {pattern(40, 1)});
    addCenc(audio);
    MoofParser parser;
    feed(parser, avcInit(init), 1 << 20);
    ASSERT_EQ(parser.SegmentSummary.hasPssh, 0);
    const Bytes media = mediaFragment({video, audio});
    auto buffers = feed(parser, media, 1 << 20);
    ASSERT_EQ(buffers.size(), 1u);
    parser.parseFragment(buffers[0]);
    auto v = drain(parser, kVideoID, buffers[0]);
    auto a = drain(parser, kAudioID, buffers[0]);
    ASSERT_EQ(v.size(), 1u);
    ASSERT_EQ(a.size(), 1u);
    // The sample itself is the last 30 bytes, a 4-byte prefix and 26 of payload; what comes before
    // it is the encryption data put in front of the frame.
    EXPECT_EQ(v[0].data.size(), 28u + 10 + 8 + 30);
    EXPECT_EQ(v[0].data[4], 0xa0);  // the IV
    EXPECT_EQ(a[0].data.size(), 28u + 40);
    // Audio has no NAL units to rewrite, so its 40 bytes must come out unchanged after the 28 in
    // front.
    EXPECT_EQ(Bytes(a[0].data.begin() + 28, a[0].data.end()), pattern(40, 1));
}

TEST(StreamLabels, EachTrackKeepsItsOwnClock) {
    // No 'tfdt', fed as the pipeline feeds (no buffer time): each track's
    // time starts at 0 in its own timescale and runs on across fragments.
    MoofParser parser;
    feed(parser, avcInit(), 1 << 20);
    std::vector<Frame> video, audio;
    for (int f = 0; f < 3; ++f) {
        const Bytes media = mediaFragment(
                {track(kVideoID, {lengthPrefixed({pattern(8, 1)}), lengthPrefixed({pattern(8, 2)})}, 512, false),
                 track(kAudioID, {pattern(6, 3)}, 1024, false)},
                false, static_cast<uint32_t>(f + 1));
        for (const auto& buffer : feed(parser, media, 1 << 20, -1)) {
            parser.parseFragment(buffer);
            for (int id : {int(kVideoID), int(kAudioID)}) {
                // The base time is set for each track on its own, after parseFragment and before
                // its samples are drained.
                parser.setFragmentBaseTime(true, -1, id);
                auto got = drain(parser, id, buffer);
                auto& list = id == int(kVideoID) ? video : audio;
                list.insert(list.end(), got.begin(), got.end());
            }
        }
    }
    ASSERT_EQ(video.size(), 6u);
    ASSERT_EQ(audio.size(), 3u);
    // The second fragment's first video sample is number 2 and must carry 1024; a clock restarted
    // per fragment would give 0, and one shared with the audio would drift from these steps.
    for (size_t i = 0; i < video.size(); ++i) EXPECT_EQ(video[i].time, 512u * i);
    for (size_t i = 0; i < audio.size(); ++i) EXPECT_EQ(audio[i].time, 1024u * i);
}

TEST(StreamLabels, TracksPulledAlternatelyKeepTheirPlace) {
    std::vector<Bytes> v, a;
    for (int i = 0; i < 4; ++i) {
        // Every sample has its own length and fill, so a cursor moved by the other track shows up
        // as wrong bytes or a wrong size.
        v.push_back(lengthPrefixed({pattern(10 + i, uint8_t(i))}));
        a.push_back(pattern(7 + i, uint8_t(40 + i)));
    }
    MoofParser parser;
    feed(parser, avcInit(), 1 << 20);
    auto buffers = feed(parser, mediaFragment({track(kVideoID, v), track(kAudioID, a, 1024)}), 1 << 20);
    ASSERT_EQ(buffers.size(), 1u);
    parser.parseFragment(buffers[0]);
    const sp<ABuffer>& b = buffers[0];
    for (int i = 0; i < 4; ++i) {
        for (int id : {int(kVideoID), int(kAudioID)}) {
            Bytes out(64);
            int size = 0;
            unsigned long long t = 0, n = 0;
            // One sample per call and a return of 0 on success; the 64-byte output is ample, as
            // the longest sample here is 17 bytes.
            ASSERT_EQ(parser.getFrame(id, b->data(), static_cast<int>(b->size()), out.data(), 64, &size, &t, &n), 0);
            out.resize(size);
            if (id == int(kVideoID)) {
                EXPECT_EQ(out, startCoded({pattern(10 + i, uint8_t(i))})) << i;
                EXPECT_EQ(t, 512u * i);
            } else {
                EXPECT_EQ(out, pattern(7 + i, uint8_t(40 + i))) << i;
                EXPECT_EQ(t, 1024u * i);
            }
        }
    }
}

TEST(StreamLabels, SampleExtrasCarryCompositionOffsetsAndSyncFlags) {
    TrafLayout layout = track(kVideoID, {lengthPrefixed({pattern(8, 1)}), lengthPrefixed({pattern(8, 2)}),
                                         lengthPrefixed({pattern(8, 3)})});
    // The negative offset checks that the value is kept signed on its way to the 64-bit field.
    layout.compositionOffsets = {1024, -512, 0};
    // Bit 0x00010000 marks a sample as not a sync sample. It is clear in 0x02000000 and set in
    // 0x01010000, so only the first sample is one.
    layout.sampleFlags = {0x02000000, 0x01010000, 0x01010000};
    MoofParser parser;
    feed(parser, avcInit(), 1 << 20);
    auto buffers = feed(parser, mediaFragment({layout}), 1 << 20);
    parser.parseFragment(buffers[0]);
    const sp<ABuffer>& b = buffers[0];
    const int64_t offsets[3] = {1024, -512, 0};
    for (int i = 0; i < 3; ++i) {
        Bytes out(64);
        int size = 0;
        unsigned long long t = 0, n = 0;
        MoofParser::SampleExtras extras;
        ASSERT_EQ(parser.getFrame(kVideoID, b->data(), static_cast<int>(b->size()), out.data(), 64, &size, &t, &n,
                                  &extras),
                  0);
        EXPECT_EQ(extras.compositionOffset, offsets[i]) << i;
        EXPECT_EQ(extras.isSync, i == 0) << i;
    }
}

TEST(StreamLabels, PsshBoxesOfBothVersions) {
    const uint8_t widevine[16] = {0xed, 0xef, 0x8b, 0xa9, 0x79, 0xd6, 0x4a, 0xce,
                                  0xa3, 0xc8, 0x27, 0xdc, 0xd5, 0x1d, 0x21, 0xed};
    Box v0("pssh");
    v0.fullBox(0, 0).bytes(Bytes(widevine, widevine + 16)).u32(3).bytes({1, 2, 3});
    Box v1("pssh");
    // Version 1 puts a count and that many 16-byte key IDs between the system ID and the data
    // size; version 0 goes straight to the data size.
    v1.fullBox(1, 0).bytes(Bytes(16, 0x10)).u32(2).bytes(Bytes(16, 0xaa)).bytes(Bytes(16, 0xbb)).u32(5).bytes(pattern(5, 7));
    Bytes init = avcInit();
    // Both boxes at the end of the movie box.
    const Bytes extra = concat({v0.build(), v1.build()});
    const size_t moovAt = ftyp().size();
    // Appending puts the boxes inside the movie box only because it is the last box of the init
    // segment; its size field must then grow by the same amount.
    init.insert(init.end(), extra.begin(), extra.end());
    const uint32_t moovSize = kelp::U32_AT(init.data() + moovAt) + static_cast<uint32_t>(extra.size());
    // The size is written back big-endian: i = 0 takes the top byte with a shift of 24, i = 3 the
    // lowest with a shift of 0.
    for (int i = 0; i < 4; ++i) init[moovAt + i] = static_cast<uint8_t>(moovSize >> (24 - 8 * i));
    MoofParser parser;
    feed(parser, init, 1 << 20);
    auto boxes = parser.psshBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], v0.build());
    EXPECT_EQ(boxes[1], v1.build());
    ASSERT_NE(parser.pssh(), nullptr);
    // With two boxes present, pssh() and the summary describe the second, while psshBoxes() keeps
    // both whole and in file order.
    EXPECT_EQ(parser.pssh()->version, 1);
    ASSERT_EQ(parser.pssh()->keyIDs.size(), 2u);
    EXPECT_EQ(parser.pssh()->keyIDs[1][0], 0xbb);
    EXPECT_EQ(parser.pssh()->data, pattern(5, 7));
    EXPECT_EQ(parser.SegmentSummary.psshDataSize, 5u);
}

TEST(StreamLabels, AacChannelsAndRateComeFromTheConfiguration) {
    struct Case {
        const char* name;
        Bytes config;
        uint64_t rate;
        int channels;
        bool sbr, ps;
    };
    // The first 5 bits are the object type, then 4 bits of rate index and 4 of channels: 0x12 0x08
    // reads 2, 4, 1, which is LC, 44100 Hz, mono. Types 5 and 29 state SBR and PS up front and add
    // a second rate index, the output rate expected here. The implicit form is plain LC at 22050
    // Hz followed by the 11-bit marker 0x2b7, type 5, a set SBR bit and index 4. 0xff ends inside
    // the escaped object type, so the entry's values stay.
    const Case cases[] = {
        {"LC mono in a stereo entry", {0x12, 0x08}, 44100, 1, false, false},
        {"LC 5.1", {0x11, 0xb0}, 48000, 6, false, false},
        {"HE-AAC explicit", {0x2b, 0x09, 0x88, 0x00}, 48000, 1, true, false},
        {"HE-AAC v2 explicit", {0xeb, 0x8a, 0x08, 0x00}, 44100, 2, true, true},
        {"HE-AAC implicit", {0x13, 0x88, 0x56, 0xe5, 0xa0}, 44100, 1, true, false},
        {"garbage keeps the entry", {0xff}, 44100, 2, false, false},
    };
    for (const Case& c : cases) {
        InitOptions init;
        init.audioConfig = c.config;
        MoofParser parser;
        feed(parser, avcInit(init), 1 << 20);
        const auto params = parser.audioTrackParams();
        EXPECT_EQ(params.sampleRate, c.rate) << c.name;
        EXPECT_EQ(params.channelCount, c.channels) << c.name;
        EXPECT_EQ(params.sbr, c.sbr) << c.name;
        EXPECT_EQ(params.ps, c.ps) << c.name;
    }
    // ffmpeg writes 2 channels into the entry of its mono fixture.
    MoofParser fixture;
    feed(fixture, loadFixture("avc_aac.mp4"), 65424);
    EXPECT_EQ(fixture.AudioTrackParams.channelCount, 1);
    EXPECT_EQ(fixture.AudioTrackParams.sampleRate, 44100u);
}

TEST(StreamLabels, Avc3TakesItsParameterSetsFromTheSamples) {
    // An 'avc3' record with no parameter sets; the first sample carries
    // them in band.
    Box config("avcC");
    // Only the last three bytes matter here: the low two bits of 0xff are 3, for 4-byte NAL
    // lengths, the low five bits of 0xe0 say no sequence parameter sets, and the final 0 says no
    // picture parameter sets.
    config.u8(1).u8(0x64).u8(0).u8(0x1e).u8(0xff).u8(0xe0).u8(0);
    Box entry = visualEntry("avc3", 160, 120);
    entry.add(config);
    const Bytes init = initSegment({trak(kVideoID, kVideoTimescale, "vide", entry)}, {trex(kVideoID)});
    const Bytes idr = pattern(20, 5);
    const std::vector<Bytes> first = {kSps, kPps, idr};
    const std::vector<Bytes> second = {pattern(12, 9)};
    MoofParser parser;
    feed(parser, init, 1 << 20);
    // The codec data must be empty at this point, or the check at the end would not show that it
    // came from the samples.
    EXPECT_EQ(parser.VideoTrackParams.codecDataSize, 0u);
    EXPECT_EQ(parser.VideoTrackParams.nalLengthSize, 4u);
    auto frames = demuxTrack(parser, mediaFragment({track(kVideoID, {lengthPrefixed(first), lengthPrefixed(second)})}),
                             kVideoID);
    ASSERT_EQ(frames.size(), 2u);
    // The parameter sets are copied into the codec data, not moved: the frame still carries them.
    EXPECT_EQ(frames[0].data, startCoded(first));
    EXPECT_EQ(frames[1].data, startCoded(second));
    // Read after both frames, so the second sample, which has no parameter sets, must not have
    // cleared the stored ones.
    const auto params = parser.videoTrackParams();
    ASSERT_EQ(params.codecDataSize, startCoded({kSps, kPps}).size());
    EXPECT_EQ(Bytes(params.codecData, params.codecData + params.codecDataSize), startCoded({kSps, kPps}));
}

TEST(StreamLabels, ProtectedEntryChildrenInAnyOrder) {
    // 'pasp' and 'sinf' before the 'avcC' (and 'sinf' before the 'esds').
    Box pasp("pasp");
    pasp.u32(1).u32(1);
    Box video = visualEntry("encv", 320, 240);
    video.add(pasp).add(protection("avc1", 8, 0x11)).add(avcC(kSps, kPps));
    Box audio = audioEntry("enca", 2, 48000);
    audio.add(protection("mp4a", 8, 0x22)).add(esds({0x11, 0x90}));
    const Bytes init = initSegment({trak(kVideoID, kVideoTimescale, "vide", video),
                                    trak(kAudioID, kAudioTimescale, "soun", audio)},
                                   {trex(kVideoID), trex(kAudioID)});
    MoofParser parser;
    feed(parser, init, 1 << 20);
    const auto v = parser.videoTrackParams();
    // The entry is 'encv'; the reported code is the original format named in the protection box.
    EXPECT_EQ(v.fourCC, kelp::FOURCC('a', 'v', 'c', '1'));
    EXPECT_EQ(Bytes(v.codecData, v.codecData + v.codecDataSize), startCoded({kSps, kPps}));
    EXPECT_EQ(v.nalLengthSize, 4u);
    // Two bytes are the whole audio configuration, so the 'esds' was found behind the 'sinf'.
    EXPECT_EQ(parser.audioTrackParams().codecDataSize, 2u);
    TrafLayout layout = track(kVideoID, {lengthPrefixed({pattern(26, 4)})});
    addCenc(layout);
    auto frames = demuxTrack(parser, mediaFragment({layout}), kVideoID);
    ASSERT_EQ(frames.size(), 1u);
    // Compared from the end, since the encryption data precedes the sample: 30 bytes are the
    // 4-byte start code and the 26-byte payload.
    EXPECT_EQ(Bytes(frames[0].data.end() - 30, frames[0].data.end()), startCoded({pattern(26, 4)}));
}

TEST(StreamLabels, ProtectionFactsForDrmClients) {
    InitOptions init;
    init.encrypted = true;
    init.constantIV = Bytes(16, 0x42);
    MoofParser parser;
    feed(parser, avcInit(init), 1 << 20);
    MoofParser::ProtectionInfo info;
    ASSERT_TRUE(parser.getProtectionInfo(kVideoID, &info));
    EXPECT_EQ(info.schemeType, kelp::FOURCC('c', 'b', 'c', 's'));
    EXPECT_TRUE(info.isProtected);
    EXPECT_EQ(info.defaultKID[0], 0x11);
    // With a constant IV the samples carry none of their own, hence the size of 0.
    EXPECT_EQ(info.defaultPerSampleIVSize, 0);
    EXPECT_EQ(info.defaultConstantIV, Bytes(16, 0x42));
    // The pattern encrypts 1 block of 16 bytes and skips the next 9.
    EXPECT_EQ(info.cryptByteBlock, 1);
    EXPECT_EQ(info.skipByteBlock, 9);
    MoofParser clear;
    feed(clear, avcInit(), 1 << 20);
    // The call fails both for a known track that is not protected and for an ID that no track has.
    EXPECT_FALSE(clear.getProtectionInfo(kVideoID, &info));
    EXPECT_FALSE(clear.getProtectionInfo(99, &info));
}

namespace {

// A 'moof' with the given 'traf' boxes (built by hand) and an 'mdat'.
Bytes moofWith(const std::vector<Box>& trafs, const Bytes& mdatPayload) {
    // The payload starts 8 bytes after the end of the 'moof', past the 'mdat' header; the offsets
    // in the test below rely on that.
    Box moof("moof");
    moof.add(Box("mfhd").fullBox(0, 0).u32(1));
    for (const Box& t : trafs) moof.add(t);
    return concat({moof.build(), Box("mdat").bytes(mdatPayload).build()});
}

// Bit 0 of the flags adds the 64-bit base to the 'tfhd'. Without dataOffset the `offset` argument
// is ignored and the field is left out of the 'trun', which is not the same as writing 0.
Box trafWith(uint32_t flags, uint32_t id, uint64_t base, const std::vector<Bytes>& samples, bool dataOffset,
             int32_t offset) {
    Box tfhd("tfhd");
    tfhd.fullBox(0, flags).u32(id);
    if (flags & 1) tfhd.u64(base);
    Box trun("trun");
    // 0x100 and 0x200 announce a duration and a size per sample, written below in that order; bit
    // 0 announces the data offset.
    trun.fullBox(0, 0x000300 | (dataOffset ? 1 : 0)).u32(samples.size());
    if (dataOffset) trun.u32(static_cast<uint32_t>(offset));
    for (const Bytes& s : samples) trun.u32(512).u32(s.size());
    Box traf("traf");
    traf.add(tfhd).add(trun);
    return traf;
}

}  // namespace

TEST(StreamLabels, DataOffsetsFromEveryBase) {
    const Bytes v1 = lengthPrefixed({pattern(10, 1)}), v2 = lengthPrefixed({pattern(11, 2)});
    const Bytes a1 = pattern(7, 3), a2 = pattern(9, 4);
    const Bytes payload = concat({v1, v2, a1, a2});
    // 14 + 15 = 29 bytes, the distance from the first video sample to the first audio sample.
    const uint32_t videoBytes = static_cast<uint32_t>(v1.size() + v2.size());
    const Bytes lead = Box("free").zeros(92).build();  // 100 bytes before the 'moof' in its segment
    const uint64_t file = 5000;                        // the segment's place in its file
    // Each case builds its track fragments from the place of the 'mdat'
    // payload in the segment (`data`) and the 'moof' size (`moof`).
    using Build = std::function<std::vector<Box>(uint64_t data, int32_t moof)>;
    struct Case {
        const char* name;
        Build build;
        int64_t segmentOffset;  // what beginSegment() is told
    };
    // In the first case each 'traf' takes 64 bytes and the 'moof' 152, so the payload starts at
    // 100 + 152 + 8 = 260 and the audio base is 289. The second case adds 5000 to the base, which
    // the parser can only undo with the place given to beginSegment(). In the fourth, the audio
    // has neither base nor offset and must start where the video data ended.
    const Case cases[] = {
        {"base_data_offset at the data, no data_offset",
         [&](uint64_t data, int32_t) {
             return std::vector<Box>{trafWith(1, kVideoID, data, {v1, v2}, false, 0),
                                     trafWith(1, kAudioID, data + videoBytes, {a1, a2}, false, 0)};
         },
         0},
        {"base_data_offset in a file, segment cut from it",
         [&](uint64_t data, int32_t) {
             return std::vector<Box>{trafWith(1, kVideoID, file + data, {v1, v2}, false, 0),
                                     trafWith(1, kAudioID, file + data, {a1, a2}, true, int32_t(videoBytes))};
         },
         static_cast<int64_t>(file)},
        {"base_data_offset at the moof, data_offset from it",
         [&](uint64_t, int32_t moof) {
             return std::vector<Box>{trafWith(1, kVideoID, lead.size(), {v1, v2}, true, moof + 8),
                                     trafWith(1, kAudioID, lead.size(), {a1, a2}, true, moof + 8 + int32_t(videoBytes))};
         },
         0},
        {"no base flags: the second track's data follows the first's",
         [&](uint64_t, int32_t moof) {
             return std::vector<Box>{trafWith(0, kVideoID, 0, {v1, v2}, true, moof + 8),
                                     trafWith(0, kAudioID, 0, {a1, a2}, false, 0)};
         },
         0},
        {"default-base-is-moof with data offsets",
         [&](uint64_t, int32_t moof) {
             return std::vector<Box>{trafWith(0x020000, kVideoID, 0, {v1, v2}, true, moof + 8),
                                     trafWith(0x020000, kAudioID, 0, {a1, a2}, true, moof + 8 + int32_t(videoBytes))};
         },
         0},
    };
    for (const Case& c : cases) {
        // Box sizes do not depend on the offset values: measure, then build.
        const int32_t moofSize = static_cast<int32_t>(moofWith(c.build(0, 0), Bytes()).size() - 8);
        const uint64_t data = lead.size() + moofSize + 8;
        const Bytes media = concat({lead, moofWith(c.build(data, moofSize), payload)});
        // Chunks of 33 bytes split the leading box, the 'moof' and the samples across calls; the
        // large one brings all in a single call. Both must give the same samples.
        for (size_t chunk : {size_t(33), size_t(1 << 20)}) {
            MoofParser parser;
            feed(parser, avcInit(), 1 << 20);
            // Called after the init segment and before the media, so that the place applies to the
            // media segment only.
            parser.beginSegment(c.segmentOffset);
            auto buffers = feed(parser, media, chunk);
            ASSERT_EQ(buffers.size(), 1u) << c.name;
            parser.parseFragment(buffers[0]->data(), static_cast<int>(buffers[0]->size()));
            auto video = drain(parser, kVideoID, buffers[0]);
            auto audio = drain(parser, kAudioID, buffers[0]);
            EXPECT_EQ(video.size(), 2u) << c.name;
            ASSERT_EQ(audio.size(), 2u) << c.name;
            // The size check above lets the test go on, so the index needs its own guard.
            if (video.size() == 2) {
                EXPECT_EQ(video[1].data, startCoded({pattern(11, 2)})) << c.name;
            }
            EXPECT_EQ(audio[0].data, a1) << c.name;
            EXPECT_EQ(audio[1].data, a2) << c.name;
        }
    }
}

TEST(StreamLabels, EditListShift) {
    struct Case {
        const char* name;
        std::vector<std::pair<int64_t, uint64_t>> edits;  // media time, segment duration (movie ticks)
        int version;
        int64_t expected;
    };
    // A single edit shifts by its media time. An empty edit, media time -1, in front of one delays
    // the track, so its 500 movie ticks are turned into track ticks at 1000 per second and
    // negated. Two real edits, or an empty one alone, give no single shift and report 0.
    const Case cases[] = {
        {"one edit", {{1024, 0}}, 0, 1024},
        {"one edit, version 1", {{int64_t(1) << 33, 0}}, 1, int64_t(1) << 33},
        {"empty edit then one edit", {{-1, 500}, {0, 9000}}, 0, -500 * int64_t(kVideoTimescale) / 1000},
        {"two edits", {{0, 100}, {2048, 100}}, 0, 0},
        {"empty edit only", {{-1, 100}}, 0, 0},
    };
    for (const Case& c : cases) {
        Box elst("elst");
        elst.fullBox(c.version, 0).u32(c.edits.size());
        for (const auto& [mediaTime, duration] : c.edits) {
            // Version 1 has 64-bit fields, needed for 1 << 33. In version 0 a media time of -1 is
            // stored as 0xffffffff and must be read back as signed.
            if (c.version) elst.u64(duration).u64(static_cast<uint64_t>(mediaTime));
            else elst.u32(static_cast<uint32_t>(duration)).u32(static_cast<uint32_t>(mediaTime));
            elst.u16(1).u16(0);
        }
        Box edts("edts");
        edts.add(elst);
        Box entry = visualEntry("avc1", 16, 16);
        entry.add(avcC(kSps, kPps));
        Box t = trak(kVideoID, kVideoTimescale, "vide", entry);
        t.add(edts);
        MoofParser parser;
        feed(parser, initSegment({t}, {trex(kVideoID)}), 1 << 20);
        EXPECT_EQ(parser.getEditMediaTime(kVideoID), c.expected) << c.name;
    }
    MoofParser none;
    feed(none, avcInit(), 1 << 20);
    // A track without an edit list also reports 0.
    EXPECT_EQ(none.getEditMediaTime(kVideoID), 0);
}
