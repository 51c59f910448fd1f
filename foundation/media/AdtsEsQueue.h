#pragma once
// The AAC-in-ADTS elementary stream queue (see ElementaryStreamQueue.h).
#include <vector>

#include "foundation/media/AdtsHeader.h"
#include "foundation/media/ElementaryStreamQueue.h"

namespace android {

class AdtsEsQueue : public ElementaryStreamQueue {
public:
    bool isVideo() const override { return false; }
    void appendPes(const sp<ABuffer>& pes, size_t payloadOffset, bool hasTime, int64_t pts,
                   bool damaged, std::vector<EsUnit>* out) override;
    void reset() override;

private:
    // Delivers one complete frame stamped `pts` (90 kHz ticks).
    void emitFrame(const uint8_t* frame, const AdtsHeader& header, int64_t pts, bool damaged,
                   std::vector<EsUnit>* out);
    // Completes the frame kept in mCarry from the front of `data`; *used
    // receives the bytes taken. False while the frame is still incomplete
    // (all of `data` was taken).
    bool finishCarriedFrame(const uint8_t* data, size_t size, bool damaged, size_t* used,
                            std::vector<EsUnit>* out);
    // Splits `data` into frames; an incomplete last frame is kept in mCarry.
    void splitFrames(const uint8_t* data, size_t size, int64_t pts, bool damaged,
                     std::vector<EsUnit>* out);

    // Start of a frame that continued into the next PES, with its time.
    std::vector<uint8_t> mCarry;
    int64_t mCarryPts = 0;
    bool mCarryDamaged = false;
    uint8_t mConfig[2] = {0, 0};
    bool mHaveTime = false;
    int64_t mNextPts = 0;  // for a PES packet without a timestamp
};

}  // namespace android
