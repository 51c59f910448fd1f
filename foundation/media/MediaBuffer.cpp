// Allocates the storage and moves the range within it.
#define LOG_TAG "MediaBuffer"
#include "foundation/media/MediaBuffer.h"

#include "foundation/ALog.h"

namespace android {

MediaBuffer::MediaBuffer(size_t size)
    : mData(new uint8_t[size > 0 ? size : 1]), mSize(size), mRangeLength(size), mMeta(new MetaData) {}

void MediaBuffer::set_range(size_t offset, size_t length) {
    CHECK_LE(offset, mSize);
    // Subtracting cannot wrap, since offset <= mSize holds here, whereas offset + length could.
    CHECK_LE(length, mSize - offset);
    mRangeOffset = offset;
    mRangeLength = length;
}

}  // namespace android
