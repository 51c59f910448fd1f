#pragma once
// URI reference resolution (RFC 3986 section 5), as a browser resolves a
// link against the page it was found on. The MPD's BaseURL elements resolve
// level by level against the MPD's own URL, and relative segment URLs
// against the result; the session resolves the URLs it is handed the same
// way.
//
// No state; safe on any thread.
#include <string>

namespace android {

// The target URI of `reference` resolved against `base` (RFC 3986 section
// 5.2.2, with the dot segments of the result removed, section 5.2.4).
// Leading and trailing ASCII white space of both is ignored, as XML white
// space around a BaseURL is.
//
// `base` should be an absolute URI. Two cases beyond the RFC, so that a
// document of unknown origin still yields usable references:
//  - an empty base gives the reference unchanged;
//  - a base without a scheme (a relative reference itself) is merged with
//    the reference as the RFC merges paths, but its dot segments are kept,
//    so that a later resolution against an absolute URI still sees them.
std::string resolveUri(const std::string& base, const std::string& reference);

// True when `reference` starts with a scheme ("http:", "file:", ...), that
// is, when it is an absolute URI rather than a relative reference.
bool hasUriScheme(const std::string& reference);

// The "file://" URL of a local path: made absolute against the current
// directory, with every byte that may not stand in a URI path
// percent-encoded, so that '#', '?' and '%' in file names survive
// resolution.
std::string fileUrlFromPath(const std::string& path);

}  // namespace android
