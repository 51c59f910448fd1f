#pragma once
// The interface a player implements to decrypt Common Encryption samples
// with its own DRM, and the description of one encrypted sample it is
// given. The fragment pipeline calls it for every encrypted sample before
// the sample is framed for the decoder (length prefixes to start codes),
// so the bytes it returns are the stored sample, in the clear.
//
// Schemes (ISO/IEC 23001-7 and PIFF), by their four-character code:
//   'cenc'  AES-128-CTR, 8- or 16-byte IVs, the counter running on from one
//           subsample's encrypted bytes to the next.
//   'cens'  AES-128-CTR over the pattern's encrypted blocks.
//   'cbc1'  AES-128-CBC, the chain running on across subsamples.
//   'cbcs'  AES-128-CBC over the pattern's encrypted blocks, each
//           subsample starting again from the (usually constant) IV.
//   'piff'  PIFF's AES-128-CTR, as 'cenc'.
// In the CBC schemes and under a pattern, a partial 16-byte block at the
// end of an encrypted range is stored in the clear. A pattern of 0:0 (or a
// skip count of 0) encrypts every block: 'cens' is then plain CTR over the
// range, 'cbcs' CBC over its whole blocks.
//
// Only basic types here: the header is part of the public API.
#include <cstddef>
#include <cstdint>

namespace android {

constexpr uint32_t kCryptoSchemeCenc = 0x63656e63;  // 'cenc'
constexpr uint32_t kCryptoSchemeCens = 0x63656e73;  // 'cens'
constexpr uint32_t kCryptoSchemeCbc1 = 0x63626331;  // 'cbc1'
constexpr uint32_t kCryptoSchemeCbcs = 0x63626373;  // 'cbcs'
constexpr uint32_t kCryptoSchemePiff = 0x70696666;  // 'piff'

// One subsample: `clearBytes` in the clear, then `encryptedBytes` that are
// protected (under a pattern, only its encrypted blocks are).
struct CryptoSubsample {
    uint32_t clearBytes = 0;
    uint32_t encryptedBytes = 0;
};

// Everything needed to decrypt one sample.
struct SampleCryptoInfo {
    uint32_t scheme = kCryptoSchemeCenc;
    uint8_t keyID[16] = {0};
    uint8_t iv[16] = {0};    // the first ivSize bytes are the IV
    uint8_t ivSize = 0;      // 8 or 16
    // The pattern of 'cens'/'cbcs': of every (crypt + skip) 16-byte blocks
    // the first `cryptByteBlock` are encrypted. 0 and 0: every block.
    uint8_t cryptByteBlock = 0;
    uint8_t skipByteBlock = 0;
    // Not owned; valid during the call. No subsamples: the whole sample is
    // one encrypted range. With subsamples their sizes add up to the
    // sample's size (the pipeline checks this before calling).
    const CryptoSubsample* subsamples = nullptr;
    size_t subsampleCount = 0;
};

enum class DecryptStatus : int32_t {
    OK = 0,
    NO_KEY = 1,        // no key for the sample's key ID (yet)
    UNSUPPORTED = 2,   // a scheme, IV size or pattern the decryptor cannot do
    BAD_INPUT = 3,     // the description does not fit the sample
    FAILED = 4,        // the decryption itself failed
};

// Threads: called on the fragment pipeline's parser thread, which is a
// thread of the process's worker pool shared by every session's parsers:
// a decrypt call should take the time decryption takes and never wait for
// long (for a license, say), or it holds up other sessions' parsing. One
// decryptor may be shared by several pipelines (an audio and a video one),
// so it must be safe to call from several threads at once. It must not
// call back into the pipeline.
class SampleDecryptor {
public:
    virtual ~SampleDecryptor() = default;
    // Decrypts the `size` bytes at `data` in place. On any result other
    // than OK the bytes may be left partly decrypted; the pipeline then
    // delivers nothing of the sample.
    virtual DecryptStatus decrypt(const SampleCryptoInfo& info, uint8_t* data, size_t size) = 0;
};

}  // namespace android
