/*
 * Checks the picture size read from H.264 and HEVC parameter sets, and the Exp-Golomb codes read
 * by BitReader. Both SPS tests walk kSpsCases, where the hevc flag picks the parser: one expects
 * the exact size, the other expects failure on short prefixes. The trace names the stream when a
 * case fails inside the loop.
 */
#include <gtest/gtest.h>

#include "TsTestUtil.h"
#include "foundation/media/BitReader.h"
#include "foundation/media/VideoSps.h"

using namespace android;
using tstest::Bytes;
using tstest::fromHex;

namespace {

struct SpsCase {
    const char* what;
    bool hevc;
    const char* hex;  // the NAL unit, header included
    int32_t width, height;
};

// Parameter sets taken from ffmpeg-encoded streams (libx264, libx265).
const SpsCase kSpsCases[] = {
    {"AVC High 160x96", false, "6764000bacd9428db011000003000100000300320f142996", 160, 96},
    {"AVC Baseline 1920x1080, cropped from 1088", false,
     "6742c028da01e0089f97011000000300100000030320f1832a00", 1920, 1080},
    {"HEVC Main 1280x720", true,
     "42010101600000030090000003000003005da00280802d165959a4932bc05a02000003000200000300321000", 1280, 720},
    {"HEVC Main 160x96", true,
     "42010101600000030090000003000003001ea01420616595952930bc05a02000000300200000030321", 160, 96},
};

TEST(VideoSpsTest, PictureSize) {
    for (const SpsCase& c : kSpsCases) {
        SCOPED_TRACE(c.what);
        Bytes nal = fromHex(c.hex);
        VideoSize size;
        ASSERT_TRUE(c.hevc ? parseHevcSps(nal.data(), nal.size(), &size)
                           : parseAvcSps(nal.data(), nal.size(), &size));
        EXPECT_EQ(c.width, size.width);
        EXPECT_EQ(c.height, size.height);
    }
}

TEST(VideoSpsTest, TruncatedOrForeignNalUnitsFail) {
    for (const SpsCase& c : kSpsCases) {
        SCOPED_TRACE(c.what);
        Bytes nal = fromHex(c.hex);
        // Every cut before the picture size fields must fail cleanly.
        for (size_t cut = 0; cut < 8; ++cut) {
            VideoSize size;
            // Only the length shrinks, down to 0; the buffer itself stays whole.
            bool ok = c.hevc ? parseHevcSps(nal.data(), cut, &size) : parseAvcSps(nal.data(), cut, &size);
            EXPECT_FALSE(ok) << cut;
        }
    }
    // A PPS is foreign to both parsers: 0x68 is type 8 in H.264, not 7, and reads as type 52 in
    // HEVC, not 33.
    Bytes pps = fromHex("68ef8fcb");
    VideoSize size;
    EXPECT_FALSE(parseAvcSps(pps.data(), pps.size(), &size));
    EXPECT_FALSE(parseHevcSps(pps.data(), pps.size(), &size));
}

TEST(VideoSpsTest, ExpGolombCodes) {
    // 1 | 010 | 011 | 00100 | 00101 | 0000000 0... (too long)
    const uint8_t bits[] = {0xa6, 0x42, 0x80};
    // The five codes take 1 + 3 + 3 + 5 + 5 = 17 of 24 bits, leaving seven zeros.
    BitReader br(bits, sizeof(bits));
    uint32_t u = 99;
    int32_t s = 99;
    ASSERT_TRUE(br.getUE(&u));
    EXPECT_EQ(0u, u);
    ASSERT_TRUE(br.getUE(&u));
    EXPECT_EQ(1u, u);
    ASSERT_TRUE(br.getSE(&s));  // code 2 -> -1
    EXPECT_EQ(-1, s);
    ASSERT_TRUE(br.getSE(&s));  // code 3 -> 2
    EXPECT_EQ(2, s);
    ASSERT_TRUE(br.getUE(&u));
    EXPECT_EQ(4u, u);
    // Only zeros follow: the code never ends inside the data.
    EXPECT_FALSE(br.getUE(&u));
    // The failed read has used up those seven zeros too.
    EXPECT_EQ(0u, br.bitsLeft());
}

}  // namespace
