#pragma once
// The libcurl options that every HTTP client of the library sets on its
// easy handles, so that the blocking connection and the transfer engine
// cannot drift apart on what a server may make them do.
#include <cstdint>

#include <curl/curl.h>

namespace android {

// No signals, a 128 KiB receive buffer, TCP keep-alive, a GET, the connect
// time-out, at most `maxRedirects` redirects (none for 0), http and https
// only for the request and every redirect, and TLS peer and host
// verification against the system's certificate store.
void setCommonCurlOptions(CURL* easy, int64_t connectTimeoutMs, int32_t maxRedirects);

}  // namespace android
