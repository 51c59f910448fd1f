// Loads the segment index of a single-file representation from arbitrary
// bytes, as the fetcher does, and queries the table it builds. The first
// six bytes choose the plan: byte 0 bit 0 gives an index range (bytes 1-2
// its first byte, 3-4 its length, big-endian), bit 1 makes it exact; byte
// 5 the chunk size. The rest is the media file.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dash/ondemand/SegmentIndexLoader.h"
#include "mpd/MpdTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    android::SegmentIndexPlan plan;
    plan.mediaUrl = plan.indexUrl = "m";
    plan.hasIndex = data[0] & 1;
    plan.indexRangeExact = data[0] & 2;
    plan.indexRange.first = (data[1] << 8) | data[2];
    plan.indexRange.last = plan.indexRange.first + ((data[3] << 8) | data[4]);
    const size_t chunk = 1 + data[5] * 257u;
    data += 6;
    size -= 6;

    android::SegmentIndexLoader loader;
    loader.start(plan);
    for (int turn = 0; loader.state() == android::SegmentIndexLoader::LOADING && turn < 100000; ++turn) {
        const android::SegmentIndexRequest& r = loader.request();
        const size_t first = std::min<uint64_t>(r.first, size);
        const size_t end = r.length == 0 ? size : std::min<uint64_t>(size, first + r.length);
        for (size_t at = first; at < end; at += chunk) loader.onData(data + at, std::min(chunk, end - at));
        loader.onRequestComplete();
    }
    if (auto table = loader.table()) {
        android::AString range;
        int32_t index = 0;
        for (size_t i = 0; i <= table->size(); ++i) table->rangeOf(static_cast<int>(i), &range);
        for (double t : {-1.0, 0.0, 0.5, 2.0, 1e9}) table->findSegment(t, &index);
        android::RepParams rep;
        rep.timescale = 90000;
        table->applyTo(&rep, 10.0);
    }
    return 0;
}
