// Turns fragments into timed access units, decrypted when so configured, and keeps the published
// format in step with the keys in use. feedFragment prepares the parser for its source type, then
// queueSamples pulls samples from a PiffSampleReader and queues them in mMediaSource. New formats
// go through publishFormat: it merges the key state into mMeta, creates the source the first time,
// and later sets mFormatChanged, which the next queued unit takes along. feedFragment queues
// nothing until a format is published and the timescale is positive.
#define LOG_TAG "APiffParser"
#include "piffss/APiffTrack.h"

#include <cstring>

#include "foundation/ALog.h"
#include "foundation/media/MediaDefs.h"
#include "kelp/MoofParser.h"
#include "piffss/PiffSampleReader.h"
#include "piffss/KeyStore.h"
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

void APiffTrack::setDashFacts(const DashTrackFacts& facts) {
    // Compared before mFacts is overwritten. With the same protection, the key ID and 'pssh' boxes
    // learned from fragments still apply and are kept.
    const bool newProtection = facts.protection != mFacts.protection;
    mFacts = facts;
    if (newProtection) resetKeyState();
}

void APiffTrack::setDecryption(DecryptionMode mode, std::shared_ptr<SampleDecryptor> decryptor,
                               DecryptionErrorCallback onError) {
    mDecryptionMode = mode;
    mDecryptor = std::move(decryptor);
    mOnDecryptionError = std::move(onError);
}

void APiffTrack::resetKeyState() {
    const ProtectionFacts& protection = currentProtection();
    mHasCurrentKID = protection.hasDefaultKID;
    memcpy(mCurrentKID, protection.defaultKID, 16);
    mFragmentPssh.clear();
    mPendingPrefix.clear();
    mFailing = false;
}

sp<MetaData> APiffTrack::withKeyState(const sp<MetaData>& meta) const {
    const ProtectionFacts& protection = currentProtection();
    if (!protection.encrypted || meta == nullptr) return meta;
    // The source and queued units hold the same MetaData object as mMeta, so changes go into a
    // duplicate, not into what a consumer may be reading.
    sp<MetaData> out = meta->dup();
    if (mHasCurrentKID) out->setData(kKeyCryptoKey, 'raw ', mCurrentKID, 16);
    if (!mFragmentPssh.empty()) {
        // Built from protection.pssh each time, not from the value already in meta, which may be
        // mMeta itself: 100 bytes there and 60 from fragments stay 160 however often the format is
        // published.
        std::vector<uint8_t> pssh = protection.pssh;
        pssh.insert(pssh.end(), mFragmentPssh.begin(), mFragmentPssh.end());
        out->setData(kKeyPssh, 'raw ', pssh.data(), pssh.size());
    }
    if (mDecryptionMode == DecryptionMode::DECRYPT) {
        // The units are clear: nothing tells a decoder to decrypt them.
        for (uint32_t key : {kKeyCryptoMode, kKeyCryptoDefaultIVSize, kKeyCryptoIV, kKeyEncryptedByteBlock,
                             kKeySkipByteBlock}) {
            out->remove(key);
        }
    }
    return out;
}

void APiffTrack::noteSampleKey(const uint8_t keyID[16]) {
    if (mHasCurrentKID && memcmp(keyID, mCurrentKID, 16) == 0) return;
    // Key rotation (or a first key ID the init segment did not give).
    mHasCurrentKID = true;
    memcpy(mCurrentKID, keyID, 16);
    if (mMeta != nullptr && mMediaSource != nullptr) publishFormat(mMeta);
}

void APiffTrack::noteFragmentPssh() {
    if (mParser == nullptr || !currentProtection().encrypted) return;
    std::vector<uint8_t> boxes;
    for (const std::vector<uint8_t>& box : mParser->fragmentPsshBoxes()) boxes.insert(boxes.end(), box.begin(), box.end());
    // A fragment without 'pssh' boxes keeps the last ones.
    if (boxes.empty() || boxes == mFragmentPssh) return;
    mFragmentPssh = std::move(boxes);
    if (mMeta != nullptr && mMediaSource != nullptr) publishFormat(mMeta);
}

void APiffTrack::reportDecryptionFailure(const PiffSample& sample) {
    // One run of failures gives one report: ten samples failing with the same error and key ID log
    // and call back once. Another key ID or error, or a sample queued in between, lets the next
    // failure through.
    if (mFailing && mFailure == sample.decryptError && memcmp(mFailureKID, sample.keyID, 16) == 0) return;
    mFailing = true;
    mFailure = sample.decryptError;
    memcpy(mFailureKID, sample.keyID, 16);
    char hex[33];
    keyIDToHex(sample.keyID, hex);
    if (sample.decryptError == ERROR_DRM_NO_LICENSE) {
        ALOGE("no key for KID %s", hex);
    } else {
        ALOGE("%s: a sample of KID %s did not decrypt (decryptor status %d)", mName, hex,
              static_cast<int>(sample.decryptStatus));
    }
    if (!mOnDecryptionError) return;
    DecryptionError error;
    error.error = sample.decryptError;
    error.status = sample.decryptStatus;
    memcpy(error.keyID, sample.keyID, 16);
    error.timeUs = mTimeScale > 0 ? ticksToUs(sample.decodeTicks, static_cast<uint64_t>(mTimeScale)) : -1;
    mOnDecryptionError(error);
}

bool APiffTrack::publishFormat(const sp<MetaData>& rawMeta) {
    const sp<MetaData> meta = withKeyState(rawMeta);
    mUnsupported = false;
    if (mMediaSource == nullptr) {
        mMeta = meta;
        // The source starts out with this format, so no unit needs to announce it and
        // mFormatChanged is left alone.
        mMediaSource = new APiffSource(mMeta, mNotify);
        return true;
    }
    // Compared with the key state merged in, so a new key ID alone counts as a change, while an
    // identical format causes no needless discontinuity.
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
    // Goes to the source directly, because APiffTrack::signalEOS skips a track whose timescale is
    // not positive.
    mMediaSource->signalEOS(ERROR_MALFORMED);
}

void APiffTrack::setParserFourCC(const AString& fourCC) {
    // A code of three characters is padded with a space, and anything past the fourth is cut off.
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
    // Has to precede publishFormat below, or withKeyState would merge the old protection's key ID
    // and 'pssh' boxes into the new format.
    resetKeyState();
    mIsDRM = protection.encrypted;
    if (mMeta == nullptr) return;
    sp<MetaData> meta = mMeta->dup();
    // The old values go first, so that none is left over when the new protection lacks them or is
    // not encrypted.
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
        noteFragmentPssh();
        queueSamples(data, size, mTrackID, timeOffsetUs);
        return;
    }
    // Runs before configurePiffParser, which passes the mIsDRM set here on to the parser.
    refreshPiffProtection();
    configurePiffParser();
    // PIFF start times are microseconds too: the box parser counts ticks.
    mParser->setFragmentBaseTime(true, timeUs >= 0 ? usToTicks(timeUs, timescale) : -1);
    queueSamples(data, size, -1, timeOffsetUs);
}

void APiffTrack::queueSamples(const void* data, int size, int trackID, int64_t timeOffsetUs) {
    PiffSampleReader reader(mParser, data, size, trackID);
    // The reader gets a raw pointer; mDecryptor keeps the object alive and so has to stay in place
    // until the loop is done.
    reader.setDecryption(mDecryptionMode, mDecryptor.get());
    const uint64_t timescale = static_cast<uint64_t>(mTimeScale);
    for (;;) {
        // The prefix stays taken until a unit carries it: a sample that
        // does not decrypt, or a fragment without a sample of this track,
        // does not lose it.
        if (mPendingPrefix == nullptr) mPendingPrefix = takeCodecPrefix();
        sp<ABuffer> unit;
        PiffSample sample;
        // The reader is told the prefix size so that it can leave that room in front of the
        // sample, where APiffSource then writes the prefix in place.
        const PiffSampleReader::Result result =
                reader.next(mPendingPrefix != nullptr ? mPendingPrefix->size() : 0, &unit, &sample);
        if (result == PiffSampleReader::NO_MEMORY) {
            ALOGE(" %s::feedFragment - accessUnit(%p) is NULL or accessUnit->data(%p) is NULL", mName, unit.get(),
                  unit != nullptr ? unit->data() : nullptr);
            return;
        }
        if (result == PiffSampleReader::DECRYPT_FAILED) {
            reportDecryptionFailure(sample);
            // A member, so the wait outlasts the fragment: if sample 4 fails and 5 and 6 are not
            // sync samples, they are dropped, and queuing resumes with the next sync sample that
            // decrypts.
            mAwaitSync = true;
            continue;
        }
        if (result != PiffSampleReader::SAMPLE) return;
        // After a gap the stream resumes where a decoder can.
        if (mAwaitSync && !sample.isSync) continue;
        mAwaitSync = false;
        mFailing = false;
        // Has to come before mFormatChanged is read: a new key ID publishes a format, and the
        // first unit under that key must carry it.
        if (sample.encrypted) noteSampleKey(sample.keyID);

        const bool marked = mFormatChanged;
        // With timescale 90,000, decodeTicks 180,000, edit time 9,000 and composition offset
        // 4,500, decode is 171,000 ticks, or 1,900,000 µs, and "timeUs" comes from 175,500 ticks,
        // or 1,950,000 µs; timeOffsetUs is then added to both.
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
        if (mPendingPrefix != nullptr) meta->setObject("codec_private", mPendingPrefix);
        mPendingPrefix.clear();
        // Comes last: from here on the consumer's thread may take the unit, and APiffSource may
        // move its range, so its meta has to be complete.
        mMediaSource->queueAccessUnit(unit);
    }
}

}  // namespace android
