/*
 * Checks header names and values and finds a header regardless of case. Map keys differ by case,
 * so "Range" and "range" can both be present; the lookup returns the first in map order.
 */
#include "foundation/datasource/HTTPHeaders.h"

#include <strings.h>

namespace android {

namespace {

bool validName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        // Without the unsigned cast, bytes from 0x80 up could be negative and fail as control
        // characters.
        if (u <= ' ' || u == 0x7f || c == ':') return false;
    }
    return true;
}

bool validValue(const std::string& value) {
    for (char c : value) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

}  // namespace

status_t validateHTTPHeaders(const HTTPHeaders& headers) {
    for (const auto& [name, value] : headers) {
        if (!validName(name) || !validValue(value)) return BAD_VALUE;
    }
    return OK;
}

HTTPHeaders::const_iterator findHTTPHeader(const HTTPHeaders& headers, const std::string& name) {
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (strcasecmp(it->first.c_str(), name.c_str()) == 0) return it;
    }
    return headers.end();
}

}  // namespace android
