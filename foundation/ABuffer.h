#pragma once
// A block of bytes with a valid range [offset, offset + size) inside its
// capacity, and a per-buffer meta message ("timeUs" and friends).
// An ABuffer either owns its bytes or wraps caller memory that must outlive
// it (the wrapping constructor). Not thread-safe: one owner at a time.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/RefBase.h"
#include "foundation/SharedBlock.h"

namespace android {

class AMessage;

class ABuffer : public RefBase {
public:
    // Allocates `capacity` bytes (uninitialised); the range is the whole
    // capacity.
    explicit ABuffer(size_t capacity);
    // Wraps `data` without copying or freeing it.
    ABuffer(void* data, size_t capacity);

    // Returns a buffer holding a copy of `size` bytes of `data`.
    static sp<ABuffer> CreateAsCopy(const void* data, size_t size);
    // As ABuffer(capacity), with the bytes and the room for the meta
    // message stored in the same allocation as the buffer itself: one
    // allocation instead of three, for buffers made by the thousand
    // (access units). The block stays until both the buffer and its meta
    // message are gone. Allocation failure throws, as new does.
    static sp<ABuffer> Create(size_t capacity);
    // A buffer over `size` bytes at `data` that `owner` keeps alive (a unit
    // that is a view of the fragment it was cut from): the buffer holds
    // `owner` until it dies, and, as with Create, it and the room for its
    // meta message take one allocation.
    static sp<ABuffer> CreateView(const sp<RefBase>& owner, uint8_t* data, size_t size);

    // Buffers come in shared blocks (see SharedBlock.h): deleting one
    // frees its block once nothing else lives in it.
    static void* operator new(size_t size) { return sharedblock::allocate(size); }
    static void operator delete(void* p) { sharedblock::release(p); }

    uint8_t* base() { return mData; }
    const uint8_t* base() const { return mData; }
    uint8_t* data() { return mData + mRangeOffset; }
    const uint8_t* data() const { return mData + mRangeOffset; }
    size_t capacity() const { return mCapacity; }
    size_t size() const { return mRangeLength; }
    size_t offset() const { return mRangeOffset; }

    // Sets the valid range; offset + size must not pass the capacity (an
    // internal invariant, asserted).
    void setRange(size_t offset, size_t size);

    // The meta message, created on first use.
    sp<AMessage> meta();
    // Drops the meta message: the next meta() starts an empty one (for a
    // buffer used again; whoever still holds the old message keeps it).
    void clearMeta();

private:
    struct InlineTag {};
    ABuffer(InlineTag, uint8_t* data, size_t capacity);
    ~ABuffer() override;

    std::unique_ptr<uint8_t[]> mOwned;
    sp<RefBase> mOwner;  // CreateView: what keeps the bytes alive
    uint8_t* mData;
    size_t mCapacity;
    size_t mRangeOffset;
    size_t mRangeLength;
    sp<AMessage> mMeta;
    // Create's room for the first meta message; null once used (or for a
    // buffer made otherwise).
    void* mMetaSlot = nullptr;
};

}  // namespace android
