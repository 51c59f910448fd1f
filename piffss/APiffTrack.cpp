#define LOG_TAG "APiffParser"
#include "piffss/APiffTrack.h"

#include "foundation/ALog.h"
#include "foundation/media/MediaDefs.h"
#include "kelp/MoofParser.h"
#include "piffss/PiffSampleReader.h"
#include "piffss/PiffTime.h"

namespace android {

namespace {
constexpr int32_t kFormatChange = 7;  // APiffParser::DISCONTINUITY_FORMATCHANGE
}

APiffTrack::APiffTrack(const char* name, int32_t sourceType, const sp<AMessage>& notify)
    : mName(name), mSourceType(sourceType), mNotify(notify) {}

APiffTrack::~APiffTrack() = default;

void APiffTrack::signalDiscontinuity(int32_t type, const sp<AMessage>& extra) {
    if (mMediaSource != nullptr) mMediaSource->queueDiscontinuity(type, extra);
}

void APiffTrack::signalEOS(status_t result) {
    // A track without a timescale has ended with ERROR_MALFORMED already.
    if (mMediaSource != nullptr && mTimeScale > 0) mMediaSource->signalEOS(result);
}

bool APiffTrack::publishFormat(const sp<MetaData>& meta) {
    mUnsupported = false;
    if (mMediaSource == nullptr) {
        mMeta = meta;
        mMediaSource = new APiffSource(mMeta, mNotify);
        return true;
    }
    if (mMeta != nullptr && mMeta->equals(*meta)) return false;
    mMeta = meta;
    mFormatChanged = true;
    return true;
}

void APiffTrack::setUnsupported() {
    mUnsupported = true;
    if (mMediaSource != nullptr) return;
    mMeta = new MetaData;
    mMeta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_UNKNOWN);
}

void APiffTrack::setTimeScale(int64_t timescale) {
    mTimeScale = timescale;
    if (timescale > 0 || mMediaSource == nullptr) return;
    // Sample times cannot be placed without a timescale: end the stream
    // with an error rather than hand out units at made-up times.
    ALOGE("track timescale %lld: malformed stream", static_cast<long long>(timescale));
    mMediaSource->signalEOS(ERROR_MALFORMED);
}

void APiffTrack::setParserFourCC(const AString& fourCC) {
    for (size_t i = 0; i < 4; ++i) mParserFourCC[i] = i < fourCC.size() ? fourCC.c_str()[i] : ' ';
}

void APiffTrack::configurePiffParser() const {
    if (mParser == nullptr) return;
    mParser->setFourCC(mParserFourCC);
    mParser->setNalLengthSize(mNalLengthSize);
    mParser->setFlagDRM(mIsDRM);
}

void APiffTrack::refreshPiffProtection() {
    ProtectionFacts protection = readPiffProtection(mParser->traf());
    if (protection == mPiffProtection) return;
    mPiffProtection = protection;
    mIsDRM = protection.encrypted;
    if (mMeta == nullptr) return;
    sp<MetaData> meta = mMeta->dup();
    for (uint32_t key : {kKeyCryptoScheme, kKeyCryptoMode, kKeyCryptoKey, kKeyCryptoDefaultIVSize, kKeyPssh,
                         kKeyCryptoIV, kKeyEncryptedByteBlock, kKeySkipByteBlock}) {
        meta->remove(key);
    }
    addProtection(meta.get(), protection);
    publishFormat(meta);
}

void APiffTrack::feedFragment(const void* data, int size, int64_t timeUs, int64_t timeOffsetUs) {
    if (mMediaSource == nullptr) {
        ALOGE("%s::feedFragment - mMediaSource->get() is NULL", mName);
        return;
    }
    if (mUnsupported || mTimeScale <= 0 || mParser == nullptr) return;
    const uint64_t timescale = static_cast<uint64_t>(mTimeScale);
    if (mSourceType == 2) {
        // The buffer's time (µs) in track ticks; -1 keeps the running
        // clock. A 'tfdt' in the fragment wins over both.
        const int64_t baseTime = timeUs >= 1 ? usToTicks(timeUs, timescale) : timeUs;
        mParser->setFragmentBaseTime(true, baseTime, mTrackID);
        queueSamples(data, size, mTrackID, timeOffsetUs);
        return;
    }
    refreshPiffProtection();
    configurePiffParser();
    // PIFF start times are microseconds too: the box parser counts ticks.
    mParser->setFragmentBaseTime(true, timeUs >= 0 ? usToTicks(timeUs, timescale) : -1);
    queueSamples(data, size, -1, timeOffsetUs);
}

void APiffTrack::queueSamples(const void* data, int size, int trackID, int64_t timeOffsetUs) {
    PiffSampleReader reader(mParser, data, size, trackID);
    const uint64_t timescale = static_cast<uint64_t>(mTimeScale);
    for (;;) {
        const bool marked = mFormatChanged;
        sp<ABuffer> prefix = takeCodecPrefix();
        sp<ABuffer> unit;
        PiffSample sample;
        const PiffSampleReader::Result result = reader.next(prefix != nullptr ? prefix->size() : 0, &unit, &sample);
        if (result == PiffSampleReader::NO_MEMORY) {
            ALOGE(" %s::feedFragment - accessUnit(%p) is NULL or accessUnit->data(%p) is NULL", mName, unit.get(),
                  unit != nullptr ? unit->data() : nullptr);
            return;
        }
        if (result != PiffSampleReader::SAMPLE) {
            // No unit to carry them: the next fragment's first one will.
            if (prefix != nullptr) keepCodecPrefix(prefix);
            return;
        }

        const __int128 decode = static_cast<__int128>(sample.decodeTicks) - mEditMediaTime;
        sp<AMessage> meta = unit->meta();
        meta->setInt64("timeUs", addSaturated(ticksToUs(decode + sample.compositionOffset, timescale), timeOffsetUs));
        meta->setInt64("decodeTimeUs", addSaturated(ticksToUs(decode, timescale), timeOffsetUs));
        meta->setInt32("isSync", sample.isSync ? 1 : 0);
        if (marked) {
            meta->setInt32("discontinuity", kFormatChange);
            meta->setObject("format", mMeta);
            mFormatChanged = false;
        }
        if (prefix != nullptr) meta->setObject("codec_private", prefix);
        mMediaSource->queueAccessUnit(unit);
    }
}

}  // namespace android
