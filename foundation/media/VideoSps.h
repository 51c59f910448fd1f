#pragma once
// Picture size from a sequence parameter set, for the formats of H.264 and
// HEVC streams. Both take one NAL unit (header included, no start code) as
// carried, emulation prevention bytes still in place.
#include <cstddef>
#include <cstdint>

namespace android {

struct VideoSize {
    int32_t width = 0;
    int32_t height = 0;
};

// False for a truncated or inconsistent SPS (or another NAL type).
bool parseAvcSps(const uint8_t* nal, size_t size, VideoSize* out);
bool parseHevcSps(const uint8_t* nal, size_t size, VideoSize* out);

}  // namespace android
