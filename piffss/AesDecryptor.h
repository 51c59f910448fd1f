#pragma once
// The built-in decryptor: AES-128 (libcrypto EVP) for all four Common
// Encryption schemes and PIFF, with the keys of a KeyStore. Safe to share
// between pipelines: each thread works with a cipher context of its own.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "piffss/KeyStore.h"
#include "piffss/SampleDecryptor.h"

namespace android {

class AesDecryptor : public SampleDecryptor {
public:
    // `keys` is shared with whoever adds them (the session, the player).
    explicit AesDecryptor(std::shared_ptr<const KeyStore> keys);

    DecryptStatus decrypt(const SampleCryptoInfo& info, uint8_t* data, size_t size) override;

    // The same with a key given directly (no store): for tools and tests.
    static DecryptStatus decryptWithKey(const uint8_t key[16], const SampleCryptoInfo& info, uint8_t* data,
                                        size_t size);

private:
    std::shared_ptr<const KeyStore> mKeys;
};

}  // namespace android
