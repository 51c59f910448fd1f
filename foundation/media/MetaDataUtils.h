#pragma once
// Conversion of a stream's MetaData into the format message the player's
// decoders are configured with.
#include "foundation/AMessage.h"
#include "foundation/Errors.h"
#include "foundation/media/MetaData.h"

namespace android {

// Fills *format with a new message: string "mime"; for video int32 "width",
// "height" and, when known, "display-width", "display-height"; for audio
// int32 "sample-rate", "channel-count"; int32 "nal-length-size" from '2NAL';
// the codec configuration as buffers "csd-0" (and "csd-1"):
//   - AVC with start-code framed parameter sets: "csd-0" the SPS NAL units,
//     "csd-1" the PPS NAL units, each with its start code;
//   - anything else (HEVC parameter sets, AAC AudioSpecificConfig, WMA
//     header): "csd-0" the bytes as they are;
// for an encrypted stream string "crypto-scheme" (e.g. "cenc"), int32
// "crypto-mode", buffer "crypto-key" (default key ID), int32
// "crypto-default-iv-size", buffer "pssh" (whole 'pssh' boxes) and, when
// given, buffer "crypto-iv" (a constant IV) and int32
// "crypto-encrypted-byte-block" and "crypto-skip-byte-block" (the pattern),
// buffer "crypto-system-ids" (16-byte DRM system IDs) and string
// "license-url" (a ClearKey license server); a decrypted stream has no
// "crypto-mode";
// for AAC int32 "aac-profile" when known.
// Returns BAD_VALUE for a null meta or one without a MIME type; *format is
// then left untouched.
status_t convertMetaDataToMessage(const sp<MetaData>& meta, sp<AMessage>* format);

}  // namespace android
