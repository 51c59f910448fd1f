#pragma once
// Content keys by key ID (KID), given by the player or a license server,
// for the built-in decryptor. Thread-safe: keys may be added on one thread
// (the session's) while pipelines look them up on theirs. Keys are secrets:
// nothing here logs them, and removed keys are wiped from memory.
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace android {

class KeyStore {
public:
    using KeyID = std::array<uint8_t, 16>;
    using Key = std::array<uint8_t, 16>;

    KeyStore() = default;
    ~KeyStore();
    KeyStore(const KeyStore&) = delete;
    KeyStore& operator=(const KeyStore&) = delete;

    // Adds or replaces the key of `kid`.
    void setKey(const KeyID& kid, const Key& key);
    // Parses "KID:KEY" (32 hex digits each; dashes in the KID allowed, as
    // in a UUID). False, storing nothing, for anything else.
    bool setKeyFromHex(const char* kidColonKey);
    bool removeKey(const KeyID& kid);
    void clear();
    bool hasKey(const KeyID& kid) const;
    // Copies the key of `kid` into `key`; false when there is none.
    bool findKey(const KeyID& kid, Key* key) const;
    std::vector<KeyID> keyIDs() const;
    // Bumped by every change: a pipeline that failed for want of a key
    // can tell cheaply whether trying again may help.
    uint64_t generation() const;

private:
    mutable std::mutex mLock;
    std::map<KeyID, Key> mKeys;
    uint64_t mGeneration = 0;
};

// Lower-case hex of a key ID, for messages ("no key for KID ...").
void keyIDToHex(const uint8_t kid[16], char out[33]);

}  // namespace android
