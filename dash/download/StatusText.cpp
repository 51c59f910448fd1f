/*
 * Maps a status code to a fixed English phrase through a single switch, without any state. What
 * comes back is a string literal, so the caller never frees it.
 */
#include "dash/download/StatusText.h"

namespace android {

const char* statusText(status_t status) {
    switch (status) {
        case OK: return "success";
        case WOULD_BLOCK: return "interrupted";
        case NAME_NOT_FOUND: return "not found";
        case BAD_VALUE: return "bad value";
        case INVALID_OPERATION: return "invalid operation";
        case TIMED_OUT: return "timed out";
        case ERROR_IO: return "connection failed or I/O error";
        case ERROR_MALFORMED: return "malformed data";
        case ERROR_OUT_OF_RANGE: return "out of range or precondition failed";
        case ERROR_UNSUPPORTED: return "unsupported";
        case ERROR_END_OF_STREAM: return "end of stream";
        case INFO_DISCONTINUITY: return "discontinuity";
        // A bare HTTP status among the named codes; a number without a case, such as 500, gets the
        // default word.
        case 404: return "not found";
        case UNKNOWN_ERROR: return "unknown error";
        default: return "error";
    }
}

}  // namespace android
