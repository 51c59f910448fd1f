// Encrypted DASH presentations (scripts/make-cenc-fixtures.sh encrypted
// ffmpeg's clear ones; ffprobe cross-checks them) through the pipeline with
// its built-in decryptor: every unit equals the clear presentation's, for
// every scheme, and for PIFF's boxes inside DASH segments; a missing key
// and a wrong key deliver nothing and say so; a second key ID from a 'seig'
// group is a format change.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "Cenc.h"
#include "FixtureData.h"
#include "PipelineHarness.h"
#include "foundation/media/MetaDataUtils.h"
#include "piffss/AesDecryptor.h"
#include "piffss/KeyStore.h"

using namespace piffstest;
using android::APiffParser;
using android::sp;

namespace {

const char kKey1[] = "11111111111111111111111111111111:00112233445566778899aabbccddeeff";
const char kKey2[] = "22222222222222222222222222222222:ffeeddccbbaa99887766554433221100";
const char kWrongKey1[] = "11111111111111111111111111111111:00112233445566778899aabbccddeefe";
const Bytes kKID1(16, 0x11), kKID2(16, 0x22);

// The encrypted variant's segments with the clear representation's table.
Representation loadEncrypted(const std::string& variant, const std::string& stream) {
    const std::string source = variant == "cenc-hevc" ? "hevc" : "avc";
    Representation clear = loadRepresentation(source, stream);
    Representation encrypted = loadSegments("cenc/" + variant, stream);
    clear.name = variant + "/" + stream;
    clear.init = encrypted.init;
    clear.segments = encrypted.segments;
    return clear;
}

struct Played {
    std::vector<Unit> units;
    sp<android::MetaData> format;
    std::vector<android::DecryptionError> errors;
};

Played play(const Representation& rep, std::vector<const char*> keys, android::DecryptionMode mode, size_t chunk) {
    auto store = std::make_shared<android::KeyStore>();
    for (const char* key : keys) EXPECT_TRUE(store->setKeyFromHex(key));
    auto errors = std::make_shared<std::vector<android::DecryptionError>>();
    auto lock = std::make_shared<std::mutex>();
    sp<APiffParser> parser = new APiffParser;
    parser->setDecryption(mode, std::make_shared<android::AesDecryptor>(store),
                          [errors, lock](const android::DecryptionError& e) {
                              std::lock_guard<std::mutex> guard(*lock);
                              errors->push_back(e);
                          });
    EXPECT_EQ(android::OK, parser->start());
    const int32_t type = rep.codecType == "video" ? 0 : 1;
    Consumer consumer(parser, type);
    feedSegment(*parser, Segment{rep.init, 0.0}, chunk);
    for (size_t i = 0; i < rep.segments.size(); ++i) {
        feedSegment(*parser, Segment{rep.segments[i], static_cast<double>(i)}, chunk);
    }
    parser->signalEOS(android::ERROR_END_OF_STREAM);
    Played played;
    played.units = consumer.finish();
    if (parser->getSource(type) != nullptr) played.format = parser->getSource(type)->getFormat();
    parser->stop();
    std::lock_guard<std::mutex> guard(*lock);
    played.errors = *errors;
    return played;
}

// Units against the clear packets, in order: times, sizes, MD5s.
void expectClear(const std::vector<Unit>& units, const std::vector<ProbePacket>& packets, const Representation& rep,
                 const std::string& what) {
    ASSERT_EQ(units.size(), packets.size()) << what;
    const bool video = rep.codecType == "video";
    for (size_t i = 0; i < units.size(); ++i) {
        const Unit& u = units[i];
        EXPECT_EQ(u.timeUs, ticksToMicros(packets[i].pts, rep.timeBaseDen)) << what << " unit " << i;
        const Bytes sample(u.data.begin() + static_cast<long>(u.prefixSize), u.data.end());
        const Bytes stored = video ? toLengthPrefixed(sample) : sample;
        EXPECT_EQ(md5Hex(stored.data(), stored.size()), packets[i].md5) << what << " unit " << i;
    }
}

// The index of the first packet of each media segment (and the total at
// the end), counted by playing the clear segments one at a time.
std::vector<size_t> segmentStarts(const Representation& rep) {
    const std::string source = rep.codecName == "hevc" ? "hevc" : "avc";
    const std::string stream = rep.name.substr(rep.name.find('/') + 1);
    const Representation clear = loadRepresentation(source, stream);
    std::vector<size_t> starts = {0};
    for (size_t k = 0; k < clear.segments.size(); ++k) {
        Representation one = clear;
        one.segments = {clear.segments[k]};
        starts.push_back(starts.back() + play(one, {}, android::DecryptionMode::DECRYPT, 0).units.size());
    }
    return starts;
}

std::vector<ProbePacket> packetsOf(const Representation& rep, const std::vector<size_t>& segments) {
    const std::vector<size_t> starts = segmentStarts(rep);
    std::vector<ProbePacket> out;
    for (size_t s : segments) {
        if (s + 1 >= starts.size()) continue;
        out.insert(out.end(), rep.packets.begin() + static_cast<long>(starts[s]),
                   rep.packets.begin() + static_cast<long>(std::min(starts[s + 1], rep.packets.size())));
    }
    return out;
}

}  // namespace

TEST(PiffDecryption, EverySchemeDecryptsToTheClearUnits) {
    struct Case {
        const char* variant;
        const char* stream;
        uint32_t scheme;
    };
    const Case cases[] = {
        {"cenc", "stream0", 'cenc'}, {"cenc", "stream2", 'cenc'}, {"cens", "stream0", 'cens'},
        {"cens", "stream2", 'cens'}, {"cbc1", "stream0", 'cbc1'}, {"cbc1", "stream2", 'cbc1'},
        {"cbcs", "stream0", 'cbcs'}, {"cbcs", "stream2", 'cbcs'}, {"cenc-hevc", "stream0", 'cenc'},
        {"cenc-whole", "stream0", 'cenc'}, {"rotation", "stream0", 'cenc'}, {"rotation", "stream2", 'cenc'},
        // PIFF 1.1 boxes in DASH fragments: the PIFF track encryption box
        // for 'tenc', the PIFF sample encryption box for 'senc'.
        {"piff", "stream0", 'piff'}, {"piff", "stream2", 'piff'},
        // 16-byte IVs, which the sample encryption box leaves to the track
        // encryption box: its elements do not parse with PIFF's default 8.
        {"piff-iv16", "stream0", 'piff'},
        // Both kinds of box, as packagers write for both kinds of player.
        {"cenc-piff", "stream0", 'cenc'}, {"cenc-piff", "stream2", 'cenc'},
    };
    for (const Case& c : cases) {
        const Representation rep = loadEncrypted(c.variant, c.stream);
        for (size_t chunk : {size_t(0), size_t(1000)}) {
            const std::string what = rep.name + " chunk " + std::to_string(chunk);
            Played played = play(rep, {kKey1, kKey2}, android::DecryptionMode::DECRYPT, chunk);
            EXPECT_TRUE(played.errors.empty()) << what;
            expectClear(played.units, rep.packets, rep, what);
            // The format says what protected the stream but not how to
            // decrypt its units: they are clear.
            EXPECT_EQ(formatInt32(played.format, android::kKeyCryptoScheme), static_cast<int32_t>(c.scheme)) << what;
            EXPECT_EQ(formatInt32(played.format, android::kKeyCryptoMode), -1) << what;
            EXPECT_EQ(formatData(played.format, android::kKeyCryptoKey), kKID1) << what;
            const Bytes pssh = formatData(played.format, android::kKeyPssh);
            ASSERT_GE(pssh.size(), 32u) << what;
            EXPECT_EQ(Bytes(pssh.begin() + 4, pssh.begin() + 8), Bytes({'p', 's', 's', 'h'})) << what;
            if (rep.codecType == "video") {
                EXPECT_FALSE(formatData(played.format, android::kKeyCodecConfig).empty()) << what;
            }
        }
    }
}

TEST(PiffDecryption, PassthroughKeepsTheUnitsEncrypted) {
    const Representation rep = loadEncrypted("cbcs", "stream0");
    Played played = play(rep, {kKey1}, android::DecryptionMode::PASSTHROUGH, 0);
    ASSERT_EQ(played.units.size(), rep.packets.size());
    EXPECT_EQ(formatInt32(played.format, android::kKeyCryptoMode), android::kCryptoModeAesCbc);
    EXPECT_EQ(formatInt32(played.format, android::kKeyEncryptedByteBlock), 1);
    EXPECT_EQ(formatInt32(played.format, android::kKeySkipByteBlock), 9);
    EXPECT_EQ(formatData(played.format, android::kKeyCryptoIV).size(), 16u);
    for (const Unit& u : played.units) {
        // Behind the header: the constant IV (16 bytes) and the key ID.
        ASSERT_GT(u.data.size(), 36u);
        EXPECT_EQ(u.data[3], 16);
        EXPECT_EQ(Bytes(u.data.begin() + 20, u.data.begin() + 36), kKID1);
    }
}

TEST(PiffDecryption, PiffPassthroughUnitsDecryptWithTheirOwnHeader) {
    // What a player's own DRM gets from PIFF boxes in DASH segments: the
    // track encryption box's algorithm and key ID, the sample encryption
    // box's IV and subsamples (moved with the start codes). Decrypted with
    // them, every unit is the clear sample.
    const uint8_t key[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    for (const char* stream : {"stream0", "stream2"}) {
        const Representation rep = loadEncrypted("piff", stream);
        const bool video = rep.codecType == "video";
        Played played = play(rep, {}, android::DecryptionMode::PASSTHROUGH, 0);
        EXPECT_TRUE(played.errors.empty()) << stream;
        EXPECT_EQ(formatInt32(played.format, android::kKeyCryptoScheme), static_cast<int32_t>('piff')) << stream;
        EXPECT_EQ(formatInt32(played.format, android::kKeyCryptoMode), android::kCryptoModeAesCtr) << stream;
        EXPECT_EQ(formatInt32(played.format, android::kKeyCryptoDefaultIVSize), 8) << stream;
        EXPECT_EQ(formatData(played.format, android::kKeyCryptoKey), kKID1) << stream;
        ASSERT_EQ(played.units.size(), rep.packets.size()) << stream;
        for (size_t i = 0; i < played.units.size(); ++i) {
            const std::string what = std::string(stream) + " unit " + std::to_string(i);
            EncryptedUnit unit = readEncryptedUnit(played.units[i].data, video);
            EXPECT_EQ(Bytes(unit.algorithm, unit.algorithm + 3), Bytes({0, 0, 1})) << what;
            ASSERT_EQ(unit.iv.size(), 8u) << what;
            EXPECT_EQ(unit.keyID, kKID1) << what;
            EXPECT_EQ(unit.subsamples.empty(), !video) << what;
            std::vector<android::CryptoSubsample> subsamples;
            for (const auto& [clear, encrypted] : unit.subsamples) subsamples.push_back({clear, encrypted});
            android::SampleCryptoInfo info;
            info.scheme = android::kCryptoSchemePiff;
            memcpy(info.keyID, unit.keyID.data(), 16);
            memcpy(info.iv, unit.iv.data(), unit.iv.size());
            info.ivSize = static_cast<uint8_t>(unit.iv.size());
            info.subsamples = subsamples.data();
            info.subsampleCount = subsamples.size();
            Bytes body = unit.body;
            ASSERT_EQ(android::AesDecryptor::decryptWithKey(key, info, body.data(), body.size()),
                      android::DecryptStatus::OK)
                    << what;
            const Bytes stored = video ? toLengthPrefixed(body) : body;
            EXPECT_EQ(md5Hex(stored.data(), stored.size()), rep.packets[i].md5) << what;
        }
    }
}

TEST(PiffDecryption, KeyRotationIsAFormatChangeWithTheNewKeyID) {
    for (const char* stream : {"stream0", "stream2"}) {
        const Representation rep = loadEncrypted("rotation", stream);
        ASSERT_EQ(rep.segments.size(), 3u);
        Played played = play(rep, {kKey1, kKey2}, android::DecryptionMode::DECRYPT, 0);
        ASSERT_EQ(played.units.size(), rep.packets.size()) << stream;
        const std::vector<size_t> starts = segmentStarts(rep);
        const size_t second = starts[1], third = starts[2];
        std::vector<size_t> changes;
        for (size_t i = 0; i < played.units.size(); ++i) {
            if (played.units[i].discontinuity == 7) changes.push_back(i);
        }
        ASSERT_EQ(changes, std::vector<size_t>({second, third})) << stream;
        const sp<android::MetaData> rotated = played.units[second].format;
        EXPECT_EQ(formatData(rotated, android::kKeyCryptoKey), kKID2) << stream;
        // The 'moof' brought a 'pssh' naming the new key ID: it follows the
        // init segment's.
        kelp::MoofParser initParser;
        initParser.open(reinterpret_cast<const char*>(rep.init.data()), static_cast<int>(rep.init.size()), 0);
        ASSERT_EQ(initParser.psshBoxes().size(), 1u) << stream;
        const Bytes initPssh = initParser.psshBoxes()[0];
        const Bytes pssh = formatData(rotated, android::kKeyPssh);
        ASSERT_GT(pssh.size(), initPssh.size()) << stream;
        EXPECT_TRUE(std::equal(initPssh.begin(), initPssh.end(), pssh.begin())) << stream;
        EXPECT_NE(std::search(pssh.begin() + static_cast<long>(initPssh.size()), pssh.end(), kKID2.begin(), kKID2.end()),
                  pssh.end())
                << stream;
        EXPECT_EQ(formatData(played.units[third].format, android::kKeyCryptoKey), kKID1) << stream;
    }
}

TEST(PiffDecryption, MissingKeyDeliversNothingOfItsSamplesAndSaysSo) {
    struct Case {
        const char* what;
        const char* variant;
        const char* stream;
        std::vector<const char*> keys;
        std::vector<size_t> deliveredSegments;
        Bytes missingKID;
    };
    const Case cases[] = {
        {"no key at all, video", "cenc", "stream0", {}, {}, kKID1},
        {"no key at all, audio", "cenc", "stream2", {}, {}, kKID1},
        {"no key at all, PIFF video", "piff", "stream0", {}, {}, kKID1},
        {"no key at all, PIFF audio", "piff", "stream2", {}, {}, kKID1},
        // Only the rotated segment is lost; the next segment starts with a
        // sync sample and plays on.
        {"second key missing, video", "rotation", "stream0", {kKey1}, {0, 2}, kKID2},
        {"second key missing, audio", "rotation", "stream2", {kKey1}, {0, 2}, kKID2},
    };
    for (const Case& c : cases) {
        const Representation rep = loadEncrypted(c.variant, c.stream);
        Played played = play(rep, c.keys, android::DecryptionMode::DECRYPT, 0);
        expectClear(played.units, packetsOf(rep, c.deliveredSegments), rep, c.what);
        // One report for the run of failing samples.
        ASSERT_EQ(played.errors.size(), 1u) << c.what;
        EXPECT_EQ(played.errors[0].error, android::ERROR_DRM_NO_LICENSE) << c.what;
        EXPECT_EQ(played.errors[0].status, android::DecryptStatus::NO_KEY) << c.what;
        EXPECT_EQ(Bytes(played.errors[0].keyID, played.errors[0].keyID + 16), c.missingKID) << c.what;
        EXPECT_EQ(played.errors[0].sourceType, std::string(c.stream) == "stream0" ? 0 : 1) << c.what;
    }
}

TEST(PiffDecryption, WrongKeyIsCaughtByTheNalLengths) {
    // Encrypted whole, the length fields decrypt to nonsense with a wrong
    // key: no unit goes out as if it were the picture.
    const Representation rep = loadEncrypted("cenc-whole", "stream0");
    Played played = play(rep, {kWrongKey1}, android::DecryptionMode::DECRYPT, 0);
    EXPECT_TRUE(played.units.empty());
    ASSERT_EQ(played.errors.size(), 1u);
    EXPECT_EQ(played.errors[0].error, android::ERROR_DRM_DECRYPT);
    EXPECT_EQ(played.errors[0].status, android::DecryptStatus::OK);  // the decryptor did its part
    EXPECT_EQ(Bytes(played.errors[0].keyID, played.errors[0].keyID + 16), kKID1);
}
