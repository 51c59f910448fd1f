#pragma once
// AES-128-CTR as Common Encryption ('cenc') and PIFF use it, for the tests:
// encrypting synthetic samples, and reading and decrypting the units the
// pipeline delivers (the box parser's per-sample header in front).
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "kelp/BoxWriter.h"

namespace piffstest {

using kelptest::Bytes;
using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;      // offset, length
using Subsamples = std::vector<std::pair<uint16_t, uint32_t>>;  // clear, encrypted

// A test key, not a secret.
const uint8_t kTestKey[16] = {0x76, 0xa6, 0xc6, 0x5c, 0x5e, 0xa7, 0x62, 0x04,
                              0x6b, 0xd7, 0x49, 0xa2, 0xe6, 0x32, 0xcc, 0xbb};

// The encrypted ranges of one sample, the counter running on from range to
// range. Its own inverse.
inline void aesCtr(Bytes& data, const uint8_t* iv, uint8_t ivSize, const Ranges& ranges) {
    uint8_t counter[16] = {0};
    memcpy(counter, iv, ivSize);
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ctr(), nullptr, kTestKey, counter), 1);
    for (const auto& [offset, length] : ranges) {
        ASSERT_LE(offset + length, data.size());
        int outLength = 0;
        ASSERT_EQ(EVP_EncryptUpdate(ctx.get(), data.data() + offset, &outLength, data.data() + offset,
                                    static_cast<int>(length)),
                  1);
    }
}

inline Ranges rangesOf(const Subsamples& subsamples, size_t size) {
    if (subsamples.empty()) return {{0u, static_cast<uint32_t>(size)}};
    Ranges ranges;
    uint32_t at = 0;
    for (const auto& [clear, encrypted] : subsamples) {
        ranges.push_back({at + clear, encrypted});
        at += clear + encrypted;
    }
    return ranges;
}

// A unit as the box parser lays it out: algorithm ID (3), IV size (1), IV,
// key ID (16) and, for start-code converted video, the subsample table
// (count, then clear u16 + encrypted u32 each, host order) and the NAL
// length table (count, then one u32 each), then the sample.
struct EncryptedUnit {
    uint8_t algorithm[3] = {0, 0, 0};
    Bytes iv;
    Bytes keyID;
    Subsamples subsamples;
    Bytes body;
};

inline EncryptedUnit readEncryptedUnit(const Bytes& unit, bool nalTables) {
    EncryptedUnit out;
    EXPECT_GE(unit.size(), 20u);
    if (unit.size() < 20) return out;
    memcpy(out.algorithm, unit.data(), 3);
    const uint8_t ivSize = unit[3];
    size_t at = 4;
    out.iv.assign(unit.begin() + at, unit.begin() + at + ivSize);
    at += ivSize;
    out.keyID.assign(unit.begin() + at, unit.begin() + at + 16);
    at += 16;
    if (nalTables) {
        uint32_t n = 0, m = 0;
        memcpy(&n, unit.data() + at, 4);
        at += 4;
        for (uint32_t k = 0; k < n; ++k, at += 6) {
            uint16_t clear = 0;
            uint32_t encrypted = 0;
            memcpy(&clear, unit.data() + at, 2);
            memcpy(&encrypted, unit.data() + at + 2, 4);
            out.subsamples.push_back({clear, encrypted});
        }
        memcpy(&m, unit.data() + at, 4);
        at += 4 * (m + 1);
    }
    out.body.assign(unit.begin() + at, unit.end());
    return out;
}

inline Bytes decrypted(const EncryptedUnit& unit) {
    Bytes body = unit.body;
    aesCtr(body, unit.iv.data(), static_cast<uint8_t>(unit.iv.size()), rangesOf(unit.subsamples, body.size()));
    return body;
}

}  // namespace piffstest
