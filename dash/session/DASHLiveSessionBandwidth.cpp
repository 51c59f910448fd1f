// DASHLiveSession: the choice of a representation by measured bandwidth.
#define LOG_TAG "DASHLiveSession"
#include "dash/session/DASHLiveSession.h"

#include <climits>

#include "dash/session/SessionSettings.h"
#include "foundation/Properties.h"
#include "foundation/ALog.h"

namespace android {

int32_t DASHLiveSession::getBandwidthIndex(const AdaptationMeta& adaptation) {
    if (adaptation.bandwidths.empty()) return -1;
    int32_t estimate = 0;
    if (mHTTPDataSource == nullptr || !mHTTPDataSource->estimateBandwidth(&estimate)) return 0;
    int64_t bw = estimate;
    // An optional cap, a clean positive decimal number of bits per second.
    int64_t cap = getDecimalProperty("media.httplive.max-bw", 0, 1, INT64_MAX / 10);
    if (cap > 0 && bw > cap) bw = cap;
    bw = bw * 8 / 10;
    ALOGE("value of bandwidthbps is %lld", static_cast<long long>(bw));
    for (size_t i = adaptation.bandwidths.size(); i-- > 0;) {
        if (static_cast<int64_t>(adaptation.bandwidths[i]) <= bw) return static_cast<int32_t>(i);
    }
    return 0;
}

}  // namespace android
