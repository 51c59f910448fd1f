// Turns the payloads of one PID into PES packets. checkContinuity has to run before the same
// packet's payload is fed, so that a gap marks the PES in progress before new bytes join it or a
// unit start closes it. feedPayload then gathers the PES in mBuffer until the declared size or the
// next unit start ends it, while feedStreamed buffers the header only and passes payload bytes on.
// Both paths share mActive, mDamaged, mFill and mExpected, so a stream has to keep to one of them.
#define LOG_TAG "ATSParser"
#include "foundation/media/TsStream.h"

#include <algorithm>
#include <cstring>

#include "foundation/ALog.h"
#include "foundation/media/PesHeader.h"

namespace android {

namespace {

constexpr size_t kMinPesCapacity = 4096;

}  // namespace

TsStream::TsStream(uint16_t pid, uint8_t streamType, std::unique_ptr<ElementaryStreamQueue> queue)
    : mPid(pid),
      mStreamType(streamType),
      mQueue(std::move(queue)),
      mStreamed(mQueue != nullptr && mQueue->streamsPayload()) {}

bool TsStream::checkContinuity(unsigned counter, bool hasPayload, bool discontinuityIndicator) {
    // The counter only advances with a payload.
    if (!hasPayload) return true;
    if (mExpectedCounter >= 0 && !discontinuityIndicator) {
        // With 5 expected, counter 4 repeats the last packet and leaves the state untouched, while
        // 7 means a loss. Adding 15 modulo 16 steps back by one, so 0 expected gives 15.
        if (counter == ((unsigned(mExpectedCounter) + 15) & 15)) return false;  // duplicate
        if (counter != unsigned(mExpectedCounter)) {
            ++mContinuityErrors;
            ALOGW("PID %u: continuity counter %u, expected %d: packets lost", mPid, counter,
                  mExpectedCounter);
            mDamaged = mActive;
        }
    }
    mExpectedCounter = (counter + 1) & 15;
    return true;
}

void TsStream::startPes() {
    // Leaves a quarter more than the last PES took, to avoid regrowing: after 40000 bytes the next
    // buffer gets 50000.
    size_t capacity = std::max(kMinPesCapacity, mLastSize + mLastSize / 4);
    mBuffer = new ABuffer(capacity);
    mFill = 0;
    mExpected = 0;
    mActive = true;
    mDamaged = false;
}

void TsStream::append(const uint8_t* data, size_t size) {
    if (mBuffer->capacity() - mFill < size) {
        size_t capacity = std::max(mBuffer->capacity() * 2, mFill + size);
        sp<ABuffer> bigger = new ABuffer(capacity);
        memcpy(bigger->base(), mBuffer->base(), mFill);
        mBuffer = bigger;
    }
    memcpy(mBuffer->base() + mFill, data, size);
    mFill += size;
}

void TsStream::learnExpectedSize() {
    // The length field can be split across payloads, so this runs after each append until it
    // succeeds. A length of 0 leaves mExpected at 0, and the PES then ends at the next unit start.
    if (mExpected != 0 || mFill < kPesFixedHeaderSize) return;
    const uint8_t* p = mBuffer->base();
    size_t length = (size_t(p[4]) << 8) | p[5];
    if (length == 0) return;
    mExpected = kPesFixedHeaderSize + length;
    if (mBuffer->capacity() < mExpected) {
        sp<ABuffer> exact = new ABuffer(mExpected);
        memcpy(exact->base(), mBuffer->base(), mFill);
        mBuffer = exact;
    }
}

void TsStream::finishPes(bool damaged, std::vector<Pes>* out) {
    mActive = false;
    sp<ABuffer> buffer = std::move(mBuffer);
    size_t size = mFill;
    mFill = 0;
    if (size == 0) return;
    mLastSize = size;
    // A buffer much larger than its data would stay allocated as long as
    // the access unit is queued.
    if (buffer->capacity() > 2 * size && buffer->capacity() - size > (64u << 10)) {
        // For example, 30000 bytes in a buffer of 100000 are copied, as 70000 unused bytes exceed
        // both the data and 64 KB.
        buffer = ABuffer::CreateAsCopy(buffer->base(), size);
    }
    buffer->setRange(0, size);
    out->push_back({buffer, damaged});
}

void TsStream::feedPayload(const uint8_t* data, size_t size, bool unitStart, std::vector<Pes>* out) {
    if (unitStart) {
        if (mActive) {
            // A PES that reached its declared size was already handed out, so one still active
            // here is unbounded or short.
            bool shortOfDeclared = mExpected != 0 && mFill < mExpected;
            finishPes(mDamaged || shortOfDeclared, out);
        }
        startPes();
    } else if (!mActive) {
        return;
    }
    if (mExpected != 0) {
        // Bytes past the declared length are stuffing or garbage.
        size = std::min(size, mExpected - mFill);
    } else if (mFill > kMaxUnboundedPes) {
        ALOGW("PID %u: PES packet larger than %zu bytes, dropped", mPid, kMaxUnboundedPes);
        mActive = false;
        mBuffer.clear();
        return;
    }
    append(data, size);
    learnExpectedSize();
    // The first payload is appended before the length is known and may overshoot it: with 100
    // bytes declared and 184 received, the fill is cut to 100 and the PES ends at once.
    if (mExpected != 0 && mFill > mExpected) mFill = mExpected;
    if (mExpected != 0 && mFill >= mExpected) finishPes(mDamaged, out);
}

void TsStream::feedStreamed(const uint8_t* data, size_t size, bool unitStart, Streamed* out) {
    *out = Streamed();
    if (unitStart) {
        // Data lost at the end of the previous PES counts before this one.
        out->lost = endStreamed();
        mActive = true;
        mDamaged = false;
        mHeader.clear();
        mHeaderDone = false;
        mFill = 0;
        mExpected = 0;
    } else if (!mActive) {
        return;
    } else if (mDamaged) {
        // Clearing the flag reports each loss once, ahead of the bytes that follow it.
        out->lost = true;
        mDamaged = false;
    }
    if (!mHeaderDone) {
        mHeader.insert(mHeader.end(), data, data + size);
        PesParse result = parsePesHeader(mHeader.data(), mHeader.size(), &out->header);
        if (result == PesParse::kNeedMore) return;
        if (result == PesParse::kMalformed || out->header.payloadOffset > mHeader.size()) {
            ALOGW("PID %u: dropping a PES packet with a malformed header", mPid);
            // The rest of this PES is ignored until the next unit start, and endStreamed will not
            // report it a second time.
            mActive = false;
            out->lost = true;
            return;
        }
        mHeaderDone = true;
        out->headerReady = true;
        if (out->header.packetLength != 0) {
            mExpected = kPesFixedHeaderSize + out->header.packetLength;
        }
        // What came with the header is the start of the payload.
        mFill = out->header.payloadOffset;
        data = mHeader.data() + out->header.payloadOffset;
        size = mHeader.size() - out->header.payloadOffset;
        // Keeps the subtraction below from wrapping when the declared size ends inside the header.
        if (mExpected != 0 && mFill > mExpected) mFill = mExpected;
    }
    if (mExpected != 0) {
        // Bytes past the declared length are stuffing or garbage.
        size = std::min(size, mExpected - mFill);
    }
    mFill += size;
    out->data = data;
    out->size = size;
}

bool TsStream::endStreamed() {
    if (!mActive) return false;
    mActive = false;
    bool damaged = mDamaged || !mHeaderDone || (mExpected != 0 && mFill < mExpected);
    mDamaged = false;
    return damaged;
}

void TsStream::flush(std::vector<Pes>* out) {
    if (!mActive) return;
    bool shortOfDeclared = mExpected != 0 && mFill < mExpected;
    finishPes(mDamaged || shortOfDeclared, out);
}

void TsStream::reset() {
    mHeader.clear();
    mHeaderDone = false;
    mActive = false;
    mDamaged = false;
    mBuffer.clear();
    mFill = 0;
    mExpected = 0;
    // Any counter is accepted next. The error count and mLastSize survive a reset.
    mExpectedCounter = -1;
    if (mQueue) mQueue->reset();
}

}  // namespace android
