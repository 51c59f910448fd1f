#pragma once
// DeliveryGuard: nothing twice, nothing backwards. A segment that comes
// again (an origin or a cache that serves a fragment twice, a segment
// fetched again after a retry) would otherwise hand the player units whose
// times it has already presented. The guard remembers, per stream, what it
// let through and refuses a unit whose time was already delivered:
//  - with a decode time ("decodeTimeUs"), which only grows within a stream,
//    a unit at or before the last decode time delivered;
//  - with a presentation time only ("timeUs": transport streams, whose
//    video presentation times go back and forth by the frame reordering),
//    a unit whose time is one of the recent ones delivered, or earlier
//    than all of them.
// Times only go back after a marker (a seek, a period's start, a live
// re-anchor, a format change with a time discontinuity): the owner resets
// the guard there.
//
// Thread: the owner's (the fetcher's looper).
#include <cstdint>
#include <deque>

#include "foundation/ABuffer.h"

namespace android {

class DeliveryGuard {
public:
    // Whether `unit` of `stream` (a StreamType bit) is new; a unit without
    // a time is let through. A unit let through is remembered.
    bool admit(uint32_t stream, const sp<ABuffer>& unit);
    // Every stream starts afresh (after a marker).
    void reset();
    // One stream starts afresh (its format changed).
    void reset(uint32_t stream) { stateOf(stream) = StreamState(); }
    // Units refused since the last call.
    uint32_t takeRefused();

private:
    // Presentation times remembered per stream: more than any frame
    // reordering spans.
    static constexpr size_t kRecentTimes = 64;

    struct StreamState {
        bool haveDecode = false;
        int64_t lastDecodeUs = 0;
        std::deque<int64_t> recentUs;  // presentation times, oldest first
        bool refusing = false;         // the last unit was refused (logged once a run)
    };
    StreamState& stateOf(uint32_t stream);
    static bool admitByPresentation(StreamState& state, int64_t timeUs);

    StreamState mStreams[3];  // audio, video, text
    uint32_t mRefused = 0;
};

}  // namespace android
