#include <gtest/gtest.h>

#include "foundation/media/AdtsHeader.h"

using namespace android;

namespace {

TEST(AdtsTest, HeaderGivesTheAudioSpecificConfig) {
    struct {
        uint8_t header[7];
        bool valid;
        int32_t sampleRate;
        unsigned channels;
        size_t headerSize, frameLength;
        uint8_t config[2];
    } cases[] = {
        // LC, 48 kHz, stereo, no CRC, 139 bytes
        {{0xff, 0xf1, 0x4c, 0x80, 0x11, 0x7f, 0xfc}, true, 48000, 2, 7, 139, {0x11, 0x90}},
        // LC, 44.1 kHz, mono, with CRC, 20 bytes
        {{0xff, 0xf0, 0x50, 0x40, 0x02, 0x9f, 0xfc}, true, 44100, 1, 9, 20, {0x12, 0x08}},
        // HE profile field 1 (main), 24 kHz, 6 channels
        {{0xff, 0xf1, 0x19, 0x80, 0x10, 0x1f, 0xfc}, true, 24000, 6, 7, 128, {0x0b, 0x30}},
        // sampling index 13 is reserved
        {{0xff, 0xf1, 0x74, 0x80, 0x11, 0x7f, 0xfc}, false, 0, 0, 0, 0, {0, 0}},
        // layer 1 is not ADTS
        {{0xff, 0xf3, 0x4c, 0x80, 0x11, 0x7f, 0xfc}, false, 0, 0, 0, 0, {0, 0}},
        // frame length 3, shorter than its own header
        {{0xff, 0xf1, 0x4c, 0x80, 0x00, 0x7f, 0xfc}, false, 0, 0, 0, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        AdtsHeader header;
        ASSERT_EQ(c.valid, parseAdtsHeader(c.header, sizeof(c.header), &header));
        if (!c.valid) continue;
        EXPECT_EQ(c.sampleRate, header.sampleRate);
        EXPECT_EQ(c.channels, header.channelConfig);
        EXPECT_EQ(c.headerSize, header.headerSize);
        EXPECT_EQ(c.frameLength, header.frameLength);
        uint8_t config[2];
        header.audioSpecificConfig(config);
        EXPECT_EQ(c.config[0], config[0]);
        EXPECT_EQ(c.config[1], config[1]);
    }
    AdtsHeader header;
    EXPECT_FALSE(parseAdtsHeader(cases[0].header, 6, &header));
}

}  // namespace
