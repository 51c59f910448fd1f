#pragma once
// Words for the library's status codes, for log lines and user messages.
#include "foundation/Errors.h"

namespace android {

// "connection failed or I/O error", "not found", ...; never null.
const char* statusText(status_t status);

}  // namespace android
