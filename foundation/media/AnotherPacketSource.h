#pragma once
// A thread-safe FIFO of access units between a producer (a demultiplexer or
// a fetcher, on the session's looper) and a consumer (the fetcher or the
// player, on their own threads). Besides access units it carries
// discontinuity markers and, once the stream has ended, a final result.
//
// Access units are ABuffers whose meta holds int64 "timeUs" (required) and
// optionally int32 "damaged" and others, passed through untouched. A marker
// is an empty ABuffer whose meta holds int32 "discontinuity" (the type, bits
// of ATSParser::DiscontinuityType) and, when given, the message "extra".
//
// Every operation may be called from any thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "foundation/ABuffer.h"
#include "foundation/AMessage.h"
#include "foundation/Errors.h"
#include "foundation/media/AnotherPacketSourceQueue.h"
#include "foundation/RefBase.h"
#include "foundation/media/MetaData.h"

namespace android {

class AnotherPacketSource : public RefBase {
public:
    // `format` may be null: it is then set later with setFormat.
    explicit AnotherPacketSource(const sp<MetaData>& format);

    // The format of the units the consumer dequeues next. While a format
    // change marker (type with bit 2 or 4) that the consumer has not yet
    // dequeued is queued, setFormat stores the new format with that marker
    // and getFormat keeps returning the old one until the marker is dequeued.
    void setFormat(const sp<MetaData>& format);
    sp<MetaData> getFormat();

    // Queues one access unit; its meta must hold "timeUs" (asserted: the
    // producers always set it). Wakes a waiting consumer.
    void queueAccessUnit(const sp<ABuffer>& buffer);

    // Queues a marker of `type` with `extra` (may be null). With `discard`,
    // the units and markers still queued are dropped first. Any marker ends
    // a previous end of stream: more data follows.
    void queueDiscontinuity(int32_t type, const sp<AMessage>& extra, bool discard);

    // Ends the stream with `result` (not OK; asserted): once the queue is
    // empty, dequeueAccessUnit returns it.
    void signalEOS(status_t result);

    // Drops every queued unit and marker and forgets the end of stream; the
    // format is kept.
    void clear();

    // True when something is queued (*finalResult = OK); otherwise false with
    // *finalResult the final result (OK while the stream goes on).
    bool hasBufferAvailable(status_t* finalResult);

    // Blocks until something is queued or the stream has ended. Returns OK
    // with the next access unit, INFO_DISCONTINUITY with the next marker, or
    // the final result with *buffer null.
    status_t dequeueAccessUnit(sp<ABuffer>* buffer);

    // The media time queued: the sum, over the runs of units between
    // markers, of last minus first "timeUs" plus the mean interval of the
    // run, since the last unit lasts too: two whole 2 s segments of 25 fps
    // video count 4 s, not 3.96 s. *finalResult receives the final result
    // (OK while the stream goes on).
    int64_t getBufferedDurationUs(status_t* finalResult);

    // The "timeUs" of the next unit to dequeue, or, when a marker or nothing
    // is next, -11 (WOULD_BLOCK) or the final result.
    status_t nextBufferTime(int64_t* timeUs);

    // True when the stream has ended, or when the last queued unit is within
    // 100 ms of a positive `durationUs` (the end of the presentation).
    bool isFinished(int64_t durationUs);

private:
    struct Entry {
        sp<ABuffer> buffer;
        bool isMarker = false;
        int32_t type = 0;
        int64_t timeUs = 0;
        // For a format change marker: the format that starts with it.
        sp<MetaData> nextFormat;
    };

    static constexpr int32_t kFormatBits = 2 | 4;
    static constexpr int64_t kFinishedSlackUs = 100000;

    void resetQueueLocked();

    std::mutex mLock;
    std::condition_variable mCondition;
    RingQueue<Entry> mEntries;
    sp<MetaData> mFormat;
    status_t mEOSResult = OK;
    bool mHaveQueuedUnit = false;
    int64_t mLastQueuedTimeUs = 0;
};

}  // namespace android
