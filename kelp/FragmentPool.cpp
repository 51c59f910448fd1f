#include "kelp/FragmentPool.h"

#include <cstdint>

namespace kelp {

namespace {

// New pooled buffers get this much room beyond the request (an eighth, in
// whole 64 KiB steps), so that the next fragments, a little larger or
// smaller, fit the same buffers.
size_t roomFor(size_t capacity) {
    constexpr size_t kStep = 64 * 1024;
    const size_t wanted = capacity + capacity / 8;
    if (wanted < capacity || wanted > SIZE_MAX - kStep) return capacity;
    return (wanted + kStep - 1) / kStep * kStep;
}

}  // namespace

android::sp<android::ABuffer> FragmentPool::allocate(size_t capacity) { return new android::ABuffer(capacity); }

bool FragmentPool::isFree(const android::sp<android::ABuffer>& buffer) {
    // Only the pool holds it. The count is read with acquire order, so the
    // last holder's use of the bytes happens before they are written again.
    return buffer->getStrongCount() == 1;
}

android::sp<android::ABuffer> FragmentPool::take(size_t capacity) {
    android::sp<android::ABuffer>* best = nullptr;
    android::sp<android::ABuffer>* tooSmall = nullptr;
    for (android::sp<android::ABuffer>& buffer : iBuffers) {
        if (!isFree(buffer)) continue;
        if (buffer->capacity() >= capacity) {
            if (best == nullptr || buffer->capacity() < (*best)->capacity()) best = &buffer;
        } else if (tooSmall == nullptr || buffer->capacity() < (*tooSmall)->capacity()) {
            tooSmall = &buffer;
        }
    }
    if (best != nullptr) {
        android::sp<android::ABuffer> buffer = *best;
        buffer->setRange(0, 0);
        buffer->clearMeta();
        dropSpares();
        return buffer;
    }
    android::sp<android::ABuffer> fresh = allocate(roomFor(capacity));
    fresh->setRange(0, 0);
    if (tooSmall != nullptr) {
        *tooSmall = fresh;  // the smallest free buffer makes room
    } else if (iBuffers.size() < kMaxBuffers) {
        iBuffers.push_back(fresh);
    }
    dropSpares();
    return fresh;
}

void FragmentPool::dropSpares() {
    size_t spare = 0;
    for (const android::sp<android::ABuffer>& buffer : iBuffers) spare += isFree(buffer) ? 1 : 0;
    while (spare > kMaxSpare) {
        auto smallest = iBuffers.end();
        for (auto it = iBuffers.begin(); it != iBuffers.end(); ++it) {
            if (isFree(*it) && (smallest == iBuffers.end() || (*it)->capacity() < (*smallest)->capacity())) smallest = it;
        }
        iBuffers.erase(smallest);
        --spare;
    }
}

void FragmentPool::trim() {
    std::vector<android::sp<android::ABuffer>> kept;
    for (android::sp<android::ABuffer>& buffer : iBuffers) {
        if (!isFree(buffer)) kept.push_back(buffer);
    }
    iBuffers.swap(kept);
}

size_t FragmentPool::keptBytes() const {
    size_t bytes = 0;
    for (const android::sp<android::ABuffer>& buffer : iBuffers) bytes += buffer->capacity();
    return bytes;
}

}  // namespace kelp
