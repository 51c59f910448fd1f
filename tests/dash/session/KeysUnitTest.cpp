// The pieces of the session's decryption that need no server: the ClearKey
// JSON both ways, base64url, the protection data read from the MPD (its
// 'pssh' key IDs, the ClearKey license URL) and what goes into a format.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dash/extract/ProtectionFormat.h"
#include "dash/session/ClearKeyLicense.h"
#include "dash/session/StreamProtection.h"
#include "foundation/media/MetaData.h"
#include "mpd/MpdParser.h"

using namespace android;

namespace {

// Checks the key and protection helpers by calling them directly on literals and hand-built bytes,
// so each expected value can be worked out from its input. Key IDs are made by repeating one byte
// sixteen times, which makes them easy to recognise as base64url text, inside a box or in the MPD.
// The box builder feeds both the box-reading tests and the format test, while the MPD text serves
// the descriptor test alone. The tests share no mutable state and can run in any order.
KeyStore::KeyID idOf(uint8_t fill) {
    KeyStore::KeyID id;
    id.fill(fill);
    return id;
}

TEST(Base64UrlTest, RoundTripsWithoutPadding) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* text;
    };
    // The bytes are picked to reach both characters that differ from plain base64: 0xfb splits
    // into 111110 and 11 padded to 110000, values 62 and 48, hence "-w". One, two and three bytes
    // cover each possible tail length, and empty input must decode successfully to nothing.
    const Case cases[] = {
        {{}, ""},
        {{0xfb}, "-w"},
        {{0xfb, 0xff}, "-_8"},
        {{0xfb, 0xff, 0xbf}, "-_-_"},
        {std::vector<uint8_t>(16, 0x11), "EREREREREREREREREREREQ"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base64UrlEncode(c.bytes.data(), c.bytes.size()), c.text);
        std::vector<uint8_t> back;
        ASSERT_TRUE(base64UrlDecode(c.text, &back)) << c.text;
        EXPECT_EQ(back, c.bytes) << c.text;
    }
}

TEST(Base64UrlTest, ReadsPaddingAndRefusesTheRest) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(base64UrlDecode("-w==", &out));
    EXPECT_EQ(out, std::vector<uint8_t>{0xfb});
    // In turn: the two characters of the standard alphabet, a lone character (6 bits, too few for
    // a byte), padding that does not complete a group of four, three padding signs, whitespace,
    // and data after the padding.
    for (const char* bad : {"+w", "/w", "a", "-w=", "-===", "ab cd", "ab\ncd", "-w==-w"}) {
        EXPECT_FALSE(base64UrlDecode(bad, &out)) << bad;
    }
}

TEST(ClearKeyLicenseTest, RequestNamesTheKeyIDs) {
    EXPECT_EQ(clearKeyRequestBody({idOf(0x11), idOf(0xff)}),
              "{\"kids\":[\"EREREREREREREREREREREQ\",\"_____________________w\"],\"type\":\"temporary\"}");
}

TEST(ClearKeyLicenseTest, ReadsTheJwkSet) {
    // Sixteen bytes take 22 characters, and the last one carries only 2 useful bits. The first kid
    // ends in R (010001) where the encoder would write Q (010000), so the decoder has to drop the
    // four spare bits and still give 0x11. The last entry is padded and must be accepted as well.
    const std::string body =
            "{\"keys\":[{\"kty\":\"oct\",\"kid\":\"ERERERERERERERERERERER\",\"k\":\"ABEiM0RVZneImaq7zN3u_w\"},"
            "{\"kty\":\"RSA\",\"kid\":\"IiIiIiIiIiIiIiIiIiIiIg\",\"k\":\"ABEiM0RVZneImaq7zN3u_w\"},"
            "{\"kty\":\"oct\",\"kid\":\"IiIi\",\"k\":\"ABEiM0RVZneImaq7zN3u_w\"},"
            "{\"kty\":\"oct\",\"kid\":\"MzMzMzMzMzMzMzMzMzMzMw==\",\"k\":\"ABEiM0RVZneImaq7zN3u_w==\"}],"
            "\"type\":\"temporary\"}";
    std::vector<ClearKeyPair> keys;
    std::string why;
    ASSERT_TRUE(parseClearKeyResponse(body, &keys, &why)) << why;
    // Stops the test here on a wrong count, since the lines below index both entries. They also
    // rely on the usable keys keeping the order of the list.
    ASSERT_EQ(keys.size(), 2u) << "the RSA key and the short KID are skipped";
    EXPECT_EQ(keys[0].first, idOf(0x11));
    EXPECT_EQ(keys[1].first, idOf(0x33));
    const uint8_t expected[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    EXPECT_EQ(memcmp(keys[0].second.data(), expected, 16), 0);
}

TEST(ClearKeyLicenseTest, RefusesWhatIsNoJwkSet) {
    struct Case {
        const char* body;
        const char* why;
    };
    // The reason tells how far parsing got: the body is no object, the object has no list, or the
    // list yields nothing. In the last case entries of the wrong type are passed over one by one,
    // so the reason is the same as for an empty list.
    const Case cases[] = {
        {"", "not a JSON object"},
        {"[1,2]", "not a JSON object"},
        {"{\"keys\":", "not a JSON object"},
        {"{\"type\":\"temporary\"}", "no \"keys\" list"},
        {"{\"keys\":{}}", "no \"keys\" list"},
        {"{\"keys\":[]}", "no usable keys"},
        {"{\"keys\":[1,\"x\",{\"kty\":\"oct\",\"kid\":5,\"k\":null}]}", "no usable keys"},
    };
    for (const Case& c : cases) {
        std::vector<ClearKeyPair> keys;
        std::string why;
        EXPECT_FALSE(parseClearKeyResponse(c.body, &keys, &why)) << c.body;
        EXPECT_EQ(why, c.why) << c.body;
        EXPECT_TRUE(keys.empty());
    }
}

// A version-1 'pssh' box of `system` listing `kids`.
std::vector<uint8_t> psshBox(uint8_t system, const std::vector<KeyStore::KeyID>& kids, uint8_t version = 1) {
    // The size field stays zero until the whole box is built. Twelve bytes of header and the
    // 16-byte system ID put the key ID count at offset 28 and the first key ID at 32.
    std::vector<uint8_t> box = {0, 0, 0, 0, 'p', 's', 's', 'h', version, 0, 0, 0};
    box.insert(box.end(), 16, system);
    // A version 0 box has neither count nor key IDs, so `kids` is ignored for it.
    if (version > 0) {
        box.insert(box.end(), {0, 0, 0, static_cast<uint8_t>(kids.size())});
        for (const KeyStore::KeyID& kid : kids) box.insert(box.end(), kid.begin(), kid.end());
    }
    // The length of the box's own data, which is empty here.
    box.insert(box.end(), {0, 0, 0, 0});
    // Only the low byte of the size is written, so a box must stay below 256 bytes: 36 + 16 per
    // key ID allows up to 13 of them. Two key IDs give 68.
    box[3] = static_cast<uint8_t>(box.size());
    return box;
}

TEST(PsshTest, KeyIDsOfVersionOneBoxesOnly) {
    const std::vector<uint8_t> v1 = psshBox(0xaa, {idOf(1), idOf(2)});
    EXPECT_EQ(psshKeyIDs(v1.data(), v1.size()), (std::vector<KeyStore::KeyID>{idOf(1), idOf(2)}));
    const std::vector<uint8_t> v0 = psshBox(0xaa, {}, 0);
    EXPECT_TRUE(psshKeyIDs(v0.data(), v0.size()).empty());
    // A count larger than the box: nothing read past it.
    std::vector<uint8_t> lying = v1;
    // Offset 31 is the low byte of the count. 200 key IDs would need 3200 bytes in a box of 68,
    // and the result must be empty, without even the two that are really there.
    lying[31] = 200;
    EXPECT_TRUE(psshKeyIDs(lying.data(), lying.size()).empty());
    // Twenty bytes end in the middle of the system ID, well before the 68 the box declares.
    EXPECT_TRUE(psshKeyIDs(v1.data(), 20).empty());
}

TEST(PsshTest, SystemIDsOfTheBoxesThatFit) {
    // A 52-byte version 1 box followed by a 32-byte version 0 box: unlike the key IDs, the system
    // ID is read from both versions.
    std::vector<uint8_t> boxes = psshBox(0xaa, {idOf(1)});
    const std::vector<uint8_t> second = psshBox(0xbb, {}, 0);
    boxes.insert(boxes.end(), second.begin(), second.end());
    EXPECT_EQ(psshSystemIDs(boxes.data(), boxes.size()).size(), 2u);
    // The second box cut short: only the first counts.
    EXPECT_EQ(psshSystemIDs(boxes.data(), boxes.size() - 1).size(), 1u);
    std::vector<uint8_t> huge = boxes;
    // Raises the first box's size from 0x34 to 0x7f000034. As that box no longer fits, the one
    // behind it is not reached either, and the list is empty.
    huge[0] = 0x7f;
    EXPECT_TRUE(psshSystemIDs(huge.data(), huge.size()).empty());
}

// The video set has three descriptors, of which the first names the scheme and the default key ID
// but no DRM system. Widevine's license URL comes before ClearKey's, so taking the first URL found
// would fail the test. The audio set has no descriptor at all.
const char kMpd[] = R"(<?xml version="1.0"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" xmlns:cenc="urn:mpeg:cenc:2013"
     xmlns:dashif="https://dashif.org/CPS" profiles="urn:mpeg:dash:profile:isoff-live:2011"
     type="static" mediaPresentationDuration="PT4S" minBufferTime="PT1S">
  <Period id="0" start="PT0S">
    <AdaptationSet contentType="video" mimeType="video/mp4">
      <ContentProtection schemeIdUri="urn:mpeg:dash:mp4protection:2011" value="cenc"
                         cenc:default_KID="11111111-1111-1111-1111-111111111111"/>
      <ContentProtection schemeIdUri="urn:uuid:EDEF8BA9-79D6-4ACE-A3C8-27DCD51D21ED">
        <dashif:laurl>https://widevine.example/license</dashif:laurl>
      </ContentProtection>
      <ContentProtection schemeIdUri="urn:uuid:e2719d58-a985-b3c9-781a-b030af78d30e">
        <dashif:laurl>https://clearkey.example/license</dashif:laurl>
      </ContentProtection>
      <SegmentTemplate media="v$Number$.m4s" initialization="v.m4s" duration="2" timescale="1"/>
      <Representation id="v" codecs="avc1.64000b" bandwidth="100000"/>
    </AdaptationSet>
    <AdaptationSet contentType="audio" mimeType="audio/mp4">
      <SegmentTemplate media="a$Number$.m4s" initialization="a.m4s" duration="2" timescale="1"/>
      <Representation id="a" codecs="mp4a.40.2" bandwidth="32000"/>
    </AdaptationSet>
  </Period>
</MPD>)";

TEST(StreamProtectionTest, ReadsTheSetsDescriptors) {
    sp<MpdParser> parser = new MpdParser(kMpd, static_cast<int>(strlen(kMpd)), "http://origin/a.mpd");
    const MpdProtection video = mpdProtectionOf(*parser, 0, 0);
    EXPECT_TRUE(video.protectedSet);
    ASSERT_TRUE(video.hasDefaultKID);
    EXPECT_EQ(video.defaultKID, idOf(0x11));
    // There is no 'pssh' in this MPD, so the default key ID is the only one listed.
    EXPECT_EQ(video.keyIDs, (std::vector<KeyStore::KeyID>{idOf(0x11)}));
    EXPECT_EQ(video.systemIDs.size(), 2u) << "Widevine and ClearKey";
    EXPECT_EQ(video.licenseUrl, "https://clearkey.example/license") << "only ClearKey's license server speaks ClearKey";
    // The second set is the clear audio. Set 7 and period 3 do not exist, and asking for them must
    // give an unprotected result instead of failing.
    EXPECT_FALSE(mpdProtectionOf(*parser, 0, 1).protectedSet);
    EXPECT_FALSE(mpdProtectionOf(*parser, 0, 7).protectedSet);
    EXPECT_FALSE(mpdProtectionOf(*parser, 3, 0).protectedSet);

    const std::vector<LicenseNeed> needs = licenseNeedsOf(*parser, 0);
    // One entry only, because the audio set needs no license; for the same reason the stream mask
    // has a single bit set.
    ASSERT_EQ(needs.size(), 1u);
    EXPECT_EQ(needs[0].url, "https://clearkey.example/license");
    EXPECT_EQ(needs[0].streamMask, 2u);
    EXPECT_EQ(needs[0].kids, (std::vector<KeyStore::KeyID>{idOf(0x11)}));
}

TEST(ProtectionFormatTest, AddsWhatTheSegmentsLack) {
    MpdProtection protection;
    protection.protectedSet = true;
    protection.hasDefaultKID = true;
    protection.defaultKID = idOf(0x11);
    protection.pssh = psshBox(0xaa, {idOf(0x11)});
    // Deliberately another system than the box's 0xaa, so that the merged list must hold two IDs
    // of 16 bytes, the 32 checked below.
    protection.systemIDs = {idOf(0xcc)};
    protection.licenseUrl = "https://clearkey.example/license";

    sp<MetaData> clear = new MetaData;
    clear->setCString(kKeyMIMEType, "video/avc");
    // Compares pointers: without a crypto scheme the very same object comes back, not an equal
    // copy.
    EXPECT_EQ(withMpdProtection(clear, protection).get(), clear.get()) << "a clear stream is left alone";

    sp<MetaData> encrypted = clear->dup();
    // The scheme is what marks the format as encrypted. It is set on a duplicate, which still
    // lacks key ID, boxes and license URL, so all of these have to come from the MPD.
    encrypted->setInt32(kKeyCryptoScheme, 'cenc');
    sp<MetaData> out = withMpdProtection(encrypted, protection);
    uint32_t type = 0;
    const void* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(out->findData(kKeyPssh, &type, &data, &size));
    EXPECT_EQ(size, protection.pssh.size());
    ASSERT_TRUE(out->findData(kKeyCryptoKey, &type, &data, &size));
    EXPECT_EQ(memcmp(data, protection.defaultKID.data(), 16), 0);
    ASSERT_TRUE(out->findData(kKeyCryptoSystemIDs, &type, &data, &size));
    EXPECT_EQ(size, 32u) << "the box's system and the descriptor's";
    const char* url = nullptr;
    ASSERT_TRUE(out->findCString(kKeyLicenseUrl, &url));
    EXPECT_STREQ(url, "https://clearkey.example/license");

    // The segments' own key ID and boxes stay.
    sp<MetaData> own = encrypted->dup();
    const KeyStore::KeyID rotated = idOf(0x22);
    own->setData(kKeyCryptoKey, 'raw ', rotated.data(), 16);
    // A box without key IDs is 36 bytes long and the MPD's is 52, so the size alone shows which of
    // the two was kept.
    const std::vector<uint8_t> ownBox = psshBox(0xdd, {});
    own->setData(kKeyPssh, 'raw ', ownBox.data(), ownBox.size());
    out = withMpdProtection(own, protection);
    ASSERT_TRUE(out->findData(kKeyCryptoKey, &type, &data, &size));
    EXPECT_EQ(static_cast<const uint8_t*>(data)[0], 0x22);
    ASSERT_TRUE(out->findData(kKeyPssh, &type, &data, &size));
    EXPECT_EQ(size, ownBox.size());
}

}  // namespace
