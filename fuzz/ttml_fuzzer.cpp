// The TTML parser over arbitrary documents.
#include <cstddef>
#include <cstdint>

#include "foundation/media/TtmlParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    android::TtmlDocument doc;
    android::parseTtml(reinterpret_cast<const char*>(data), size, &doc);
    return 0;
}
