// DASHLiveSession: the set-up of a live presentation.
#define LOG_TAG "DASHLiveSession"
#include "dash/DASHLiveSession.h"

#include "foundation/ALog.h"

namespace android {

// A live presentation needs the manifest refresh chain, the server clock
// and the fetchers' live-edge placement, which this build does not have:
// it is refused instead of being played from its first segment, which a
// live origin no longer serves.
status_t DASHLiveSession::setUpLive() {
    ALOGE("live presentations are not supported by this build");
    return ERROR_UNSUPPORTED;
}

}  // namespace android
