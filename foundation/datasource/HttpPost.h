#pragma once
// One blocking HTTP(S) POST with a body, for the few requests that are not
// media downloads (a license request). libcurl easy on the calling thread,
// with the rules of the media connection (CurlHTTPConnection): http and
// https only, also after redirects; certificate and host verification on;
// at most `maxRedirects` redirects; the caller's headers checked for line
// breaks and bad names before anything is sent. The whole exchange ends
// within `timeoutMs`, and `cancel` (asked several times a second) ends it
// at once. The response body is bounded: a larger one is refused.
//
// Thread: any; one call per thread at a time. Nothing here logs the body.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/Errors.h"
#include "foundation/datasource/HTTPHeaders.h"

namespace android {

struct HttpPostRequest {
    std::string url;
    HTTPHeaders headers;       // sent as given, after Content-Type
    std::string contentType = "application/json";
    std::string body;
    int64_t timeoutMs = 15000;
    int64_t connectTimeoutMs = 10000;
    int32_t maxRedirects = 5;
    size_t maxResponseBytes = 1 << 20;
};

struct HttpPostResponse {
    int32_t httpStatus = 0;    // 0 when no response came
    std::string body;
    // Why the exchange failed (libcurl's text), "" when a response came.
    std::string errorText;
};

// OK when a response came (whatever its HTTP status: see httpStatus);
// BAD_VALUE for a URL or headers that would inject lines; ERROR_UNSUPPORTED
// for a scheme other than http/https; TIMED_OUT after the deadline;
// ERROR_OUT_OF_RANGE for a response larger than allowed; WOULD_BLOCK when
// `cancel` said stop; ERROR_IO for any other failure.
status_t httpPost(const HttpPostRequest& request, HttpPostResponse* response,
                  const std::function<bool()>& cancel = nullptr);

}  // namespace android
