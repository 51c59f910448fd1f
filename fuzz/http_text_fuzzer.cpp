// Feeds arbitrary text to the parsers of server- and caller-supplied HTTP
// texts: Range and Content-Range values, file URLs and header validation.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/datasource/DataSourceFactory.h"
#include "foundation/datasource/HTTPHeaders.h"
#include "foundation/datasource/HTTPRange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    android::ByteRange range;
    // A negative last is exempt from the order check, so an accepted range may leave it unset; the
    // trap aborts the run on any other inconsistency.
    if (android::parseRangeRequest(text, &range) && (range.first < 0 || (range.last >= 0 && range.last < range.first))) {
        __builtin_trap();
    }
    android::ContentRange contentRange;
    // Here last is inclusive: with a total of 10 it may reach 9 at most, and a negative total
    // skips that bound.
    if (android::parseContentRange(text, &contentRange) &&
        (contentRange.last < contentRange.first ||
         (contentRange.total >= 0 && contentRange.last >= contentRange.total))) {
        __builtin_trap();
    }
    std::string path;
    if (android::fileURLToPath(text, &path) && path.find('\0') != std::string::npos) __builtin_trap();
    // Only the first newline splits, so "a\nb\nc" gives name "a" and value "b\nc"; without one the
    // whole text becomes the name.
    size_t split = text.find('\n');
    android::HTTPHeaders headers;
    headers[text.substr(0, split)] = split == std::string::npos ? "" : text.substr(split + 1);
    android::validateHTTPHeaders(headers);
    return 0;
}
