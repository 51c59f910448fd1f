// Passes access units and discontinuity markers from producer to consumer through one deque
// guarded by mLock. Units and markers leave in the order they were queued, and the end result set
// by signalEOS is returned only once the deque is empty. A format set behind a pending format
// change marker travels in that marker's entry and becomes mFormat when the marker is dequeued or
// dropped.
#define LOG_TAG "AnotherPacketSource"
#include "foundation/media/AnotherPacketSource.h"

#include <cstdlib>

#include "foundation/ALog.h"

namespace android {

AnotherPacketSource::AnotherPacketSource(const sp<MetaData>& format) : mFormat(format) {}

void AnotherPacketSource::setFormat(const sp<MetaData>& format) {
    std::lock_guard<std::mutex> lock(mLock);
    // Searching from the back picks the newest format change marker; older ones keep the formats
    // they already hold.
    for (auto it = mEntries.rbegin(); it != mEntries.rend(); ++it) {
        if (it->isMarker && (it->type & kFormatBits)) {
            it->nextFormat = format;
            return;
        }
    }
    mFormat = format;
}

sp<MetaData> AnotherPacketSource::getFormat() {
    std::lock_guard<std::mutex> lock(mLock);
    return mFormat;
}

void AnotherPacketSource::queueAccessUnit(const sp<ABuffer>& buffer) {
    int64_t timeUs = 0;
    CHECK(buffer->meta()->findInt64("timeUs", &timeUs));
    std::lock_guard<std::mutex> lock(mLock);
    Entry entry;
    entry.buffer = buffer;
    entry.timeUs = timeUs;
    mEntries.push_back(std::move(entry));
    mHaveQueuedUnit = true;
    mLastQueuedTimeUs = timeUs;
    mCondition.notify_all();
}

// The caller must hold mLock and must already have rescued any nextFormat from the entries.
// Clearing mHaveQueuedUnit stops isFinished from judging by a unit that was dropped.
void AnotherPacketSource::resetQueueLocked() {
    mEntries.clear();
    mHaveQueuedUnit = false;
    mLastQueuedTimeUs = 0;
}

void AnotherPacketSource::queueDiscontinuity(int32_t type, const sp<AMessage>& extra, bool discard) {
    sp<ABuffer> marker = new ABuffer(size_t(0));
    marker->meta()->setInt32("discontinuity", type);
    if (extra != nullptr) marker->meta()->setMessage("extra", extra);

    std::lock_guard<std::mutex> lock(mLock);
    if (discard) {
        // A format change queued earlier would be lost with its marker:
        // it becomes the current format at once.
        for (const Entry& entry : mEntries) {
            // Entries are visited oldest first, so the last pending format wins.
            if (entry.isMarker && entry.nextFormat != nullptr) mFormat = entry.nextFormat;
        }
        resetQueueLocked();
    }
    mEOSResult = OK;
    Entry entry;
    entry.buffer = marker;
    entry.isMarker = true;
    entry.type = type;
    mEntries.push_back(std::move(entry));
    mCondition.notify_all();
}

void AnotherPacketSource::signalEOS(status_t result) {
    CHECK(result != OK);
    std::lock_guard<std::mutex> lock(mLock);
    mEOSResult = result;
    mCondition.notify_all();
}

void AnotherPacketSource::clear() {
    std::lock_guard<std::mutex> lock(mLock);
    for (const Entry& entry : mEntries) {
        if (entry.isMarker && entry.nextFormat != nullptr) mFormat = entry.nextFormat;
    }
    resetQueueLocked();
    mEOSResult = OK;
}

bool AnotherPacketSource::hasBufferAvailable(status_t* finalResult) {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mEntries.empty()) {
        *finalResult = OK;
        return true;
    }
    *finalResult = mEOSResult;
    return false;
}

status_t AnotherPacketSource::dequeueAccessUnit(sp<ABuffer>* buffer) {
    buffer->clear();
    std::unique_lock<std::mutex> lock(mLock);
    // The predicate is checked again after each wakeup, so a spurious one, or one where another
    // consumer took the entry, just waits on.
    mCondition.wait(lock, [this] { return !mEntries.empty() || mEOSResult != OK; });
    if (mEntries.empty()) return mEOSResult;

    Entry entry = std::move(mEntries.front());
    mEntries.pop_front();
    *buffer = entry.buffer;
    if (!entry.isMarker) return OK;
    // The format switches under the same lock that removes the marker, so a getFormat call made
    // after INFO_DISCONTINUITY sees the new one.
    if ((entry.type & kFormatBits) && entry.nextFormat != nullptr) mFormat = entry.nextFormat;
    return INFO_DISCONTINUITY;
}

int64_t AnotherPacketSource::getBufferedDurationUs(status_t* finalResult) {
    std::lock_guard<std::mutex> lock(mLock);
    *finalResult = mEOSResult;
    int64_t total = 0;
    int64_t units = 0;
    int64_t firstUs = 0, lastUs = 0;
    auto endRun = [&]() {
        if (units == 0) return;
        const int64_t spanUs = lastUs - firstUs;
        total += spanUs;
        // Reordered or repeated times can make the span 0 or negative; only
        // a run that moves forward has a mean interval to add.
        if (units > 1 && spanUs > 0) total += spanUs / (units - 1);
        units = 0;
    };
    for (const Entry& entry : mEntries) {
        if (entry.isMarker) {
            endRun();
            continue;
        }
        if (units == 0) firstUs = entry.timeUs;
        ++units;
        lastUs = entry.timeUs;
    }
    endRun();
    return total;
}

status_t AnotherPacketSource::nextBufferTime(int64_t* timeUs) {
    std::lock_guard<std::mutex> lock(mLock);
    *timeUs = 0;
    if (mEntries.empty()) return mEOSResult != OK ? mEOSResult : WOULD_BLOCK;
    // A marker carries no time, so it yields WOULD_BLOCK even though dequeueAccessUnit would
    // return it at once.
    if (mEntries.front().isMarker) return WOULD_BLOCK;
    *timeUs = mEntries.front().timeUs;
    return OK;
}

bool AnotherPacketSource::isFinished(int64_t durationUs) {
    std::lock_guard<std::mutex> lock(mLock);
    // True as soon as the end is signalled, even with units still waiting in the queue.
    if (mEOSResult != OK) return true;
    if (durationUs <= 0 || !mHaveQueuedUnit) return false;
    // The last queued time outlives the dequeuing of its unit. For a duration of 10000000, a last
    // unit at 9960000 is 40000 away and counts as finished; one exactly 100000 away does not.
    return std::llabs(durationUs - mLastQueuedTimeUs) < kFinishedSlackUs;
}

}  // namespace android
