#pragma once
// A typed key store describing a stream's format (or one buffer's
// attributes). Keys are four-character codes; each key holds one value of
// one type, and setting a key again replaces its value and type.
//
// Not thread-safe. A format is filled by its producer and then shared
// read-only: a producer that changes the format builds a new MetaData.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/RefBase.h"

namespace android {

// Keys used by the library.
enum : uint32_t {
    kKeyMIMEType = 'mime',          // C string, one of MEDIA_MIMETYPE_*
    kKeyCodecConfig = 'ccfg',       // data: codec configuration bytes
    kKeyChannelCount = '#chn',      // int32
    kKeySampleRate = 'srte',        // int32, Hz
    kKeyWidth = 'widt',             // int32, pixels
    kKeyHeight = 'heig',            // int32, pixels
    kKeyDisplayWidth = 'dWid',      // int32, pixels
    kKeyDisplayHeight = 'dHgt',     // int32, pixels
    kKeyNalLengthSize = '2NAL',     // int32, bytes of each NAL length prefix
    kKeyIsZEPHXExtractor = 'zphE',  // int32, set to 1 by the fragment parser's video formats
    kKeyTime = 'time',              // int64, µs: a buffer's presentation time
    // Protection of an encrypted stream, for the DRM client. Its units carry
    // the per-sample header the box parser builds (key ID, IV, subsamples).
    kKeyCryptoScheme = 'cSch',      // int32, four-character code: 'cenc', 'cens', 'cbc1', 'cbcs', or 'piff'
    kKeyCryptoMode = 'cryM',        // int32: 1 AES-CTR, 2 AES-CBC
    kKeyCryptoKey = 'cryK',         // data: the default key ID, 16 bytes
    kKeyCryptoDefaultIVSize = 'cryS',  // int32: bytes of each sample's IV (0: a constant IV)
    kKeyPssh = 'pssh',              // data: the 'pssh' boxes of the init segment, whole, one after another
    kKeyCryptoIV = 'cryI',          // data: the constant IV, when each sample's IV size is 0
    kKeyEncryptedByteBlock = 'cblk',  // int32: encrypted 16-byte blocks of the 'cbcs'/'cens' pattern
    kKeySkipByteBlock = 'sblk',     // int32: clear 16-byte blocks of that pattern
    // From the MPD's ContentProtection descriptors of the stream's set, for
    // a player's own DRM: the systems they name (16-byte system IDs, one
    // after another, with those of the kKeyPssh boxes) and the ClearKey
    // license server. kKeyPssh and kKeyCryptoKey come from the MPD too
    // where the segments give none.
    kKeyCryptoSystemIDs = 'cSID',   // data: 16-byte system IDs
    kKeyLicenseUrl = 'lURL',        // C string: the license server's URL
    kKeyAACProfile = 'aprf',        // int32: AAC audio object type (2 LC, 5 HE, 29 HE v2)
    // Text tracks.
    kKeyTextFormatData = 'txfd',    // C string: the WebVTT header of a 'wvtt' track ('vttC')
    kKeyTextNamespace = 'txns',     // C string: the XML namespace of an 'stpp' track
    kKeyTextSchemaLocation = 'txsl',  // C string: its schema location (may be empty)
    kKeyTextAuxMimeTypes = 'txam',  // C string: the MIME types of the resources its documents use
    kKeyMediaLanguage = 'lang',     // C string: the track's ISO 639-2 language code ('mdhd')
    kKeyBitsPerSample = 'sbit',     // int32: bits of each decoded sample (FLAC)
    kKeyOpusCodecDelay = 'ocdl',    // int64, ns: what the decoder drops at the start (the pre-skip)
    kKeyOpusSeekPreRoll = 'ospr',   // int64, ns: what to decode before a seek target
    kKeyEAC3Joc = 'ejoc',           // int32: 1 for E-AC-3 with Joint Object Coding (Dolby Atmos)
    kKeyEAC3JocComplexity = 'ejcx',  // int32: its complexity index (objects)
};

// kKeyCryptoMode values.
enum : int32_t {
    kCryptoModeAesCtr = 1,
    kCryptoModeAesCbc = 2,
};

class MetaData : public RefBase {
public:
    // Value types; setData takes any other four-character code as well
    // (for example 'ccfg' for codec configuration).
    enum Type : uint32_t {
        TYPE_NONE = 0,
        TYPE_C_STRING = 'cstr',
        TYPE_INT32 = 'in32',
        TYPE_INT64 = 'in64',
        TYPE_FLOAT = 'floa',
    };

    MetaData() = default;

    // Each setter returns true when it replaced an existing value.
    bool setCString(uint32_t key, const char* value);
    bool setInt32(uint32_t key, int32_t value);
    bool setInt64(uint32_t key, int64_t value);
    bool setFloat(uint32_t key, float value);
    bool setData(uint32_t key, uint32_t type, const void* data, size_t size);

    // Each finder returns false, leaving the output untouched, when the key
    // is absent or holds another type. The C string and data pointers stay
    // valid until the key is set again, removed, or the object dies.
    bool findCString(uint32_t key, const char** value) const;
    bool findInt32(uint32_t key, int32_t* value) const;
    bool findInt64(uint32_t key, int64_t* value) const;
    bool findFloat(uint32_t key, float* value) const;
    bool findData(uint32_t key, uint32_t* type, const void** data, size_t* size) const;

    bool hasData(uint32_t key) const { return mItems.count(key) != 0; }
    bool remove(uint32_t key) { return mItems.erase(key) != 0; }
    void clear() { mItems.clear(); }
    size_t countEntries() const { return mItems.size(); }

    // A new MetaData with the same entries.
    sp<MetaData> dup() const;

    // Same keys with the same types and bytes.
    bool equals(const MetaData& other) const;

private:
    struct Item {
        uint32_t type = TYPE_NONE;
        std::vector<uint8_t> bytes;
    };

    bool set(uint32_t key, uint32_t type, const void* data, size_t size);
    const Item* find(uint32_t key, uint32_t type) const;

    std::map<uint32_t, Item> mItems;
};

}  // namespace android
