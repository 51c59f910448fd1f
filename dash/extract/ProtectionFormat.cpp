/*
 * Completes an encrypted stream's format with what the MPD says about its protection.
 * withMpdProtection works on a copy, fills in boxes and key ID only where the format lacks them,
 * then merges the system IDs that psshSystemIDs reads from the boxes with those of the
 * descriptors.
 */
#include "dash/extract/ProtectionFormat.h"

#include <algorithm>
#include <cstring>

namespace android {

namespace {

uint32_t readU32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void addUnique(std::vector<std::array<uint8_t, 16>>* ids, const std::array<uint8_t, 16>& id) {
    if (std::find(ids->begin(), ids->end(), id) == ids->end()) ids->push_back(id);
}

}  // namespace

std::vector<std::array<uint8_t, 16>> psshSystemIDs(const uint8_t* boxes, size_t size) {
    std::vector<std::array<uint8_t, 16>> ids;
    size_t pos = 0;
    // size, 'pssh', version and flags, then the system ID.
    while (boxes != nullptr && 28 <= size - pos && pos <= size) {
        const uint32_t boxSize = readU32(boxes + pos);
        // The smallest box is 4 bytes of size, 4 of type, 4 of version and flags and 16 of system
        // ID: 28. Refusing less also stops a size of 0 from looping forever, and the upper bound
        // keeps pos within the data.
        if (boxSize < 28 || boxSize > size - pos || memcmp(boxes + pos + 4, "pssh", 4) != 0) break;
        std::array<uint8_t, 16> id;
        memcpy(id.data(), boxes + pos + 12, 16);
        addUnique(&ids, id);
        pos += boxSize;
    }
    return ids;
}

sp<MetaData> withMpdProtection(const sp<MetaData>& format, const MpdProtection& protection) {
    int32_t scheme = 0;
    if (format == nullptr || !protection.protectedSet || !format->findInt32(kKeyCryptoScheme, &scheme)) {
        return format;
    }
    sp<MetaData> out = format->dup();
    uint32_t type = 0;
    const void* data = nullptr;
    size_t size = 0;
    if (!out->findData(kKeyPssh, &type, &data, &size) || size == 0) {
        if (!protection.pssh.empty()) {
            out->setData(kKeyPssh, 'raw ', protection.pssh.data(), protection.pssh.size());
        }
    }
    if (!out->hasData(kKeyCryptoKey) && protection.hasDefaultKID) {
        out->setData(kKeyCryptoKey, 'raw ', protection.defaultKID.data(), 16);
    }
    std::vector<std::array<uint8_t, 16>> systems;
    // Looked up again so that boxes just copied from the MPD count as well.
    if (out->findData(kKeyPssh, &type, &data, &size)) {
        systems = psshSystemIDs(static_cast<const uint8_t*>(data), size);
    }
    for (const auto& id : protection.systemIDs) addUnique(&systems, id);
    if (!systems.empty()) {
        std::vector<uint8_t> flat;
        for (const auto& id : systems) flat.insert(flat.end(), id.begin(), id.end());
        // The IDs lie back to back, 16 bytes each: two systems make 32 bytes.
        out->setData(kKeyCryptoSystemIDs, 'raw ', flat.data(), flat.size());
    }
    if (!protection.licenseUrl.empty()) out->setCString(kKeyLicenseUrl, protection.licenseUrl.c_str());
    return out;
}

}  // namespace android
