// Sample descriptions: codec configuration conversion and protected entries.
#include <gtest/gtest.h>

#include "BoxWriter.h"
#include "ReadHelpers.h"
#include "kelp/CodecConfig.h"
#include "kelp/SampleDescription.h"

using namespace kelp;
using kelptest::Box;
using kelptest::Bytes;
using kelptest::readPayload;

namespace {

// The low five bits of the first byte give the H.264 unit type: 0x67 is 7 (SPS) and 0x68 is 8
// (PPS). The two of each kind differ in content, so a test can tell which one was kept.
const Bytes kSps1 = {0x67, 1, 2, 3};
const Bytes kSps2 = {0x67, 9, 9};
const Bytes kPps1 = {0x68, 4, 5};
const Bytes kPps2 = {0x68, 8};

Bytes sc(std::initializer_list<Bytes> units) { return kelptest::startCoded(units); }

// Copies the bytes out by the reported size, so that a wrong size fails the comparison just as
// wrong content does.
Bytes codecData(const SampleDescriptionBox& stsd) {
    return Bytes(stsd.codecData(), stsd.codecData() + stsd.getCodecDataSize());
}

// hvcC with the given arrays: {nal type, units}.
Box hvcC(const std::vector<std::pair<int, std::vector<Bytes>>>& arrays, int lengthSizeMinusOne = 3) {
    Box b("hvcC");
    // The 20 zero bytes after the version put the length size at offset 21 and the array count at
    // 22. The six high bits of the length byte are set, so 3 is written as 0xff and a reader has
    // to mask the low two bits.
    b.u8(1).zeros(20).u8(0xfc | lengthSizeMinusOne).u8(arrays.size());
    for (const auto& [type, units] : arrays) {
        // The top bit is the completeness flag and shares the byte with the type: type 32 is
        // written as 0xa0, which must be masked before it is compared.
        b.u8(0x80 | type).u16(units.size());
        for (const Bytes& u : units) b.u16(u.size()).bytes(u);
    }
    return b;
}

// The compact form has no version and no 20 bytes of profile data: it starts with the length size
// and the array count, and its type byte carries no flag. The arrays themselves are laid out as in
// hvcC().
Box qvhC(const std::vector<std::pair<int, std::vector<Bytes>>>& arrays, int lengthSizeMinusOne = 1) {
    Box b("qvhC");
    b.u8(lengthSizeMinusOne).u8(arrays.size());
    for (const auto& [type, units] : arrays) {
        b.u8(type).u16(units.size());
        for (const Bytes& u : units) b.u16(u.size()).bytes(u);
    }
    return b;
}

// HEVC units have a two-byte header with the type in bits 1 to 6 of the first byte: 0x40 >> 1 is
// 32 (VPS), 0x42 gives 33 (SPS), 0x44 gives 34 (PPS) and 0x4e gives 39 (SEI).
const Bytes kVps = {0x40, 1, 0xaa};
const Bytes kHSps = {0x42, 1, 0xbb};
const Bytes kHPps = {0x44, 1, 0xcc};
const Bytes kSei = {0x4e, 1, 0xdd};

Box tencBox(uint8_t ivSize, uint8_t kidByte) {
    Box b("tenc");
    b.fullBox(0, 0).u8(0).u8(0).u8(1).u8(ivSize).bytes(Bytes(16, kidByte));
    return b;
}

// 'frma' names the format the entry had before protection, which the description is expected to
// report as its format().
Box sinf(const char* original, const Box& tenc) {
    Box frma("frma");
    frma.text(original);
    Box schm("schm");
    schm.fullBox(0, 0).text("cenc").u32(0x10000);
    Box schi("schi");
    schi.add(tenc);
    Box s("sinf");
    s.add(frma).add(schm).add(schi);
    return s;
}

}  // namespace

TEST(AvcConfig, ConversionTable) {
    struct Case {
        const char* name;
        Bytes record;
        int result;
        Bytes expected;
    };
    auto record = [](std::vector<Bytes> sps, std::vector<Bytes> pps, uint8_t version = 1) {
        // Five fixed bytes come first, then the SPS count in the low five bits under three set
        // bits: two SPS give 0xe2.
        Bytes r = {version, 0x64, 0, 0x1e, 0xff, static_cast<uint8_t>(0xe0 | sps.size())};
        for (const Bytes& s : sps) {
            r.push_back(s.size() >> 8);
            r.push_back(s.size() & 255);
            r.insert(r.end(), s.begin(), s.end());
        }
        // The PPS count is a whole byte without set high bits, unlike the SPS count.
        r.push_back(pps.size());
        for (const Bytes& p : pps) {
            r.push_back(p.size() >> 8);
            r.push_back(p.size() & 255);
            r.insert(r.end(), p.begin(), p.end());
        }
        return r;
    };
    // Ends right after its only SPS: 6 bytes of header, 2 of length and 4 of data make 12, so the
    // count byte would be the thirteenth.
    Bytes noPpsCount = {1, 0x64, 0, 0x1e, 0xff, 0xe1, 0, 4, 0x67, 1, 2, 3};
    // The length field says 9 but only 2 bytes follow.
    Bytes spsOverrun = {1, 0x64, 0, 0x1e, 0xff, 0xe1, 0, 9, 0x67, 1};
    const Case cases[] = {
        {"two SPS and two PPS keep the first of each", record({kSps1, kSps2}, {kPps1, kPps2}), 0,
         sc({kSps1, kPps1})},
        {"no SPS, one PPS", record({}, {kPps1}), 0, sc({kPps1})},
        {"configurationVersion 0", record({kSps1}, {kPps1}, 0), -1, {}},
        {"no PPS count byte", noPpsCount, -1, {}},
        {"SPS longer than the record", spsOverrun, -1, {}},
        {"empty record", {}, -1, {}},
    };
    for (const Case& c : cases) {
        // The spare 8 bytes give even the empty record a real destination.
        Bytes out(c.record.size() + 8);
        uint32_t size = 0;
        // The empty record is passed as a null pointer with length 0, which has to fail without
        // being read.
        const uint8_t* data = c.record.empty() ? nullptr : c.record.data();
        EXPECT_EQ(convertAvcConfig(out.data(), &size, data, c.record.size()), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(Bytes(out.begin(), out.begin() + size), c.expected) << c.name;
        }
    }
}

TEST(SampleDescription, AvcEntry) {
    Box entry = kelptest::visualEntry("avc1", 640, 360);
    // The stored 1 stands for two-byte length fields, hence the nalLengthSize() of 2 below.
    entry.add(kelptest::avcC(kSps1, kPps1, 1));
    SampleDescriptionBox stsd(MT_VIDEO);
    // A result of 0 also means that the payload was consumed exactly, since readPayload returns -3
    // otherwise.
    ASSERT_EQ(readPayload(stsd, kelptest::stsd(entry)), 0);
    EXPECT_EQ(stsd.format(), FOURCC('a', 'v', 'c', '1'));
    EXPECT_EQ(stsd.nalLengthSize(), 2u);
    EXPECT_EQ(codecData(stsd), sc({kSps1, kPps1}));
    VideoSampleEntry video;
    stsd.getVideoSampleEntry(&video);
    EXPECT_EQ(video.width, 640);
    EXPECT_EQ(video.height, 360);
    EXPECT_EQ(video.horizontalResolution, 72.0f);
}

TEST(SampleDescription, AvcConfigAfterOtherChildren) {
    Box pasp("pasp");
    pasp.u32(1).u32(1);
    Box entry = kelptest::visualEntry("avc1", 16, 16);
    // With 'pasp' in front, the configuration is found only if the reader steps over a child it
    // does not need.
    entry.add(pasp).add(kelptest::avcC(kSps1, kPps1));
    SampleDescriptionBox stsd(MT_VIDEO);
    ASSERT_EQ(readPayload(stsd, kelptest::stsd(entry)), 0);
    EXPECT_EQ(codecData(stsd), sc({kSps1, kPps1}));
}

TEST(SampleDescription, AvcConfigVersionZeroFailsTheDescription) {
    Box config("avcC");
    // The same version check as in the table above, seen from outside: a rejected record must fail
    // the whole read instead of leaving a description without codec data.
    config.u8(0).u8(0x64).u8(0).u8(0x1e).u8(0xff).u8(0xe0).u8(0);
    Box entry = kelptest::visualEntry("avc1", 16, 16);
    entry.add(config);
    SampleDescriptionBox stsd(MT_VIDEO);
    EXPECT_EQ(readPayload(stsd, kelptest::stsd(entry)), -1);
}

TEST(SampleDescription, LargeConfigurationIsReadWhole) {
    // Parameter sets well beyond 432 bytes.
    Bytes bigSps = kelptest::pattern(1500, 3);
    // The pattern fills the unit with arbitrary bytes, so the first one is put back to make it an
    // SPS.
    bigSps[0] = 0x67;
    Box entry = kelptest::visualEntry("avc1", 16, 16);
    entry.add(kelptest::avcC(bigSps, kPps1));
    SampleDescriptionBox stsd(MT_VIDEO);
    ASSERT_EQ(readPayload(stsd, kelptest::stsd(entry)), 0);
    EXPECT_EQ(codecData(stsd), sc({bigSps, kPps1}));

    Bytes bigVps = kelptest::pattern(900, 5);
    Box hevc = kelptest::visualEntry("hvc1", 16, 16);
    // The large VPS keeps its pattern bytes without a patched header, as the array's type says
    // what it is.
    hevc.add(hvcC({{32, {bigVps}}, {33, {kHSps}}, {34, {kHPps}}}));
    SampleDescriptionBox h(MT_VIDEO);
    ASSERT_EQ(readPayload(h, kelptest::stsd(hevc)), 0);
    EXPECT_EQ(codecData(h), sc({bigVps, kHSps, kHPps}));
}

TEST(SampleDescription, HevcArraysAreOrderedVpsSpsPps) {
    Box entry = kelptest::visualEntry("hev1", 16, 16);
    Box btrt("btrt");
    btrt.zeros(12);
    // The SEI array comes first and must not reach the codec data. Of the two SPS only the first
    // is kept, and the trailing 'btrt' must not disturb the result.
    entry.add(hvcC({{39, {kSei}}, {32, {kVps}}, {33, {kHSps, kSps2}}, {34, {kHPps}}}, 3)).add(btrt);
    SampleDescriptionBox stsd(MT_VIDEO);
    ASSERT_EQ(readPayload(stsd, kelptest::stsd(entry)), 0);
    EXPECT_EQ(stsd.nalLengthSize(), 4u);
    EXPECT_EQ(codecData(stsd), sc({kVps, kHSps, kHPps}));
}

TEST(SampleDescription, CompactHevcConfigWinsOverHvcC) {
    Box entry = kelptest::visualEntry("hvc1", 16, 16);
    entry.add(hvcC({{32, {kVps}}, {33, {kHSps}}, {34, {kHPps}}}, 3));
    // The PPS is listed before the SPS, yet the output has the SPS first. The length size of 2 and
    // the missing VPS show that nothing of the 'hvcC' is mixed in. The units begin with H.264
    // style bytes, so their order can only come from the array types.
    entry.add(qvhC({{34, {kPps2}}, {33, {kSps2}}}, 1));
    SampleDescriptionBox stsd(MT_VIDEO);
    ASSERT_EQ(readPayload(stsd, kelptest::stsd(entry)), 0);
    EXPECT_EQ(stsd.nalLengthSize(), 2u);
    EXPECT_EQ(codecData(stsd), sc({kSps2, kPps2}));
}

TEST(SampleDescription, HevcArrayRunningPastTheRecordFails) {
    Box bad("hvcC");
    // One array of type 32 (0x20) with one unit that claims 50 bytes, of which a single one is
    // present.
    bad.u8(1).zeros(20).u8(0xff).u8(1).u8(0x20).u16(1).u16(50).u8(1);
    Box entry = kelptest::visualEntry("hvc1", 16, 16);
    entry.add(bad);
    SampleDescriptionBox stsd(MT_VIDEO);
    EXPECT_EQ(readPayload(stsd, kelptest::stsd(entry)), -1);
}

TEST(SampleDescription, ProtectedAvcEntry) {
    Box entry = kelptest::visualEntry("encv", 320, 240);
    entry.add(kelptest::avcC(kSps1, kPps1)).add(sinf("avc1", tencBox(8, 0x5a)));
    SampleDescriptionBox stsd(MT_VIDEO);
    ASSERT_EQ(readPayload(stsd, kelptest::stsd(entry)), 0);
    // format() gives the original type from 'frma', while the entry type read further down stays
    // 'encv'. Code that picks a decoder needs the first, and code that asks how the entry was
    // stored needs the second.
    EXPECT_EQ(stsd.format(), FOURCC('a', 'v', 'c', '1'));
    VideoSampleEntry video;
    stsd.getVideoSampleEntry(&video);
    EXPECT_EQ(video.entryType, FOURCC('e', 'n', 'c', 'v'));
    EXPECT_EQ(codecData(stsd), sc({kSps1, kPps1}));
    EXPECT_EQ(stsd.nalLengthSize(), 4u);
    EXPECT_EQ(stsd.tenc().defaultIVSize, 8);
    // The three bytes after version and flags are 0, 0 and 1; index 2 is the protection flag.
    EXPECT_EQ(stsd.tenc().defaultProtectionInfo[2], 1);
    EXPECT_EQ(stsd.tenc().defaultKID[15], 0x5a);
}

TEST(SampleDescription, ProtectedHevcEntryUsesItsHvcC) {
    Box entry = kelptest::visualEntry("encv", 16, 16);
    // The entry type 'encv' does not tell the codec, so 'hvc1' inside 'sinf' has to lead to the
    // HEVC configuration.
    entry.add(hvcC({{32, {kVps}}, {33, {kHSps}}, {34, {kHPps}}})).add(sinf("hvc1", tencBox(16, 1)));
    SampleDescriptionBox stsd(MT_VIDEO);
    ASSERT_EQ(readPayload(stsd, kelptest::stsd(entry)), 0);
    EXPECT_EQ(stsd.format(), FOURCC('h', 'v', 'c', '1'));
    EXPECT_EQ(codecData(stsd), sc({kVps, kHSps, kHPps}));
    EXPECT_EQ(stsd.tenc().defaultIVSize, 16);
}

TEST(SampleDescription, AacEntryAndProtectedAac) {
    // The bits split into 00010 (AAC LC), 0100 (44.1 kHz) and 0010 (two channels). These two bytes
    // are expected back unchanged, with no start code added.
    const Bytes asc = {0x12, 0x10};
    Box mp4a = kelptest::audioEntry("mp4a", 2, 44100);
    mp4a.add(kelptest::esds(asc));
    SampleDescriptionBox plain(MT_AUDIO);
    ASSERT_EQ(readPayload(plain, kelptest::stsd(mp4a)), 0);
    EXPECT_EQ(codecData(plain), asc);
    EXPECT_EQ(plain.objectTypeIndication(), 0x40);
    AudioSampleEntry audio;
    plain.getAudioSampleEntry(&audio);
    EXPECT_EQ(audio.channelCount, 2);
    EXPECT_EQ(audio.sampleRate, 44100.0f);

    Box enca = kelptest::audioEntry("enca", 2, 48000);
    enca.add(kelptest::esds(asc)).add(sinf("mp4a", tencBox(8, 2)));
    SampleDescriptionBox protectedAudio(MT_AUDIO);
    ASSERT_EQ(readPayload(protectedAudio, kelptest::stsd(enca)), 0);
    EXPECT_EQ(protectedAudio.format(), FOURCC('m', 'p', '4', 'a'));
    EXPECT_EQ(protectedAudio.tenc().defaultKID[0], 2);

    // Children are found by type in any order.
    Box sinfFirst = kelptest::audioEntry("enca", 2, 48000);
    // The original format is known before the configuration is met here, and only afterwards in
    // the case above; both orders must end in the same state.
    sinfFirst.add(sinf("mp4a", tencBox(8, 2))).add(kelptest::esds(asc));
    SampleDescriptionBox reordered(MT_AUDIO);
    ASSERT_EQ(readPayload(reordered, kelptest::stsd(sinfFirst)), 0);
    EXPECT_EQ(codecData(reordered), asc);
    EXPECT_EQ(reordered.format(), FOURCC('m', 'p', '4', 'a'));
    EXPECT_TRUE(reordered.isProtectedEntry());

    // Without its 'esds' an AAC entry cannot be decoded.
    Box noConfig = kelptest::audioEntry("mp4a", 2, 48000);
    SampleDescriptionBox failing(MT_AUDIO);
    EXPECT_EQ(readPayload(failing, kelptest::stsd(noConfig)), -1);
}

TEST(SampleDescription, UnknownMediaTypeSkipsTheBox) {
    // The entry is not interpreted, but its bytes still have to be consumed, or readPayload would
    // return -3 and the boxes after it would be misread.
    SampleDescriptionBox stsd(MT_UNKNOWN);
    EXPECT_EQ(readPayload(stsd, kelptest::stsd(Box("tx3g"))), 0);
    EXPECT_EQ(stsd.getCodecDataSize(), 0u);
}

TEST(SampleDescription, OnlyTheFirstOfTwoEntriesCounts) {
    Box first = kelptest::visualEntry("hvc1", 16, 16);
    first.add(hvcC({{32, {kVps}}, {33, {kHSps}}, {34, {kHPps}}}));
    Box second = kelptest::visualEntry("hvc1", 32, 32);
    // Differs in size and SPS, so any value taken from the second entry would show up below.
    second.add(hvcC({{33, {kSps2}}}));
    Box stsdBox("stsd");
    // The count of 2 is reported as stored. The second entry is ignored, but the read must still
    // end behind it for the result to be 0.
    stsdBox.fullBox(0, 0).u32(2).add(first).add(second);
    SampleDescriptionBox stsd(MT_VIDEO);
    ASSERT_EQ(readPayload(stsd, stsdBox), 0);
    EXPECT_EQ(stsd.entryCount(), 2u);
    EXPECT_EQ(codecData(stsd), sc({kVps, kHSps, kHPps}));
    VideoSampleEntry video;
    stsd.getVideoSampleEntry(&video);
    EXPECT_EQ(video.width, 16);
}

TEST(SampleDescription, EntryLargerThanTheDescriptionFails) {
    Box entry = kelptest::visualEntry("avc1", 16, 16);
    Bytes built = kelptest::stsd(entry).build();
    // Cut the description short: the visual entry no longer fits.
    Box truncated("stsd");
    // The first 8 bytes are the old box header, which the new box replaces with one that fits the
    // shortened payload. The outer size is therefore right, while the 'avc1' inside still claims
    // the 20 bytes that were cut off.
    truncated.bytes(Bytes(built.begin() + 8, built.end() - 20));
    SampleDescriptionBox stsd(MT_VIDEO);
    EXPECT_EQ(readPayload(stsd, truncated), -1);
}
