#pragma once
// The video track of APiffParser: AVC, HEVC, AV1 and VP9 (DASH sample
// entries 'avc1', 'avc3', 'hvc1', 'hev1', 'av01', 'vp09'; see
// DashCodecFormats.h); for PIFF also the FourCCs H264, X264, AVC1, AVCB,
// DAVC and WVC1. Formats carry 'mime', 'ccfg' (start-code parameter sets,
// the av1C record, the VP9 CodecPrivate), 'widt', 'heig', 'dWid', 'dHgt',
// '2NAL', 'zphE' = 1 and, when encrypted, the protection keys. The first
// unit of every clear AVC or HEVC format, the first one included, gets the
// parameter sets in front of it.
#include "piffss/APiffTrack.h"

namespace android {

class APiffVideoTrack : public APiffTrack {
public:
    APiffVideoTrack(int32_t sourceType, const sp<AMessage>& notify);

    using Record = videoTracks;
    // PIFF: copies the stream description; returns 0.
    int32_t setVideoTracks(const videoTracks& record);
    int32_t setRecord(const videoTracks& record) { return setVideoTracks(record); }
    const videoTracks& videoTracksRecord() const { return mVideoTracks; }

    void setFormatChanged_forPIFF(int32_t index) override;
    void setFormatChanged_forDASH() override;

private:
    sp<ABuffer> takeCodecPrefix() override;

    videoTracks mVideoTracks;
    sp<ABuffer> mCodecPrivate;
};

}  // namespace android
