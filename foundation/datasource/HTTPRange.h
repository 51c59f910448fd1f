#pragma once
// The byte-range texts of HTTP: the "Range" request value a caller may pass
// and the "Content-Range" value of a partial response.
#include <cstdint>
#include <string>

namespace android {

// "bytes=first-" or "bytes=first-last": `last` is -1 when open.
struct ByteRange {
    int64_t first = 0;
    int64_t last = -1;
};

// True for one well-formed range with first <= last < INT64_MAX; false for anything
// else (several ranges, suffix ranges, garbage), which is then passed on
// untouched and cannot be re-positioned.
bool parseRangeRequest(const std::string& value, ByteRange* range);

// "bytes first-last/total" or "bytes first-last/*" (total -1).
struct ContentRange {
    int64_t first = 0;
    int64_t last = 0;
    int64_t total = -1;
};

// False unless the value is well formed, first <= last < INT64_MAX and
// last < total when the total is given.
bool parseContentRange(const std::string& value, ContentRange* range);

}  // namespace android
