// The built-in decryptor against known AES vectors (NIST SP 800-38A F.2.1
// CBC-AES128 and F.5.1 CTR-AES128, and an 8-byte-IV counter vector made
// with an independent implementation), laid out as each Common Encryption
// scheme stores them; and the key store's parsing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "piffss/AesDecryptor.h"
#include "piffss/KeyStore.h"

using namespace android;

namespace {

using Bytes = std::vector<uint8_t>;

// Two digits make one byte, and an odd last digit is dropped silently. std::stoul throws on a pair
// that does not start with a number, so the text has to be well-formed.
Bytes hex(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

const Bytes kKey = hex("2b7e151628aed2a6abf7158809cf4f3c");
// Four 16-byte blocks. The three ciphertexts below all encrypt this same text, so a slice of one
// belongs to the slice of kPlain at the same offset, provided the counter or chain has reached
// that point.
const Bytes kPlain = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                         "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
const Bytes kCtrCounter = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
const Bytes kCtrCipher = hex("874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
                             "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee");
// The IV here is the first eight bytes of kCtrCounter; the other half of the counter block starts
// at zero, so the result differs from kCtrCipher from the first block on.
const Bytes kCtr8Cipher = hex("67ee05547499f8bcf0c38324e8605c28018216a5f4dac1af7e12ae7a0c2e3e9f"
                              "13e8bc4a3757a548139805cf9563140d2f888d314b552b839678e5f12d56a948");
const Bytes kCbcIV = hex("000102030405060708090a0b0c0d0e0f");
// Exactly as long as the plaintext, with no padding block: Common Encryption leaves sample sizes
// unchanged.
const Bytes kCbcCipher = hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                             "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");

// The range is not checked: at + n must stay within the vector.
Bytes part(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Filler that must come out as it went in. Each has its own byte value, so a range decrypted by
// mistake or put in the wrong place shows up. The 16-byte ones serve as blocks that a pattern
// skips, kTail as a partial last block.
const Bytes kClearA(3, 0xaa), kClearB(7, 0xbb), kBlockC(16, 0xcc), kBlockD(16, 0xdd), kTail(5, 0xee);

// One sample before and after decryption. The work is done in place, so stored and clear must be
// equally long.
struct Case {
    const char* name;
    uint32_t scheme;
    Bytes iv;
    // Counts of 16-byte blocks, first encrypted, then skipped; 0 and 0 mean no pattern.
    uint8_t crypt, skip;
    std::vector<CryptoSubsample> subsamples;
    Bytes stored;
    Bytes clear;
};

// In the cenc subsample row the first range stops after 20 bytes, four bytes into the second
// counter block, and the next range goes on from there. In the 1:9 row, 16 + 144 + 16 bytes are
// one encrypted block, nine skipped ones and one more encrypted. The key store test takes row 0,
// so that row must stay one that kKey decrypts.
std::vector<Case> cases() {
    return {
        {"cenc whole sample, 16-byte IV", kCryptoSchemeCenc, kCtrCounter, 0, 0, {}, kCtrCipher, kPlain},
        {"piff whole sample", kCryptoSchemePiff, kCtrCounter, 0, 0, {}, kCtrCipher, kPlain},
        {"cenc whole sample, 8-byte IV", kCryptoSchemeCenc, part(kCtrCounter, 0, 8), 0, 0, {}, kCtr8Cipher, kPlain},
        // The counter runs on from one subsample to the next, mid-block.
        {"cenc subsamples", kCryptoSchemeCenc, kCtrCounter, 0, 0, {{3, 20}, {7, 44}},
         cat({kClearA, part(kCtrCipher, 0, 20), kClearB, part(kCtrCipher, 20, 44)}),
         cat({kClearA, part(kPlain, 0, 20), kClearB, part(kPlain, 20, 44)})},
        {"cbc1 whole sample, partial last block clear", kCryptoSchemeCbc1, kCbcIV, 0, 0, {},
         cat({kCbcCipher, kTail}), cat({kPlain, kTail})},
        // The chain runs on across subsamples.
        {"cbc1 subsamples", kCryptoSchemeCbc1, kCbcIV, 0, 0, {{3, 32}, {7, 32}},
         cat({kClearA, part(kCbcCipher, 0, 32), kClearB, part(kCbcCipher, 32, 32)}),
         cat({kClearA, part(kPlain, 0, 32), kClearB, part(kPlain, 32, 32)})},
        // 1:1 pattern: blocks 0 and 2 of each range encrypted, the counter
        // counting only those.
        {"cens 1:1 pattern", kCryptoSchemeCens, kCtrCounter, 1, 1, {{3, 64}},
         cat({kClearA, part(kCtrCipher, 0, 16), kBlockC, part(kCtrCipher, 16, 16), kBlockD}),
         cat({kClearA, part(kPlain, 0, 16), kBlockC, part(kPlain, 16, 16), kBlockD})},
        {"cens without pattern is counter mode to the last byte", kCryptoSchemeCens, kCtrCounter, 0, 0, {},
         part(kCtrCipher, 0, 37), part(kPlain, 0, 37)},
        // 1:1 pattern, each subsample starting again from the IV; the chain
        // runs on over the skipped blocks; a partial block stays clear.
        {"cbcs 1:1 pattern", kCryptoSchemeCbcs, kCbcIV, 1, 1, {{3, 48 + 5}, {7, 48}},
         cat({kClearA, part(kCbcCipher, 0, 16), kBlockC, part(kCbcCipher, 16, 16), kTail, kClearB,
              part(kCbcCipher, 0, 16), kBlockD, part(kCbcCipher, 16, 16)}),
         cat({kClearA, part(kPlain, 0, 16), kBlockC, part(kPlain, 16, 16), kTail, kClearB, part(kPlain, 0, 16),
              kBlockD, part(kPlain, 16, 16)})},
        {"cbcs 1:9 pattern over one short range", kCryptoSchemeCbcs, kCbcIV, 1, 9, {{0, 16 + 144 + 16}},
         cat({part(kCbcCipher, 0, 16), Bytes(144, 0x11), part(kCbcCipher, 16, 16)}),
         cat({part(kPlain, 0, 16), Bytes(144, 0x11), part(kPlain, 16, 16)})},
        {"cbcs without pattern: every whole block", kCryptoSchemeCbcs, kCbcIV, 0, 0, {},
         cat({kCbcCipher, kTail}), cat({kPlain, kTail})},
    };
}

// The result points into the subsamples of c, so c must outlive it. The IV is copied and may not
// be longer than info.iv. The key ID is left alone, because decryptWithKey is handed the key
// itself.
SampleCryptoInfo infoOf(const Case& c) {
    SampleCryptoInfo info;
    info.scheme = c.scheme;
    memcpy(info.iv, c.iv.data(), c.iv.size());
    info.ivSize = static_cast<uint8_t>(c.iv.size());
    info.cryptByteBlock = c.crypt;
    info.skipByteBlock = c.skip;
    info.subsamples = c.subsamples.data();
    info.subsampleCount = c.subsamples.size();
    return info;
}

}  // namespace

TEST(AesDecryptor, KnownVectorsInEveryScheme) {
    for (const Case& c : cases()) {
        // Decryption overwrites its buffer, so it gets a copy of the row's bytes.
        Bytes data = c.stored;
        ASSERT_EQ(data.size(), c.clear.size()) << c.name;
        EXPECT_EQ(AesDecryptor::decryptWithKey(kKey.data(), infoOf(c), data.data(), data.size()), DecryptStatus::OK)
                << c.name;
        EXPECT_EQ(data, c.clear) << c.name;
    }
}

TEST(AesDecryptor, KeysComeFromTheStoreByKeyID) {
    auto keys = std::make_shared<KeyStore>();
    AesDecryptor decryptor(keys);
    Case c = cases()[0];
    SampleCryptoInfo info = infoOf(c);
    memset(info.keyID, 0x42, 16);
    Bytes data = c.stored;
    EXPECT_EQ(decryptor.decrypt(info, data.data(), data.size()), DecryptStatus::NO_KEY);
    EXPECT_EQ(data, c.stored);  // untouched without a key
    KeyStore::KeyID kid;
    kid.fill(0x42);
    KeyStore::Key key;
    memcpy(key.data(), kKey.data(), 16);
    // The key arrives after the decryptor was built and after a failed attempt, so the decryptor
    // has to consult the shared store again and not hold on to its first answer. The same buffer
    // can be used again because the failed call left it as it was.
    keys->setKey(kid, key);
    EXPECT_EQ(decryptor.decrypt(info, data.data(), data.size()), DecryptStatus::OK);
    EXPECT_EQ(data, c.clear);
}

TEST(AesDecryptor, DescriptionsThatDoNotFitAreRefused) {
    struct Bad {
        const char* name;
        uint32_t scheme;
        uint8_t ivSize;
        std::vector<CryptoSubsample> subsamples;
        DecryptStatus expected;
    };
    // The sample is 64 bytes long. In the row that wraps, 64 + 0xffffffff + 0 + 1 is 2^32 + 64,
    // which a 32-bit sum would reduce to 64, exactly the sample size, and so accept.
    const Bad bad[] = {
        {"subsamples short of the sample", kCryptoSchemeCenc, 16, {{3, 10}}, DecryptStatus::BAD_INPUT},
        {"subsamples past the sample", kCryptoSchemeCenc, 16, {{3, 100}}, DecryptStatus::BAD_INPUT},
        {"subsample sizes that wrap 32 bits", kCryptoSchemeCenc, 16, {{64, 0xffffffffu}, {0, 1}}, DecryptStatus::BAD_INPUT},
        {"IV of 12 bytes", kCryptoSchemeCenc, 12, {}, DecryptStatus::UNSUPPORTED},
        {"no IV", kCryptoSchemeCbcs, 0, {}, DecryptStatus::UNSUPPORTED},
        {"unknown scheme", 0x61626364, 16, {}, DecryptStatus::UNSUPPORTED},
    };
    for (const Bad& b : bad) {
        Bytes data = kCtrCipher;
        // The IV bytes are not filled in: these descriptions are refused before a byte of the
        // sample changes, so their values do not matter.
        SampleCryptoInfo info;
        info.scheme = b.scheme;
        info.ivSize = b.ivSize;
        info.subsamples = b.subsamples.data();
        info.subsampleCount = b.subsamples.size();
        EXPECT_EQ(AesDecryptor::decryptWithKey(kKey.data(), info, data.data(), data.size()), b.expected) << b.name;
        EXPECT_EQ(data, kCtrCipher) << b.name;
    }
}

TEST(KeyStore, HexKeysAndTheirKeyIDs) {
    struct Entry {
        const char* text;
        bool ok;
    };
    const Entry entries[] = {
        {"00112233445566778899aabbccddeeff:2b7e151628aed2a6abf7158809cf4f3c", true},
        {"00112233-4455-6677-8899-AABBCCDDEEFF:2B7E151628AED2A6ABF7158809CF4F3C", true},
        {"00112233445566778899aabbccddeeff2b7e151628aed2a6abf7158809cf4f3c", false},  // no colon
        {"00112233445566778899aabbccddee:2b7e151628aed2a6abf7158809cf4f3c", false},   // short KID
        {"00112233445566778899aabbccddeeff:2b7e151628aed2a6abf7158809cf4f3c00", false},  // long key
        {"00112233445566778899aabbccddeefg:2b7e151628aed2a6abf7158809cf4f3c", false},  // not hex
        {"00112233445566778899aabbccddeeff:2b7e1516-28aed2a6abf7158809cf4f3c", false},  // dash in the key
    };
    for (const Entry& e : entries) {
        KeyStore store;
        EXPECT_EQ(store.setKeyFromHex(e.text), e.ok) << e.text;
        // Refused text must leave the store empty, without a half-read entry.
        EXPECT_EQ(store.keyIDs().size(), e.ok ? 1u : 0u) << e.text;
        if (!e.ok) continue;
        KeyStore::KeyID kid;
        // Both accepted rows spell the same pair, so dashes in the key ID and upper-case digits
        // must lead to the same entry.
        memcpy(kid.data(), hex("00112233445566778899aabbccddeeff").data(), 16);
        KeyStore::Key key;
        ASSERT_TRUE(store.findKey(kid, &key)) << e.text;
        EXPECT_EQ(Bytes(key.begin(), key.end()), kKey) << e.text;
        // Room for 32 digits and the terminating zero.
        char text[33];
        keyIDToHex(kid.data(), text);
        EXPECT_STREQ(text, "00112233445566778899aabbccddeeff");
    }
    KeyStore store;
    const uint64_t before = store.generation();
    ASSERT_TRUE(store.setKeyFromHex(entries[0].text));
    // Adding a key must raise the generation, by however much, so comparing two readings reveals
    // the change.
    EXPECT_GT(store.generation(), before);
    EXPECT_TRUE(store.removeKey(store.keyIDs()[0]));
    EXPECT_TRUE(store.keyIDs().empty());
}
