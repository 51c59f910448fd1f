#include "piffss/KeyStore.h"

#include <openssl/crypto.h>

#include <cstring>

namespace android {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads 16 bytes of hex from `text` up to `end`, skipping dashes when
// `dashes`; false unless exactly 32 digits are there.
bool parseHex16(const char* text, const char* end, bool dashes, uint8_t out[16]) {
    int digits = 0;
    for (const char* p = text; p < end; ++p) {
        if (dashes && *p == '-') continue;
        const int value = hexDigit(*p);
        if (value < 0 || digits >= 32) return false;
        if (digits % 2 == 0) out[digits / 2] = static_cast<uint8_t>(value << 4);
        else out[digits / 2] |= static_cast<uint8_t>(value);
        ++digits;
    }
    return digits == 32;
}

}  // namespace

KeyStore::~KeyStore() { clear(); }

void KeyStore::setKey(const KeyID& kid, const Key& key) {
    std::lock_guard<std::mutex> lock(mLock);
    mKeys[kid] = key;
    ++mGeneration;
}

bool KeyStore::setKeyFromHex(const char* text) {
    if (text == nullptr) return false;
    const char* colon = strchr(text, ':');
    if (colon == nullptr) return false;
    KeyID kid;
    Key key;
    const bool ok = parseHex16(text, colon, true, kid.data()) &&
                    parseHex16(colon + 1, colon + 1 + strlen(colon + 1), false, key.data());
    if (ok) setKey(kid, key);
    OPENSSL_cleanse(key.data(), key.size());
    return ok;
}

bool KeyStore::removeKey(const KeyID& kid) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mKeys.find(kid);
    if (it == mKeys.end()) return false;
    OPENSSL_cleanse(it->second.data(), it->second.size());
    mKeys.erase(it);
    ++mGeneration;
    return true;
}

void KeyStore::clear() {
    std::lock_guard<std::mutex> lock(mLock);
    for (auto& entry : mKeys) OPENSSL_cleanse(entry.second.data(), entry.second.size());
    mKeys.clear();
    ++mGeneration;
}

bool KeyStore::hasKey(const KeyID& kid) const {
    std::lock_guard<std::mutex> lock(mLock);
    return mKeys.count(kid) != 0;
}

bool KeyStore::findKey(const KeyID& kid, Key* key) const {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mKeys.find(kid);
    if (it == mKeys.end()) return false;
    *key = it->second;
    return true;
}

std::vector<KeyStore::KeyID> KeyStore::keyIDs() const {
    std::lock_guard<std::mutex> lock(mLock);
    std::vector<KeyID> out;
    for (const auto& entry : mKeys) out.push_back(entry.first);
    return out;
}

uint64_t KeyStore::generation() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mGeneration;
}

void keyIDToHex(const uint8_t kid[16], char out[33]) {
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = kDigits[kid[i] >> 4];
        out[2 * i + 1] = kDigits[kid[i] & 15];
    }
    out[32] = '\0';
}

}  // namespace android
