#pragma once
// DASH presentations of the encrypted fixtures of tests/piffss/fixtures/cenc
// (written by scripts/make-cenc-fixtures.sh from the clear presentation
// tests/piffss/fixtures/avc): the H.264 video (representation 0,
// "stream0") and the AAC audio (representation 2, "stream2") of one folder
// each, with an MPD whose sets carry the Common Encryption descriptor
// (cenc:default_KID, cenc:pssh) and, when asked, the ClearKey system's with
// a license URL. The clear units are the avc folder's ffprobe tables.
#include <string>

#include "support/ReferenceTables.h"

namespace dashtest {

// The fixtures' test keys ("KID:KEY", hex).
constexpr const char* kCencKey1 = "11111111111111111111111111111111:00112233445566778899aabbccddeeff";
constexpr const char* kCencKey2 = "22222222222222222222222222222222:ffeeddccbbaa99887766554433221100";
constexpr const char* kCencKid1 = "11111111111111111111111111111111";
constexpr const char* kCencKid2 = "22222222222222222222222222222222";

struct EncryptedPresentation {
    // Folders under tests/piffss/fixtures ("cenc/cbcs", or "avc" for the
    // clear stream); "" leaves the stream out.
    std::string videoFolder;
    std::string audioFolder;
    // The scheme the mp4protection descriptor names; "" for a clear set.
    std::string videoScheme;
    std::string audioScheme;
    std::string defaultKID = kCencKid1;  // 32 hex digits
    // A 'pssh' box (version 1, the common system, listing defaultKID) in
    // cenc:pssh.
    bool pssh = true;
    // The ClearKey descriptor's license URL; "" for none.
    std::string licenseUrl;
    bool clearKeyLaurl = false;  // clearkey:Laurl instead of dashif:laurl
    // The video is the HEVC presentation's (tests/piffss/fixtures/hevc).
    bool hevc = false;
};

// Writes the presentation's files and "manifest.mpd" into `dir`.
bool writeEncryptedPresentation(const std::string& dir, const EncryptedPresentation& p);
// The clear presentation's units: video of stream0, audio of stream2.
RefTables clearAvcTables();
// The clear HEVC video's units.
std::vector<RefPacket> clearHevcVideo();

}  // namespace dashtest
