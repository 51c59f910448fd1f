#pragma once
// Status codes shared by every subsystem. Operations return a status_t or a
// bool; nothing throws across an interface.
#include <cstdint>
#include <limits>

namespace android {

typedef int32_t status_t;

enum : status_t {
    OK = 0,
    NO_ERROR = 0,
    // The operation would block, or was abandoned because the caller asked
    // to quit; try again later.
    WOULD_BLOCK = -11,
    // A name or handler that is not (or no longer) registered.
    NAME_NOT_FOUND = -2,
    // Not ready yet (asked before what it needs is known).
    NO_INIT = -19,
    BAD_VALUE = -22,
    INVALID_OPERATION = -38,
    TIMED_OUT = -110,

    ERROR_IO = -1004,
    ERROR_MALFORMED = -1007,
    // Also the HTTP "412 Precondition Failed" answer.
    ERROR_OUT_OF_RANGE = -1008,
    ERROR_UNSUPPORTED = -1010,
    ERROR_END_OF_STREAM = -1011,
    INFO_DISCONTINUITY = -1013,

    // Encrypted media: no key for a sample's key ID; a sample that did not
    // decrypt (an error of the decryptor, or clear bytes that cannot be
    // right, as with a wrong key).
    ERROR_DRM_NO_LICENSE = -2001,
    ERROR_DRM_DECRYPT = -2005,

    UNKNOWN_ERROR = std::numeric_limits<int32_t>::min(),
};

}  // namespace android
