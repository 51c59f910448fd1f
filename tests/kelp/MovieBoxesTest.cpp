// Movie box records: headers, handler, media information, tables, 'mvex',
// 'pssh'.
#include <gtest/gtest.h>

#include "BoxWriter.h"
#include "ReadHelpers.h"
#include "kelp/MovieBoxes.h"
#include "kelp/TrackBoxes.h"

using namespace kelp;
using kelptest::Box;
using kelptest::readPayload;

TEST(MovieBoxes, MediaHeaderVersions) {
    MediaHeader v0;
    Box box0("mdhd");
    // The language packs three letters into 5 bits each, counted from 0x60: 0x15C7 holds 5, 14 and
    // 7, which are 'e', 'n' and 'g'.
    box0.fullBox(0, 0).u32(1).u32(2).u32(90000).u32(12345).u16(0x15C7).u16(0);
    ASSERT_EQ(readPayload(v0, box0), 0);
    EXPECT_EQ(v0.timescale, 90000u);
    EXPECT_EQ(v0.duration, 12345u);
    EXPECT_STREQ(v0.language, "eng");

    MediaHeader v1;
    Box box1("mdhd");
    // Version 1 widens both times and the duration to 64 bits but leaves the timescale at 32. The
    // duration of 2^40 would not survive a 32-bit read.
    box1.fullBox(1, 0).u64(1).u64(2).u32(48000).u64(1ull << 40).u16(0x15C7).u16(0);
    ASSERT_EQ(readPayload(v1, box1), 0);
    EXPECT_EQ(v1.timescale, 48000u);
    EXPECT_EQ(v1.duration, 1ull << 40);

    MediaHeader small;
    Box tooSmall("mdhd");
    // The payload ends after the timescale, so the duration and the language are missing and the
    // read must fail.
    tooSmall.fullBox(0, 0).u32(1).u32(2).u32(3);
    EXPECT_EQ(readPayload(small, tooSmall), -1);
}

TEST(MovieBoxes, MovieAndTrackHeaders) {
    MovieHeader mvhd;
    Box m("mvhd");
    // The rate is 16.16 fixed point and the volume 8.8. 0x00018000 would be 1.5, but the record
    // holds 1.0: the fraction is dropped. The volume 0x0100 becomes 1.
    m.fullBox(0, 0).u32(1).u32(2).u32(1000).u32(5000).u32(0x00018000).u16(0x0100).zeros(10);
    // The last matrix element has 30 fraction bits where the first has 16, so 0x40000000 and
    // 0x10000 both have to be read as 1.0.
    const uint32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (uint32_t v : matrix) m.u32(v);
    m.zeros(24).u32(7);
    ASSERT_EQ(readPayload(mvhd, m), 0);
    EXPECT_EQ(mvhd.timescale, 1000u);
    EXPECT_EQ(mvhd.rate, 1.0f);
    EXPECT_EQ(mvhd.volume, 1u);
    EXPECT_EQ(mvhd.matrix[0], 1.0f);
    EXPECT_EQ(mvhd.matrix[8], 1.0f);
    EXPECT_EQ(mvhd.nextTrackID, 7u);

    TrackHeader tkhd;
    ASSERT_EQ(readPayload(tkhd, kelptest::tkhd(5)), 0);
    EXPECT_EQ(tkhd.trackID, 5u);
    EXPECT_EQ(tkhd.width, 160.0f);
    EXPECT_EQ(tkhd.height, 120.0f);
}

TEST(MovieBoxes, HandlerTypes) {
    struct Case {
        const char* handler;
        MediaType type;
    };
    // The handlers of encrypted tracks count as plain audio and video. A handler that is not known
    // gives MT_UNKNOWN, yet the box itself still reads without error.
    const Case cases[] = {{"soun", MT_AUDIO}, {"enca", MT_AUDIO}, {"vide", MT_VIDEO},
                          {"encv", MT_VIDEO}, {"hint", MT_HINT},  {"text", MT_UNKNOWN}};
    for (const Case& c : cases) {
        MediaHandler handler;
        ASSERT_EQ(readPayload(handler, kelptest::hdlr(c.handler)), 0) << c.handler;
        EXPECT_EQ(handler.mediaType, c.type) << c.handler;
        ASSERT_NE(handler.name, nullptr);
        EXPECT_STREQ(handler.name.get(), std::string("kelp\0", 5).c_str());
    }
    MediaHandler shortBox;
    Box bad("hdlr");
    // The handler type is there, but the payload stops after 12 bytes, before the reserved fields
    // and the name. That is refused although the type could be told.
    bad.fullBox(0, 0).u32(0).text("vide");
    EXPECT_EQ(readPayload(shortBox, bad), -1);
}

TEST(MovieBoxes, TextTrackKeepsUnknownTypeAndSkipsItsDescription) {
    Track track;
    // A track of unknown type must not fail the read, or one text track would spoil the whole
    // movie.
    ASSERT_EQ(readPayload(track, kelptest::trak(3, 1000, "text", Box("tx3g"))), 0);
    EXPECT_EQ(track.mediaType(), MT_UNKNOWN);
}

TEST(MovieBoxes, MediaHeaderBoxAfterTheSampleTable) {
    // Common packagers write dinf, stbl, vmhd: the order inside 'minf' is
    // free, and the description is still read as video.
    Box entry = kelptest::visualEntry("avc1", 16, 16);
    entry.add(kelptest::avcC({0x67, 1}, {0x68, 2}));
    Box stbl("stbl");
    stbl.add(kelptest::stsd(entry));
    Box vmhd("vmhd");
    vmhd.fullBox(0, 1).zeros(8);
    Box minf("minf");
    minf.add(stbl).add(vmhd);
    MediaInformation info;
    // No 'hdlr' is present, so the type comes from the 'vmhd' alone. The sample entry was met
    // before it and can be interpreted as video only once that box has been seen.
    ASSERT_EQ(readPayload(info, minf), 0);
    ASSERT_NE(info.sampleTable, nullptr);
    EXPECT_EQ(info.sampleTable->mediaType(), MT_VIDEO);
    EXPECT_EQ(info.headerKind, FOURCC('v', 'm', 'h', 'd'));
    ASSERT_NE(info.sampleTable->sampleDescription(), nullptr);
    EXPECT_EQ(info.sampleTable->sampleDescription()->format(), FOURCC('a', 'v', 'c', '1'));
    EXPECT_GT(info.sampleTable->sampleDescription()->getCodecDataSize(), 0u);

    // The same in a whole track, and with the handler after 'minf'.
    Box mdhd = kelptest::mdhd(1000);
    // This 'minf' has no 'vmhd', so the type can come only from the handler, which follows it. The
    // description must wait until the whole 'mdia' has been read.
    Box late("minf");
    late.add(stbl);
    Box mdia("mdia");
    mdia.add(mdhd).add(late).add(kelptest::hdlr("vide"));
    Box trak("trak");
    trak.add(kelptest::tkhd(1)).add(mdia);
    Track track;
    ASSERT_EQ(readPayload(track, trak), 0);
    EXPECT_EQ(track.mediaType(), MT_VIDEO);
    ASSERT_NE(track.sampleDescription(), nullptr);
    // A codec data size above 0 shows that the 'avcC' inside the entry was read too, not just its
    // format.
    EXPECT_GT(track.sampleDescription()->getCodecDataSize(), 0u);
}

TEST(MovieBoxes, TimeToSampleCounts) {
    TimeToSampleBox ok;
    Box stts("stts");
    // Each entry is a sample count and a duration: 10 samples of 512, then 1 of 256.
    stts.fullBox(0, 0).u32(2).u32(10).u32(512).u32(1).u32(256);
    ASSERT_EQ(readPayload(ok, stts), 0);
    ASSERT_EQ(ok.entries.size(), 2u);
    EXPECT_EQ(ok.entries[1].second, 256u);

    // More entries than the payload holds, including a count whose byte
    // size overflows 32 bits.
    for (uint32_t count : {3u, 0x20000000u, 0xffffffffu}) {
        TimeToSampleBox lie;
        Box b("stts");
        b.fullBox(0, 0).u32(count).u32(10).u32(512).u32(1).u32(256);
        EXPECT_EQ(readPayload(lie, b), -1) << count;
    }
}

TEST(MovieBoxes, ThreeTrexKeepFirstAndLast) {
    Box mvex("mvex");
    mvex.add(kelptest::trex(1, 100)).add(kelptest::trex(2, 200)).add(kelptest::trex(3, 300));
    MovieExtends extends;
    ASSERT_EQ(readPayload(extends, mvex), 0);
    EXPECT_EQ(extends.getDefautSampleDuration(1), 100u);
    // The record has room for two 'trex' boxes, and the third took the place of the second. Track
    // 2 therefore answers 0, just like track 9, which was never declared.
    EXPECT_EQ(extends.getDefautSampleDuration(2), 0u);
    EXPECT_EQ(extends.getDefautSampleDuration(3), 300u);
    EXPECT_EQ(extends.getDefautSampleDuration(9), 0u);

    Box mehd("mehd");
    // Version 1 holds a 64-bit duration, and 2^33 checks that the upper half is kept. This 'mvex'
    // has no 'trex', which is no error.
    mehd.fullBox(1, 0).u64(1ull << 33);
    Box withHeader("mvex");
    withHeader.add(mehd);
    MovieExtends second;
    ASSERT_EQ(readPayload(second, withHeader), 0);
    ASSERT_NE(second.header(), nullptr);
    EXPECT_EQ(second.header()->fragmentDuration, 1ull << 33);
}

TEST(MovieBoxes, PsshKnownSystemAndLyingSize) {
    const uint8_t playReady[16] = {0x9A, 0x04, 0xF0, 0x79, 0x98, 0x40, 0x42, 0x86,
                                   0xAB, 0x92, 0xE6, 0x5B, 0xE0, 0x88, 0x5F, 0x95};
    Box pssh("pssh");
    // After the 16-byte system ID comes the length of the data, here 3, and then the data itself.
    pssh.fullBox(0, 0).bytes(kelptest::Bytes(playReady, playReady + 16)).u32(3).u8(1).u8(2).u8(3);
    ProtectionSystemSpecificHeader header;
    ASSERT_EQ(readPayload(header, pssh), 0);
    EXPECT_EQ(header.knownSystem, 1);
    EXPECT_EQ(header.data, (kelptest::Bytes{1, 2, 3}));

    Box lie("pssh");
    // The length promises 1000 bytes and one follows. The read must fail rather than run past the
    // payload.
    lie.fullBox(0, 0).zeros(16).u32(1000).u8(1);
    ProtectionSystemSpecificHeader other;
    EXPECT_EQ(readPayload(other, lie), -1);
    EXPECT_EQ(other.knownSystem, 0);
}
