#include "foundation/ABuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#define LOG_TAG "ABuffer"
#include "foundation/ALog.h"
#include "foundation/AMessage.h"

namespace android {

ABuffer::ABuffer(size_t capacity)
    : mOwned(new uint8_t[capacity > 0 ? capacity : 1]),
      mData(mOwned.get()),
      mCapacity(capacity),
      mRangeOffset(0),
      mRangeLength(capacity) {}

ABuffer::ABuffer(void* data, size_t capacity)
    : mData(static_cast<uint8_t*>(data)),
      mCapacity(capacity),
      mRangeOffset(0),
      mRangeLength(capacity) {}

ABuffer::ABuffer(InlineTag, uint8_t* data, size_t capacity)
    : mData(data), mCapacity(capacity), mRangeOffset(0), mRangeLength(capacity) {}

ABuffer::~ABuffer() = default;

sp<ABuffer> ABuffer::Create(size_t capacity) {
    // The bytes follow the object, at an offset aligned for any type.
    constexpr size_t kAlign = alignof(std::max_align_t);
    constexpr size_t kHead = (sizeof(ABuffer) + kAlign - 1) / kAlign * kAlign;
    if (capacity > SIZE_MAX - kHead) throw std::bad_alloc();
    void* block = ::operator new(kHead + std::max<size_t>(capacity, 1));
    return ::new (block) ABuffer(InlineTag{}, static_cast<uint8_t*>(block) + kHead, capacity);
}

sp<ABuffer> ABuffer::CreateAsCopy(const void* data, size_t size) {
    sp<ABuffer> buffer = new ABuffer(size);
    if (size > 0) memcpy(buffer->data(), data, size);
    return buffer;
}

void ABuffer::setRange(size_t offset, size_t size) {
    CHECK_LE(offset, mCapacity);
    CHECK_LE(size, mCapacity - offset);
    mRangeOffset = offset;
    mRangeLength = size;
}

void ABuffer::clearMeta() { mMeta.clear(); }

sp<AMessage> ABuffer::meta() {
    if (mMeta == nullptr) mMeta = new AMessage;
    return mMeta;
}

}  // namespace android
