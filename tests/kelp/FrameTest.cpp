// Sample extraction and fragment assembly: start-code conversion, the
// encrypted-sample header, durations, time bases and track bookkeeping.
#include <gtest/gtest.h>

#include <cstring>

#include "ParserHarness.h"

using namespace kelptest;
using android::ABuffer;
using android::sp;
using kelp::MoofParser;

namespace {

// Keeps the parser together with the fragments it has cut, since reading a frame needs both: the
// parser knows where the samples are, the buffer holds their bytes.
struct Loaded {
    MoofParser parser;
    std::vector<sp<ABuffer>> buffers;
};

// Feeds the init segment before the media, so the tracks are known when the fragments are cut. It
// does not parse them: the tests call parseFragment() themselves, often after setting flags. With
// empty media it just sets up the tracks and leaves no buffers.
void load(Loaded& l, const InitOptions& init, const Bytes& media) {
    feed(l.parser, avcInit(init), 1 << 20);
    l.buffers = feed(l.parser, media, 1 << 20);
}

// The samples must already be in file form, that is with length fields in front of their NAL
// units. The sample duration keeps the layout's default unless a test changes it.
TrafLayout videoTraf(std::vector<Bytes> samples, uint64_t decodeTime = 0) {
    TrafLayout layout;
    layout.trackID = kVideoID;
    layout.decodeTime = decodeTime;
    layout.samples = std::move(samples);
    return layout;
}

template <typename T>
T hostAt(const Bytes& b, size_t at) {
    // Reads a value in host byte order, as getFrame() writes its tables, unlike the big-endian
    // fields of the file. memcpy is needed because offsets such as 34 and 42 are not aligned for a
    // 32-bit read. The caller makes sure that the value lies inside the bytes.
    T v;
    memcpy(&v, b.data() + at, sizeof(v));
    return v;
}

// Common Encryption data of one traf: 'saiz' per sample and the aux bytes
// (IV then subsamples) the 'saio' will point at.
void addCenc(TrafLayout& layout, const std::vector<std::vector<std::pair<uint16_t, uint32_t>>>& subsamples,
             uint8_t ivSize = 8) {
    Box saiz("saiz");
    // A default sample info size of 0 means that a size byte for each sample follows the count.
    saiz.fullBox(0, 0).u8(0).u32(layout.samples.size());
    for (size_t i = 0; i < layout.samples.size(); ++i) {
        // There must be one entry per sample, even if it is empty: an empty one stands for a
        // sample without a subsample table.
        const auto& subs = subsamples[i];
        // The size is the IV, a 2-byte count and 6 bytes per subsample. It has to fit one byte:
        // with an 8-byte IV, 40 subsamples give 8 + 2 + 240 = 250, and 41 would be too many.
        saiz.u8(ivSize + (subs.empty() ? 0 : 2 + 6 * subs.size()));
        // All IV bytes of sample i are 0xa0 + i, so the checks can tell which sample an IV came
        // from; the first sample shows 0xa0.
        for (uint8_t k = 0; k < ivSize; ++k) layout.auxData.push_back(static_cast<uint8_t>(0xa0 + i));
        if (subs.empty()) continue;
        // High byte of the 16-bit subsample count, which limits a sample to 255 entries here.
        layout.auxData.push_back(0);
        layout.auxData.push_back(static_cast<uint8_t>(subs.size()));
        for (const auto& [clear, enc] : subs) {
            // Used as a big-endian writer: payload() leaves out the header, so the box type never
            // gets into the aux data.
            Box tmp("tmpx");
            tmp.u16(clear).u32(enc);
            layout.auxData.insert(layout.auxData.end(), tmp.payload().begin(), tmp.payload().end());
        }
    }
    layout.extra.push_back(saiz);
    // The offset to the aux data depends on the finished layout, so it is left to mediaFragment()
    // to fill in.
    layout.auxOffsetInSaio = true;
}

}  // namespace

// Length fields of 1 to 4 bytes all become 4-byte start codes, so the output can be larger than
// the sample: at width 1 the input has 1 + 10 + 1 + 20 = 32 bytes and the output 38.
TEST(Frame, StartCodesForEveryLengthFieldWidth) {
    const Bytes a = pattern(10, 1);
    const Bytes b = pattern(20, 2);
    for (uint32_t width = 1; width <= 4; ++width) {
        Loaded l;
        InitOptions init;
        // The 'avcC' value is the width minus one, and it must agree with the width used to build
        // the sample or the NAL units would be split at wrong places.
        init.lengthSizeMinusOne = width - 1;
        load(l, init, mediaFragment({videoTraf({lengthPrefixed({a, b}, width)})}));
        ASSERT_EQ(l.buffers.size(), 1u);
        l.parser.parseFragment(l.buffers[0]->data(), static_cast<int>(l.buffers[0]->size()));
        // drain() allocates exactly what the size query reports.
        auto frames = drain(l.parser, kVideoID, l.buffers[0]);
        ASSERT_EQ(frames.size(), 1u) << "width " << width;
        EXPECT_EQ(frames[0].data, startCoded({a, b})) << "width " << width;
        EXPECT_EQ(frames[0].data.size(), 38u);
    }
}

TEST(Frame, EmbeddedStartCodeIsNotDoubled) {
    // The NAL unit itself begins with a start code: its length field says 16, 4 for the code and
    // 12 for the data.
    Bytes withCode = {0, 0, 0, 1};
    Bytes nal = pattern(12, 3);
    withCode.insert(withCode.end(), nal.begin(), nal.end());
    Loaded l;
    load(l, InitOptions(), mediaFragment({videoTraf({lengthPrefixed({withCode, pattern(5, 9)})})}));
    l.parser.parseFragment(l.buffers[0]->data(), static_cast<int>(l.buffers[0]->size()));
    auto frames = drain(l.parser, kVideoID, l.buffers[0]);
    ASSERT_EQ(frames.size(), 1u);
    // One start code stands before the first unit, not two. The output is therefore shorter than
    // the sample: 4 + 12 + 4 + 5 = 25 bytes from 29.
    EXPECT_EQ(frames[0].data, startCoded({nal, pattern(5, 9)}));
}

TEST(Frame, TimesAndDurations) {
    Loaded l;
    InitOptions init;
    init.trexDuration = 256;
    TrafLayout layout = videoTraf({lengthPrefixed({pattern(8, 1)}), lengthPrefixed({pattern(8, 2)})}, 1000);
    layout.duration = 0;  // no duration in the run: the 'trex' default applies
    load(l, init, mediaFragment({layout}));
    l.parser.parseFragment(l.buffers[0]->data(), static_cast<int>(l.buffers[0]->size()));
    // The fragment has a decode time of 1000, and it wins over the 5 passed here. The call comes
    // after parseFragment(), because that is what reads the decode time.
    l.parser.setFragmentBaseTime(true, 5, kVideoID);
    EXPECT_EQ(l.parser.currentTimeStamp(kVideoID), 1000u);
    auto frames = drain(l.parser, kVideoID, l.buffers[0]);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].time, 1000u);
    // The end of a sample is its time plus its duration, 1000 + 256, and the next sample starts
    // exactly there.
    EXPECT_EQ(frames[0].next, 1256u);
    EXPECT_EQ(frames[1].time, 1256u);

    // Without 'tfdt' the given base time holds; a negative one keeps the
    // current time.
    Loaded n;
    TrafLayout noTfdt = videoTraf({lengthPrefixed({pattern(8, 1)})});
    noTfdt.withDecodeTime = false;
    load(n, InitOptions(), mediaFragment({noTfdt}));
    n.parser.parseFragment(n.buffers[0]->data(), static_cast<int>(n.buffers[0]->size()));
    n.parser.setFragmentBaseTime(true, 77, kVideoID);
    EXPECT_EQ(n.parser.currentTimeStamp(kVideoID), 77u);
    // A negative base is no time but a request to leave things as they are: the 77 set before must
    // remain.
    n.parser.setFragmentBaseTime(true, -1, kVideoID);
    EXPECT_EQ(n.parser.currentTimeStamp(kVideoID), 77u);
}

// Neither the run nor the init segment gives a duration here, so the samples cannot be timed and
// none of them comes out. The loss is limited to that track fragment: the next one in the same
// 'moof' is still read.
TEST(Frame, MissingDurationAbandonsTheFragment) {
    Loaded l;
    TrafLayout noDuration = videoTraf({lengthPrefixed({pattern(8, 1)})});
    noDuration.duration = 0;
    TrafLayout good = videoTraf({lengthPrefixed({pattern(9, 2)})});
    Bytes media = concat({mediaFragment({noDuration, good})});
    load(l, InitOptions(), media);
    l.parser.parseFragment(l.buffers[0]->data(), static_cast<int>(l.buffers[0]->size()));
    auto frames = drain(l.parser, kVideoID, l.buffers[0]);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].data, startCoded({pattern(9, 2)}));

    // With nothing else in the fragment the track is simply empty, and drain() ends without a
    // frame.
    Loaded only;
    load(only, InitOptions(), mediaFragment({noDuration}));
    only.parser.parseFragment(only.buffers[0]->data(), static_cast<int>(only.buffers[0]->size()));
    EXPECT_TRUE(drain(only.parser, kVideoID, only.buffers[0]).empty());
}

// The sample needs a 4-byte start code and 30 bytes of data, 34 in all, and 10 are offered.
// getFrame() must refuse with -1 instead of writing a part or running past the end.
TEST(Frame, TooSmallABufferSkipsTheSample) {
    Loaded l;
    load(l, InitOptions(), mediaFragment({videoTraf({lengthPrefixed({pattern(30, 1)})})}));
    const sp<ABuffer>& b = l.buffers[0];
    l.parser.parseFragment(b->data(), static_cast<int>(b->size()));
    Bytes out(10);
    int got = 0;
    unsigned long long t = 0, n = 0;
    EXPECT_EQ(l.parser.getFrame(kVideoID, b->data(), static_cast<int>(b->size()), out.data(), 10, &got, &t, &n), -1);
}

// Checks the block that getFrame() puts before an encrypted video sample. A fixed header of 28
// bytes holds algorithm, IV size, IV and key ID; then come a subsample table, a NAL unit table and
// the sample with start codes. A consumer reads this by offset, so a shift by one field breaks it.
TEST(Frame, EncryptedAvcHeaderLayout) {
    struct Case {
        uint32_t width;
        uint16_t clear;
        uint32_t encrypted;
        uint16_t expectedClear;
    };
    // One NAL unit of 30 - width bytes: its subsample starts with the length
    // field, which becomes a 4-byte start code.
    const Case cases[] = {{4, 5, 25, 5}, {2, 3, 27, 5}, {1, 2, 28, 5}};
    for (const Case& c : cases) {
        // Length field and NAL unit always make 30 bytes together, which is also clear plus
        // encrypted in every case.
        const Bytes nal = pattern(30 - c.width, 4);
        TrafLayout layout = videoTraf({lengthPrefixed({nal}, c.width)});
        // The outer braces list the samples, the inner ones the subsamples: one sample with one
        // pair.
        addCenc(layout, {{{c.clear, c.encrypted}}});
        Loaded l;
        InitOptions init;
        init.encrypted = true;
        init.lengthSizeMinusOne = c.width - 1;
        load(l, init, mediaFragment({layout}));
        l.parser.setFlagDRM(true);
        l.parser.parseFragment(l.buffers[0]->data(), static_cast<int>(l.buffers[0]->size()));
        auto frames = drain(l.parser, kVideoID, l.buffers[0]);
        ASSERT_EQ(frames.size(), 1u) << "width " << c.width;
        const Bytes& out = frames[0].data;
        // 28 fixed, 10 for the subsample table, 8 for the NAL table, 4 for the start code. At
        // width 4 this gives 50 + 26 = 76 bytes.
        ASSERT_EQ(out.size(), 28u + 10 + 8 + 4 + nal.size()) << "width " << c.width;
        EXPECT_EQ(out[2], 1);   // algorithm ID from 'tenc'
        EXPECT_EQ(out[3], 8);   // IV size
        EXPECT_EQ(out[4], 0xa0);  // IV
        EXPECT_EQ(out[12], 0x11);  // key ID
        // The table begins with a 32-bit count. Its entries take 6 bytes without padding, which
        // puts the encrypted size at offset 34.
        EXPECT_EQ(hostAt<uint32_t>(out, 28), 1u);
        // The clear part grows by what the start code adds: clear - width + 4, for example 3 - 2 +
        // 4 = 5 at width 2. Left at 3, decryption would begin two bytes early, inside the clear
        // bytes.
        EXPECT_EQ(hostAt<uint16_t>(out, 32), c.expectedClear);
        EXPECT_EQ(hostAt<uint32_t>(out, 34), c.encrypted);
        // The NAL table has the same form, a count and then one 32-bit size per unit. The sizes
        // leave out the start code.
        EXPECT_EQ(hostAt<uint32_t>(out, 38), 1u);
        EXPECT_EQ(hostAt<uint32_t>(out, 42), nal.size());
        EXPECT_EQ(Bytes(out.begin() + 46, out.end()), startCoded({nal}));
    }
}

TEST(Frame, EncryptedSizeQueryCountsManyNalUnits) {
    // 40 NAL units and 40 subsamples need far more than a fixed allowance.
    std::vector<Bytes> nals;
    std::vector<std::pair<uint16_t, uint32_t>> subs;
    for (int i = 0; i < 40; ++i) {
        nals.push_back(pattern(20, static_cast<uint8_t>(i)));
        // 5 clear and 19 encrypted bytes cover one unit with its length field: 4 + 20 = 24.
        subs.push_back({5, 19});
    }
    TrafLayout layout = videoTraf({lengthPrefixed(nals, 4)});
    addCenc(layout, {subs});
    Loaded l;
    InitOptions init;
    init.encrypted = true;
    load(l, init, mediaFragment({layout}));
    l.parser.setFlagDRM(true);
    l.parser.parseFragment(l.buffers[0]->data(), static_cast<int>(l.buffers[0]->size()));
    auto frames = drain(l.parser, kVideoID, l.buffers[0]);
    ASSERT_EQ(frames.size(), 1u);
    // The fixed header, a count and 40 entries of 6 bytes, a count and 40 sizes of 4 bytes, and 40
    // units of 4 + 20 bytes: 28 + 4 + 240 + 164 + 960 = 1396. The tables add 408 bytes to the
    // sample, so the size query has to count them.
    EXPECT_EQ(frames[0].data.size(), 28u + 4 + 6 * 40 + 4 * 41 + 40 * 24);
}

// An audio sample has no NAL units and here no subsamples, so neither table is written and the
// data follows the fixed header unchanged.
TEST(Frame, EncryptedAacHasTheFixedHeaderOnly) {
    for (uint8_t ivSize : {uint8_t(8), uint8_t(16)}) {
        TrafLayout audio;
        audio.trackID = kAudioID;
        audio.samples = {pattern(50, 1)};
        // One sample with an empty subsample list: its aux data is the IV alone.
        addCenc(audio, {{}}, ivSize);
        Loaded l;
        InitOptions init;
        init.encrypted = true;
        init.ivSize = ivSize;
        load(l, init, mediaFragment({audio}));
        l.parser.setFlagDRM(true);
        l.parser.parseFragment(l.buffers[0]->data(), static_cast<int>(l.buffers[0]->size()));
        auto frames = drain(l.parser, kAudioID, l.buffers[0]);
        ASSERT_EQ(frames.size(), 1u);
        // 4 bytes for algorithm and IV size, the IV itself and a 16-byte key ID: 4 + 8 + 16 = 28
        // or 4 + 16 + 16 = 36. The IV field is not padded, so the key ID moves with the IV size.
        const size_t header = ivSize == 16 ? 36 : 28;
        ASSERT_EQ(frames[0].data.size(), 50 + header);
        EXPECT_EQ(frames[0].data[3], ivSize);
        EXPECT_EQ(frames[0].data[4 + ivSize], 0x22);  // audio key ID
        EXPECT_EQ(Bytes(frames[0].data.begin() + header, frames[0].data.end()), pattern(50, 1));
    }
}

TEST(Frame, TrackBookkeeping) {
    MoofParser parser;
    feed(parser, avcInit(), 1 << 20);
    EXPECT_EQ(parser.SegmentSummary.trackCount, 2);
    EXPECT_EQ(parser.getTimeScale(kVideoID), kVideoTimescale);
    EXPECT_EQ(parser.getTimeScale(kAudioID), kAudioTimescale);
    // An unknown track ID is no error: it gets a timescale of 1000, so a caller has a usable
    // divisor.
    EXPECT_EQ(parser.getTimeScale(99), 1000u);
    EXPECT_EQ(parser.VideoTrackParams.nalLengthSize, 4u);
    EXPECT_EQ(parser.AudioTrackParams.sampleRate, 44100u);
    EXPECT_EQ(parser.AudioTrackParams.channelCount, 2);
    EXPECT_EQ(parser.AudioTrackParams.objectTypeIndication, 0x40u);
    int size = 0;
    // A null destination asks for the size; the second call then copies into memory of that size.
    parser.getCodecSpecInfo(kAudioID, nullptr, &size);
    EXPECT_EQ(size, 2);
    Bytes asc(2);
    parser.getCodecSpecInfo(kAudioID, asc.data(), &size);
    EXPECT_EQ(asc, (Bytes{0x12, 0x10}));
    // A second init segment replaces the tracks; the count stays.
    InitOptions two;
    two.lengthSizeMinusOne = 1;
    // The new tracks take the place of the old ones. Were they added instead, the count would be 4
    // and the length size might still be the old 4.
    feed(parser, avcInit(two), 1 << 20);
    EXPECT_EQ(parser.SegmentSummary.trackCount, 2);
    EXPECT_EQ(parser.VideoTrackParams.nalLengthSize, 2u);

    // Video and a subtitle track: only the video is kept.
    MoofParser subtitles;
    Box video = visualEntry("avc1", 16, 16);
    video.add(avcC({0x67, 1}, {0x68, 2}));
    // Track 3 is neither video nor audio. It must not be counted or end up in the audio slot,
    // whose ID stays at -1 when there is no audio.
    Bytes init = initSegment({trak(1, 1000, "vide", video), trak(3, 1000, "text", Box("tx3g"))}, {trex(1)});
    feed(subtitles, init, 1 << 20);
    EXPECT_EQ(subtitles.SegmentSummary.trackCount, 1);
    EXPECT_EQ(subtitles.SegmentSummary.audioTrackID, -1);
    EXPECT_EQ(subtitles.SegmentSummary.videoTrackID, 1);
}

TEST(Frame, FragmentBufferWithTwoMoofBoxes) {
    Loaded l;
    // Loads the tracks only. The media goes straight to parseFragment() below, so that both 'moof'
    // boxes reach it in a single buffer.
    load(l, InitOptions(), Bytes());
    Bytes twice = concat({mediaFragment({videoTraf({lengthPrefixed({pattern(8, 1)})})}),
                          mediaFragment({videoTraf({lengthPrefixed({pattern(9, 2)})})}, false, 2)});
    l.parser.parseFragment(twice.data(), static_cast<int>(twice.size()));
    // An open() call without data must leave the result of the parse in place: the counts below
    // are still those of the buffer above.
    l.parser.open(nullptr, 0, 0);
    EXPECT_EQ(l.parser.SegmentSummary.moofCount, 2);
    EXPECT_EQ(l.parser.SegmentSummary.videoTrafCount, 2);
    // drain() wants an ABuffer. The copy has the same bytes in the same places, so the sample
    // positions found by the parse hold for it as well.
    sp<ABuffer> buffer = ABuffer::CreateAsCopy(twice.data(), twice.size());
    auto frames = drain(l.parser, kVideoID, buffer);
    // The second sample belongs to the second 'moof'. Its data offset counts from that box and not
    // from the start of the buffer, or the bytes would come from the wrong place.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].data, startCoded({pattern(9, 2)}));
}

// 70 fragments of one sample, each with its own fill, go through one parse. The count and the last
// sample together show that the list of track fragments grows as needed and keeps its order.
TEST(Frame, ManyTrackFragmentsInOneBuffer) {
    Loaded l;
    load(l, InitOptions(), Bytes());
    Bytes media;
    for (int i = 0; i < 70; ++i) {
        media = concat({media, mediaFragment({videoTraf({lengthPrefixed({pattern(8, uint8_t(i))})})}, false, i)});
    }
    l.parser.parseFragment(media.data(), static_cast<int>(media.size()));
    sp<ABuffer> buffer = ABuffer::CreateAsCopy(media.data(), media.size());
    auto frames = drain(l.parser, kVideoID, buffer);
    ASSERT_EQ(frames.size(), 70u);
    EXPECT_EQ(frames[69].data, startCoded({pattern(8, 69)}));
}

// The larger 'moof' header shifts all that follows by 8 bytes. The second sample is compared
// because its position depends on both the data offset and the first sample's size.
TEST(Frame, MoofWithA64BitSize) {
    Loaded l;
    TrafLayout layout = videoTraf({lengthPrefixed({pattern(8, 1)}), lengthPrefixed({pattern(12, 2)})});
    load(l, InitOptions(), mediaFragment({layout}, true));
    ASSERT_EQ(l.buffers.size(), 1u);
    l.parser.parseFragment(l.buffers[0]->data(), static_cast<int>(l.buffers[0]->size()));
    auto frames = drain(l.parser, kVideoID, l.buffers[0]);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].data, startCoded({pattern(12, 2)}));
}

// The audio part is damaged, and the video part before it in the same 'moof' has already been
// read. The failure must cost the audio track its sample and leave the video sample readable.
TEST(Frame, FailingTrafKeepsEarlierOnes) {
    TrafLayout good = videoTraf({lengthPrefixed({pattern(8, 1)})});
    TrafLayout bad;
    bad.trackID = kAudioID;
    bad.samples = {pattern(10, 1)};
    Box saiz("saiz");
    saiz.fullBox(0, 0).u8(8).u32(1);
    Box saio("saio");
    // Two offsets for a track fragment with one sample: the aux data cannot be assigned, so this
    // track fragment is rejected.
    saio.fullBox(0, 0).u32(2).u32(0).u32(0);
    bad.extra = {saiz, saio};
    Loaded l;
    load(l, InitOptions(), mediaFragment({good, bad}));
    l.parser.parseFragment(l.buffers[0]->data(), static_cast<int>(l.buffers[0]->size()));
    EXPECT_EQ(drain(l.parser, kVideoID, l.buffers[0]).size(), 1u);
    EXPECT_TRUE(drain(l.parser, kAudioID, l.buffers[0]).empty());
}

// No init segment is fed, so the parser knows neither codec nor length size nor track list. The
// caller supplies the first two, and the calls without a track ID read the first track fragment.
TEST(Frame, StreamWithoutMovieBox) {
    MoofParser parser;
    TrafLayout first = videoTraf({lengthPrefixed({pattern(8, 1)}, 4), lengthPrefixed({pattern(6, 2)}, 4)}, 900);
    // A second track in the same 'moof'. Its sample must not appear among the frames, although
    // nothing declares which of the two tracks is wanted.
    TrafLayout second = videoTraf({pattern(5, 5)});
    second.trackID = 9;
    Bytes media = mediaFragment({first, second});
    auto buffers = feed(parser, media, 1 << 20);
    ASSERT_EQ(buffers.size(), 1u);
    parser.setFourCC("H264");
    parser.setNalLengthSize(4);
    parser.parseFragment(buffers[0]->data(), static_cast<int>(buffers[0]->size()));
    ASSERT_NE(parser.traf(), nullptr);
    EXPECT_EQ(parser.traf()->tfhd().trackID, kVideoID);
    // As with a known track, the fragment's own decode time of 900 goes before the base time
    // passed in.
    parser.setFragmentBaseTime(true, 0);
    EXPECT_EQ(parser.currentTimeStamp(), 900u);
    std::vector<Bytes> got;
    // Two calls per sample: one without output asks for the size and does not move on, the next
    // one copies the sample and advances. A non-zero result of the query ends the loop.
    for (;;) {
        int needed = 0;
        unsigned long long t = 0, n = 0;
        if (parser.getFrame(buffers[0]->data(), static_cast<int>(buffers[0]->size()), nullptr, 0, &needed, &t, &n) != 0) break;
        Bytes out(needed);
        int size = 0;
        ASSERT_EQ(parser.getFrame(buffers[0]->data(), static_cast<int>(buffers[0]->size()), out.data(), needed, &size, &t, &n), 0);
        out.resize(size);
        got.push_back(out);
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], startCoded({pattern(6, 2)}));
}

TEST(Frame, NewMovieBoxWhileAFragmentIsBeingRead) {
    // The fragment keeps its own copy of the track's encryption defaults.
    const Bytes nal = pattern(26, 4);
    TrafLayout layout = videoTraf({lengthPrefixed({nal}), lengthPrefixed({nal})});
    // The aux data holds IVs and subsamples but no key ID, so the key ID in the output has to come
    // from the track's defaults. 5 + 25 covers the 4-byte length field and the 26-byte unit.
    addCenc(layout, {{{5, 25}}, {{5, 25}}});
    Loaded l;
    InitOptions init;
    init.encrypted = true;
    load(l, init, mediaFragment({layout}));
    l.parser.setFlagDRM(true);
    l.parser.parseFragment(l.buffers[0]->data(), static_cast<int>(l.buffers[0]->size()));
    ASSERT_EQ(drain(l.parser, kVideoID, l.buffers[0]).size(), 2u);
    // The first pass has used up the samples. Parsing the same buffer again starts over at the
    // first one, and the tracks are replaced before it is read.
    l.parser.parseFragment(l.buffers[0]->data(), static_cast<int>(l.buffers[0]->size()));
    feed(l.parser, avcInit(init), 1 << 20);  // replaces both tracks
    auto frames = drain(l.parser, kVideoID, l.buffers[0]);
    ASSERT_EQ(frames.size(), 2u);
    // The key ID is still there for the last sample. Had the fragment only pointed to the track,
    // it would now point to something that has been replaced.
    EXPECT_EQ(frames[1].data[12], 0x11);
}

TEST(Frame, PiffEncryptedStream) {
    static const uint8_t kPiff[16] = {0xA2, 0x39, 0x4F, 0x52, 0x5A, 0x9B, 0x4F, 0x14,
                                      0xA2, 0x44, 0x6C, 0x42, 0x7C, 0x64, 0x8D, 0xF4};
    const Bytes nal = pattern(26, 4);
    TrafLayout layout = videoTraf({lengthPrefixed({nal})});
    Box senc("uuid");
    // Flag 2 says that subsample tables are present. Then follow a count of one sample, its 8-byte
    // IV, and one subsample with 5 clear and 25 encrypted bytes.
    senc.uuid(kPiff).fullBox(0, 2).u32(1).bytes(Bytes(8, 0x3c)).u16(1).u16(5).u32(25);
    layout.extra.push_back(senc);
    MoofParser parser;
    auto buffers = feed(parser, mediaFragment({layout}), 1 << 20);
    ASSERT_EQ(buffers.size(), 1u);
    parser.setFourCC("H264");
    parser.setNalLengthSize(4);
    parser.setFlagDRM(true);
    parser.parseFragment(buffers[0]->data(), static_cast<int>(buffers[0]->size()));
    int needed = 0, got = 0;
    unsigned long long t = 0, n = 0;
    ASSERT_EQ(parser.getFrame(buffers[0]->data(), static_cast<int>(buffers[0]->size()), nullptr, 0, &needed, &t, &n), 0);
    Bytes out(needed);
    ASSERT_EQ(parser.getFrame(buffers[0]->data(), static_cast<int>(buffers[0]->size()), out.data(), needed, &got, &t, &n), 0);
    // 28 fixed + 10 subsample table + 8 NAL table + 4 start code + 26 data. This is the layout of
    // the 'tenc' case with an 8-byte IV, so a consumer need not tell the two sources apart.
    ASSERT_EQ(got, 76);
    EXPECT_EQ(out[2], 1);  // PIFF default algorithm 00 00 01
    EXPECT_EQ(out[4], 0x3c);
    EXPECT_EQ(hostAt<uint16_t>(out, 32), 5);
    EXPECT_EQ(hostAt<uint32_t>(out, 34), 25u);
    EXPECT_EQ(Bytes(out.begin() + 46, out.end()), startCoded({nal}));
    // The single sample is used up, so even the size query reports the end with -1.
    EXPECT_EQ(parser.getFrame(buffers[0]->data(), static_cast<int>(buffers[0]->size()), nullptr, 0, &needed, &t, &n), -1);
}

TEST(Frame, PiffBoxWithoutItsOwnValuesTakesTheTracksIVSize) {
    // Its elements parse only with the IV size of the track encryption
    // box: with PIFF's default of 8 a 16-byte IV is read as part of the
    // subsample table. A DASH track knows the size; a PIFF stream without
    // a movie box does not, and its fragment is not guessed at.
    static const uint8_t kPiff[16] = {0xA2, 0x39, 0x4F, 0x52, 0x5A, 0x9B, 0x4F, 0x14,
                                      0xA2, 0x44, 0x6C, 0x42, 0x7C, 0x64, 0x8D, 0xF4};
    const Bytes nal = pattern(26, 4);
    TrafLayout layout = videoTraf({lengthPrefixed({nal})});
    Box senc("uuid");
    senc.uuid(kPiff).fullBox(0, 2).u32(1).bytes(Bytes(16, 0x3c)).u16(1).u16(5).u32(25);
    layout.extra.push_back(senc);
    // The same fragment is read with and without a known track; the IV size is the piece of
    // knowledge that differs.
    for (bool dash : {true, false}) {
        Loaded l;
        if (dash) {
            InitOptions init;
            init.encrypted = true;
            init.ivSize = 16;
            load(l, init, mediaFragment({layout}));
        } else {
            l.buffers = feed(l.parser, mediaFragment({layout}), 1 << 20);
            l.parser.setFourCC("H264");
            l.parser.setNalLengthSize(4);
        }
        ASSERT_EQ(l.buffers.size(), 1u) << dash;
        l.parser.setFlagDRM(true);
        l.parser.parseFragment(l.buffers[0]->data(), static_cast<int>(l.buffers[0]->size()));
        if (!dash) {
            int needed = 0;
            unsigned long long t = 0, n = 0;
            // Taken as 8 bytes, the IV would leave its second half to be read as the subsample
            // count: 0x3c3c, or 15420 entries, far more than the box can hold. No sample may come
            // out of that.
            EXPECT_EQ(l.parser.getFrame(l.buffers[0]->data(), static_cast<int>(l.buffers[0]->size()), nullptr, 0,
                                        &needed, &t, &n),
                      -1);
            continue;
        }
        auto frames = drain(l.parser, kVideoID, l.buffers[0]);
        ASSERT_EQ(frames.size(), 1u);
        const Bytes& out = frames[0].data;
        // The longer IV makes the fixed header 4 + 16 + 16 = 36 bytes, and the whole output 84.
        // All later offsets lie 8 higher than with an 8-byte IV: tables at 36 and 46, data at 54.
        ASSERT_EQ(out.size(), 36u + 10 + 8 + 4 + nal.size());
        EXPECT_EQ(out[3], 16);  // IV size
        EXPECT_EQ(Bytes(out.begin() + 4, out.begin() + 20), Bytes(16, 0x3c));
        EXPECT_EQ(out[20], 0x11);  // key ID of the track
        EXPECT_EQ(hostAt<uint32_t>(out, 36), 1u);
        EXPECT_EQ(hostAt<uint16_t>(out, 40), 5);
        EXPECT_EQ(hostAt<uint32_t>(out, 42), 25u);
        EXPECT_EQ(Bytes(out.begin() + 54, out.end()), startCoded({nal}));
    }
}

TEST(Frame, PiffSampleExtras) {
    // A stream without a movie box reports composition offsets (signed in a
    // version-1 run) and sync flags like a DASH track.
    TrafLayout layout = videoTraf({lengthPrefixed({pattern(8, 1)}), lengthPrefixed({pattern(6, 2)}),
                                   lengthPrefixed({pattern(7, 3)})});
    // Bit 0x10000 marks a sample that is not a sync sample. It is set in the second and third
    // values, and the other bits must not affect isSync.
    layout.sampleFlags = {0x02000000, 0x01010000, 0x01010000};
    // The negative offset needs a signed read: taken as unsigned 32 bits, -512 would become
    // 4294966784.
    layout.compositionOffsets = {1024, -512, 0};
    MoofParser parser;
    auto buffers = feed(parser, mediaFragment({layout}), 1 << 20);
    ASSERT_EQ(buffers.size(), 1u);
    parser.setFourCC("H264");
    parser.setNalLengthSize(4);
    parser.parseFragment(buffers[0]->data(), static_cast<int>(buffers[0]->size()));
    const int64_t offsets[3] = {1024, -512, 0};
    const bool sync[3] = {true, false, false};
    for (int i = 0; i < 3; ++i) {
        // Larger than the biggest sample with its start code, 4 + 8 = 12 bytes, so no size query
        // is needed and each call moves on by one sample.
        Bytes out(64);
        int size = 0;
        unsigned long long t = 0, n = 0;
        // New for each sample, so a value left from the previous one cannot pass for a fresh
        // result.
        MoofParser::SampleExtras extras;
        ASSERT_EQ(parser.getFrame(buffers[0]->data(), static_cast<int>(buffers[0]->size()), out.data(),
                                  static_cast<int>(out.size()), &size, &t, &n, &extras),
                  0)
                << i;
        EXPECT_EQ(extras.compositionOffset, offsets[i]) << i;
        EXPECT_EQ(extras.isSync, sync[i]) << i;
    }
}
