/*
 * Gathers from a parsed MPD what each adaptation set declares about its encryption, and which
 * ClearKey requests a period calls for. mpdProtectionOf folds the set's own descriptors, then
 * those in effect for each representation, into one MpdProtection through addDescriptor.
 * licenseNeedsOf runs that over a period's audio and video sets and groups the results by license
 * URL. Indexes outside the MPD give an empty result.
 */
#include "dash/session/StreamProtection.h"

#include <algorithm>
#include <cstring>

#include "dash/StreamType.h"
#include "mpd/ProtectionSystems.h"

namespace android {

namespace {

// Big-endian, as boxes store integers; the caller must have checked that four bytes are there.
uint32_t readU32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

template <typename T>
void addUnique(std::vector<T>* list, const T& value) {
    if (std::find(list->begin(), list->end(), value) == list->end()) list->push_back(value);
}

// The result points into the parser's MPD, so it is usable only as long as that MPD is.
const AdaptationSet* setOf(const MpdParser& parser, int32_t period, int32_t adaptation) {
    if (parser.mpd() == nullptr || period < 0 || adaptation < 0) return nullptr;
    const Mpdinfo& info = parser.mpd()->info();
    if (static_cast<size_t>(period) >= info.periods.size()) return nullptr;
    const Period& p = info.periods[static_cast<size_t>(period)];
    if (static_cast<size_t>(adaptation) >= p.adaptationSets.size()) return nullptr;
    return &p.adaptationSets[static_cast<size_t>(adaptation)];
}

// Adds to what earlier calls left in `out`: IDs and boxes accumulate without duplicates, while the
// default key ID and license URL stay with the first descriptor that gave one. The order of calls
// therefore matters.
void addDescriptor(const ContentProtection& cp, MpdProtection* out) {
    out->protectedSet = true;
    if (cp.hasDefaultKID) {
        KeyStore::KeyID kid;
        memcpy(kid.data(), cp.defaultKID, 16);
        // Descriptors with default key IDs A, B, A leave defaultKID at A and add A and B to
        // keyIDs.
        if (!out->hasDefaultKID) {
            out->hasDefaultKID = true;
            out->defaultKID = kid;
        }
        addUnique(&out->keyIDs, kid);
    }
    std::array<uint8_t, 16> system;
    if (cp.schemeIdUri != nullptr && systemIdOf(cp.schemeIdUri, system.data())) addUnique(&out->systemIDs, system);
    if (cp.pssh != nullptr && cp.psshSize > 0) {
        // The same box is often given on every representation.
        const std::vector<uint8_t> box(cp.pssh, cp.pssh + cp.psshSize);
        // out->pssh holds boxes end to end, so a repeat is found as a run of bytes.
        if (std::search(out->pssh.begin(), out->pssh.end(), box.begin(), box.end()) == out->pssh.end()) {
            out->pssh.insert(out->pssh.end(), box.begin(), box.end());
        }
        for (const KeyStore::KeyID& kid : psshKeyIDs(cp.pssh, cp.psshSize)) addUnique(&out->keyIDs, kid);
    }
    // Only the ClearKey system's license server speaks the ClearKey protocol.
    if (out->licenseUrl.empty() && cp.licenseUrl != nullptr && cp.licenseUrl[0] != '\0' &&
        isScheme(cp.schemeIdUri, kClearKeySystem)) {
        out->licenseUrl = cp.licenseUrl;
    }
}

}  // namespace

std::vector<KeyStore::KeyID> psshKeyIDs(const uint8_t* box, size_t size) {
    std::vector<KeyStore::KeyID> kids;
    // size, type, version and flags, system ID, then (version 1) the count.
    if (box == nullptr || size < 32 || memcmp(box + 4, "pssh", 4) != 0 || box[8] == 0) return kids;
    const uint32_t count = readU32(box + 28);
    // Dividing the space left, rather than multiplying the count, cannot overflow. A 64-byte box
    // leaves 32 bytes: a count of 2 passes, 3 yields no IDs.
    if (count > (size - 32) / 16) return kids;
    for (uint32_t i = 0; i < count; ++i) {
        KeyStore::KeyID kid;
        memcpy(kid.data(), box + 32 + 16 * static_cast<size_t>(i), 16);
        addUnique(&kids, kid);
    }
    return kids;
}

MpdProtection mpdProtectionOf(const MpdParser& parser, int32_t period, int32_t adaptation) {
    MpdProtection out;
    const AdaptationSet* set = setOf(parser, period, adaptation);
    if (set == nullptr) return out;
    // Set-level descriptors go first, so their default key ID and license URL win over a
    // representation's.
    if (set->commonAttributes.protectionData != nullptr) {
        for (const ContentProtection& cp : *set->commonAttributes.protectionData) addDescriptor(cp, &out);
    }
    for (const Representation& rep : set->representations) {
        for (const ContentProtection* cp : effectiveContentProtection(*set, rep)) addDescriptor(*cp, &out);
    }
    return out;
}

std::vector<LicenseNeed> licenseNeedsOf(const MpdParser& parser, int32_t period) {
    std::vector<LicenseNeed> needs;
    if (parser.mpd() == nullptr || period < 0 ||
        static_cast<size_t>(period) >= parser.mpd()->info().periods.size()) {
        return needs;
    }
    const Period& p = parser.mpd()->info().periods[static_cast<size_t>(period)];
    for (size_t i = 0; i < p.adaptationSets.size(); ++i) {
        uint32_t mask = 0;
        switch (p.adaptationSets[i].classification.kind) {
            case KIND_VIDEO: mask = DASHStreamTypes::STREAMTYPE_VIDEO; break;
            case KIND_AUDIO: mask = DASHStreamTypes::STREAMTYPE_AUDIO; break;
            case KIND_VIDEO_AUDIO: mask = DASHStreamTypes::STREAMTYPE_VIDEO | DASHStreamTypes::STREAMTYPE_AUDIO; break;
            // Continues the for loop: sets of other kinds, such as text, request no license.
            default: continue;
        }
        const MpdProtection protection = mpdProtectionOf(parser, period, static_cast<int32_t>(i));
        // A request needs both a server and key IDs to ask for.
        if (protection.licenseUrl.empty() || protection.keyIDs.empty()) continue;
        // Video with key A and audio with keys A and B, both naming one URL, become a single need
        // with both stream bits and keys A, B.
        auto it = std::find_if(needs.begin(), needs.end(),
                               [&](const LicenseNeed& n) { return n.url == protection.licenseUrl; });
        if (it == needs.end()) {
            needs.push_back(LicenseNeed{protection.licenseUrl, {}, 0});
            // push_back may have moved the elements, so the iterator is taken afresh.
            it = needs.end() - 1;
        }
        it->streamMask |= mask;
        for (const KeyStore::KeyID& kid : protection.keyIDs) addUnique(&it->kids, kid);
    }
    return needs;
}

}  // namespace android
