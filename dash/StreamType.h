#pragma once
// The stream types a fetcher fills and a player pulls, and the record of a
// representation that the session, its fetchers and the player share. A
// header of its own so that the extractors and parsers below the session
// name the streams without knowing the session.
#include <cstdint>

namespace android {

struct DASHStreamTypes {
    // Bits of a stream mask.
    enum StreamType : uint32_t {
        STREAMTYPE_AUDIO = 1,
        STREAMTYPE_VIDEO = 2,
        STREAMTYPE_SUBTITLES = 4,
    };

    // What a player may show while it plays.
    struct Representation {
        uint32_t bandwidth = 0;  // bits per second, as the MPD says
        uint32_t width = 0;
        uint32_t height = 0;
        bool operator==(const Representation& o) const {
            return bandwidth == o.bandwidth && width == o.width && height == o.height;
        }
    };
};

}  // namespace android
