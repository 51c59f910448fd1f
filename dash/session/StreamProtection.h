#pragma once
// What the MPD says about the protection of the sets the session plays:
// per set, the descriptors of all its representations taken together
// (MpdProtection), and the ClearKey license requests the session can make
// before any segment is fetched. No state.
#include <cstdint>
#include <string>
#include <vector>

#include "dash/extract/ExtractorDecryption.h"
#include "mpd/MpdParser.h"
#include "piffss/KeyStore.h"

namespace android {

// The protection of adaptation set `adaptation` of period `period`; empty
// (not protectedSet) when there is no such set or it has no descriptors.
MpdProtection mpdProtectionOf(const MpdParser& parser, int32_t period, int32_t adaptation);

// The key IDs of a version-1 'pssh' box (none for version 0 or a box that
// does not fit).
std::vector<KeyStore::KeyID> psshKeyIDs(const uint8_t* box, size_t size);

// One ClearKey license server and what the audio and video sets of a period
// that name it need from it.
struct LicenseNeed {
    std::string url;
    std::vector<KeyStore::KeyID> kids;
    uint32_t streamMask = 0;  // StreamType bits of the sets
};
std::vector<LicenseNeed> licenseNeedsOf(const MpdParser& parser, int32_t period);

}  // namespace android
