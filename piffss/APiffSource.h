#pragma once
// APiffSource: the queue between one track of APiffParser and its consumer.
// The parser's thread pushes access units, discontinuity markers and the
// end of stream; the consumer (the segment fetcher, or a MediaSource client
// through read()) pulls them on its own thread.
//
// Units are ABuffers whose meta holds int64 "timeUs" (required: the
// presentation time, µs) and may hold int64 "decodeTimeUs", int32 "isSync",
// int32 "discontinuity", message "extra", object "format" (MetaData) and
// object "codec_private" (ABuffer). A marker is an empty ABuffer whose meta
// holds "discontinuity" = type and "extra".
//
// Format changes travel with the units: the first unit of a new format
// carries "discontinuity" 7 and the new format under "format"; getFormat()
// switches to it when that unit is dequeued (or read), so it always
// describes the unit the consumer takes next.
//
// Every operation may be called from any thread; all state is guarded by
// mLock. dequeueAccessUnit and read block until a unit or the end of
// stream arrives: call them after hasBufferAvailable returned true, or
// where blocking is allowed until signalEOS.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "foundation/ABuffer.h"
#include "foundation/AMessage.h"
#include "foundation/Errors.h"
#include "foundation/media/AnotherPacketSourceQueue.h"
#include "foundation/media/MediaSource.h"
#include "foundation/media/MetaData.h"

namespace android {

class APiffSource : public MediaSource {
public:
    // `notify` is kept for the source's life and not used.
    APiffSource(const sp<MetaData>& format, const sp<AMessage>& notify);

    status_t start(MetaData* params = nullptr) override;
    status_t stop() override;
    sp<MetaData> getFormat() override;
    // Options (seek requests) are ignored. A format change returns
    // INFO_DISCONTINUITY once (getFormat then gives the new format) and the
    // unit itself with the next read.
    status_t read(sp<MediaBuffer>* buffer, const ReadOptions* options = nullptr) override;
    status_t pause() override;
    status_t setBuffers();

    void setFormat(const sp<MetaData>& format);

    // Queues one unit (its meta must hold "timeUs"). A unit with a nonzero
    // "damaged" is dropped. A unit with "codec_private" gets those bytes in
    // front of its own, in place when the unit leaves room before its range
    // (the tracks do), else in a new buffer; it is queued once.
    void queueAccessUnit(const sp<ABuffer>& buffer);
    // Type 7 queues nothing (format changes ride on units). Any other type
    // queues a marker; type 1 (a seek) first empties the queue and revives
    // an ended stream. A format change emptied with the queue is carried
    // by the next unit queued.
    void queueDiscontinuity(int32_t type, const sp<AMessage>& extra);
    // `result` must not be OK.
    void signalEOS(status_t result);

    // True when something is queued; otherwise *finalResult is the final
    // result (OK while the stream goes on).
    bool hasBufferAvailable(status_t* finalResult);
    // As above; *bufferedUs = last queued "timeUs" minus the front unit's
    // (0 when a marker is in front); *count (may be null) = queued entries.
    bool hasBufferAvailable(status_t* finalResult, int64_t* bufferedUs, size_t* count);
    // The front unit's "timeUs" (OK); with a marker in front
    // INFO_DISCONTINUITY; with nothing queued the final result, or
    // WOULD_BLOCK while the stream goes on. *timeUs is 0 unless OK.
    status_t nextBufferTime(int64_t* timeUs);
    // OK with the next unit (a format change unit too); INFO_DISCONTINUITY
    // with a marker; or the final result with *buffer null.
    status_t dequeueAccessUnit(sp<ABuffer>* buffer);
    // Empties the queue (a format change in it is carried by the next unit
    // queued); returns 0.
    status_t flushBuffer();

protected:
    ~APiffSource() override;

private:
    // Blocks until something is queued or the stream ended.
    void waitLocked(std::unique_lock<std::mutex>& lock);
    // Takes the format a format change unit carries.
    void takeFormatLocked(const sp<ABuffer>& unit);
    // Empties the queue; a format change dropped with it moves to the next
    // unit queued.
    void dropQueueLocked();
    sp<ABuffer> withCodecPrivate(const sp<ABuffer>& unit, const sp<ABuffer>& codecPrivate);

    std::mutex mLock;
    std::condition_variable mCondition;
    sp<MetaData> mFormat;
    // A ring that keeps its room: a steady stream queues and takes units
    // without an allocation per unit.
    RingQueue<sp<ABuffer>> mBuffers;
    status_t mEOSResult = OK;
    int64_t mLastQueuedTimeUs = -1;
    // read() announced the format change of the front unit already.
    bool mFormatChangeAnnounced = false;
    // The format of a format change unit a flush dropped.
    sp<MetaData> mCarriedFormat;
    sp<AMessage> mNotify;
};

}  // namespace android
