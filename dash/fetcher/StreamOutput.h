#pragma once
// StreamOutput: where a fetcher's media goes. It owns the fetcher's demuxer
// (made once for the segment format and kept across stops and restarts) and
// holds the session's packet sources that the fetcher fills while it runs:
// chunks go into the demuxer, access units and markers out of it into the
// sources. A stream the segments turn out not to carry is dropped from the
// mask, so that the fetcher neither fills nor waits for it.
//
// Threads: the fetcher's looper; the packet sources are thread-safe queues
// that the player drains.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "dash/extract/SegmentExtractor.h"
#include "foundation/ABuffer.h"
#include "foundation/AMessage.h"
#include "foundation/Errors.h"
#include "foundation/media/AnotherPacketSource.h"

namespace android {

class StreamOutput {
public:
    // A cue or a document the demuxer could not read: it costs only
    // itself, and the fetcher tells the session.
    using TextFaultReport = std::function<void(const SegmentExtractor::TextFault&)>;
    // The inband events the demuxer found, before the units it has ready
    // go to the sources: the fetcher checks and forwards them.
    using EventReport = std::function<void(std::vector<PiffEvent>*)>;
    // A segment that cost media of the streams, which go on (one that is
    // no media segment at all, one cut short): called once the segment is
    // complete, after the units before the loss went to the sources. The
    // fetcher marks the loss on the sources and tells the session.
    using SegmentFaultReport = std::function<void(const SegmentExtractor::SegmentFault&)>;

    // `segmentFormat`: 0 fragmented MP4, 1 MPEG-2 TS; anything else makes
    // no demuxer. `stopCheck` ends the demuxer's waits (the session quits).
    StreamOutput(int32_t segmentFormat, std::function<bool()> stopCheck, TextFaultReport onTextFault,
                 EventReport onEvents, SegmentFaultReport onSegmentFault = nullptr);

    // A start: the sources of `mask` (StreamType bits) to fill from now on;
    // the demuxer is made the first time.
    void start(uint32_t mask, const std::map<uint32_t, sp<AnotherPacketSource>>& sources);
    // `ready` is called on the demuxer's thread when it has units ready
    // between two feeds (SegmentExtractor::setUnitsReady): the fetcher
    // posts itself a transfer. Before the first start.
    void setUnitsReady(std::function<void()> ready) { mUnitsReady = std::move(ready); }
    // A stop: no source is filled any more.
    void stop();

    uint32_t mask() const { return mMask; }
    // The segments turned out to hold no track of this output's streams
    // that can be delivered (every stream was dropped).
    bool noDeliverableTrack() const { return mNoDeliverableTrack; }
    bool hasSources() const { return !mSources.empty(); }
    // The demuxer; null for an unknown segment format.
    SegmentExtractor* demuxer() const { return mExtractor.get(); }

    // One chunk into the demuxer, and what it has ready into the sources.
    status_t feed(const sp<ABuffer>& chunk, const ChunkInfo& info);
    // A segment's last chunk was fed.
    status_t segmentComplete();
    // Moves every unit the demuxer has ready into the sources.
    status_t transfer();
    // Everything the demuxer holds, parsed and moved to the sources.
    status_t handOver();

    // The smallest queued duration over the sources of the mask, and the
    // final result of the last one asked (a subtitle stream alone never
    // ends the loop).
    int64_t bufferedDurationUs(status_t* finalResult) const;
    // Queues a marker on every source; after it, unit times may start
    // before those delivered (the demuxer's delivery times start afresh).
    void queueDiscontinuity(int32_t type, const sp<AMessage>& extra, bool discard);

private:
    const int32_t mSegmentFormat;
    const std::function<bool()> mStopCheck;
    const TextFaultReport mOnTextFault;
    const EventReport mOnEvents;
    const SegmentFaultReport mOnSegmentFault;
    std::function<void()> mUnitsReady;
    std::unique_ptr<SegmentExtractor> mExtractor;
    uint32_t mMask = 0;
    bool mNoDeliverableTrack = false;
    std::map<uint32_t, sp<AnotherPacketSource>> mSources;
};

}  // namespace android
