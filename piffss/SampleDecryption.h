#pragma once
// Decryption of one extracted sample in the fragment pipeline: the sample
// comes out of the box parser as stored (see MoofParser::SampleExtras
// rawEncrypted), is decrypted in place by the track's decryptor, and only
// then framed for the decoder (length prefixes to start codes), so that a
// decrypted unit is byte for byte what the clear sample would have given.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/ABuffer.h"
#include "foundation/Errors.h"
#include "foundation/RefBase.h"
#include "kelp/MoofParser.h"
#include "piffss/SampleDecryptor.h"

namespace android {

// How a pipeline hands out encrypted samples.
enum class DecryptionMode : int32_t {
    // As stored, behind the box parser's per-sample header (key ID, IV,
    // subsample map), for players that decrypt in their decoder.
    PASSTHROUGH = 0,
    // Decrypted by the pipeline's SampleDecryptor; a sample that cannot be
    // decrypted is not handed out at all.
    DECRYPT = 1,
};

// A sample that could not be decrypted.
struct DecryptionError {
    int32_t sourceType = 0;         // 0 video, 1 audio
    status_t error = OK;            // ERROR_DRM_NO_LICENSE or ERROR_DRM_DECRYPT
    DecryptStatus status = DecryptStatus::OK;  // what the decryptor said (OK: the NAL check failed)
    uint8_t keyID[16] = {0};
    int64_t timeUs = -1;            // the sample's decode time
};

// Called on the pipeline's thread with the pipeline's track lock held: it
// must not call back into the parser (post a message instead). Called once when
// a track starts failing for a key ID (or for another reason), not for
// every sample; after a sample decrypts again it may be called again.
using DecryptionErrorCallback = std::function<void(const DecryptionError&)>;

// Decrypts the stored sample in `unit` (its range) and frames it as the
// extras say, possibly into a new buffer with the same headroom. OK, or
// ERROR_DRM_NO_LICENSE / ERROR_DRM_DECRYPT with `*status` set to the
// decryptor's answer. `decryptor` null counts as having no key.
status_t decryptSample(SampleDecryptor* decryptor, const kelp::MoofParser::SampleExtras& extras, size_t headroom,
                       sp<ABuffer>* unit, DecryptStatus* status, std::vector<CryptoSubsample>* scratch);

}  // namespace android
