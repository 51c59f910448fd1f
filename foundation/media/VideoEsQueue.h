#pragma once
// The H.264 / HEVC elementary stream queue (see ElementaryStreamQueue.h).
//
// Payload bytes are copied once, into the buffer of the access unit they
// start; the buffer is handed out as the unit when the next unit begins
// (only the few bytes of the next unit already received move to a new
// buffer). Start codes are judged once, in order, once the bytes that
// decide them (kNalRoleBytes after the start code) have arrived, so a
// start code or NAL header split between two PES packets is judged like
// any other. The bytes are scanned in batches of a few KB, and at the
// first payload of each PES, where units usually begin.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/media/AccessUnitBoundary.h"
#include "foundation/media/ElementaryStreamQueue.h"

namespace android {

class VideoEsQueue : public ElementaryStreamQueue {
public:
    explicit VideoEsQueue(bool hevc) : mHevc(hevc) {}

    bool isVideo() const override { return true; }
    bool streamsPayload() const override { return true; }
    void startPes(bool hasTime, int64_t pts) override;
    void appendPayload(const uint8_t* data, size_t size, std::vector<EsUnit>* out) override;
    void markDamaged() override;
    void flush(std::vector<EsUnit>* out) override;
    void reset() override;

    // A unit that grows beyond this without an end is garbage: dropped.
    static constexpr size_t kMaxUnitSize = 16 << 20;

private:
    struct Prefix {
        std::vector<uint8_t> parameterSets;  // start-code framed VPS/SPS/PPS
        bool sawSps = false;   // an SPS is among the parameter sets
        bool haveSize = false; // ... and its picture size could be read
        int32_t width = 0;
        int32_t height = 0;
        bool isSync = false;
    };
    // Where a PES payload begins in mBuffer, with its timestamp (cleared
    // once a unit took it).
    struct PesMark {
        size_t start;
        bool hasTime;
        int64_t timeUs;
    };

    // Reads the NAL units in front of the first slice; stops there, so the
    // slice data itself is never scanned.
    void scanPrefix(const uint8_t* data, size_t size, Prefix* prefix) const;
    sp<MetaData> makeFormat(const Prefix& prefix) const;

    // Judges the start codes whose deciding bytes have arrived; at the end
    // of the input (`final`) also those that lack them.
    void scan(bool final, std::vector<EsUnit>* out);
    // The NAL unit whose start code begins at `pos`; returns where that
    // start code is once units before it have been handed out.
    size_t onStartCode(size_t pos, NalRole role, std::vector<EsUnit>* out);
    // The cut in front of the start code at `pos`: the zero byte of a
    // 4-byte start code goes with the unit it opens.
    size_t cutBefore(size_t pos) const;
    void openUnit(size_t headerPos);
    // Hands out the open unit, the bytes before `end`, and keeps the rest.
    void finishUnit(size_t end, std::vector<EsUnit>* out);
    // Moves the bytes from `count` on to the front of a buffer of their own
    // (`fresh`, when the current one was handed out) or of the current one.
    void shiftOut(size_t count, bool fresh);
    bool damagedUpTo(size_t end) const;
    void ensureRoom(size_t size);
    size_t capacityHint(size_t atLeast) const;
    void emit(sp<ABuffer> unit, bool damaged, std::vector<EsUnit>* out);

    const bool mHevc;

    // Bytes received and not yet handed out: the open unit from offset 0 on
    // (when no unit is open, bytes that may still open one).
    sp<ABuffer> mBuffer;
    size_t mFill = 0;
    size_t mScanPos = 0;  // start codes before this were judged
    bool mScanSoon = false;  // a PES began since the last scan
    std::vector<PesMark> mPesMarks;  // in order; the first may start before mBuffer
    // Offsets in mBuffer where data was lost just before (0 < offset).
    std::vector<size_t> mLosses;

    bool mUnitOpen = false;
    bool mUnitHasSlice = false;
    bool mUnitHasTime = false;
    int64_t mUnitTimeUs = 0;
    size_t mLastUnitSize = 0;

    std::vector<uint8_t> mParameterSets;
    bool mHaveTime = false;
    int64_t mLastTimeUs = 0;
};

}  // namespace android
