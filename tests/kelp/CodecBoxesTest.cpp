// The configuration boxes of AC-3, E-AC-3, Opus, FLAC, AV1 and VP9, and the
// sample entries that carry them, plain and protected.
#include <gtest/gtest.h>

#include "BoxWriter.h"
#include "ReadHelpers.h"
#include "kelp/AudioCodecBoxes.h"
#include "kelp/SampleDescription.h"
#include "kelp/VideoCodecBoxes.h"

using namespace kelp;
using kelptest::Box;
using kelptest::Bytes;
using kelptest::readPayload;

namespace {

using ConfigReader = bool (*)(const uint8_t*, size_t, AudioConfigFacts*, std::vector<uint8_t>*);

// STREAMINFO of 44100 Hz, 6 channels, 24 bits.
Bytes streamInfo() {
    // STREAMINFO has a fixed length of 34 bytes; whatever is not set below stays zero, which
    // includes the total sample count and the MD5 signature.
    Bytes b(34, 0);
    b[0] = 0x10;  // min/max block size 4096
    b[2] = 0x10;
    // sample rate 44100 (20 bits) | channels - 1 = 5 (3) | bits - 1 = 23 (5)
    const uint64_t packed = (uint64_t(44100) << 44) | (uint64_t(5) << 41) | (uint64_t(23) << 36);
    // Writes the 64-bit word big-endian into bytes 10 to 17. For these values it starts 0x0a 0xc4
    // 0x4b 0x70: 44100 is 0x0ac44 in 20 bits, then 101 for six channels and 10111 for 24 bits
    // share the bytes 0x4b and 0x70.
    for (int i = 0; i < 8; ++i) b[10 + i] = static_cast<uint8_t>(packed >> (56 - 8 * i));
    return b;
}

// Unqualified calls find this one, because only Box, Bytes and readPayload are imported from
// kelptest.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(AudioCodecBoxes, ConfigurationTable) {
    struct Case {
        const char* name;
        ConfigReader read;
        Bytes payload;
        bool ok;
        uint32_t channels, rate;
        Bytes csd;  // empty: the payload itself
        bool joc = false;
        uint32_t jocComplexity = 0;
    };
    // dac3: fscod bsid(8) bsmod acmod lfeon bit_rate_code reserved.
    const Bytes ac3Stereo = {0x10, 0x10, 0xc0};           // 48 kHz, 2/0
    // 0x50 is 01 01000 0, so fscod 1 selects 44.1 kHz; 0x3d is 00 111 1 01, so acmod 7 gives five
    // channels and lfeon adds the sixth.
    const Bytes ac3Surround = {0x50, 0x3d, 0xe0};         // 44.1 kHz, 3/2 + LFE
    // dec3: data_rate(13) num_ind_sub(3); fscod bsid reserved asvc bsmod
    // acmod lfeon reserved num_dep_sub chan_loc/reserved.
    const Bytes eac3Surround = {0x06, 0x00, 0x20, 0x0f, 0x00};
    // The first five bytes equal eac3Surround, so only the two trailing bytes can make the reader
    // report JOC.
    const Bytes eac3Atmos = {0x06, 0x00, 0x20, 0x0f, 0x00, 0x01, 0x10};  // JOC, complexity 16
    // 5.1 with a dependent substream carrying Lrs/Rrs (7.1).
    const Bytes eac3Dependent = {0x06, 0x00, 0x20, 0x0f, 0x02, 0x80};
    // Multi-byte fields are big-endian here: pre-skip 0x0138 is 312 and the rate 0x0000bb80 is
    // 48000. The expected OpusHead stores both little-endian, as 0x38 0x01 and 0x80 0xbb 0 0, and
    // has version 1 where dOps has 0.
    const Bytes opusStereo = {0, 2, 0x01, 0x38, 0, 0, 0xbb, 0x80, 0, 0, 0};
    // Mapping family 1 requires a table after the fixed 11 bytes: 4 streams, 2 of them coupled,
    // then one index for each of the six channels.
    const Bytes opus51 = {0, 6, 0x01, 0x38, 0, 0, 0xbb, 0x80, 0, 0, 1, 4, 2, 0, 4, 1, 2, 3, 5};
    // Version and flags of the full box. The expected csd has the stream marker fLaC in their
    // place.
    const Bytes flacHead = {0, 0, 0, 0};
    const Bytes info = streamInfo();
    const Bytes padding = {1, 0, 0, 2, 0, 0};  // a PADDING block of 2 bytes, not flagged last
    // The FLAC rows fix how the last-block flag is handled: with padding after STREAMINFO, the
    // input flags neither block, and the csd must turn the padding's type byte 1 into 0x81. The
    // block declaring 40 bytes fails because only 34 follow its header.
    const Case cases[] = {
        {"dac3 stereo", readDac3, ac3Stereo, true, 2, 48000, {}},
        {"dac3 5.1 at 44.1 kHz", readDac3, ac3Surround, true, 6, 44100, {}},
        {"dac3 fscod 3", readDac3, {0xd0, 0x10, 0xc0}, false, 0, 0, {}},
        {"dac3 short", readDac3, {0x10}, false, 0, 0, {}},
        {"dec3 5.1", readDec3, eac3Surround, true, 6, 48000, {}},
        {"dec3 Atmos", readDec3, eac3Atmos, true, 6, 48000, {}, true, 16},
        {"dec3 7.1 by a dependent substream", readDec3, eac3Dependent, true, 8, 48000, {}},
        {"dec3 short", readDec3, {0x06, 0x00, 0x20}, false, 0, 0, {}},
        {"dOps stereo", readDops, opusStereo, true, 2, 48000,
         concat({{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0x38, 0x01, 0x80, 0xbb, 0, 0, 0, 0, 0}})},
        {"dOps 5.1 with its mapping table", readDops, opus51, true, 6, 48000,
         concat({{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 6, 0x38, 0x01, 0x80, 0xbb, 0, 0, 0, 0, 1},
                 {4, 2, 0, 4, 1, 2, 3, 5}})},
        {"dOps 5.1 without its table", readDops, {0, 6, 1, 0x38, 0, 0, 0xbb, 0x80, 0, 0, 1}, false, 0, 0, {}},
        {"dOps version 1", readDops, {1, 2, 1, 0x38, 0, 0, 0xbb, 0x80, 0, 0, 0}, false, 0, 0, {}},
        {"dfLa STREAMINFO", readDfla, concat({flacHead, {0x80, 0, 0, 34}, info}), true, 6, 44100,
         concat({{'f', 'L', 'a', 'C', 0x80, 0, 0, 34}, info})},
        {"dfLa last flag moved to the last block", readDfla, concat({flacHead, {0, 0, 0, 34}, info, padding}), true,
         6, 44100, concat({{'f', 'L', 'a', 'C', 0, 0, 0, 34}, info, {0x81, 0, 0, 2, 0, 0}})},
        {"dfLa without STREAMINFO first", readDfla, concat({flacHead, padding}), false, 0, 0, {}},
        {"dfLa block past the box", readDfla, concat({flacHead, {0x80, 0, 0, 40}, info}), false, 0, 0, {}},
    };
    for (const Case& c : cases) {
        AudioConfigFacts facts;
        std::vector<uint8_t> csd;
        // A wrong result ends the whole test here, so later rows do not run; the row name tells
        // which one failed.
        ASSERT_EQ(c.read(c.payload.data(), c.payload.size(), &facts, &csd), c.ok) << c.name;
        if (!c.ok) continue;
        EXPECT_EQ(facts.channels, c.channels) << c.name;
        EXPECT_EQ(facts.sampleRate, c.rate) << c.name;
        // An empty csd in a row means that the payload must come back unchanged, so this table
        // cannot express a reader that succeeds with no csd.
        EXPECT_EQ(csd, c.csd.empty() ? c.payload : c.csd) << c.name;
        EXPECT_EQ(facts.joc, c.joc) << c.name;
        EXPECT_EQ(facts.jocComplexity, c.jocComplexity) << c.name;
    }
}

TEST(VideoCodecBoxes, ConfigurationTable) {
    struct Case {
        const char* name;
        bool vp9;
        Bytes payload;
        bool ok;
        Bytes csd;
    };
    const Bytes av1 = {0x81, 0x00, 0x0c, 0x00, 0x0a, 0x0a, 0x00, 0x00};
    // The VP9 csd is a list of id, length, value triples: profile, level, bit depth, chroma
    // subsampling. In version 1, 0x82 packs depth 8 and subsampling 1; version 0 keeps the
    // subsampling in the high half of the next byte, 0x10. A level of 0 leaves out the triple with
    // id 2.
    const Case cases[] = {
        {"av1C", false, av1, true, av1},
        {"av1C without configOBUs", false, {0x81, 0x00, 0x0c, 0x00}, true, {0x81, 0x00, 0x0c, 0x00}},
        {"av1C bad marker", false, {0x01, 0x00, 0x0c, 0x00}, false, {}},
        {"av1C empty", false, {}, false, {}},
        {"vpcC version 1", true, {1, 0, 0, 0, 0, 10, 0x82, 2, 2, 2, 0, 0}, true, {1, 1, 0, 2, 1, 10, 3, 1, 8, 4, 1, 1}},
        {"vpcC version 1, profile 2, 10 bits, level not given", true, {1, 0, 0, 0, 2, 0, 0xa2, 9, 16, 9, 0, 0}, true,
         {1, 1, 2, 3, 1, 10, 4, 1, 1}},
        {"vpcC version 0", true, {0, 0, 0, 0, 0, 31, 0x80, 0x10, 0, 0}, true, {1, 1, 0, 2, 1, 31, 3, 1, 8, 4, 1, 1}},
        {"vpcC version 2", true, {2, 0, 0, 0, 0, 10, 0x82, 2, 2, 2, 0, 0}, false, {}},
        {"vpcC bit depth 9", true, {1, 0, 0, 0, 0, 10, 0x92, 2, 2, 2, 0, 0}, false, {}},
        {"vpcC short", true, {1, 0, 0, 0, 0, 10}, false, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> csd;
        const bool ok = c.vp9 ? readVpcC(c.payload.data(), c.payload.size(), &csd)
                              : readAv1C(c.payload.data(), c.payload.size(), &csd);
        ASSERT_EQ(ok, c.ok) << c.name;
        if (ok) {
            EXPECT_EQ(csd, c.csd) << c.name;
        }
    }
}

namespace {

// Takes the payload as raw bytes, so a row can also wrap a truncated or empty configuration in a
// well-formed box.
Box configBox(const char* type, const Bytes& payload) {
    Box b(type);
    b.bytes(payload);
    return b;
}

// Builds the 'sinf' that turns an entry into a protected one: 'frma' keeps the format that enca or
// encv hides, 'schm' names the scheme, and 'schi' holds the 'tenc' defaults (protected, 8-byte
// IVs, a 16-byte key ID).
Box protectedWith(const char* original) {
    Box frma("frma");
    frma.text(original);
    Box schm("schm");
    schm.fullBox(0, 0).text("cenc").u32(0x10000);
    Box tenc("tenc");
    tenc.fullBox(0, 0).u8(0).u8(0).u8(1).u8(8).bytes(Bytes(16, 0x11));
    Box schi("schi");
    schi.add(tenc);
    Box sinf("sinf");
    sinf.add(frma).add(schm).add(schi);
    return sinf;
}

}  // namespace

TEST(SampleDescription, CodecEntriesBeyondAvcHevcAac) {
    struct Case {
        const char* name;
        bool video;
        const char* entryType;
        Box config;
        const char* original;  // protected entry: its 'frma', else null
        int result;
        uint32_t format;
        size_t csdSize;
        uint32_t channels = 0;
        uint8_t oti = 0;
    };
    const Bytes mp3Esds = [] {
        // ES descriptor with a decoder config of objectTypeIndication 0x6B
        // and no decoder-specific info, as ffmpeg writes MP3.
        Box b("esds");
        // The descriptor length is 21: 3 for the ES ID and flags, 2 + 13 for the decoder config
        // with its tag and length, 3 for the last descriptor. Adding decoder-specific info would
        // mean raising both this and the 13 below.
        b.fullBox(0, 0).u8(0x03).u8(3 + 2 + 13 + 3).u16(1).u8(0);
        b.u8(0x04).u8(13).u8(0x6B).u8(0x15).u24(0).u32(64000).u32(64000);
        b.u8(0x06).u8(1).u8(2);
        // Returns the payload without its box header, since configBox adds one.
        return b.payload();
    }();
    const Bytes aacEsdsWithoutInfo = [&] {
        Bytes b = mp3Esds;
        // Index 11 skips version and flags (4), the ES tag and length (2), the ES ID and flags (3)
        // and the decoder config's tag and length (2).
        b[4 + 2 + 3 + 2] = 0x40;  // the indication of MPEG-4 audio
        return b;
    }();
    // A damaged dOps or an empty av1C still yields a readable entry with no codec data, whereas
    // AAC without its configuration fails the box. MP3 needs no such data and is told apart by its
    // object type.
    const Case cases[] = {
        {"ac-3", false, "ac-3", configBox("dac3", {0x10, 0x10, 0xc0}), nullptr, 0, FOURCC('a', 'c', '-', '3'), 3, 2},
        {"ec-3 protected", false, "enca", configBox("dec3", {0x06, 0x00, 0x20, 0x0f, 0x00}), "ec-3", 0,
         FOURCC('e', 'c', '-', '3'), 5, 6},
        {"Opus", false, "Opus", configBox("dOps", {0, 2, 1, 0x38, 0, 0, 0xbb, 0x80, 0, 0, 0}), nullptr, 0,
         FOURCC('O', 'p', 'u', 's'), 19, 2},
        {"Opus with a damaged dOps", false, "Opus", configBox("dOps", {0, 2}), nullptr, 0, FOURCC('O', 'p', 'u', 's'),
         0, 0},
        {"MP3 in mp4a", false, "mp4a", configBox("esds", mp3Esds), nullptr, 0, FOURCC('m', 'p', '4', 'a'), 0, 0,
         0x6B},
        {"AAC without its configuration", false, "mp4a", configBox("esds", aacEsdsWithoutInfo), nullptr, -1, 0, 0},
        {"av01", true, "av01", configBox("av1C", {0x81, 0, 0x0c, 0}), nullptr, 0, FOURCC('a', 'v', '0', '1'), 4},
        {"av01 with an empty av1C", true, "av01", configBox("av1C", {}), nullptr, 0, FOURCC('a', 'v', '0', '1'), 0},
        {"vp09 protected", true, "encv", configBox("vpcC", {1, 0, 0, 0, 0, 10, 0x82, 2, 2, 2, 0, 0}), "vp09", 0,
         FOURCC('v', 'p', '0', '9'), 12},
    };
    for (const Case& c : cases) {
        // Audio entries all declare 2 channels, so the 6 expected for ec-3 can only come from its
        // dec3.
        Box entry = c.video ? kelptest::visualEntry(c.entryType, 128, 72) : kelptest::audioEntry(c.entryType, 2, 48000);
        entry.add(c.config);
        if (c.original != nullptr) entry.add(protectedWith(c.original));
        SampleDescriptionBox stsd(c.video ? MT_VIDEO : MT_AUDIO);
        ASSERT_EQ(readPayload(stsd, kelptest::stsd(entry)), c.result) << c.name;
        if (c.result != 0) continue;
        // For protected entries this is the format named by 'frma', not enca or encv.
        EXPECT_EQ(stsd.format(), c.format) << c.name;
        // Only the size is compared; the codec tables above check the bytes.
        EXPECT_EQ(stsd.getCodecDataSize(), c.csdSize) << c.name;
        EXPECT_EQ(stsd.audioConfig().channels, c.channels) << c.name;
        EXPECT_EQ(stsd.objectTypeIndication(), c.oti) << c.name;
        EXPECT_EQ(stsd.isProtectedEntry(), c.original != nullptr) << c.name;
    }
}
