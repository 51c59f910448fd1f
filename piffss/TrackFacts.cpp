#include "piffss/TrackFacts.h"

#include <cmath>
#include <cstring>

#include "kelp/ByteOrder.h"
#include "kelp/MoofParser.h"
#include "kelp/TrackFragment.h"

namespace android {

namespace {

using kelp::FOURCC;

// Only the two CBC schemes are listed; 'cenc', 'cens' and any unknown code fall to CTR.
int32_t modeOfScheme(uint32_t scheme) {
    switch (scheme) {
        case FOURCC('c', 'b', 'c', '1'):
        case FOURCC('c', 'b', 'c', 's'):
            return kCryptoModeAesCbc;
        default:
            return kCryptoModeAesCtr;
    }
}

uint32_t roundedPixels(float value) {
    // Written as a negated comparison so that NaN is turned away too, since lround has no usable
    // result for it. 1919.6 gives 1920, and 70000 gives 0, which means no display size.
    if (!(value > 0) || value > 65535.0f) return 0;
    return static_cast<uint32_t>(std::lround(value));
}

// An all-zero key ID counts as none.
bool hasKey(const uint8_t kid[16]) {
    static const uint8_t kNoKey[16] = {0};
    return memcmp(kid, kNoKey, 16) != 0;
}

ProtectionFacts dashProtection(const kelp::MoofParser& parser, int32_t trackID) {
    ProtectionFacts facts;
    kelp::MoofParser::ProtectionInfo info;
    // A track without protection information leaves here with the clear defaults.
    if (!parser.getProtectionInfo(trackID, &info)) return facts;
    facts.encrypted = true;
    // An entry that names no scheme is taken for the common one.
    facts.scheme = info.schemeType != 0 ? info.schemeType : FOURCC('c', 'e', 'n', 'c');
    facts.mode = modeOfScheme(facts.scheme);
    memcpy(facts.defaultKID, info.defaultKID, 16);
    facts.hasDefaultKID = hasKey(facts.defaultKID);
    facts.ivSize = info.defaultPerSampleIVSize;
    facts.constantIV = info.defaultConstantIV;
    facts.cryptByteBlock = info.cryptByteBlock;
    facts.skipByteBlock = info.skipByteBlock;
    // The boxes belong to the whole initialization segment, not to this track, and are joined end
    // to end in the parser's order.
    for (const std::vector<uint8_t>& box : parser.psshBoxes()) facts.pssh.insert(facts.pssh.end(), box.begin(), box.end());
    return facts;
}

}  // namespace

// A field added to the struct must be added here too, or a change in it would pass unnoticed when
// two descriptions are compared.
bool ProtectionFacts::operator==(const ProtectionFacts& o) const {
    return encrypted == o.encrypted && scheme == o.scheme && mode == o.mode && hasDefaultKID == o.hasDefaultKID &&
           memcmp(defaultKID, o.defaultKID, 16) == 0 && ivSize == o.ivSize && constantIV == o.constantIV &&
           cryptByteBlock == o.cryptByteBlock && skipByteBlock == o.skipByteBlock && pssh == o.pssh;
}

bool DashTrackFacts::operator==(const DashTrackFacts& o) const {
    return present == o.present && trackID == o.trackID && timescale == o.timescale &&
           editMediaTime == o.editMediaTime && fourCC == o.fourCC && codecData == o.codecData &&
           width == o.width && height == o.height && displayWidth == o.displayWidth &&
           displayHeight == o.displayHeight && nalLengthSize == o.nalLengthSize && sampleRate == o.sampleRate &&
           channelCount == o.channelCount && aacProfile == o.aacProfile &&
           objectTypeIndication == o.objectTypeIndication && audioConfig == o.audioConfig && protection == o.protection;
}

DashTrackFacts readDashTrackFacts(const kelp::MoofParser& parser, bool video) {
    DashTrackFacts facts;
    const kelp::Track* track = video ? parser.videoTrack() : parser.audioTrack();
    if (track == nullptr) return facts;
    facts.present = true;
    facts.trackID = static_cast<int32_t>(track->trackID());
    facts.timescale = track->timescale();
    facts.editMediaTime = parser.getEditMediaTime(facts.trackID);
    if (video) {
        const auto& params = parser.VideoTrackParams;
        facts.fourCC = params.fourCC;
        if (params.codecData != nullptr) {
            facts.codecData.assign(params.codecData, params.codecData + params.codecDataSize);
        }
        facts.width = params.width;
        facts.height = params.height;
        facts.nalLengthSize = params.nalLengthSize;
        facts.displayWidth = roundedPixels(track->header().width);
        facts.displayHeight = roundedPixels(track->header().height);
    } else {
        const auto& params = parser.AudioTrackParams;
        facts.fourCC = params.fourCC;
        if (params.codecData != nullptr) {
            facts.codecData.assign(params.codecData, params.codecData + params.codecDataSize);
        }
        facts.sampleRate = static_cast<uint32_t>(params.sampleRate);
        facts.channelCount = params.channelCount;
        facts.objectTypeIndication = params.objectTypeIndication;
        facts.audioConfig = params.config;
        if (params.audioObjectType != 0) facts.aacProfile = params.ps ? 29 : params.sbr ? 5 : params.audioObjectType;
    }
    facts.protection = dashProtection(parser, facts.trackID);
    return facts;
}

ProtectionFacts readPiffProtection(const kelp::TrackFragment* traf) {
    ProtectionFacts facts;
    // A null fragment and one without the encryption box are treated alike, as clear.
    const kelp::SampleEncryption* senc = traf != nullptr ? traf->piff() : nullptr;
    if (senc == nullptr) return facts;
    facts.encrypted = true;
    facts.scheme = FOURCC('p', 'i', 'f', 'f');
    // PIFF algorithm IDs: 1 AES-CTR, 2 AES-CBC.
    facts.mode = senc->algorithmID[2] == 2 ? kCryptoModeAesCbc : kCryptoModeAesCtr;
    facts.ivSize = senc->ivSize;
    memcpy(facts.defaultKID, senc->keyID, 16);
    facts.hasDefaultKID = hasKey(facts.defaultKID);
    return facts;
}

void addProtection(MetaData* meta, const ProtectionFacts& p) {
    if (!p.encrypted) return;
    meta->setInt32(kKeyCryptoScheme, static_cast<int32_t>(p.scheme));
    meta->setInt32(kKeyCryptoMode, p.mode);
    meta->setInt32(kKeyCryptoDefaultIVSize, p.ivSize);
    // Optional entries are left out rather than stored empty, so a missing key means that the
    // stream does not give the value.
    if (p.hasDefaultKID) meta->setData(kKeyCryptoKey, 'raw ', p.defaultKID, 16);
    if (!p.pssh.empty()) meta->setData(kKeyPssh, 'raw ', p.pssh.data(), p.pssh.size());
    if (!p.constantIV.empty()) meta->setData(kKeyCryptoIV, 'raw ', p.constantIV.data(), p.constantIV.size());
    // One nonzero half is enough to store both, so a reader finds the pattern either complete or
    // not at all.
    if (p.cryptByteBlock != 0 || p.skipByteBlock != 0) {
        meta->setInt32(kKeyEncryptedByteBlock, p.cryptByteBlock);
        meta->setInt32(kKeySkipByteBlock, p.skipByteBlock);
    }
}

}  // namespace android
