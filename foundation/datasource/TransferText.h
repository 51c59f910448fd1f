#pragma once
// The texts the transfer engine puts into results and logs: URLs without
// credentials, and the one-line failure message a caller logs or puts into
// an error event.
#include <cstdint>
#include <string>

#include "foundation/datasource/TransferRequest.h"

namespace android {

// `url` without a "user:password@" part.
std::string urlWithoutCredentials(const std::string& url);

// ".../name" for the last path segment of `url` (no query, no fragment);
// the whole URL without credentials when it has no path.
std::string shortURLName(const std::string& url);

// "segment .../chunk-stream0-00005.m4s: HTTP 404 after 3 tries".
std::string transferFailureMessage(TransferKind kind, const std::string& url,
                                   const std::string& detail, int32_t attempts);

}  // namespace android
