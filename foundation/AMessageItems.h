#pragma once
// The entry list of an AMessage: room for the first few entries inside the
// message itself, so that a message with a handful of keys (an access
// unit's "timeUs", "decodeTimeUs", "isSync") costs no allocation beyond its
// own. More entries move to the heap, all together (the list stays one
// contiguous array, in insertion order).
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace android {

template <typename T, size_t N>
class InlineList {
public:
    InlineList() = default;
    InlineList(const InlineList& other) { copyFrom(other); }
    InlineList& operator=(const InlineList& other) {
        if (this != &other) {
            clear();
            copyFrom(other);
        }
        return *this;
    }
    ~InlineList() {
        clear();
        releaseHeap();
    }

    T* begin() { return mData; }
    T* end() { return mData + mSize; }
    const T* begin() const { return mData; }
    const T* end() const { return mData + mSize; }
    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    T& back() { return mData[mSize - 1]; }

    void clear() {
        for (size_t i = 0; i < mSize; ++i) mData[i].~T();
        mSize = 0;
    }

    T& emplace_back() {
        if (mSize == mCapacity) grow(mCapacity * 2);
        ::new (static_cast<void*>(mData + mSize)) T();
        return mData[mSize++];
    }

    // Removes one entry, keeping the order of the others.
    void erase(T* at) {
        for (T* next = at + 1; next != end(); ++at, ++next) *at = std::move(*next);
        mData[--mSize].~T();
    }

private:
    void copyFrom(const InlineList& other) {
        if (other.mSize > mCapacity) grow(other.mSize);
        for (const T& item : other) ::new (static_cast<void*>(mData + mSize++)) T(item);
    }

    void grow(size_t capacity) {
        T* moved = static_cast<T*>(::operator new(capacity * sizeof(T)));
        for (size_t i = 0; i < mSize; ++i) {
            ::new (static_cast<void*>(moved + i)) T(std::move(mData[i]));
            mData[i].~T();
        }
        releaseHeap();
        mData = moved;
        mCapacity = capacity;
    }

    void releaseHeap() {
        if (mData != inlineData()) ::operator delete(mData);
    }

    T* inlineData() { return reinterpret_cast<T*>(&mInline); }

    typename std::aligned_storage<sizeof(T) * N, alignof(T)>::type mInline;
    T* mData = inlineData();
    size_t mSize = 0;
    size_t mCapacity = N;
};

}  // namespace android
