// Turns the description of a video stream, a manifest quality level for PIFF or the init segment's
// facts for DASH, into a MetaData format and hands it to publishFormat. When that reports a new
// format, the configuration bytes wait in mCodecPrivate until takeCodecPrefix gives them out,
// once, for the next unit. Both set-ups publish before they set the timescale, because publishing
// creates the source that a timescale of 0 has to end. For PIFF, setVideoTracks must have stored
// the record before a level can be picked from it, and the shared box parser is configured from
// the same level.
#define LOG_TAG "APiffParser"
#include "piffss/APiffVideoTrack.h"

#include <cstring>

#include "foundation/ALog.h"
#include "foundation/media/MediaDefs.h"
#include "kelp/ByteOrder.h"
#include "kelp/MoofParser.h"
#include "piffss/DashCodecFormats.h"
#include "piffss/PiffCodecData.h"

namespace android {

namespace {

using kelp::FOURCC;

// PIFF FourCCs are compared on 4 characters, case-sensitively.
const char* piffVideoMime(const AString& fourCC) {
    static const char* const kAvc[] = {"H264", "X264", "AVC1", "AVCB", "DAVC"};
    // A shorter name, the empty one included, gives null, so the caller can fall back on the
    // stream's subType. Of a longer name only the first 4 characters count.
    if (fourCC.size() < 4) return nullptr;
    for (const char* avc : kAvc) {
        if (strncmp(fourCC.c_str(), avc, 4) == 0) return MEDIA_MIMETYPE_VIDEO_AVC;
    }
    if (strncmp(fourCC.c_str(), "WVC1", 4) == 0) return MEDIA_MIMETYPE_VIDEO_WVC1;
    return nullptr;
}

void setPictureSize(MetaData* meta, uint32_t width, uint32_t height, uint32_t displayWidth,
                    uint32_t displayHeight, uint32_t nalLengthSize) {
    meta->setInt32(kKeyWidth, static_cast<int32_t>(width));
    meta->setInt32(kKeyHeight, static_cast<int32_t>(height));
    meta->setInt32(kKeyNalLengthSize, static_cast<int32_t>(nalLengthSize));
    // Each display dimension falls back on its own: 1440x1080 with a display width of 1920 and a
    // display height of 0 gives 1920x1080.
    meta->setInt32(kKeyDisplayWidth, static_cast<int32_t>(displayWidth != 0 ? displayWidth : width));
    meta->setInt32(kKeyDisplayHeight, static_cast<int32_t>(displayHeight != 0 ? displayHeight : height));
    meta->setInt32(kKeyIsZEPHXExtractor, 1);
}

// Empty bytes give null, which takeCodecPrefix reads as "no prefix".
sp<ABuffer> copyOf(const std::vector<uint8_t>& bytes) {
    return bytes.empty() ? nullptr : ABuffer::CreateAsCopy(bytes.data(), bytes.size());
}

}  // namespace

APiffVideoTrack::APiffVideoTrack(int32_t sourceType, const sp<AMessage>& notify)
    : APiffTrack("APiffVideoTrack", sourceType, notify) {}

int32_t APiffVideoTrack::setVideoTracks(const videoTracks& record) {
    // Only stores the copy: the published format and mQualityIndex stay as they are until the next
    // setFormatChanged_forPIFF.
    mVideoTracks = record;
    return 0;
}

sp<ABuffer> APiffVideoTrack::takeCodecPrefix() {
    // Encrypted units begin with the per-sample header: nothing goes in
    // front of them.
    if (deliversEncrypted() || mCodecPrivate == nullptr) return nullptr;
    ALOGE("APiffVideoTrack::feedFragment - set mCodecPrivate");
    // Clearing the member makes this a one-time hand-out. The early return above does not clear
    // it, so bytes held back during encrypted delivery stay until a new format replaces them or
    // delivery turns clear.
    sp<ABuffer> prefix = mCodecPrivate;
    mCodecPrivate.clear();
    return prefix;
}

void APiffVideoTrack::setFormatChanged_forDASH() {
    const DashTrackFacts& facts = mFacts;
    const char* mime = dashVideoMime(facts.fourCC);
    if (mime == nullptr) {
        ALOGE("APiffVideoTrack::setFormatChanged_forDASH -Unknown Video Codec");
        setUnsupported();
        return;
    }
    sp<MetaData> meta = new MetaData;
    meta->setCString(kKeyMIMEType, mime);
    if (!facts.codecData.empty()) {
        meta->setData(kKeyCodecConfig, kKeyCodecConfig, facts.codecData.data(), facts.codecData.size());
    }
    setPictureSize(meta.get(), facts.width, facts.height, facts.displayWidth, facts.displayHeight,
                   facts.nalLengthSize);
    addProtection(meta.get(), facts.protection);
    ALOGE("APiffVideoTrack::setFormatChanged_forDASH (kKeyIsZEPHXExtractor == 1 )-track info w:%lu, h:%lu, nal:%lu",
          static_cast<unsigned long>(facts.width), static_cast<unsigned long>(facts.height),
          static_cast<unsigned long>(facts.nalLengthSize));
    if (mMediaSource != nullptr) ALOGE("APiffVideoTrack::setFormatChanged_forDASH - Video Source is already exist");
    mTrackID = facts.trackID;
    mEditMediaTime = facts.editMediaTime;
    // deliversEncrypted() reads this flag, so it decides whether takeCodecPrefix may hand anything
    // out.
    mIsDRM = facts.protection.encrypted;
    // The parameter sets go in front of the first unit of every new format,
    // the first one included; AV1 and VP9 units are delivered as stored.
    if (publishFormat(meta)) {
        // Null for AV1 and VP9 also drops parameter sets left over from an earlier AVC or HEVC
        // format. An unchanged format skips this block, so a repeated init segment does not repeat
        // the parameter sets.
        mCodecPrivate = dashVideoIsNal(facts.fourCC) ? copyOf(facts.codecData) : nullptr;
        forgetPendingPrefix();
    }
    setTimeScale(facts.timescale);
}

void APiffVideoTrack::setFormatChanged_forPIFF(int32_t index) {
    // A bad index changes nothing: the current level, format and parser settings stay.
    if (index < 0 || static_cast<size_t>(index) >= mVideoTracks.qualityList.size()) {
        ALOGE("APiffVideoTrack::setFormatChanged_forPIFF - no quality level %d", index);
        return;
    }
    const videoTracksInfo& level = mVideoTracks.qualityList[index];
    std::vector<uint8_t> codec = decodeHex(level.codecPrivateData);
    const char* mime = piffVideoMime(level.fourCC);
    // The level's own FourCC wins; the stream's subType decides only when that one is unknown, for
    // example an empty FourCC with subType "WVC1".
    if (mime == nullptr) mime = piffVideoMime(mVideoTracks.subType);
    if (mime == nullptr) {
        ALOGE("APiffVideoTrack::setFormatChanged_forPIFF - Unknown Video Codec");
        setUnsupported();
        mQualityIndex = index;
        return;
    }
    const bool wvc1 = strcmp(mime, MEDIA_MIMETYPE_VIDEO_WVC1) == 0;
    // Done before `codec` is used, so both the format's configuration and the prefix lack this
    // first byte. The empty check is needed because erasing from an empty vector is undefined.
    if (wvc1 && !codec.empty()) codec.erase(codec.begin());

    // The level's own picture size, when the manifest gives it.
    const uint32_t width = level.maxWidth != 0 ? level.maxWidth : mVideoTracks.width;
    const uint32_t height = level.maxHeight != 0 ? level.maxHeight : mVideoTracks.height;
    sp<MetaData> meta = new MetaData;
    meta->setCString(kKeyMIMEType, mime);
    if (!codec.empty()) meta->setData(kKeyCodecConfig, kKeyCodecConfig, codec.data(), codec.size());
    setPictureSize(meta.get(), width, height, mVideoTracks.displayWidth, mVideoTracks.displayHeight,
                   level.nalUnitLengthField);
    addProtection(meta.get(), mPiffProtection);
    ALOGE("APiffVideoTrack::setFormatChanged_forPIFF  (kKeyIsZEPHXExtractor == 1) -track info w:%lu, h:%lu, nal:%lu",
          static_cast<unsigned long>(width), static_cast<unsigned long>(height),
          static_cast<unsigned long>(level.nalUnitLengthField));
    // Affects the log only; publishFormat decides whether the format changed. The range is checked
    // again because setVideoTracks may have put in a shorter list since mQualityIndex was set, and
    // the comparison must come before that index is overwritten.
    if (mQualityIndex >= 0 && static_cast<size_t>(mQualityIndex) < mVideoTracks.qualityList.size()) {
        const videoTracksInfo& old = mVideoTracks.qualityList[mQualityIndex];
        if (old.maxWidth != level.maxWidth || old.maxHeight != level.maxHeight) {
            ALOGE("APiffVideoTrack::setFormatChanged_forPIFF -  mbFormatChanged is true");
        }
    }
    mQualityIndex = index;
    const bool published = publishFormat(meta);
    setTimeScale(mVideoTracks.timescale);

    // The box parser's PIFF extraction knows AVC by one name.
    setParserFourCC(strcmp(mime, MEDIA_MIMETYPE_VIDEO_AVC) == 0 ? AString("H264") : level.fourCC);
    mNalLengthSize = level.nalUnitLengthField;
    // Passes on the FourCC and NAL length size, so both must be stored before this call.
    configurePiffParser();
    if (published) {
        // There is no codec test here as there is for DASH: WVC1 configuration bytes are kept as a
        // prefix too.
        mCodecPrivate = copyOf(codec);
        forgetPendingPrefix();
    }
}

}  // namespace android
