// Builds the format metadata of an audio track and publishes it, from the facts of a DASH track or
// from one quality level of a PIFF record. Both paths settle the codec first and mark the track
// unsupported if that fails, then add sample rate, channel count and protection, publish, and set
// the timescale. The PIFF path reads the record stored by setAudioTracks, so that call has to come
// first.
#define LOG_TAG "APiffParser"
#include "piffss/APiffAudioTrack.h"

#include "foundation/ALog.h"
#include "foundation/media/MediaDefs.h"
#include "kelp/ByteOrder.h"
#include "piffss/DashCodecFormats.h"
#include "piffss/PiffCodecData.h"

namespace android {

namespace {

constexpr uint32_t kAudioTagAAC = 255;
constexpr uint32_t kAudioTagWMA = 353;

// With no bytes the key stays unset, and the codec is still accepted.
void setCodecConfig(MetaData* meta, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) meta->setData(kKeyCodecConfig, kKeyCodecConfig, bytes.data(), bytes.size());
}

}  // namespace

APiffAudioTrack::APiffAudioTrack(int32_t sourceType, const sp<AMessage>& notify)
    : APiffTrack("APiffAudioTrack", sourceType, notify) {}

int32_t APiffAudioTrack::setAudioTracks(const audioTracks& record) {
    mAudioTracks = record;
    return 0;
}

void APiffAudioTrack::setFormatChanged_forDASH() {
    const DashTrackFacts& facts = mFacts;
    sp<MetaData> meta = new MetaData;
    if (!setDashAudioCodec(meta.get(), facts)) {
        ALOGE("APiffAudioTrack::setFormatChanged_forDASH - Audio Track Unknown Codec");
        setUnsupported();
        return;
    }
    meta->setInt32(kKeySampleRate, static_cast<int32_t>(facts.sampleRate));
    meta->setInt32(kKeyChannelCount, static_cast<int32_t>(facts.channelCount));
    addProtection(meta.get(), facts.protection);
    // Reached only once the codec is known: an unsupported track keeps its earlier ID, edit time
    // and DRM flag. They are set before the format is published.
    mTrackID = facts.trackID;
    mEditMediaTime = facts.editMediaTime;
    mIsDRM = facts.protection.encrypted;
    publishFormat(meta);
    setTimeScale(facts.timescale);
}

// Sets the MIME type and codec configuration in `meta`, or returns false with neither set. Names
// are tried before the numeric tag, so audioTag decides only when no name matches AAC or WMA.
bool APiffAudioTrack::setPiffCodec(MetaData* meta, const audioTracksInfo& level,
                                   const std::vector<uint8_t>& codecPrivate,
                                   const std::vector<uint8_t>& waveFormat) const {
    // A name may come from the level or from the track. AAC is tried against all three fields
    // before WMA, so a level matching WMA in a track whose subType matches AAC is set up as AAC.
    auto named = [&](const char* prefix) {
        return hasCodecPrefix(level.fourCC, prefix) || hasCodecPrefix(mAudioTracks.fourCC, prefix) ||
               hasCodecPrefix(mAudioTracks.subType, prefix);
    };
    auto setWma = [&] {
        meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_WMA);
        if (!codecPrivate.empty()) {
            // The private data alone is wrapped in a header built from the level; without it, the
            // wave format bytes given in the record are used as they are.
            setCodecConfig(meta, waveFormatHeader(level, codecPrivate));
        } else {
            setCodecConfig(meta, waveFormat);
        }
    };
    if (named("AAC")) {
        // The whole AudioSpecificConfig: its SBR and PS signalling included.
        meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_AAC);
        setCodecConfig(meta, codecPrivate);
    } else if (named("WMA")) {
        setWma();
    } else if (level.audioTag == kAudioTagAAC) {
        meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_AAC);
        setCodecConfig(meta, codecPrivate.empty() ? waveFormat : codecPrivate);
    } else if (level.audioTag == kAudioTagWMA) {
        setWma();
    } else {
        return false;
    }
    return true;
}

void APiffAudioTrack::setFormatChanged_forPIFF(int32_t index) {
    // The sign is tested before the cast, which would turn -1 into a huge index. With three levels
    // 0 to 2 pass; any other index leaves the track as it was.
    if (index < 0 || static_cast<size_t>(index) >= mAudioTracks.qualityList.size()) {
        ALOGE("APiffAudioTrack::setFormatChanged_forPIFF - no quality level %d", index);
        return;
    }
    const audioTracksInfo& level = mAudioTracks.qualityList[index];
    const std::vector<uint8_t> codecPrivate = decodeHex(level.codecPrivateData);
    const std::vector<uint8_t> waveFormat = decodeHex(level.waveFormatData);
    // Stored before the codec is examined, so it names the requested level even when that turns
    // out to be unsupported.
    mQualityIndex = index;
    sp<MetaData> meta = new MetaData;
    if (!setPiffCodec(meta.get(), level, codecPrivate, waveFormat)) {
        ALOGE("APiffAudioTrack::setFormatChanged_forPIFF - Unknown Audio Codec");
        setUnsupported();
        return;
    }
    uint32_t channels = level.channels;
    uint32_t sampleRate = level.samplingRate;
    // The level's own attributes are the starting values; wave format data, when present, is read
    // afterwards and can replace them.
    if (!waveFormat.empty()) readWaveFormat(waveFormat, &channels, &sampleRate);
    meta->setInt32(kKeySampleRate, static_cast<int32_t>(sampleRate));
    meta->setInt32(kKeyChannelCount, static_cast<int32_t>(channels));
    addProtection(meta.get(), mPiffProtection);
    publishFormat(meta);
    setTimeScale(mAudioTracks.timescale);
    setParserFourCC(level.fourCC);
    // Audio samples are not made of NAL units, so there is no length prefix to describe.
    mNalLengthSize = 0;
    configurePiffParser();
}

}  // namespace android
