#include "foundation/ABuffer.h"

#include <cstring>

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

ABuffer::~ABuffer() = default;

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
