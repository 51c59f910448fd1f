// Encrypted presentations through the session from a real nginx: the
// Common Encryption fixtures (made from the clear avc presentation by
// scripts/make-cenc-fixtures.sh) decrypted with keys from the player, from
// a ClearKey license server on loopback or by the player's own decryptor;
// every decrypted unit must equal the clear presentation's (time, size,
// MD5). Missing and wrong keys cost their stream only, with one stream
// error per key ID, and nothing undecrypted is delivered.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <thread>

#include "piffss/AesDecryptor.h"
#include "support/ClearKeyServer.h"
#include "support/EncryptedPresentation.h"
#include "support/FaultServer.h"
#include "support/NginxServer.h"
#include "support/ReferenceTables.h"
#include "support/Settings.h"
#include "support/TestPlayer.h"

using namespace android;
using namespace dashtest;

namespace {

std::map<std::string, std::string> keyMap(std::initializer_list<const char*> pairs) {
    std::map<std::string, std::string> keys;
    for (const char* pair : pairs) {
        const std::string text = pair;
        keys[text.substr(0, text.find(':'))] = text.substr(text.find(':') + 1);
    }
    return keys;
}

// A presentation written into a folder of its own and served by nginx.
struct Served {
    explicit Served(const EncryptedPresentation& p) : ok(writeEncryptedPresentation(dir.path(), p)), nginx(dir.path()) {}
    std::string url() const { return nginx.url("/manifest.mpd"); }
    TempDir dir;
    bool ok;
    NginxServer nginx;
};

std::vector<Notification> streamErrors(const TestPlayer& player) {
    std::vector<Notification> errors;
    for (const Notification& n : player.notifications()) {
        if (n.what == DASHLiveSession::kWhatStreamError) errors.push_back(n);
    }
    return errors;
}

// Stream errors are posted from the session's key looper: they may come
// just after the streams ended.
std::vector<Notification> awaitStreamErrors(const TestPlayer& player, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (streamErrors(player).size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return streamErrors(player);
}

void expectClear(const PlayedTrack& track, const std::vector<RefPacket>& table, bool video, const std::string& what) {
    ASSERT_TRUE(track.present) << what;
    expectUnitsOfAnyRepresentation(track, {table}, video, what);
    EXPECT_EQ(track.finalStatus, ERROR_END_OF_STREAM) << what;
}

// Every unit delivered is the clear packet of its time: nothing encrypted
// or broken passes as clear.
void expectOnlyClearUnits(const PlayedTrack& track, const std::vector<RefPacket>& table, bool video,
                          const std::string& what) {
    for (const PlayedUnit& unit : track.units) {
        const PlayedUnit bare = withoutPrefix(unit);
        bool found = false;
        for (const RefPacket& packet : table) {
            if (std::llabs(packet.timeUs - unit.timeUs) > 1) continue;
            found = true;
            EXPECT_EQ(containerMd5(withoutLeadingParameterSets(bare), video), packet.md5)
                    << what << " unit at " << unit.timeUs;
        }
        EXPECT_TRUE(found) << what << " unit at " << unit.timeUs << " is no packet of the clear stream";
    }
}

// Both streams encrypted alike, from the fixture folder "cenc/<name>".
EncryptedPresentation bothEncrypted(const std::string& folder, const std::string& scheme) {
    EncryptedPresentation p;
    p.videoFolder = p.audioFolder = "cenc/" + folder;
    p.videoScheme = p.audioScheme = scheme;
    return p;
}

// Encrypted video beside the clear audio of the "avc" fixture.
EncryptedPresentation videoEncrypted(const std::string& videoFolder) {
    EncryptedPresentation p;
    p.videoFolder = videoFolder;
    p.videoScheme = "cenc";
    p.audioFolder = "avc";
    return p;
}

struct SchemeCase {
    const char* scheme;
};
void PrintTo(const SchemeCase& c, std::ostream* os) { *os << c.scheme; }

class SchemeTest : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(SchemeTest, KeysFromThePlayerGiveTheClearUnits) {
    const std::string scheme = GetParam().scheme;
    EncryptedPresentation p = bothEncrypted(scheme, scheme);
    Served served(p);
    ASSERT_TRUE(served.ok && served.nginx.ok()) << served.nginx.error();
    TestPlayer player;
    ASSERT_EQ(player.session()->addKeys(keyMap({kCencKey1})), OK);
    ASSERT_TRUE(player.play(served.url()));
    const RefTables tables = clearAvcTables();
    expectClear(player.video(), tables.video, true, scheme + " video");
    expectClear(player.audio(), tables.audio, false, scheme + " audio");
    EXPECT_TRUE(streamErrors(player).empty());
    // The format says what the stream was, not that it still needs decrypting.
    for (const PlayedTrack* track : {&player.video(), &player.audio()}) {
        ASSERT_FALSE(track->formats.empty());
        const sp<AMessage>& format = track->formats.front();
        AString text;
        EXPECT_TRUE(format->findString("crypto-scheme", &text));
        EXPECT_EQ(std::string(text.c_str()), scheme);
        int32_t mode = 0;
        EXPECT_FALSE(format->findInt32("crypto-mode", &mode));
        sp<ABuffer> kid, pssh, systems;
        ASSERT_TRUE(format->findBuffer("crypto-key", &kid));
        EXPECT_EQ(kid->size(), 16u);
        EXPECT_TRUE(format->findBuffer("pssh", &pssh));
        // The common system ('pssh' in the init segment) and ClearKey (the MPD).
        ASSERT_TRUE(format->findBuffer("crypto-system-ids", &systems));
        EXPECT_EQ(systems->size(), 32u);
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, SchemeTest,
                         ::testing::Values(SchemeCase{"cenc"}, SchemeCase{"cens"}, SchemeCase{"cbc1"},
                                           SchemeCase{"cbcs"}),
                         [](const auto& info) { return std::string(info.param.scheme); });

// HEVC video with subsamples ('cenc'); the NAL lengths are checked there too.
TEST(EncryptedPlaybackTest, HevcDecrypts) {
    EncryptedPresentation p;
    p.videoFolder = "cenc/cenc-hevc";
    p.videoScheme = "cenc";
    p.hevc = true;
    Served served(p);
    ASSERT_TRUE(served.ok && served.nginx.ok());
    TestPlayer player;
    ASSERT_EQ(player.session()->addKeys(keyMap({kCencKey1})), OK);
    ASSERT_TRUE(player.play(served.url()));
    expectClear(player.video(), clearHevcVideo(), true, "hevc video");
    EXPECT_FALSE(player.audio().present);
    EXPECT_TRUE(streamErrors(player).empty());
}

// Encrypted video from `videoFolder` beside clear audio, with `key`
// ("KID:KEY", or null for none): the
// video delivers nothing and says why once (`err`, "<message> <KID>"); the
// clear audio plays whole.
void expectVideoLostWithOneError(const char* videoFolder, const char* key, status_t err,
                                 const std::string& message) {
    EncryptedPresentation p = videoEncrypted(videoFolder);
    Served served(p);
    ASSERT_TRUE(served.ok && served.nginx.ok());
    TestPlayer player;
    if (key != nullptr) {
        ASSERT_EQ(player.session()->addKeys(keyMap({key})), OK);
    }
    ASSERT_TRUE(player.play(served.url()));
    EXPECT_TRUE(player.video().units.empty()) << "no undecrypted unit passes as clear";
    expectClear(player.audio(), clearAvcTables().audio, false, "clear audio");
    const std::vector<Notification> errors = awaitStreamErrors(player, 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].stream, static_cast<int32_t>(DASHLiveSession::STREAMTYPE_VIDEO));
    EXPECT_EQ(errors[0].err, err);
    EXPECT_EQ(errors[0].message, message + " " + kCencKid1);
}

// A stream without its key delivers nothing and says so once; the clear
// stream beside it plays whole.
TEST(EncryptedPlaybackTest, MissingKeyCostsItsStreamOnly) {
    ScopedSetting decrypt("media.dash.decrypt", "decrypt");
    expectVideoLostWithOneError("cenc/cenc", nullptr, ERROR_DRM_NO_LICENSE, "no key for KID");
}

// Whole-sample video under a wrong key: the NAL lengths of what comes out
// do not add up, and nothing of it is delivered.
TEST(EncryptedPlaybackTest, WrongKeyIsCaughtByTheNalCheck) {
    expectVideoLostWithOneError("cenc/cenc-whole", "11111111111111111111111111111111:0102030405060708090a0b0c0d0e0f10",
                                ERROR_DRM_DECRYPT, "decryption failed for KID");
}

// A key that arrives while the stream waits for it: the stream resumes at
// the next sync sample (the next segment, held back by a slow server until
// the key is there), and nothing of before is delivered.
TEST(EncryptedPlaybackTest, AKeyAddedWhilePlayingResumesTheStream) {
    ScopedSetting decrypt("media.dash.decrypt", "decrypt");
    EncryptedPresentation p = videoEncrypted("cenc/cenc");
    TempDir dir;
    ASSERT_TRUE(writeEncryptedPresentation(dir.path(), p));
    FaultServer server(dir.path());
    ASSERT_TRUE(server.ok());
    server.addRule(FaultRule::throttle("chunk-stream0-00002.m4s", 8000));
    TestPlayer player;
    ASSERT_EQ(player.connect(server.url("/manifest.mpd")), OK);
    player.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (streamErrors(player).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(streamErrors(player).size(), 1u);
    const uint8_t kid[16] = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                             0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
    const uint8_t key[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    ASSERT_EQ(player.session()->addKey(kid, key), OK);
    ASSERT_TRUE(player.waitForEnd());
    player.disconnect();
    const RefTables tables = clearAvcTables();
    const PlayedTrack& video = player.video();
    expectOnlyClearUnits(video, tables.video, true, "video");
    ASSERT_FALSE(video.units.empty());
    EXPECT_TRUE(video.units.front().sync);
    EXPECT_GE(video.units.front().timeUs, 1000000) << "the first segment had no key";
    EXPECT_EQ(video.finalStatus, ERROR_END_OF_STREAM);
    // From the second segment on, every unit.
    size_t fromSecond = 0;
    for (const RefPacket& packet : tables.video) fromSecond += packet.timeUs >= video.units.front().timeUs ? 1 : 0;
    EXPECT_EQ(video.units.size(), fromSecond);
    expectClear(player.audio(), tables.audio, false, "clear audio");
    EXPECT_EQ(streamErrors(player).size(), 1u);
}

// The second media segment is under a second key ('seig' sample group).
TEST(EncryptedPlaybackTest, KeyRotationAcrossSegmentsWithBothKeys) {
    EncryptedPresentation p = bothEncrypted("rotation", "cenc");
    Served served(p);
    ASSERT_TRUE(served.ok && served.nginx.ok());
    TestPlayer player;
    ASSERT_EQ(player.session()->addKeys(keyMap({kCencKey1, kCencKey2})), OK);
    ASSERT_TRUE(player.play(served.url()));
    const RefTables tables = clearAvcTables();
    expectClear(player.video(), tables.video, true, "rotation video");
    expectClear(player.audio(), tables.audio, false, "rotation audio");
    EXPECT_TRUE(streamErrors(player).empty());
    // The new key ID is a new format: 1111..., then 2222..., then 1111....
    ASSERT_GE(player.video().formats.size(), 2u);
    sp<ABuffer> kid;
    ASSERT_TRUE(player.video().formats[1]->findBuffer("crypto-key", &kid));
    EXPECT_EQ(kid->data()[0], 0x22);
}

// Without the second key each stream loses the rotated segment (reported
// once per stream) and resumes with the first key's next sync sample.
TEST(EncryptedPlaybackTest, KeyRotationWithoutTheSecondKey) {
    EncryptedPresentation p = bothEncrypted("rotation", "cenc");
    Served served(p);
    ASSERT_TRUE(served.ok && served.nginx.ok());
    TestPlayer player;
    ASSERT_EQ(player.session()->addKeys(keyMap({kCencKey1})), OK);
    ASSERT_TRUE(player.play(served.url()));
    const RefTables tables = clearAvcTables();
    expectOnlyClearUnits(player.video(), tables.video, true, "video");
    expectOnlyClearUnits(player.audio(), tables.audio, false, "audio");
    EXPECT_LT(player.video().units.size(), tables.video.size());
    EXPECT_GT(player.video().units.size(), 0u);
    const std::vector<Notification> errors = awaitStreamErrors(player, 2);
    ASSERT_EQ(errors.size(), 2u);
    for (const Notification& n : errors) {
        EXPECT_EQ(n.message, std::string("no key for KID ") + kCencKid2);
    }
}

// The player's own DRM: every encrypted sample goes to its decryptor.
class CountingDecryptor : public SampleDecryptor {
public:
    DecryptStatus decrypt(const SampleCryptoInfo& info, uint8_t* data, size_t size) override {
        ++calls;
        static const uint8_t key[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                        0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
        return AesDecryptor::decryptWithKey(key, info, data, size);
    }
    std::atomic<int> calls{0};
};

TEST(EncryptedPlaybackTest, ThePlayersDecryptorDecrypts) {
    EncryptedPresentation p = bothEncrypted("cbcs", "cbcs");
    Served served(p);
    ASSERT_TRUE(served.ok && served.nginx.ok());
    TestPlayer player;
    auto decryptor = std::make_shared<CountingDecryptor>();
    ASSERT_EQ(player.session()->setDecryptor(decryptor), OK);
    ASSERT_TRUE(player.play(served.url()));
    const RefTables tables = clearAvcTables();
    expectClear(player.video(), tables.video, true, "video");
    expectClear(player.audio(), tables.audio, false, "audio");
    EXPECT_EQ(static_cast<size_t>(decryptor->calls.load()), tables.video.size() + tables.audio.size());
    EXPECT_EQ(player.session()->setDecryptor(nullptr), INVALID_OPERATION) << "only before connecting";
}

// With nothing to decrypt with, encrypted samples come out as before, for
// a player that decrypts in its decoder; a key offered then is refused.
TEST(EncryptedPlaybackTest, WithoutKeysSamplesPassThroughAsStored) {
    EncryptedPresentation p = bothEncrypted("cenc", "cenc");
    Served served(p);
    ASSERT_TRUE(served.ok && served.nginx.ok());
    TestPlayer player;
    ASSERT_TRUE(player.play(served.url()));
    const RefTables tables = clearAvcTables();
    EXPECT_EQ(player.video().units.size(), tables.video.size());
    EXPECT_EQ(player.audio().units.size(), tables.audio.size());
    EXPECT_TRUE(streamErrors(player).empty());
    ASSERT_FALSE(player.video().formats.empty());
    int32_t mode = 0;
    EXPECT_TRUE(player.video().formats.front()->findInt32("crypto-mode", &mode));
    const uint8_t kid[16] = {0x11}, key[16] = {0};
    EXPECT_EQ(player.session()->addKey(kid, key), INVALID_OPERATION);
}

// ---- ClearKey license server ----

struct LicenseCase {
    const char* name;
    bool clearKeyLaurl;
};
void PrintTo(const LicenseCase& c, std::ostream* os) { *os << c.name; }

class LicenseTest : public ::testing::TestWithParam<LicenseCase> {};

TEST_P(LicenseTest, KeysComeFromTheLicenseServerOnce) {
    ClearKeyServer license;
    ASSERT_TRUE(license.ok());
    license.addKey(kCencKey1);
    license.noteHeader("X-Token");
    EncryptedPresentation p = bothEncrypted("cenc", "cenc");
    p.licenseUrl = license.licenseUrl();
    p.clearKeyLaurl = GetParam().clearKeyLaurl;
    Served served(p);
    ASSERT_TRUE(served.ok && served.nginx.ok());
    LogCapture log(2);
    TestPlayer player;
    const HTTPHeaders headers = {{"X-Token", "player-secret"}};
    ASSERT_TRUE(player.play(served.url(), &headers));
    // Key IDs are logged, keys never (neither in hex nor as the JWK has them).
    EXPECT_TRUE(log.contains(kCencKid1));
    EXPECT_FALSE(log.contains("00112233445566778899aabbccddeeff"));
    EXPECT_FALSE(log.contains("ABEiM0RVZneImaq7zN3u_w"));
    const RefTables tables = clearAvcTables();
    expectClear(player.video(), tables.video, true, "video");
    expectClear(player.audio(), tables.audio, false, "audio");
    EXPECT_TRUE(streamErrors(player).empty());
    // Both sets share the key: one request, before the first segment.
    const std::vector<ClearKeyServer::Seen> seen = license.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].wellFormed) << seen[0].body;
    EXPECT_EQ(seen[0].contentType, "application/json");
    EXPECT_EQ(seen[0].header, "player-secret");
    ASSERT_EQ(seen[0].kidsHex.size(), 1u);
    EXPECT_EQ(seen[0].kidsHex[0], kCencKid1);
    AString url;
    ASSERT_TRUE(player.video().formats.front()->findString("license-url", &url));
    EXPECT_EQ(std::string(url.c_str()), license.licenseUrl());
}

INSTANTIATE_TEST_SUITE_P(Laurl, LicenseTest,
                         ::testing::Values(LicenseCase{"Dashif", false}, LicenseCase{"ClearKey", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The MPD names the first key ID only: the rotated one is asked for when
// its first sample fails, and each stream goes on once the key is there.
TEST(EncryptedPlaybackTest, ARotatedKeyIsAskedForWhenItIsMet) {
    ClearKeyServer license;
    ASSERT_TRUE(license.ok());
    license.addKey(kCencKey1);
    license.addKey(kCencKey2);
    EncryptedPresentation p = bothEncrypted("rotation", "cenc");
    p.licenseUrl = license.licenseUrl();
    Served served(p);
    ASSERT_TRUE(served.ok && served.nginx.ok());
    TestPlayer player;
    ASSERT_EQ(player.connect(served.url()), OK);
    player.start();
    ASSERT_TRUE(player.waitForEnd());
    // The streams may end (the third segment has the first key again)
    // before the request for the rotated key has gone out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (license.requests().size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    player.disconnect();
    EXPECT_TRUE(streamErrors(player).empty()) << streamErrors(player).front().message;
    const std::vector<ClearKeyServer::Seen> seen = license.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kidsHex, std::vector<std::string>{kCencKid1});
    EXPECT_EQ(seen[1].kidsHex, std::vector<std::string>{kCencKid2}) << "once, for both streams";
    const RefTables tables = clearAvcTables();
    expectOnlyClearUnits(player.video(), tables.video, true, "video");
    expectOnlyClearUnits(player.audio(), tables.audio, false, "audio");
    // The third segment (the first key again) plays whole.
    EXPECT_EQ(player.video().units.back().timeUs, tables.video.back().timeUs);
    EXPECT_EQ(player.video().finalStatus, ERROR_END_OF_STREAM);
}

struct LicenseFailure {
    const char* name;
    int status;
    const char* body;
    const char* why;  // in the message
};
void PrintTo(const LicenseFailure& c, std::ostream* os) { *os << c.name; }

class LicenseFailureTest : public ::testing::TestWithParam<LicenseFailure> {};

TEST_P(LicenseFailureTest, AFailedLicenseIsAStreamError) {
    ClearKeyServer license;
    ASSERT_TRUE(license.ok());
    license.addKey(kCencKey1);
    license.failWith(GetParam().status, GetParam().body);
    EncryptedPresentation p = videoEncrypted("cenc/cenc");
    p.licenseUrl = license.licenseUrl();
    Served served(p);
    ASSERT_TRUE(served.ok && served.nginx.ok());
    TestPlayer player;
    ASSERT_TRUE(player.play(served.url()));
    EXPECT_TRUE(player.video().units.empty());
    expectClear(player.audio(), clearAvcTables().audio, false, "clear audio");
    const std::vector<Notification> errors = awaitStreamErrors(player, 2);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].stream, static_cast<int32_t>(DASHLiveSession::STREAMTYPE_VIDEO));
    EXPECT_EQ(errors[0].message,
              "license request to " + license.licenseUrl() + " failed: " + GetParam().why);
    EXPECT_EQ(errors[1].message, std::string("no key for KID ") + kCencKid1);
    EXPECT_EQ(license.requests().size(), 1u) << "the answer is kept for the session";
}

INSTANTIATE_TEST_SUITE_P(
        Failures, LicenseFailureTest,
        ::testing::Values(LicenseFailure{"Http500", 500, "", "HTTP 500"},
                          LicenseFailure{"NotJson", 200, "<html>", "not a JSON object"},
                          LicenseFailure{"NoKeys", 200, "{\"keys\":[],\"type\":\"temporary\"}", "no usable keys"}),
        [](const auto& info) { return std::string(info.param.name); });

}  // namespace
