/*
 * Builds byte buffers in three storage layouts: bytes in their own array, bytes borrowed from
 * elsewhere, or bytes placed behind the buffer in one shared block. Whichever way a buffer is
 * made, the range starts as the full capacity and setRange narrows it. The meta message is built
 * lazily by meta(), in the block's reserved slot if there is one, else by a separate allocation.
 */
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

// mData reads mOwned, so mOwned must stay declared before it in the class.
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
    // [buffer][meta message][bytes], each part 16-byte aligned.
    constexpr size_t kBuffer = sharedblock::footprint(sizeof(ABuffer));
    constexpr size_t kMessage = sharedblock::footprint(sizeof(AMessage));
    constexpr size_t kHead = kBuffer + kMessage;
    // Keeps the sum below from wrapping to a small block.
    if (capacity > SIZE_MAX - kHead) throw std::bad_alloc();
    void* first = sharedblock::allocateBlock(kHead + std::max<size_t>(capacity, 1));
    // Offsets count from the block's start, which lies one Prefix before the returned address.
    uint8_t* block = static_cast<uint8_t*>(first) - sizeof(sharedblock::Prefix);
    ABuffer* buffer = ::new (first) ABuffer(InlineTag{}, block + kHead, capacity);
    buffer->mMetaSlot = block + kBuffer;
    return buffer;
}

sp<ABuffer> ABuffer::CreateView(const sp<RefBase>& owner, uint8_t* data, size_t size) {
    // [buffer][meta message], the bytes being the owner's.
    constexpr size_t kBuffer = sharedblock::footprint(sizeof(ABuffer));
    constexpr size_t kMessage = sharedblock::footprint(sizeof(AMessage));
    void* first = sharedblock::allocateBlock(kBuffer + kMessage);
    uint8_t* block = static_cast<uint8_t*>(first) - sizeof(sharedblock::Prefix);
    ABuffer* buffer = ::new (first) ABuffer(InlineTag{}, data, size);
    buffer->mMetaSlot = block + kBuffer;
    buffer->mOwner = owner;
    return buffer;
}

sp<ABuffer> ABuffer::CreateAsCopy(const void* data, size_t size) {
    sp<ABuffer> buffer = new ABuffer(size);
    // With size 0, data is never read and may be null.
    if (size > 0) memcpy(buffer->data(), data, size);
    return buffer;
}

void ABuffer::setRange(size_t offset, size_t size) {
    CHECK_LE(offset, mCapacity);
    // Subtracting avoids overflow in offset + size: with capacity 100 and offset 60, size may
    // reach 40.
    CHECK_LE(size, mCapacity - offset);
    mRangeOffset = offset;
    mRangeLength = size;
}

void ABuffer::clearMeta() { mMeta.clear(); }

sp<AMessage> ABuffer::meta() {
    if (mMeta != nullptr) return mMeta;
    if (mMetaSlot != nullptr) {
        // The room Create left: the message keeps the block alive for as
        // long as someone holds it.
        void* at = sharedblock::placeInBlock(this, mMetaSlot);
        // The slot serves once: after clearMeta() someone may still hold the message in it, so
        // later ones are allocated separately.
        mMetaSlot = nullptr;
        mMeta = ::new (at) AMessage;
    } else {
        mMeta = new AMessage;
    }
    return mMeta;
}

}  // namespace android
