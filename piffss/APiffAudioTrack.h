#pragma once
// The audio track of APiffParser: DASH AAC, MP3, AC-3, E-AC-3, Opus and
// FLAC (see DashCodecFormats.h); PIFF AAC (by FourCC, name or audio tag
// 255) and WMA (name or audio tag 353). Formats carry 'mime', 'ccfg' (the
// codec's configuration; for WMA an 18-byte wave format header followed by
// the codec bytes), 'srte', '#chn' and, when encrypted, the protection keys.
#include "piffss/APiffTrack.h"

namespace android {

class APiffAudioTrack : public APiffTrack {
public:
    APiffAudioTrack(int32_t sourceType, const sp<AMessage>& notify);

    using Record = audioTracks;
    // PIFF: copies the stream description; returns 0.
    int32_t setAudioTracks(const audioTracks& record);
    int32_t setRecord(const audioTracks& record) { return setAudioTracks(record); }
    const audioTracks& audioTracksRecord() const { return mAudioTracks; }

    void setFormatChanged_forPIFF(int32_t index) override;
    void setFormatChanged_forDASH() override;

private:
    // 'mime' and 'ccfg' of a PIFF level; false for an unknown codec.
    bool setPiffCodec(MetaData* meta, const audioTracksInfo& level, const std::vector<uint8_t>& codecPrivate,
                      const std::vector<uint8_t>& waveFormat) const;

    audioTracks mAudioTracks;
};

}  // namespace android
