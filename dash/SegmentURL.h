#pragma once
// Where a segment is fetched from: the URL makeURL gives, resolved as a
// URI reference (RFC 3986, section 5) against the MPD's own URL after any
// redirect of its request.
#include <string>

namespace android {

// `reference` resolved against the absolute URL `base`. An absolute
// reference is returned as it is.
std::string resolveSegmentURL(const std::string& base, const std::string& reference);

}  // namespace android
