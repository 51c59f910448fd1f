/*
 * Checks a store of typed values under integer keys, and its conversion into the message form of a
 * media format. The first test covers the store alone: setting, finding, copying and removing. The
 * others fill a store as a track would, convert it, and look up the resulting string keys for
 * video, audio and encrypted streams. The conversion needs a MIME type, and optional entries
 * appear in the message only when their source key was set.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/ABuffer.h"
#include "foundation/media/MediaDefs.h"
#include "foundation/media/MetaData.h"
#include "foundation/media/MetaDataUtils.h"
#include "TsTestUtil.h"

using namespace android;

namespace {

TEST(MetaDataTest, TypedValues) {
    sp<MetaData> meta = new MetaData;
    // Setters return whether the key already had a value: false for these first insertions, true
    // for the replacement of the width below.
    EXPECT_FALSE(meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_VIDEO_AVC));
    EXPECT_FALSE(meta->setInt32(kKeyWidth, 1920));
    // Needs more than 32 bits, so a value cut short in storage would not compare equal.
    EXPECT_FALSE(meta->setInt64(kKeyTime, int64_t(1) << 40));
    const uint8_t config[] = {0x12, 0x10};
    // The second argument is the type tag stored with the bytes. Here it is the key's own code,
    // which findData hands back as 'ccfg'.
    EXPECT_FALSE(meta->setData(kKeyCodecConfig, kKeyCodecConfig, config, sizeof(config)));
    EXPECT_TRUE(meta->setInt32(kKeyWidth, 1280));  // replaces

    const char* mime = nullptr;
    int32_t width = 0;
    int64_t time = 0;
    EXPECT_TRUE(meta->findCString(kKeyMIMEType, &mime));
    EXPECT_STREQ("video/avc", mime);
    EXPECT_TRUE(meta->findInt32(kKeyWidth, &width));
    EXPECT_EQ(1280, width);
    EXPECT_TRUE(meta->findInt64(kKeyTime, &time));
    EXPECT_EQ(int64_t(1) << 40, time);
    uint32_t type = 0;
    const void* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(meta->findData(kKeyCodecConfig, &type, &data, &size));
    EXPECT_EQ(uint32_t('ccfg'), type);
    ASSERT_EQ(2u, size);
    EXPECT_EQ(0, memcmp(config, data, 2));

    // The wrong type or a missing key leaves the output alone.
    int32_t untouched = 7;
    // kKeyTime exists but holds a 64-bit value, and kKeyHeight was never set; both lookups fail
    // without touching the output.
    EXPECT_FALSE(meta->findInt32(kKeyTime, &untouched));
    EXPECT_FALSE(meta->findInt32(kKeyHeight, &untouched));
    EXPECT_EQ(7, untouched);

    sp<MetaData> copy = meta->dup();
    EXPECT_TRUE(copy->equals(*meta));
    // Changing the copy must leave the source as it was, so the two stop being equal.
    copy->setInt32(kKeyWidth, 1);
    EXPECT_FALSE(copy->equals(*meta));
    EXPECT_TRUE(meta->remove(kKeyWidth));
    EXPECT_FALSE(meta->hasData(kKeyWidth));
}

TEST(MetaDataTest, AvcFormatMessageSplitsParameterSets) {
    sp<MetaData> meta = new MetaData;
    meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_VIDEO_AVC);
    meta->setInt32(kKeyWidth, 160);
    meta->setInt32(kKeyHeight, 96);
    meta->setInt32(kKeyDisplayWidth, 160);
    meta->setInt32(kKeyDisplayHeight, 96);
    meta->setInt32(kKeyNalLengthSize, 4);
    // Two NAL units in one block: an SPS (0x67) behind a 4-byte start code and a PPS (0x68) behind
    // a 3-byte one. The conversion splits them into csd-0 and csd-1 and gives both a 4-byte start
    // code, so the PPS grows from 7 bytes to 8.
    tstest::Bytes config = tstest::fromHex("00000001" "6764000bacd9" "000001" "68ef8fcb");
    meta->setData(kKeyCodecConfig, kKeyCodecConfig, config.data(), config.size());

    sp<AMessage> format;
    ASSERT_EQ(OK, convertMetaDataToMessage(meta, &format));
    AString mime;
    ASSERT_TRUE(format->findString("mime", &mime));
    EXPECT_EQ(AString("video/avc"), mime);
    int32_t value = 0;
    EXPECT_TRUE(format->findInt32("width", &value));
    EXPECT_EQ(160, value);
    EXPECT_TRUE(format->findInt32("display-height", &value));
    EXPECT_EQ(96, value);
    EXPECT_TRUE(format->findInt32("nal-length-size", &value));
    EXPECT_EQ(4, value);
    sp<ABuffer> sps, pps;
    ASSERT_TRUE(format->findBuffer("csd-0", &sps));
    ASSERT_TRUE(format->findBuffer("csd-1", &pps));
    EXPECT_EQ(tstest::fromHex("000000016764000bacd9"), tstest::Bytes(sps->data(), sps->data() + sps->size()));
    EXPECT_EQ(tstest::fromHex("0000000168ef8fcb"), tstest::Bytes(pps->data(), pps->data() + pps->size()));
}

TEST(MetaDataTest, AudioFormatMessage) {
    sp<MetaData> meta = new MetaData;
    meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_AAC);
    meta->setInt32(kKeySampleRate, 44100);
    meta->setInt32(kKeyChannelCount, 1);
    // As bits this is 00010 0100 0001 000: object type 2 (AAC LC), frequency index 4 (44100 Hz)
    // and one channel, in agreement with the values set above.
    const uint8_t config[] = {0x12, 0x08};
    meta->setData(kKeyCodecConfig, kKeyCodecConfig, config, 2);
    sp<AMessage> format;
    ASSERT_EQ(OK, convertMetaDataToMessage(meta, &format));
    int32_t value = 0;
    EXPECT_TRUE(format->findInt32("sample-rate", &value));
    EXPECT_EQ(44100, value);
    EXPECT_TRUE(format->findInt32("channel-count", &value));
    EXPECT_EQ(1, value);
    EXPECT_FALSE(format->contains("width"));
    EXPECT_FALSE(format->contains("aac-profile"));
    // The profile is optional, as the check just before shows. Converting again after setting it
    // yields a message that includes it.
    meta->setInt32(kKeyAACProfile, 5);
    ASSERT_EQ(OK, convertMetaDataToMessage(meta, &format));
    EXPECT_TRUE(format->findInt32("aac-profile", &value));
    EXPECT_EQ(5, value);
    sp<ABuffer> csd;
    ASSERT_TRUE(format->findBuffer("csd-0", &csd));
    // Audio configuration passes through as one buffer, with no start code added and no csd-1.
    ASSERT_EQ(2u, csd->size());
    EXPECT_EQ(0, memcmp(config, csd->data(), 2));
    EXPECT_FALSE(format->contains("csd-1"));
}

TEST(MetaDataTest, ProtectionReachesTheFormatMessage) {
    sp<MetaData> meta = new MetaData;
    meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_VIDEO_AVC);
    // A four-character constant stored as an integer; the conversion turns it back into the text
    // "cbcs".
    meta->setInt32(kKeyCryptoScheme, 'cbcs');
    meta->setInt32(kKeyCryptoMode, kCryptoModeAesCbc);
    // Zero is a meaningful value here and must reach the message, unlike a key that was never set.
    meta->setInt32(kKeyCryptoDefaultIVSize, 0);
    const uint8_t kid[16] = {0xa7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xb8};
    meta->setData(kKeyCryptoKey, 'raw ', kid, sizeof(kid));
    // The size field inside reads 32 but only 8 bytes are stored. The message is expected to carry
    // those 8, so the stored length counts and not the one in the box.
    const uint8_t pssh[] = {0, 0, 0, 32, 'p', 's', 's', 'h'};
    meta->setData(kKeyPssh, 'raw ', pssh, sizeof(pssh));
    sp<AMessage> format;
    ASSERT_EQ(OK, convertMetaDataToMessage(meta, &format));
    AString scheme;
    ASSERT_TRUE(format->findString("crypto-scheme", &scheme));
    EXPECT_EQ(std::string("cbcs"), scheme.str());
    int32_t value = -1;
    EXPECT_TRUE(format->findInt32("crypto-mode", &value));
    EXPECT_EQ(2, value);
    EXPECT_TRUE(format->findInt32("crypto-default-iv-size", &value));
    EXPECT_EQ(0, value);
    sp<ABuffer> bytes;
    ASSERT_TRUE(format->findBuffer("crypto-key", &bytes));
    ASSERT_EQ(16u, bytes->size());
    EXPECT_EQ(0, memcmp(kid, bytes->data(), 16));
    ASSERT_TRUE(format->findBuffer("pssh", &bytes));
    EXPECT_EQ(sizeof(pssh), bytes->size());
    EXPECT_FALSE(format->contains("crypto-iv"));
    // The initialiser sets three bytes and zero-fills the other 13, and all 16 are compared below.
    const uint8_t iv[16] = {9, 8, 7};
    meta->setData(kKeyCryptoIV, 'raw ', iv, sizeof(iv));
    // Together with the skip count this describes a repeating pattern of one encrypted 16-byte
    // block followed by nine clear ones.
    meta->setInt32(kKeyEncryptedByteBlock, 1);
    meta->setInt32(kKeySkipByteBlock, 9);
    ASSERT_EQ(OK, convertMetaDataToMessage(meta, &format));
    ASSERT_TRUE(format->findBuffer("crypto-iv", &bytes));
    EXPECT_EQ(0, memcmp(iv, bytes->data(), 16));
    EXPECT_TRUE(format->findInt32("crypto-encrypted-byte-block", &value));
    EXPECT_EQ(1, value);
    EXPECT_TRUE(format->findInt32("crypto-skip-byte-block", &value));
    EXPECT_EQ(9, value);

    // A clear stream has none of them.
    meta = new MetaData;
    meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_VIDEO_AVC);
    // The same format variable is reused, so this also shows that a conversion replaces the
    // earlier message instead of adding to it.
    ASSERT_EQ(OK, convertMetaDataToMessage(meta, &format));
    EXPECT_FALSE(format->contains("crypto-mode"));
    EXPECT_FALSE(format->contains("pssh"));
}

// A null store and one without a MIME type are refused alike, and format stays null after both
// failures.
TEST(MetaDataTest, FormatMessageNeedsAMime) {
    sp<AMessage> format;
    EXPECT_EQ(BAD_VALUE, convertMetaDataToMessage(nullptr, &format));
    sp<MetaData> meta = new MetaData;
    meta->setInt32(kKeyWidth, 10);
    EXPECT_EQ(BAD_VALUE, convertMetaDataToMessage(meta, &format));
    EXPECT_EQ(nullptr, format);
}

}  // namespace
