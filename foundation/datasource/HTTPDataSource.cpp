#include "foundation/datasource/HTTPDataSource.h"

namespace android {

bool HTTPDataSource::estimateBandwidth(int32_t* bandwidthBps) {
    return mBandwidth.estimate(bandwidthBps);
}

void HTTPDataSource::addBandwidthSample(int64_t bytes, int64_t durationUs) {
    mBandwidth.addSample(bytes, durationUs);
}

void HTTPDataSource::lowerEstimate(int64_t bytes, int64_t durationUs) {
    mBandwidth.reset();
    // Even a transfer that brought nothing says the rate is low, not unknown.
    mBandwidth.addSample(bytes > 0 ? bytes : 1, durationUs);
}

}  // namespace android
