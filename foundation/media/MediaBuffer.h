#pragma once
// A block of bytes handed out by a MediaSource's read(), with a MetaData for
// its attributes (kKeyTime, the presentation time in µs). Owned by whoever
// holds the last reference; not thread-safe.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/RefBase.h"
#include "foundation/media/MetaData.h"

namespace android {

class MediaBuffer : public RefBase {
public:
    // Allocates `size` bytes (uninitialised); the range is the whole buffer.
    explicit MediaBuffer(size_t size);

    uint8_t* data() { return mData.get(); }
    const uint8_t* data() const { return mData.get(); }
    size_t size() const { return mSize; }
    size_t range_offset() const { return mRangeOffset; }
    size_t range_length() const { return mRangeLength; }
    // offset + length must not pass size() (an internal invariant, asserted).
    void set_range(size_t offset, size_t length);

    sp<MetaData> meta_data() const { return mMeta; }

private:
    std::unique_ptr<uint8_t[]> mData;
    size_t mSize;
    size_t mRangeOffset = 0;
    size_t mRangeLength;
    sp<MetaData> mMeta;
};

}  // namespace android
