#include "piffss/AesDecryptor.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>

namespace android {

namespace {

constexpr size_t kBlock = 16;

struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct CipherDeleter {
    void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;
using Cipher = std::unique_ptr<EVP_CIPHER, CipherDeleter>;

// The ciphers are fetched once: an implicit fetch on every sample costs
// as much as decrypting a few kilobytes.
const EVP_CIPHER* cipherFor(bool cbc) {
    static const Cipher ctr(EVP_CIPHER_fetch(nullptr, "AES-128-CTR", nullptr));
    static const Cipher cbcCipher(EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr));
    return cbc ? cbcCipher.get() : ctr.get();
}

// One context per thread and mode, reused from sample to sample: once it
// has its cipher, a new key and IV are all a sample needs.
struct ThreadContext {
    Context ctx{EVP_CIPHER_CTX_new()};
    bool ready = false;
};

EVP_CIPHER_CTX* startContext(bool cbc, const uint8_t key[16], const uint8_t iv[16]) {
    thread_local ThreadContext contexts[2];
    ThreadContext& context = contexts[cbc ? 1 : 0];
    const EVP_CIPHER* cipher = cipherFor(cbc);
    if (context.ctx == nullptr || cipher == nullptr) return nullptr;
    if (EVP_DecryptInit_ex2(context.ctx.get(), context.ready ? nullptr : cipher, key, iv, nullptr) != 1) {
        context.ready = false;
        return nullptr;
    }
    context.ready = true;
    if (cbc) EVP_CIPHER_CTX_set_padding(context.ctx.get(), 0);
    return context.ctx.get();
}

// The encrypted ranges of a sample, in order: [offset, offset + length).
template <typename Visit>
bool forEachRange(const SampleCryptoInfo& info, size_t size, Visit&& visit) {
    if (info.subsampleCount == 0) return size == 0 || visit(size_t(0), size);
    uint64_t at = 0;
    for (size_t i = 0; i < info.subsampleCount; ++i) {
        const CryptoSubsample& sub = info.subsamples[i];
        at += sub.clearBytes;
        if (sub.encryptedBytes > 0 && !visit(static_cast<size_t>(at), size_t(sub.encryptedBytes))) return false;
        at += sub.encryptedBytes;
    }
    return true;
}

bool update(EVP_CIPHER_CTX* ctx, uint8_t* data, size_t length) {
    // EVP counts in int: long ranges go in pieces.
    while (length > 0) {
        const int piece = static_cast<int>(length < (size_t(1) << 30) ? length : (size_t(1) << 30));
        int written = 0;
        if (EVP_DecryptUpdate(ctx, data, &written, data, piece) != 1 || written != piece) return false;
        data += piece;
        length -= static_cast<size_t>(piece);
    }
    return true;
}

// Decrypts the pattern's encrypted blocks of one range; the cipher state
// runs on over the skipped blocks. A trailing partial block stays clear.
// Without a pattern (a count of 0) every block is encrypted; a counter mode
// then covers a partial last block too.
bool updatePattern(EVP_CIPHER_CTX* ctx, uint8_t* data, size_t length, size_t crypt, size_t skip, bool ctr) {
    if (crypt == 0 || skip == 0) return update(ctx, data, ctr ? length : length - length % kBlock);
    const size_t cryptBytes = crypt * kBlock, stride = (crypt + skip) * kBlock;
    for (size_t at = 0; length - at >= kBlock; at += stride) {
        size_t n = length - at < cryptBytes ? length - at : cryptBytes;
        n -= n % kBlock;
        if (!update(ctx, data + at, n)) return false;
        if (length - at <= stride) break;
    }
    return true;
}

DecryptStatus checkInfo(const SampleCryptoInfo& info, size_t size) {
    if (info.subsampleCount > 0 && info.subsamples == nullptr) return DecryptStatus::BAD_INPUT;
    if (info.subsampleCount > 0) {
        uint64_t total = 0;
        for (size_t i = 0; i < info.subsampleCount; ++i) {
            total += uint64_t(info.subsamples[i].clearBytes) + info.subsamples[i].encryptedBytes;
        }
        if (total != size) return DecryptStatus::BAD_INPUT;
    }
    if (info.ivSize != 8 && info.ivSize != 16) return DecryptStatus::UNSUPPORTED;
    switch (info.scheme) {
        case kCryptoSchemeCenc:
        case kCryptoSchemePiff:
        case kCryptoSchemeCens:
        case kCryptoSchemeCbc1:
        case kCryptoSchemeCbcs:
            return DecryptStatus::OK;
        default:
            return DecryptStatus::UNSUPPORTED;
    }
}

}  // namespace

AesDecryptor::AesDecryptor(std::shared_ptr<const KeyStore> keys) : mKeys(std::move(keys)) {}

DecryptStatus AesDecryptor::decrypt(const SampleCryptoInfo& info, uint8_t* data, size_t size) {
    KeyStore::KeyID kid;
    memcpy(kid.data(), info.keyID, kid.size());
    KeyStore::Key key;
    if (mKeys == nullptr || !mKeys->findKey(kid, &key)) return DecryptStatus::NO_KEY;
    const DecryptStatus status = decryptWithKey(key.data(), info, data, size);
    OPENSSL_cleanse(key.data(), key.size());
    return status;
}

DecryptStatus AesDecryptor::decryptWithKey(const uint8_t key[16], const SampleCryptoInfo& info, uint8_t* data,
                                           size_t size) {
    const DecryptStatus check = checkInfo(info, size);
    if (check != DecryptStatus::OK) return check;
    if (size > 0 && data == nullptr) return DecryptStatus::BAD_INPUT;
    const bool cbc = info.scheme == kCryptoSchemeCbc1 || info.scheme == kCryptoSchemeCbcs;
    const bool pattern = info.scheme == kCryptoSchemeCens || info.scheme == kCryptoSchemeCbcs;
    // An 8-byte IV is the upper half of the counter block (the block
    // counter below it starts at 0); for CBC it is zero-extended.
    uint8_t iv[16] = {0};
    memcpy(iv, info.iv, info.ivSize);
    EVP_CIPHER_CTX* ctx = startContext(cbc, key, iv);
    if (ctx == nullptr) return DecryptStatus::FAILED;
    const size_t crypt = pattern ? info.cryptByteBlock : 0;
    const size_t skip = pattern ? info.skipByteBlock : 0;
    const bool ok = forEachRange(info, size, [&](size_t offset, size_t length) {
        uint8_t* range = data + offset;
        if (info.scheme == kCryptoSchemeCbcs) {
            // Each subsample starts again from the IV.
            if (EVP_DecryptInit_ex2(ctx, nullptr, nullptr, iv, nullptr) != 1) return false;
            return updatePattern(ctx, range, length, crypt, skip, false);
        }
        if (info.scheme == kCryptoSchemeCens) return updatePattern(ctx, range, length, crypt, skip, true);
        if (cbc) return update(ctx, range, length - length % kBlock);
        return update(ctx, range, length);
    });
    return ok ? DecryptStatus::OK : DecryptStatus::FAILED;
}

}  // namespace android
