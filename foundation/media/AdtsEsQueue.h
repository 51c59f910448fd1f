#pragma once
// The AAC-in-ADTS elementary stream queue (see ElementaryStreamQueue.h).
#include <vector>

#include "foundation/media/AdtsHeader.h"
#include "foundation/media/ElementaryStreamQueue.h"

namespace android {

// Times of consecutive audio frames: a base time plus the samples since
// it, converted to µs and rounded to the nearest once per frame, so that
// rounding never accumulates.
class SampleClock {
public:
    void reset(int64_t baseUs) {
        mBaseUs = baseUs;
        mSamples = 0;
    }
    // The time of the next frame, at `sampleRate` (> 0); a change of rate
    // starts counting afresh from the time reached.
    int64_t timeUs(int32_t sampleRate);
    int64_t timeUs() const;
    void advance(uint32_t samples) { mSamples += samples; }

private:
    int64_t mBaseUs = 0;
    uint64_t mSamples = 0;
    int32_t mRate = 0;
};

class AdtsEsQueue : public ElementaryStreamQueue {
public:
    bool isVideo() const override { return false; }
    void appendPes(const sp<ABuffer>& pes, size_t payloadOffset, bool hasTime, int64_t pts,
                   bool damaged, std::vector<EsUnit>* out) override;
    void reset() override;

private:
    // Delivers one complete frame stamped `timeUs`.
    void emitFrame(const uint8_t* frame, const AdtsHeader& header, int64_t timeUs, bool damaged,
                   std::vector<EsUnit>* out);
    // Completes the frame kept in mCarry from the front of `data`; *used
    // receives the bytes taken. False while the frame is still incomplete
    // (all of `data` was taken).
    bool finishCarriedFrame(const uint8_t* data, size_t size, bool damaged, size_t* used,
                            std::vector<EsUnit>* out);
    // Splits `data` into frames stamped by mClock; an incomplete last frame
    // is kept in mCarry.
    void splitFrames(const uint8_t* data, size_t size, bool damaged, std::vector<EsUnit>* out);

    // Start of a frame that continued into the next PES, with its time.
    std::vector<uint8_t> mCarry;
    int64_t mCarryTimeUs = 0;
    bool mCarryDamaged = false;
    uint8_t mConfig[2] = {0, 0};
    bool mHaveTime = false;
    // The last PES time plus the frames since: stamps the frames of a PES,
    // and those of a following PES packet without a timestamp.
    SampleClock mClock;
};

}  // namespace android
