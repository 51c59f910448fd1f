#pragma once
// The W3C ClearKey license exchange: the request names the key IDs a
// session needs, {"kids":["<base64url KID>",...],"type":"temporary"}, and
// the license server answers with a JWK set,
// {"keys":[{"kty":"oct","kid":"<base64url KID>","k":"<base64url key>"}],...}.
// Key IDs and keys are base64url (RFC 4648 section 5) without padding in
// what we send; padding is accepted in what we read. No state.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "piffss/KeyStore.h"

namespace android {

// base64url without padding.
std::string base64UrlEncode(const uint8_t* data, size_t size);
// base64url, with or without padding; false for anything else.
bool base64UrlDecode(const std::string& text, std::vector<uint8_t>* out);

// The request body for `kids`.
std::string clearKeyRequestBody(const std::vector<KeyStore::KeyID>& kids);

using ClearKeyPair = std::pair<KeyStore::KeyID, KeyStore::Key>;
// Reads the JWK set of a response: every entry of "keys" with kty "oct" and
// a 16-byte kid and k. False, with *why set ("not JSON", "no keys"...), for
// a body that is not such a set; entries of other types or sizes are
// skipped (a set of those only is "no usable keys").
bool parseClearKeyResponse(const std::string& body, std::vector<ClearKeyPair>* keys, std::string* why);

}  // namespace android
