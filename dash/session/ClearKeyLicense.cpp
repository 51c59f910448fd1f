/*
 * Builds the JSON body that asks a license server for keys and turns its JSON answer into pairs of
 * key ID and key. Both directions share one base64url codec: key IDs go out through
 * base64UrlEncode, and the kid and k of an answer come back through read16 and base64UrlDecode.
 * Failure is reported by return value, and the decoder and the parser clear their output vector
 * first, so old contents do not survive a call.
 */
#include "dash/session/ClearKeyLicense.h"

#include <cstring>

#include <nlohmann/json.hpp>

namespace android {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The inverse of kAlphabet: the offsets 26, 52, 62 and 63 are positions in that string, so the two
// must change together.
int valueOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

// A JSON string member holding exactly 16 bytes of base64url.
bool read16(const nlohmann::json& entry, const char* name, std::array<uint8_t, 16>* out) {
    auto it = entry.find(name);
    if (it == entry.end() || !it->is_string()) return false;
    std::vector<uint8_t> bytes;
    // The size test protects the fixed 16-byte copy below, and the bytes are looked at only after
    // decoding succeeded.
    if (!base64UrlDecode(it->get<std::string>(), &bytes) || bytes.size() != 16) return false;
    memcpy(out->data(), bytes.data(), 16);
    return true;
}

}  // namespace

std::string base64UrlEncode(const uint8_t* data, size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    // The subtraction cannot wrap, because i advances by 3 only while 3 bytes remain. A 16-byte
    // key ID makes five full groups and leaves one byte, 22 characters in all.
    for (; size - i >= 3; i += 3) {
        const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (size - i == 1) {
        const uint32_t v = uint32_t(data[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (size - i == 2) {
        const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

bool base64UrlDecode(const std::string& text, std::vector<uint8_t>* out) {
    out->clear();
    size_t length = text.size();
    while (length > 0 && text[length - 1] == '=') --length;
    // Padding only completes the last group of four.
    if (text.size() - length > 2 || (text.size() != length && text.size() % 4 != 0)) return false;
    // A single left-over character carries 6 bits, too few for a byte.
    if (length % 4 == 1) return false;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < length; ++i) {
        const int v = valueOf(text[i]);
        // Bytes decoded before the bad character stay in the output, so callers must not use it
        // after false.
        if (v < 0) return false;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        // At most 12 bits are pending here, so old bits shifted out of the top of acc are ones
        // already written. "QQ" gives 0x41, and its last 4 bits are dropped.
        if (bits >= 8) {
            bits -= 8;
            out->push_back(static_cast<uint8_t>((acc >> bits) & 0xff));
        }
    }
    return true;
}

std::string clearKeyRequestBody(const std::vector<KeyStore::KeyID>& kids) {
    nlohmann::json request;
    // Set explicitly so that an empty list still sends "kids":[].
    request["kids"] = nlohmann::json::array();
    for (const KeyStore::KeyID& kid : kids) request["kids"].push_back(base64UrlEncode(kid.data(), kid.size()));
    request["type"] = "temporary";
    return request.dump();
}

bool parseClearKeyResponse(const std::string& body, std::vector<ClearKeyPair>* keys, std::string* why) {
    keys->clear();
    // The false argument turns exceptions off; a syntax error gives a discarded value instead,
    // which is tested next.
    const nlohmann::json response = nlohmann::json::parse(body, nullptr, false);
    if (response.is_discarded() || !response.is_object()) {
        *why = "not a JSON object";
        return false;
    }
    auto list = response.find("keys");
    if (list == response.end() || !list->is_array()) {
        *why = "no \"keys\" list";
        return false;
    }
    for (const nlohmann::json& entry : *list) {
        if (!entry.is_object()) continue;
        auto kty = entry.find("kty");
        // The type is tested before get, which would throw on a kty that is not a string.
        if (kty == entry.end() || !kty->is_string() || kty->get<std::string>() != "oct") continue;
        ClearKeyPair pair;
        if (!read16(entry, "kid", &pair.first) || !read16(entry, "k", &pair.second)) continue;
        keys->push_back(pair);
    }
    if (keys->empty()) {
        *why = "no usable keys";
        return false;
    }
    return true;
}

}  // namespace android
