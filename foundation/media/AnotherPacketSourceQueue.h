#pragma once
// The queue of an AnotherPacketSource: a ring over one array that grows by
// doubling and keeps its room when emptied, so a stream that queues and
// takes units at a steady rate allocates nothing per unit (a std::deque
// allocates and frees a node every few entries). Not thread-safe: the
// packet source's lock guards it.
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace android {

template <typename T>
class RingQueue {
public:
    template <typename Q, typename V>
    class Iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = V*;
        using reference = V&;

        Iterator() = default;
        Iterator(Q* queue, size_t index) : mQueue(queue), mIndex(index) {}
        reference operator*() const { return mQueue->at(mIndex); }
        pointer operator->() const { return &mQueue->at(mIndex); }
        Iterator& operator++() { ++mIndex; return *this; }
        Iterator& operator--() { --mIndex; return *this; }
        Iterator operator++(int) { Iterator was = *this; ++mIndex; return was; }
        Iterator operator--(int) { Iterator was = *this; --mIndex; return was; }
        bool operator==(const Iterator& other) const { return mIndex == other.mIndex; }
        bool operator!=(const Iterator& other) const { return mIndex != other.mIndex; }

    private:
        Q* mQueue = nullptr;
        size_t mIndex = 0;  // from the front
    };
    using iterator = Iterator<RingQueue, T>;
    using const_iterator = Iterator<const RingQueue, const T>;
    using reverse_iterator = std::reverse_iterator<iterator>;

    bool empty() const { return mCount == 0; }
    size_t size() const { return mCount; }
    T& front() { return at(0); }
    const T& front() const { return at(0); }

    void push_back(T&& value) {
        if (mCount == mSlots.size()) grow();
        mSlots[(mHead + mCount) % mSlots.size()] = std::move(value);
        ++mCount;
    }
    void pop_front() {
        mSlots[mHead] = T();  // lets go of what the entry holds now
        mHead = (mHead + 1) % mSlots.size();
        --mCount;
    }
    void clear() {
        while (!empty()) pop_front();
        mHead = 0;
    }

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, mCount); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, mCount); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }

    T& at(size_t index) { return mSlots[(mHead + index) % mSlots.size()]; }
    const T& at(size_t index) const { return mSlots[(mHead + index) % mSlots.size()]; }

private:
    void grow() {
        std::vector<T> larger(mSlots.empty() ? 64 : mSlots.size() * 2);
        for (size_t i = 0; i < mCount; ++i) larger[i] = std::move(at(i));
        mSlots.swap(larger);
        mHead = 0;
    }

    std::vector<T> mSlots;
    size_t mHead = 0;
    size_t mCount = 0;
};

}  // namespace android
