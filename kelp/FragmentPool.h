#pragma once
// FragmentPool: the box parser's fragment buffers, kept and handed out
// again, so that a long run allocates (and the kernel faults in) a
// fragment's memory once rather than once per fragment.
//
// A buffer is free again as soon as the pool's own reference is the only
// one left: the consumer that took the fragment from the queue dropped it.
// No call gives it back. Fragments stay in use for as long as the units
// cut from them in place are queued (MoofParser::getFrameInPlace), so the
// pool keeps as many as are in use, up to kMaxBuffers (beyond that, more
// fragments in flight than that, buffers are plain allocations), and at
// most kMaxSpare free ones besides: what a burst left free is let go. A
// free buffer too small for a request makes room for a larger one, so the
// pool follows the stream's fragment sizes.
//
// Threads: take() and clear() are the owner's (the box parser's, under its
// parse lock); the consumers only drop their references, from any thread.
#include <cstddef>
#include <vector>

#include "foundation/ABuffer.h"
#include "foundation/RefBase.h"

namespace kelp {

class FragmentPool {
public:
    static constexpr size_t kMaxBuffers = 48;
    static constexpr size_t kMaxSpare = 4;

    // A buffer of at least `capacity` bytes, its range empty and its meta
    // new (allocation failure throws, as any allocation does).
    android::sp<android::ABuffer> take(size_t capacity);
    // Drops the free buffers (those in use stay theirs).
    void trim();
    // Buffers kept (free or in use) and their bytes, for tests.
    size_t size() const { return iBuffers.size(); }
    size_t keptBytes() const;

private:
    static android::sp<android::ABuffer> allocate(size_t capacity);
    static bool isFree(const android::sp<android::ABuffer>& buffer);
    // Lets go of free buffers beyond kMaxSpare (the smallest first).
    void dropSpares();

    std::vector<android::sp<android::ABuffer>> iBuffers;
};

}  // namespace kelp
