#pragma once
// One elementary stream PID of a transport stream: continuity counter
// checks and the reassembly of PES packets from the packets' payloads.
// Packet payloads are copied once, into the buffer that later becomes the
// access unit. Used on the parser's thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/ABuffer.h"
#include "foundation/media/ElementaryStreamQueue.h"

namespace android {

class TsStream {
public:
    struct Pes {
        sp<ABuffer> buffer;  // the whole PES packet, header included
        bool damaged;        // data was lost inside it
    };

    TsStream(uint16_t pid, uint8_t streamType, std::unique_ptr<ElementaryStreamQueue> queue);

    uint16_t pid() const { return mPid; }
    uint8_t streamType() const { return mStreamType; }
    ElementaryStreamQueue* queue() const { return mQueue.get(); }

    // Checks the continuity counter of a packet. Returns false for a
    // duplicate packet, which must be ignored. Lost packets mark the PES in
    // progress damaged.
    bool checkContinuity(unsigned counter, bool hasPayload, bool discontinuityIndicator);
    // A packet that arrived with transport_error_indicator set.
    void markLost() { mDamaged = mActive; }

    // Adds a packet's payload; a completed PES packet is appended to *out.
    // Without a unit start, a payload that continues no PES is dropped:
    // the stream recovers at the next unit start.
    void feedPayload(const uint8_t* data, size_t size, bool unitStart, std::vector<Pes>* out);

    // Hands out the PES in progress (at the end of the stream or before a
    // format change); a PES of declared length that is not complete is
    // marked damaged.
    void flush(std::vector<Pes>* out);
    // Forgets the PES in progress and the continuity state (after a seek).
    void reset();

    uint64_t continuityErrors() const { return mContinuityErrors; }

private:
    void startPes();
    void append(const uint8_t* data, size_t size);
    void finishPes(bool damaged, std::vector<Pes>* out);
    // Reads PES_packet_length once the fixed header has arrived.
    void learnExpectedSize();

    // A PES without a declared length that grows beyond this is garbage.
    static constexpr size_t kMaxUnboundedPes = 16 << 20;

    const uint16_t mPid;
    const uint8_t mStreamType;
    std::unique_ptr<ElementaryStreamQueue> mQueue;

    int mExpectedCounter = -1;
    uint64_t mContinuityErrors = 0;

    bool mActive = false;
    bool mDamaged = false;
    sp<ABuffer> mBuffer;
    size_t mFill = 0;
    size_t mExpected = 0;  // whole PES size when declared, else 0
    size_t mLastSize = 0;
};

}  // namespace android
