#pragma once
// The H.264 / HEVC elementary stream queue (see ElementaryStreamQueue.h).
#include <vector>

#include "foundation/media/ElementaryStreamQueue.h"

namespace android {

class VideoEsQueue : public ElementaryStreamQueue {
public:
    explicit VideoEsQueue(bool hevc) : mHevc(hevc) {}

    bool isVideo() const override { return true; }
    void appendPes(const sp<ABuffer>& pes, size_t payloadOffset, bool hasTime, int64_t pts,
                   bool damaged, std::vector<EsUnit>* out) override;

private:
    struct Prefix {
        std::vector<uint8_t> parameterSets;  // start-code framed VPS/SPS/PPS
        bool sawSps = false;   // an SPS is among the parameter sets
        bool haveSize = false; // ... and its picture size could be read
        int32_t width = 0;
        int32_t height = 0;
        bool isSync = false;
    };

    // Reads the NAL units in front of the first slice; stops there, so the
    // slice data itself is never scanned.
    void scanPrefix(const uint8_t* data, size_t size, Prefix* prefix) const;
    sp<MetaData> makeFormat(const Prefix& prefix) const;

    const bool mHevc;
    std::vector<uint8_t> mParameterSets;
    bool mHaveTime = false;
    int64_t mLastTimeUs = 0;
};

}  // namespace android
