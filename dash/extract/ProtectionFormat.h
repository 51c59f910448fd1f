#pragma once
// The MPD's protection data added to an encrypted stream's format, so that
// a player's own DRM finds everything it needs to acquire a license in one
// place: the 'pssh' boxes (the segments' own, else the MPD's cenc:pssh),
// the default key ID (the segments' current one, else cenc:default_KID),
// every system ID the boxes and the descriptors name, and the ClearKey
// license URL. No state.
#include "dash/extract/ExtractorDecryption.h"
#include "foundation/media/MetaData.h"

namespace android {

// `format` itself when it is not encrypted (no kKeyCryptoScheme) or the MPD
// adds nothing; otherwise a copy with the entries added.
sp<MetaData> withMpdProtection(const sp<MetaData>& format, const MpdProtection& protection);

// The system IDs of the whole 'pssh' boxes in `boxes`, one after another;
// stops at the first box that does not fit.
std::vector<std::array<uint8_t, 16>> psshSystemIDs(const uint8_t* boxes, size_t size);

}  // namespace android
