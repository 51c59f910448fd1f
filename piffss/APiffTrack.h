#pragma once
// APiffTrack: one stream (audio or video) of APiffParser. It turns a
// description of the stream into the MetaData format its decoders need,
// owns the APiffSource its units go to, and, after the parser thread has
// parsed a fragment, pulls the stream's samples out of it and queues them
// as access units.
//
// Formats and format changes: the first set-up creates the source with the
// format. A later set-up whose format differs marks the next unit queued:
// "discontinuity" 7 and the new format under "format". The first unit of
// every format, the first format included, of clear AVC and HEVC video
// carries the parameter sets under "codec_private" (placed in front of the
// unit's bytes by the source). A set-up that yields the same format changes
// nothing, so a repeated initialization segment is no format change.
//
// Unit times: "timeUs" is the presentation time, (decode time + composition
// offset - edit list shift) in µs, rounded to the nearest, plus the
// segment's time offset;
// "decodeTimeUs" the same without the composition offset. A track whose
// timescale is 0 cannot place its samples: its source ends at once with
// ERROR_MALFORMED and it delivers nothing.
//
// Threads: every call comes with APiffParser's track lock held (set-ups
// and reconfiguration from the feeding thread, with the parser's main lock
// too; feedFragment from the parser thread), so a track needs no lock of
// its own. signalDiscontinuity and signalEOS come under the parser's main
// lock alone and touch only the source, which is thread-safe.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/ABuffer.h"
#include "foundation/AMessage.h"
#include "foundation/RefBase.h"
#include "foundation/media/MetaData.h"
#include "piffss/APiffSource.h"
#include "piffss/PiffSampleReader.h"
#include "piffss/PiffTypes.h"
#include "piffss/SampleDecryption.h"
#include "piffss/TrackFacts.h"

namespace kelp {
class MoofParser;
}

namespace android {

class APiffTrack {
public:
    // `sourceType`: 0 PIFF video, 1 PIFF audio, 2 DASH; `name` (a literal)
    // names the track in its logs.
    APiffTrack(const char* name, int32_t sourceType, const sp<AMessage>& notify);
    virtual ~APiffTrack();
    APiffTrack(const APiffTrack&) = delete;
    APiffTrack& operator=(const APiffTrack&) = delete;

    // Queues every sample of this track in the fragment the parser parsed
    // last (`data`/`size`). `timeUs` is the fragment buffer's "timeUs" (µs;
    // -1 or 0 when it has none), `timeOffsetUs` is added to every unit time.
    virtual void feedFragment(const void* data, int size, int64_t timeUs, int64_t timeOffsetUs);
    // Queues a marker of `type` with `extra` on the source, if there is one.
    virtual void signalDiscontinuity(int32_t type, const sp<AMessage>& extra);
    // Ends the source's stream with `result` (not OK).
    virtual void signalEOS(status_t result);
    virtual void setFormatChanged_forPIFF(int32_t index) = 0;
    virtual void setFormatChanged_forDASH() = 0;

    // Null until the first successful set-up.
    sp<APiffSource> getSource() const { return mMediaSource; }
    sp<MetaData> getFormat() const { return mMeta; }
    int32_t qualityIndex() const { return mQualityIndex; }
    // Not owned; the parser's box parser, shared by both tracks.
    void setParser(kelp::MoofParser* parser) { mParser = parser; }
    // DASH: the description the next setFormatChanged_forDASH builds from.
    void setDashFacts(const DashTrackFacts& facts);
    // How encrypted samples are handed out (see APiffParser::setDecryption).
    // `onError` may be empty.
    void setDecryption(DecryptionMode mode, std::shared_ptr<SampleDecryptor> decryptor,
                       DecryptionErrorCallback onError);
    const DashTrackFacts& dashFacts() const { return mFacts; }

protected:
    // Creates the source with `meta`, or, when it exists and `meta`
    // differs from the current format, marks the next unit with it. True
    // when `meta` is a new format (the first one included).
    bool publishFormat(const sp<MetaData>& meta);
    // A set-up that found no usable codec: the track drops its samples
    // (its format, if it has no source yet, says MEDIA_MIMETYPE_UNKNOWN).
    void setUnsupported();
    // Takes the timescale (ticks per second) of the sample times; 0 ends
    // the source with ERROR_MALFORMED.
    void setTimeScale(int64_t timescale);
    // PIFF: the FourCC given to the box parser, padded to 4 bytes.
    void setParserFourCC(const AString& fourCC);
    // Queues the samples of `trackID` (-1: PIFF) from the parsed fragment.
    void queueSamples(const void* data, int size, int trackID, int64_t timeOffsetUs);
    // PIFF: the encryption of the fragment just parsed (the stream has no
    // movie box to say it); a change re-describes the stream.
    void refreshPiffProtection();
    // PIFF: tells the shared box parser this stream's codec, NAL length
    // size and encryption before its samples are extracted.
    void configurePiffParser() const;
    // The configuration bytes to put in front of the next unit (the first
    // of a new format, the stream's first included), or null; handed out
    // once.
    virtual sp<ABuffer> takeCodecPrefix() { return nullptr; }
    // Units go out still encrypted (behind their header): nothing may be
    // put in front of them.
    bool deliversEncrypted() const { return mIsDRM && mDecryptionMode == DecryptionMode::PASSTHROUGH; }
    // The protection the format describes (DASH: the init segment's; PIFF:
    // the last fragment's); the current key ID and extra 'pssh' boxes
    // start again from it.
    const ProtectionFacts& currentProtection() const { return mSourceType == 2 ? mFacts.protection : mPiffProtection; }
    void resetKeyState();
    // A new format's prefix replaces one taken for the old format and not
    // yet carried by a unit.
    void forgetPendingPrefix() { mPendingPrefix.clear(); }

    const char* mName;
    int32_t mSourceType;
    sp<MetaData> mMeta;
    int32_t mQualityIndex = -1;
    int64_t mTimeScale = 0;
    sp<APiffSource> mMediaSource;
    bool mIsDRM = false;
    bool mFormatChanged = false;
    sp<AMessage> mNotify;
    kelp::MoofParser* mParser = nullptr;
    int32_t mTrackID = -1;
    int64_t mEditMediaTime = 0;  // ticks
    bool mUnsupported = false;
    DashTrackFacts mFacts;
    // PIFF: what the box parser is told before each fragment.
    char mParserFourCC[4] = {0, 0, 0, 0};
    uint32_t mNalLengthSize = 0;
    ProtectionFacts mPiffProtection;

private:
    // The format entries that change with the samples: the current key ID
    // (key rotation), the fragments' 'pssh' boxes, and in DECRYPT mode no
    // description of how units are encrypted.
    sp<MetaData> withKeyState(const sp<MetaData>& meta) const;
    void noteSampleKey(const uint8_t keyID[16]);
    void noteFragmentPssh();
    void reportDecryptionFailure(const PiffSample& sample);

    DecryptionMode mDecryptionMode = DecryptionMode::PASSTHROUGH;
    std::shared_ptr<SampleDecryptor> mDecryptor;
    DecryptionErrorCallback mOnDecryptionError;
    bool mAwaitSync = false;     // a sample was dropped: resume at a sync sample
    bool mFailing = false;       // the last failure was reported
    status_t mFailure = OK;
    uint8_t mFailureKID[16] = {0};
    bool mHasCurrentKID = false;
    uint8_t mCurrentKID[16] = {0};
    std::vector<uint8_t> mFragmentPssh;  // the last fragment 'pssh' boxes met, whole
    sp<ABuffer> mPendingPrefix;  // taken for the next unit, not yet queued
};

}  // namespace android
