/*
 * Turns a typed key store into the message a decoder is set up with. The MIME type's prefix
 * decides which size or audio keys are copied; codec configuration and protection data are then
 * added for any type. The helpers pass over a key that is absent or holds another type, so the
 * message carries no placeholder for it. Byte values go in as copies, so the message does not
 * depend on the store's lifetime.
 */
#include "foundation/media/MetaDataUtils.h"

#include <cstring>
#include <strings.h>

#include <utility>

#include "foundation/ABuffer.h"
#include "foundation/media/MediaDefs.h"
#include "foundation/media/NalUnits.h"

namespace android {

namespace {

// findInt32 leaves value unset when it fails, so value may be read only after a successful find.
void copyInt32(const MetaData& meta, uint32_t key, AMessage* format, const char* name) {
    int32_t value;
    if (meta.findInt32(key, &value)) format->setInt32(name, value);
}

// Splits start-code framed AVC parameter sets into SPS and PPS groups, each
// NAL unit keeping a 4-byte start code. False when no SPS is found.
bool splitAvcParameterSets(const uint8_t* data, size_t size, sp<ABuffer>* sps, sp<ABuffer>* pps) {
    std::vector<uint8_t> spsBytes, ppsBytes;
    static const uint8_t kStartCode[4] = {0, 0, 0, 1};
    NalUnitScanner scanner(data, size);
    const uint8_t* nal;
    size_t nalSize;
    while (scanner.next(&nal, &nalSize)) {
        // Two start codes in a row give an empty unit, which has no header byte to read below.
        if (nalSize == 0) continue;
        // The low five bits of an H.264 NAL header are the unit type: 0x67 gives 7 (SPS), 0x68
        // gives 8 (PPS). Units of other types are left out of both groups.
        unsigned type = nal[0] & 0x1f;
        std::vector<uint8_t>* group = type == 7 ? &spsBytes : type == 8 ? &ppsBytes : nullptr;
        if (group == nullptr) continue;
        group->insert(group->end(), kStartCode, kStartCode + 4);
        group->insert(group->end(), nal, nal + nalSize);
    }
    // Returns before either output is set, so the caller can still fall back to the unsplit bytes.
    // A missing PPS is no failure: *pps just stays null.
    if (spsBytes.empty()) return false;
    *sps = ABuffer::CreateAsCopy(spsBytes.data(), spsBytes.size());
    if (!ppsBytes.empty()) *pps = ABuffer::CreateAsCopy(ppsBytes.data(), ppsBytes.size());
    return true;
}

void addCodecConfig(const MetaData& meta, const char* mime, AMessage* format) {
    uint32_t type;
    const void* data;
    size_t size;
    if (!meta.findData(kKeyCodecConfig, &type, &data, &size) || size == 0) return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Only start-code framed AVC is split. An avcC record begins with its version byte, 1, so it
    // fails this test and goes whole into "csd-0".
    if (!strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_AVC) && startsWithStartCode(bytes, size)) {
        sp<ABuffer> sps, pps;
        if (splitAvcParameterSets(bytes, size, &sps, &pps)) {
            format->setBuffer("csd-0", sps);
            if (pps != nullptr) format->setBuffer("csd-1", pps);
            return;
        }
    }
    // Also reached by framed AVC in which no SPS was found.
    format->setBuffer("csd-0", ABuffer::CreateAsCopy(bytes, size));
}

// Opus decoders take the identification header as "csd-0" and the codec
// delay and seek pre-roll (ns, 64-bit little-endian) as "csd-1" and "csd-2".
void addOpusDelays(const MetaData& meta, AMessage* format) {
    const std::pair<uint32_t, const char*> keys[] = {{kKeyOpusCodecDelay, "csd-1"}, {kKeyOpusSeekPreRoll, "csd-2"}};
    for (const auto& [key, name] : keys) {
        int64_t ns;
        if (!meta.findInt64(key, &ns)) continue;
        uint8_t bytes[8];
        // The cast to unsigned keeps the shift free of sign extension, and the lowest byte goes
        // first: 80000000 ns (0x04c4b400) becomes 00 b4 c4 04 00 00 00 00.
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(ns) >> (8 * i));
        format->setBuffer(name, ABuffer::CreateAsCopy(bytes, sizeof(bytes)));
    }
}

// Empty data counts as absent, so a buffer in the message has at least one byte.
void copyData(const MetaData& meta, uint32_t key, AMessage* format, const char* name) {
    uint32_t type;
    const void* data;
    size_t size;
    if (meta.findData(key, &type, &data, &size) && size > 0) format->setBuffer(name, ABuffer::CreateAsCopy(data, size));
}

void addProtection(const MetaData& meta, AMessage* format) {
    int32_t scheme;
    if (meta.findInt32(kKeyCryptoScheme, &scheme)) {
        // The scheme is a four-character code held in an int32; the message carries it as text,
        // such as "cenc".
        format->setString("crypto-scheme", FourCCToString(static_cast<uint32_t>(scheme)).c_str());
    }
    copyInt32(meta, kKeyCryptoMode, format, "crypto-mode");
    copyInt32(meta, kKeyCryptoDefaultIVSize, format, "crypto-default-iv-size");
    copyData(meta, kKeyCryptoKey, format, "crypto-key");
    copyData(meta, kKeyPssh, format, "pssh");
    copyData(meta, kKeyCryptoIV, format, "crypto-iv");
    copyInt32(meta, kKeyEncryptedByteBlock, format, "crypto-encrypted-byte-block");
    copyInt32(meta, kKeySkipByteBlock, format, "crypto-skip-byte-block");
    copyData(meta, kKeyCryptoSystemIDs, format, "crypto-system-ids");
    const char* licenseUrl = nullptr;
    if (meta.findCString(kKeyLicenseUrl, &licenseUrl)) format->setString("license-url", licenseUrl);
}

}  // namespace

status_t convertMetaDataToMessage(const sp<MetaData>& meta, sp<AMessage>* format) {
    const char* mime = nullptr;
    // A C string finder also fails when the key holds another type, so a MIME type stored as
    // something else is refused too.
    if (meta == nullptr || !meta->findCString(kKeyMIMEType, &mime)) return BAD_VALUE;

    sp<AMessage> msg = new AMessage;
    msg->setString("mime", mime);
    // Six characters take in the slash, so the whole major type must match. Text and other types
    // get neither the size nor the audio keys.
    if (!strncasecmp(mime, "video/", 6)) {
        copyInt32(*meta, kKeyWidth, msg.get(), "width");
        copyInt32(*meta, kKeyHeight, msg.get(), "height");
        copyInt32(*meta, kKeyDisplayWidth, msg.get(), "display-width");
        copyInt32(*meta, kKeyDisplayHeight, msg.get(), "display-height");
    } else if (!strncasecmp(mime, "audio/", 6)) {
        copyInt32(*meta, kKeySampleRate, msg.get(), "sample-rate");
        copyInt32(*meta, kKeyChannelCount, msg.get(), "channel-count");
        copyInt32(*meta, kKeyAACProfile, msg.get(), "aac-profile");
        copyInt32(*meta, kKeyBitsPerSample, msg.get(), "bits-per-sample");
        copyInt32(*meta, kKeyEAC3Joc, msg.get(), "eac3-joc");
        copyInt32(*meta, kKeyEAC3JocComplexity, msg.get(), "eac3-joc-complexity");
        // Sets "csd-1" and "csd-2" only. addCodecConfig below supplies "csd-0" and writes "csd-1"
        // just for AVC, so the two do not overwrite each other.
        if (!strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_OPUS)) addOpusDelays(*meta, msg.get());
    }
    copyInt32(*meta, kKeyNalLengthSize, msg.get(), "nal-length-size");
    const char* language = nullptr;
    if (meta->findCString(kKeyMediaLanguage, &language) && language != nullptr && *language != '\0') {
        msg->setString("language", language);
    }
    addCodecConfig(*meta, mime, msg.get());
    addProtection(*meta, msg.get());
    *format = msg;
    // The output is assigned only once the message is complete, so a caller sees either a full
    // message or its old value.
    return OK;
}

}  // namespace android
