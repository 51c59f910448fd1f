#pragma once
// Fragmented MP4 segments through the library's fragment parser, which
// parses on a thread of its own: each chunk is handed over as it arrives,
// and the end of every segment waits until the parser has queued all its
// units, so that a segment's units reach the player before the next
// segment's, and the last segment's before the end of stream.
#include "dash/SegmentExtractor.h"
#include "piffss/APiffParser.h"

namespace android {

class PiffSegmentExtractor : public SegmentExtractor {
public:
    PiffSegmentExtractor();
    ~PiffSegmentExtractor() override;

    status_t feed(const sp<ABuffer>& chunk, const ChunkInfo& info) override;
    status_t endSegment() override;
    status_t endOfStream() override;
    // A stream is known to be absent once a whole segment (the
    // initialization segment first) has been parsed without a track for it.
    status_t transfer(uint32_t stream, const sp<AnotherPacketSource>& target) override;

private:
    sp<APiffParser> mPiffParser;
    bool mSegmentParsed = false;
};

}  // namespace android
