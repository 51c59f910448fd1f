#pragma once
// One HTTP request to a time source, bounded in time: a GET through a
// connection of the player's HTTP service that gives the response body (a
// time text) or only its Date header.
#include <cstdint>
#include <string>

#include "foundation/Errors.h"
#include "foundation/RefBase.h"
#include "foundation/datasource/IMediaHTTPService.h"

namespace android {

// Longest body a time source may send; a time text is a few dozen bytes.
constexpr size_t kMaxTimeBodySize = 1024;

struct TimeResponse {
    std::string body;   // when asked for, at most kMaxTimeBodySize bytes
    std::string date;   // the Date header, when asked for
    int64_t sentUs = 0;      // system time when the request was started
    int64_t receivedUs = 0;  // system time when the answer was complete
};

// Fetches `url`. With `wantBody` the whole body is read, otherwise only
// the headers are awaited and the body is dropped unread (the connection
// then closes). Everything together takes at most `timeoutMs`: a watchdog
// interrupts the connection at the deadline.
//   OK
//   WOULD_BLOCK      the deadline came first
//   ERROR_MALFORMED  a body longer than kMaxTimeBodySize, or no Date header
//   UNKNOWN_ERROR    the service made no connection
//   otherwise the connection's own error (ERROR_IO, 404, ...)
status_t fetchTimeResponse(const sp<IMediaHTTPService>& service, const std::string& url,
                           bool wantBody, int64_t timeoutMs, TimeResponse* response);

}  // namespace android
