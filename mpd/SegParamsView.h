#pragma once
// RepParams::segParams: the start and duration of each media segment of a
// representation, read like a vector of SegParams but computed on demand
// from the shared SegmentPositions (nothing is stored per segment, and a
// copy of the RepParams copies a pointer).
//
// Three states:
// - computed: the segments an MPD lists (a SegmentList) or times (a
//   SegmentTimeline), answered from SegmentPositions; size() is the number
//   of segments described, at most INT32_MAX (the indices the fetchers
//   address);
// - listed: entries the caller added (push_back after clear(), as the
//   fetcher does with a segment index it loaded), held in a vector shared
//   by the copies and copied before a change (copy-on-write);
// - empty: no per-segment times (a template with @duration; the segments
//   are then index × segmentDuration).
//
// For code written against the vector, `const std::vector<SegParams>&`
// still binds to a segParams: the conversion builds that vector once per
// SegmentPositions, shared by every copy, bounded at kLegacyTableLimit
// entries as the tables before it were (past it, callers count on with the
// last duration). New code reads positions() or the view itself instead.
//
// Not thread-safe for writing; reading a view that nobody writes is safe
// from any thread.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace android {

class SegmentPositions;

struct SegParams {
    double startTime = 0;  // seconds from the start of the period
    double duration = 0;   // seconds
};

class SegParamsView {
public:
    // The largest vector the legacy conversion builds (2^20 entries, 24
    // days of 2 s segments).
    static constexpr size_t kLegacyTableLimit = size_t(1) << 20;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = SegParams;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = SegParams;

        const_iterator() = default;
        const_iterator(const SegParamsView* view, size_t index) : mView(view), mIndex(index) {}
        SegParams operator*() const { return (*mView)[mIndex]; }
        SegParams operator[](difference_type n) const { return (*mView)[mIndex + static_cast<size_t>(n)]; }
        const_iterator& operator++() { ++mIndex; return *this; }
        const_iterator operator++(int) { const_iterator was = *this; ++mIndex; return was; }
        const_iterator& operator--() { --mIndex; return *this; }
        const_iterator operator--(int) { const_iterator was = *this; --mIndex; return was; }
        const_iterator& operator+=(difference_type n) { mIndex += static_cast<size_t>(n); return *this; }
        const_iterator& operator-=(difference_type n) { mIndex -= static_cast<size_t>(n); return *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.mIndex) - static_cast<difference_type>(b.mIndex);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.mIndex == b.mIndex; }
        friend bool operator!=(const const_iterator& a, const const_iterator& b) { return a.mIndex != b.mIndex; }
        friend bool operator<(const const_iterator& a, const const_iterator& b) { return a.mIndex < b.mIndex; }
        friend bool operator>(const const_iterator& a, const const_iterator& b) { return a.mIndex > b.mIndex; }
        friend bool operator<=(const const_iterator& a, const const_iterator& b) { return a.mIndex <= b.mIndex; }
        friend bool operator>=(const const_iterator& a, const const_iterator& b) { return a.mIndex >= b.mIndex; }

    private:
        const SegParamsView* mView = nullptr;
        size_t mIndex = 0;
    };
    using iterator = const_iterator;
    using value_type = SegParams;
    using size_type = size_t;

    SegParamsView() = default;
    // Computed from `positions` (null: empty).
    explicit SegParamsView(std::shared_ptr<const SegmentPositions> positions);

    size_t size() const;
    bool empty() const { return size() == 0; }
    // Segment `index`; beyond size() the last duration goes on (computed)
    // or a zero entry (listed, empty).
    SegParams operator[](size_t index) const;
    // As operator[], but a zero entry for an index at or beyond size().
    SegParams at(size_t index) const;
    SegParams front() const { return (*this)[0]; }
    SegParams back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    // Editing makes the view listed (the computed entries are copied
    // first, at most kLegacyTableLimit of them).
    void clear();
    void push_back(const SegParams& segment);
    void reserve(size_t entries);

    // The computed positions (null when listed or empty).
    const std::shared_ptr<const SegmentPositions>& positions() const { return mPositions; }

    // The vector view for code written against std::vector<SegParams>; see
    // the note above. Valid while this view (or a copy of it) is unchanged.
    operator const std::vector<SegParams>&() const;

private:
    std::vector<SegParams>& editable();

    std::shared_ptr<const SegmentPositions> mPositions;
    std::shared_ptr<std::vector<SegParams>> mListed;
};

}  // namespace android
