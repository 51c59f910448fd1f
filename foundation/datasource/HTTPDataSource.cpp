/*
 * Passes transfer samples and rate queries to mBandwidth, so a subclass only has to time its
 * reads.
 */
#include "foundation/datasource/HTTPDataSource.h"

namespace android {

bool HTTPDataSource::estimateBandwidth(int32_t* bandwidthBps) {
    return mBandwidth.estimate(bandwidthBps);
}

void HTTPDataSource::addBandwidthSample(int64_t bytes, int64_t durationUs) {
    mBandwidth.addSample(bytes, durationUs);
}

}  // namespace android
