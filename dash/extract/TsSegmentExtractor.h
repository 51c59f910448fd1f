#pragma once
// MPEG-2 transport stream segments through the platform's demuxer. Chunks
// of any size are cut into packets across chunk and segment boundaries, so
// no byte is lost where a packet spans two chunks, and garbage between
// packets is skipped the way TsPacketSync re-aligns.
#include "dash/extract/SegmentExtractor.h"
#include "foundation/media/ATSParser.h"
#include "foundation/media/TsPacketSync.h"

namespace android {

class TsSegmentExtractor : public SegmentExtractor {
public:
    TsSegmentExtractor();

    status_t feed(const sp<ABuffer>& chunk, const ChunkInfo& info) override;
    // A segment ends at a packet boundary, so the last PES of each stream
    // is complete: it is handed over now, not when the next segment starts
    // it again (which would also take the counters that restart with a new
    // file for lost packets and mark it damaged).
    status_t endSegment() override;
    status_t endOfStream() override;
    // A stream the demuxer has not seen yet is not reported absent: its
    // first packets may come with a later chunk.
    status_t transfer(uint32_t stream, const sp<AnotherPacketSource>& target) override;
    // Also forgets a packet cut by the interrupted download.
    void seekDiscontinuity(const sp<AMessage>& extra) override;
    // Every segment is handed over whole at its end already.
    status_t endOfPeriod() override { return OK; }

private:
    // At a segment's end: a segment without one packet is no media
    // segment (SegmentFault "skipped"); one that ends inside a packet was
    // cut, and the PES that packet carried is marked damaged. Bytes held
    // that cannot become a packet are dropped.
    void checkSegmentEnd();
    // Within the period, not damaged (a damaged unit is dropped and
    // counted as a loss), and not delivered before.
    bool deliverable(uint32_t stream, const sp<ABuffer>& unit);

    sp<ATSParser> mTSParser;
    TsPacketSync mSync;
    // Of the segment fed last; the units a transfer moves belong to it
    // (each segment's last units are handed over at its end).
    int64_t mTimeOffsetUs = 0;
    // The segment being fed: its bytes so far, and the parser's packet
    // count when it started.
    uint64_t mSegmentBytes = 0;
    uint64_t mSegmentFirstPacket = 0;
};

// Moves what `from` holds into `to`: access units as they are, and a format
// change as a marker followed by the new format. A time discontinuity of
// `from` is dropped (the fetcher queues its own with a seek). `to` that has
// no format yet takes `from`'s. `timeOffsetUs` is added to every unit's
// "timeUs". `takeMark` (may be empty) says when a format change marker
// (bits `formatBit`) is due before the next unit even without one of
// `from`'s, and gives its extra. `keep` (may be empty) sees each unit with
// its time moved and says whether it is delivered.
void movePacketSourceUnits(const sp<AnotherPacketSource>& from, const sp<AnotherPacketSource>& to,
                           int64_t timeOffsetUs, int32_t formatBit = 0,
                           const std::function<bool(sp<AMessage>*)>& takeMark = nullptr,
                           const std::function<bool(const sp<ABuffer>&)>& keep = nullptr);

}  // namespace android
