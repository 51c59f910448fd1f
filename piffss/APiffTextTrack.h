#pragma once
// The text track of APiffParser: WebVTT ('wvtt') and TTML ('stpp') in
// fragmented MP4 (a 'text' or 'subt' track of the initialization segment).
//
// Format: 'mime' MEDIA_MIMETYPE_TEXT_VTT with kKeyTextFormatData (the
// 'vttC' header), or MEDIA_MIMETYPE_TEXT_TTML with kKeyTextNamespace,
// kKeyTextSchemaLocation and kKeyTextAuxMimeTypes; kKeyMediaLanguage when
// the track names one. Another text format has no source (its samples are
// dropped, as an unknown audio codec's are).
//
// Units, on the same timeline as the audio and video units ("timeUs" as
// APiffTrack.h says, "durationUs" the sample's duration):
//  - WebVTT: one unit per cue of a sample, in the sample's order; its bytes
//    are the cue text (UTF-8, with its markup), "cueId" and "cueSettings"
//    (strings, empty when the cue has none). A sample holds the cues active
//    over its whole time, so a cue that overlaps others is cut into one
//    piece per sample, each with that sample's time and duration. A sample
//    without cues ('vtte') gives no unit. A damaged sample gives the cues
//    read before the damage and a warning.
//  - TTML: one unit per sample, its bytes one whole TTML document; its
//    times inside are on the track's media timeline (ISO/IEC 14496-30):
//    int64 "mediaOffsetUs" is what moves them onto the units' timeline
//    (a time t inside is presented at t + mediaOffsetUs).
#include <atomic>
#include <memory>
#include <string>

#include "piffss/APiffTrack.h"

namespace android {

// The box parser's text track, as plain values that can be compared.
struct DashTextFacts {
    bool present = false;
    int32_t trackID = -1;
    uint32_t timescale = 0;
    int64_t editMediaTime = 0;
    uint32_t format = 0;  // 'wvtt', 'stpp', other (unsupported), 0 damaged
    std::string config;   // wvtt
    std::string nameSpace, schemaLocation, auxiliaryMimeTypes;  // stpp
    std::string language;  // 'mdhd' language ("eng"), empty for "und"

    bool operator==(const DashTextFacts& o) const;
    bool operator!=(const DashTextFacts& o) const { return !(*this == o); }
};

// The parser's text track; `present` false without one. Call where the
// parser is not being fed.
DashTextFacts readDashTextFacts(const kelp::MoofParser& parser);

class APiffTextTrack : public APiffTrack {
public:
    explicit APiffTextTrack(const sp<AMessage>& notify);

    void setTextFacts(const DashTextFacts& facts) { mTextFacts = facts; }
    // WebVTT samples found damaged so far (cues lost); shared with the
    // parser, which hands the count to its user (any thread).
    const std::shared_ptr<std::atomic<uint32_t>>& damagedSamples() const { return mDamagedSamples; }
    const DashTextFacts& textFacts() const { return mTextFacts; }

    void feedFragment(const void* data, int size, int64_t timeUs, int64_t timeOffsetUs) override;
    // Text tracks come with DASH only.
    void setFormatChanged_forPIFF(int32_t /*index*/) override {}
    void setFormatChanged_forDASH() override;

private:
    void queueSample(const sp<ABuffer>& sample, int64_t timeUs, int64_t durationUs);
    void queueUnit(const sp<ABuffer>& unit, int64_t timeUs, int64_t durationUs);

    DashTextFacts mTextFacts;
    const std::shared_ptr<std::atomic<uint32_t>> mDamagedSamples = std::make_shared<std::atomic<uint32_t>>(0);
};

}  // namespace android
