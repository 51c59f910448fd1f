#pragma once
// Content protection as the MPD signals it: the scheme identifiers, the
// system ID of a DRM system's descriptor, and the descriptors in effect for
// a representation. No state.
#include <cstdint>
#include <vector>

#include "mpd/MpdTypes.h"

namespace android {

// The Common Encryption descriptor (its value names the scheme: "cenc",
// "cbcs", ...; it carries cenc:default_KID).
constexpr const char* kMp4ProtectionScheme = "urn:mpeg:dash:mp4protection:2011";
// The W3C ClearKey system.
constexpr const char* kClearKeySystem = "urn:uuid:e2719d58-a985-b3c9-781a-b030af78d30e";
// XML namespaces of the protection data.
constexpr const char* kCencNamespace = "urn:mpeg:cenc:2013";
constexpr const char* kDashifNamespace = "https://dashif.org/CPS";
constexpr const char* kClearKeyNamespace = "http://dashif.org/guidelines/clearKey";

// Scheme URIs compare ignoring ASCII case (UUIDs are written in both).
bool isScheme(const char* schemeIdUri, const char* wanted);

// The 16-byte system ID of a "urn:uuid:..." scheme; false for other schemes.
bool systemIdOf(const char* schemeIdUri, uint8_t out[16]);

// The ContentProtection descriptors in effect for `rep` of `set`: the
// representation's own, then those of the set whose scheme the
// representation does not give itself. Pointers into the model.
std::vector<const ContentProtection*> effectiveContentProtection(const AdaptationSet& set,
                                                                 const Representation& rep);

}  // namespace android
