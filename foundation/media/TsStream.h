#pragma once
// One elementary stream PID of a transport stream: continuity counter
// checks and PES packets from the packets' payloads, in one of two ways
// chosen by the queue (ElementaryStreamQueue::streamsPayload):
//  - whole: the PES is reassembled in one buffer (packet payloads are copied
//    once, into the buffer that may later become the access unit);
//  - streamed: the PES header is read as it arrives and every packet's
//    payload bytes are passed on at once, for queues that cut units
//    anywhere in the byte stream.
// Used on the parser's thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/ABuffer.h"
#include "foundation/media/ElementaryStreamQueue.h"
#include "foundation/media/PesHeader.h"

namespace android {

class TsStream {
public:
    struct Pes {
        sp<ABuffer> buffer;  // the whole PES packet, header included
        bool damaged;        // data was lost inside it
    };

    // What one packet brought to a streamed PES, in this order.
    struct Streamed {
        bool lost = false;         // data was lost before what follows
        bool headerReady = false;  // a PES begins: `header` is its header
        PesHeader header;
        const uint8_t* data = nullptr;  // payload bytes, valid until the next call
        size_t size = 0;
    };

    TsStream(uint16_t pid, uint8_t streamType, std::unique_ptr<ElementaryStreamQueue> queue);

    bool streamed() const { return mStreamed; }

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

    // Streamed mode: the same for a packet's payload.
    void feedStreamed(const uint8_t* data, size_t size, bool unitStart, Streamed* out);

    // Hands out the PES in progress (at the end of the stream or before a
    // format change); a PES of declared length that is not complete is
    // marked damaged.
    void flush(std::vector<Pes>* out);
    // Streamed mode: ends the PES in progress; true when it lost data or
    // ended short of its declared length.
    bool endStreamed();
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
    const bool mStreamed;

    int mExpectedCounter = -1;
    uint64_t mContinuityErrors = 0;

    bool mActive = false;
    bool mDamaged = false;
    sp<ABuffer> mBuffer;
    size_t mFill = 0;
    size_t mExpected = 0;  // whole PES size when declared, else 0
    size_t mLastSize = 0;

    // Streamed mode: the header bytes until the header is complete
    // (mHeaderDone); mFill then counts the PES bytes seen.
    std::vector<uint8_t> mHeader;
    bool mHeaderDone = false;
};

}  // namespace android
