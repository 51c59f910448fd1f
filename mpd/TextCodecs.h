#pragma once
// Binary values written as text in an MPD: base64 (cenc:pssh, Event
// payloads) and UUIDs (cenc:default_KID). No state; safe on any thread.
#include <cstddef>
#include <cstdint>
#include <string>

namespace android {

// Decodes base64 text (RFC 4648, standard alphabet; white space anywhere
// is skipped, "=" padding optional). False, with `out` cleared, for any
// other character, misplaced padding, a dangling final character, or a
// result longer than `maxBytes` (checked before decoding).
bool decodeBase64(const char* text, size_t maxBytes, std::string* out);

// Parses a UUID in its usual form (8-4-4-4-12 hexadecimal digits, either
// case, blanks around it allowed) or as 32 plain hexadecimal digits into 16
// bytes. False for anything else.
bool parseUuid(const char* text, uint8_t out[16]);

// Lower-case hexadecimal of `size` bytes.
std::string toHex(const uint8_t* bytes, size_t size);

}  // namespace android
