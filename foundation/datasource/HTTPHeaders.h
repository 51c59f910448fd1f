#pragma once
// Request headers as the player gives them: an ordered map from header name
// to value, sent in this order.
#include <map>
#include <string>

#include "foundation/Errors.h"

namespace android {

using HTTPHeaders = std::map<std::string, std::string>;

// OK, or BAD_VALUE when a name is empty or holds a character that would end
// or split the header line (CR, LF, NUL, ':' or white space in a name; CR,
// LF or NUL in a value). Such input would let a caller's value inject
// headers or requests of its own.
status_t validateHTTPHeaders(const HTTPHeaders& headers);

// The entry whose name equals `name` ignoring ASCII case, or end().
HTTPHeaders::const_iterator findHTTPHeader(const HTTPHeaders& headers, const std::string& name);

}  // namespace android
