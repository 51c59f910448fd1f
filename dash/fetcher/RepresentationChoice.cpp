// RepresentationChoice: the cap after an abandoned transfer and the
// entries whose initialization failed.
#include "dash/fetcher/RepresentationChoice.h"

#include <algorithm>

namespace android {

void RepresentationChoice::enterPeriod(int32_t period) {
    if (mFailedPeriod == period) return;
    mInitFailed.clear();
    mFailedPeriod = period;
}

bool RepresentationChoice::failed(int32_t entry) const {
    return std::find(mInitFailed.begin(), mInitFailed.end(), static_cast<size_t>(entry)) != mInitFailed.end();
}

int32_t RepresentationChoice::entryFor(int32_t wanted, size_t count, int32_t period) {
    int32_t index = wanted;
    if (index < 0 || static_cast<size_t>(index) >= count) index = 0;
    if (mCap > 0 && index >= mCap) index = mCap - 1;
    mCap = -1;
    enterPeriod(period);
    if (!failed(index)) return index;
    // The nearest below first (it costs less to fetch), then above.
    for (int32_t i = index - 1; i >= 0; --i) {
        if (!failed(i)) return i;
    }
    for (int32_t i = index + 1; static_cast<size_t>(i) < count; ++i) {
        if (!failed(i)) return i;
    }
    return index;
}

bool RepresentationChoice::initFailed(int32_t period, size_t entry, size_t count) {
    enterPeriod(period);
    if (!failed(static_cast<int32_t>(entry))) mInitFailed.push_back(entry);
    return mInitFailed.size() < count;
}

}  // namespace android
