#pragma once
// What a fetcher's demuxer is told about encryption: how encrypted samples
// come out (decrypted, or as stored for a player that decrypts in its
// decoder), with which decryptor, whom to tell about a sample that does
// not decrypt, and the protection data the MPD gives for the stream, which
// its formats carry for a player's own DRM.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "piffss/SampleDecryption.h"
#include "piffss/SampleDecryptor.h"

namespace android {

// The MPD's ContentProtection descriptors of one stream's set.
struct MpdProtection {
    bool protectedSet = false;  // the set has ContentProtection descriptors
    // cenc:default_KID, then the key IDs the version-1 cenc:pssh boxes list.
    std::vector<std::array<uint8_t, 16>> keyIDs;
    bool hasDefaultKID = false;
    std::array<uint8_t, 16> defaultKID{};
    std::vector<uint8_t> pssh;  // every cenc:pssh box, whole, in order
    std::vector<std::array<uint8_t, 16>> systemIDs;  // of the urn:uuid descriptors
    std::string licenseUrl;     // the ClearKey license server; "" when none
};

struct ExtractorDecryption {
    DecryptionMode mode = DecryptionMode::PASSTHROUGH;
    std::shared_ptr<SampleDecryptor> decryptor;
    // Parser thread, parser lock held: post, never call back.
    DecryptionErrorCallback onError;
    MpdProtection protection;
};

}  // namespace android
