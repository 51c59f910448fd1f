#include "mpd/SegParamsView.h"

#include <algorithm>
#include <climits>

#include "mpd/SegmentPositions.h"

namespace android {

SegParamsView::SegParamsView(std::shared_ptr<const SegmentPositions> positions)
    : mPositions(std::move(positions)) {}

size_t SegParamsView::size() const {
    if (mListed != nullptr) return mListed->size();
    if (mPositions == nullptr) return 0;
    return static_cast<size_t>(std::min<uint64_t>(mPositions->count(), INT32_MAX));
}

SegParams SegParamsView::operator[](size_t index) const {
    if (mListed != nullptr) return index < mListed->size() ? (*mListed)[index] : SegParams();
    if (mPositions == nullptr) return SegParams();
    return mPositions->segmentAt(index);
}

SegParams SegParamsView::at(size_t index) const {
    return index < size() ? (*this)[index] : SegParams();
}

std::vector<SegParams>& SegParamsView::editable() {
    if (mListed == nullptr) {
        auto listed = std::make_shared<std::vector<SegParams>>();
        if (mPositions != nullptr) *listed = mPositions->legacyTable();
        mListed = std::move(listed);
        mPositions.reset();
    } else if (mListed.use_count() > 1) {
        // Another copy shares the entries: it keeps them as they are.
        mListed = std::make_shared<std::vector<SegParams>>(*mListed);
    }
    return *mListed;
}

void SegParamsView::clear() {
    mPositions.reset();
    mListed = std::make_shared<std::vector<SegParams>>();
}

void SegParamsView::push_back(const SegParams& segment) {
    editable().push_back(segment);
}

void SegParamsView::reserve(size_t entries) {
    editable().reserve(entries);
}

SegParamsView::operator const std::vector<SegParams>&() const {
    static const std::vector<SegParams> kNone;
    if (mListed != nullptr) return *mListed;
    if (mPositions != nullptr) return mPositions->legacyTable();
    return kNone;
}

}  // namespace android
