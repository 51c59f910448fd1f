#include "piffss/TrackFacts.h"

#include <cmath>
#include <cstring>

#include "kelp/ByteOrder.h"
#include "kelp/MoofParser.h"
#include "kelp/TrackFragment.h"

namespace android {

namespace {

using kelp::FOURCC;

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
    if (!(value > 0) || value > 65535.0f) return 0;
    return static_cast<uint32_t>(std::lround(value));
}

void putBE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// The movie box's 'pssh', whole, as a DRM client takes it.
std::vector<uint8_t> psshBoxes(const kelp::MoofParser& parser) {
    std::vector<uint8_t> out;
    const kelp::ProtectionSystemSpecificHeader* pssh = parser.pssh();
    if (pssh == nullptr) return out;
    putBE32(out, static_cast<uint32_t>(32 + pssh->data.size()));
    putBE32(out, FOURCC('p', 's', 's', 'h'));
    putBE32(out, 0);  // version 0, no flags
    out.insert(out.end(), pssh->systemID, pssh->systemID + 16);
    putBE32(out, static_cast<uint32_t>(pssh->data.size()));
    out.insert(out.end(), pssh->data.begin(), pssh->data.end());
    return out;
}

ProtectionFacts dashProtection(const kelp::MoofParser& parser, const kelp::Track& track, bool video) {
    ProtectionFacts facts;
    const kelp::SampleDescriptionBox* stsd = track.sampleDescription();
    if (stsd == nullptr) return facts;
    uint32_t entryType = 0;
    if (video) {
        kelp::VideoSampleEntry entry;
        stsd->getVideoSampleEntry(&entry);
        entryType = entry.entryType;
    } else {
        kelp::AudioSampleEntry entry;
        stsd->getAudioSampleEntry(&entry);
        entryType = entry.entryType;
    }
    if (entryType != FOURCC('e', 'n', 'c', 'v') && entryType != FOURCC('e', 'n', 'c', 'a')) return facts;
    facts.encrypted = true;
    facts.scheme = FOURCC('c', 'e', 'n', 'c');
    facts.mode = modeOfScheme(facts.scheme);
    const kelp::TENC& tenc = stsd->tenc();
    facts.ivSize = tenc.defaultIVSize;
    memcpy(facts.defaultKID, tenc.defaultKID, 16);
    static const uint8_t kNoKey[16] = {0};
    facts.hasDefaultKID = memcmp(facts.defaultKID, kNoKey, 16) != 0;
    facts.pssh = psshBoxes(parser);
    return facts;
}

}  // namespace

bool ProtectionFacts::operator==(const ProtectionFacts& o) const {
    return encrypted == o.encrypted && scheme == o.scheme && mode == o.mode && hasDefaultKID == o.hasDefaultKID &&
           memcmp(defaultKID, o.defaultKID, 16) == 0 && ivSize == o.ivSize && pssh == o.pssh;
}

bool DashTrackFacts::operator==(const DashTrackFacts& o) const {
    return present == o.present && trackID == o.trackID && timescale == o.timescale &&
           editMediaTime == o.editMediaTime && fourCC == o.fourCC && codecData == o.codecData &&
           width == o.width && height == o.height && displayWidth == o.displayWidth &&
           displayHeight == o.displayHeight && nalLengthSize == o.nalLengthSize && sampleRate == o.sampleRate &&
           channelCount == o.channelCount && protection == o.protection;
}

DashTrackFacts readDashTrackFacts(const kelp::MoofParser& parser, bool video) {
    DashTrackFacts facts;
    const kelp::Track* track = video ? parser.videoTrack() : parser.audioTrack();
    if (track == nullptr) return facts;
    facts.present = true;
    facts.trackID = static_cast<int32_t>(track->trackID());
    facts.timescale = track->timescale();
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
    }
    facts.protection = dashProtection(parser, *track, video);
    return facts;
}

ProtectionFacts readPiffProtection(const kelp::TrackFragment* traf) {
    ProtectionFacts facts;
    const kelp::SampleEncryption* senc = traf != nullptr ? traf->piff() : nullptr;
    if (senc == nullptr) return facts;
    facts.encrypted = true;
    facts.scheme = FOURCC('p', 'i', 'f', 'f');
    // PIFF algorithm IDs: 1 AES-CTR, 2 AES-CBC.
    facts.mode = senc->algorithmID[2] == 2 ? kCryptoModeAesCbc : kCryptoModeAesCtr;
    facts.ivSize = senc->ivSize;
    memcpy(facts.defaultKID, senc->keyID, 16);
    static const uint8_t kNoKey[16] = {0};
    facts.hasDefaultKID = memcmp(facts.defaultKID, kNoKey, 16) != 0;
    return facts;
}

void addProtection(MetaData* meta, const ProtectionFacts& p) {
    if (!p.encrypted) return;
    meta->setInt32(kKeyCryptoScheme, static_cast<int32_t>(p.scheme));
    meta->setInt32(kKeyCryptoMode, p.mode);
    meta->setInt32(kKeyCryptoDefaultIVSize, p.ivSize);
    if (p.hasDefaultKID) meta->setData(kKeyCryptoKey, 'raw ', p.defaultKID, 16);
    if (!p.pssh.empty()) meta->setData(kKeyPssh, 'raw ', p.pssh.data(), p.pssh.size());
}

}  // namespace android
