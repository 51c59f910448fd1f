/*
 * Default for sources that measure no transfer rate: false, output untouched.
 */
#include "foundation/datasource/DataSource.h"

namespace android {

bool DataSource::estimateBandwidth(int32_t* /*bandwidthBps*/) {
    return false;
}

}  // namespace android
