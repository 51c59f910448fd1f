#pragma once
// The elementary stream queue of AC-3, E-AC-3 and MPEG-1/2 audio (see
// ElementaryStreamQueue.h): the payload is cut into frames at their sync
// words; each frame, header included, is one access unit (what these
// decoders take), except that an E-AC-3 access unit is an independent
// substream 0 frame together with the dependent and further independent
// substream frames that follow it. Frame i after a PES time is stamped with
// that time plus the samples of the frames before it, rounded to the
// nearest µs; a PES without a timestamp continues the count; a frame that
// runs over the end of its PES is completed by the next one and keeps the
// time it started at. Bytes that are no frame are skipped up to the next
// sync word, and the frame after them is marked damaged.
//
// Formats: 'mime' (audio/ac3, audio/eac3, audio/mpeg for layer III,
// audio/mpeg-L1, audio/mpeg-L2), 'srte' and '#chn' from the frame header;
// a new format when one of them changes. No 'ccfg': the frames carry it.
// Used by one ATSParser stream on the parser's thread only.
#include <vector>

#include "foundation/media/AdtsEsQueue.h"
#include "foundation/media/AudioFrameHeader.h"
#include "foundation/media/ElementaryStreamQueue.h"

namespace android {

class AudioFrameEsQueue : public ElementaryStreamQueue {
public:
    explicit AudioFrameEsQueue(AudioFrameCodec codec) : mCodec(codec) {}

    bool isVideo() const override { return false; }
    void appendPes(const sp<ABuffer>& pes, size_t payloadOffset, bool hasTime, int64_t pts, bool damaged,
                   std::vector<EsUnit>* out) override;
    void flush(std::vector<EsUnit>* out) override;
    void reset() override;

private:
    // Frames the bytes held from the front; a frame cut by the end of the
    // bytes stays held.
    void splitFrames(std::vector<EsUnit>* out);
    void emitFrame(const uint8_t* frame, const AudioFrameHeader& header, int64_t timeUs, std::vector<EsUnit>* out);
    void releaseHeld(std::vector<EsUnit>* out);
    const char* mimeOf(const AudioFrameHeader& header) const;
    static int64_t timeUsOf(const EsUnit& unit);

    const AudioFrameCodec mCodec;
    // Bytes not yet framed: the start of a frame the next PES completes.
    std::vector<uint8_t> mPending;
    int64_t mPendingTimeUs = 0;  // the time of the frame mPending begins with
    bool mPendingTimed = false;  // mPending begins with a frame whose time is known
    bool mDamaged = false;       // data was lost before the next frame
    bool mHaveTime = false;
    SampleClock mClock;
    // E-AC-3: the access unit being assembled, delivered when the next
    // begins or at the end.
    EsUnit mHeld;
};

}  // namespace android
