// Keeps a first-in, first-out queue of access units and discontinuity markers between a producing
// and a consuming thread. queueAccessUnit finishes a unit before it goes in: it puts the codec
// bytes in front and attaches a format change that a flush dropped. dequeueAccessUnit and read are
// two ways out of the same queue, the first handing over the ABuffer itself, the second a copy in
// a MediaBuffer. The result set by signalEOS shows only once the queue is empty, so units queued
// before it still come out.
#define LOG_TAG "APiffSource"
#include "piffss/APiffSource.h"

#include <cstring>

#include "foundation/ALog.h"
#include "foundation/CopyCount.h"

namespace android {

namespace {

constexpr int32_t kFormatChange = 7;  // APiffParser::DISCONTINUITY_FORMATCHANGE
constexpr int32_t kTimeDiscontinuity = 1;

// A unit without a "discontinuity" key, or with type 7, is no marker: it holds a sample and must
// have "timeUs". Any other type makes it one, for which nextBufferTime and both ways out return
// INFO_DISCONTINUITY.
bool isMarker(const sp<ABuffer>& unit) {
    int32_t type;
    return unit->meta()->findInt32("discontinuity", &type) && type != kFormatChange;
}

// The keys a unit carries: times, sync flag, the format change and its
// format, and the configuration bytes it now begins with.
void copyUnitMeta(const sp<AMessage>& from, const sp<AMessage>& to) {
    int64_t time;
    int32_t value;
    sp<RefBase> object;
    // Only the keys listed in these loops survive the move to a new buffer, so a key the consumer
    // relies on has to be listed under its type.
    for (const char* key : {"timeUs", "decodeTimeUs"}) {
        if (from->findInt64(key, &time)) to->setInt64(key, time);
    }
    for (const char* key : {"isSync", "discontinuity"}) {
        if (from->findInt32(key, &value)) to->setInt32(key, value);
    }
    for (const char* key : {"format", "codec_private"}) {
        if (from->findObject(key, &object)) to->setObject(key, object);
    }
}

bool isFormatChange(const sp<ABuffer>& unit) {
    int32_t type;
    return unit->meta()->findInt32("discontinuity", &type) && type == kFormatChange;
}

}  // namespace

APiffSource::APiffSource(const sp<MetaData>& format, const sp<AMessage>& notify)
    : mFormat(format), mNotify(notify) {
    ALOGE("APiffSource::APiffSource()");
}

APiffSource::~APiffSource() { ALOGE("APiffSource::~APiffSource()"); }

status_t APiffSource::start(MetaData*) { return OK; }
status_t APiffSource::stop() { return OK; }
status_t APiffSource::pause() { return ERROR_UNSUPPORTED; }
status_t APiffSource::setBuffers() { return ERROR_UNSUPPORTED; }

sp<MetaData> APiffSource::getFormat() {
    std::lock_guard<std::mutex> lock(mLock);
    return mFormat;
}

void APiffSource::setFormat(const sp<MetaData>& format) {
    std::lock_guard<std::mutex> lock(mLock);
    mFormat = format;
}

// Returns the unit itself when its offset is at least the prefix size, else a new buffer. With an
// offset of 40 and a prefix of 30 bytes, the prefix fills bytes 10 to 39 and the range then starts
// at 10; with an offset of 20 both parts are copied.
sp<ABuffer> APiffSource::withCodecPrivate(const sp<ABuffer>& unit, const sp<ABuffer>& codecPrivate) {
    const size_t prefix = codecPrivate->size();
    if (unit->offset() >= prefix) {
        // The producer left room in front of the sample: no second copy.
        const size_t offset = unit->offset() - prefix;
        memcpy(unit->base() + offset, codecPrivate->data(), prefix);
        unit->setRange(offset, prefix + unit->size());
        return unit;
    }
    sp<ABuffer> joined = new ABuffer(prefix + unit->size());
    memcpy(joined->data(), codecPrivate->data(), prefix);
    memcpy(joined->data() + prefix, unit->data(), unit->size());
    countCopy(CopySite::UNIT_PREFIX, unit->size());
    copyUnitMeta(unit->meta(), joined->meta());
    return joined;
}

void APiffSource::queueAccessUnit(const sp<ABuffer>& buffer) {
    int32_t damaged = 0;
    // Tested first, so that a damaged unit may lack "timeUs" without tripping the CHECK below and
    // does not use up a carried format.
    if (buffer->meta()->findInt32("damaged", &damaged) && damaged != 0) return;
    int64_t timeUs = 0;
    CHECK(buffer->meta()->findInt64("timeUs", &timeUs));

    sp<ABuffer> unit = buffer;
    sp<RefBase> object;
    if (buffer->meta()->findObject("codec_private", &object) && object != nullptr) {
        unit = withCodecPrivate(buffer, static_cast<ABuffer*>(object.get()));
    }
    std::lock_guard<std::mutex> lock(mLock);
    if (mCarriedFormat != nullptr) {
        // A seek dropped the unit that carried a format change: this one
        // carries it instead, so that the consumer still sees it.
        if (!isFormatChange(unit)) {
            unit->meta()->setInt32("discontinuity", kFormatChange);
            unit->meta()->setObject("format", mCarriedFormat);
        }
        // Cleared in both cases: a unit that brings its own format change is newer than the
        // dropped one and replaces it.
        mCarriedFormat.clear();
    }
    mLastQueuedTimeUs = timeUs;
    mBuffers.push_back(std::move(unit));
    mCondition.notify_all();
}

void APiffSource::queueDiscontinuity(int32_t type, const sp<AMessage>& extra) {
    if (type == kFormatChange) {
        ALOGE("APiffSorurce(%p)::queueDiscontinuity (discontinuity == APiffParser::DISCONTINUITY_FORMATCHANGE) "
              "return",
              this);
        std::lock_guard<std::mutex> lock(mLock);
        mCondition.notify_all();
        return;
    }
    sp<ABuffer> marker = new ABuffer(size_t(0));
    marker->meta()->setInt32("discontinuity", type);
    if (extra != nullptr) marker->meta()->setMessage("extra", extra);

    std::lock_guard<std::mutex> lock(mLock);
    if (type == kTimeDiscontinuity) {
        // The queue is emptied before the marker goes in, so the marker is the first thing the
        // consumer meets after the seek. Without the reset of mEOSResult, a consumer that drains
        // the queue would get the old final result instead of waiting for new units.
        dropQueueLocked();
        mEOSResult = OK;
    }
    mBuffers.push_back(std::move(marker));
    mCondition.notify_all();
}

void APiffSource::signalEOS(status_t result) {
    CHECK(result != OK);
    std::lock_guard<std::mutex> lock(mLock);
    mEOSResult = result;
    mCondition.notify_all();
}

bool APiffSource::hasBufferAvailable(status_t* finalResult) {
    std::lock_guard<std::mutex> lock(mLock);
    *finalResult = OK;
    if (!mBuffers.empty()) return true;
    *finalResult = mEOSResult;
    return false;
}

bool APiffSource::hasBufferAvailable(status_t* finalResult, int64_t* bufferedUs, size_t* count) {
    std::lock_guard<std::mutex> lock(mLock);
    *finalResult = OK;
    *bufferedUs = 0;
    if (mBuffers.empty()) {
        *finalResult = mEOSResult;
        if (count != nullptr) *count = 0;
        return false;
    }
    if (count != nullptr) *count = mBuffers.size();
    // A front unit at 3,000,000 µs and a last queued one at 5,000,000 µs give 2,000,000. Markers
    // do not touch mLastQueuedTimeUs.
    const sp<ABuffer>& front = mBuffers.front();
    int64_t frontUs = 0;
    // Markers carry no time: nothing is buffered ahead of one.
    if (!isMarker(front) && front->meta()->findInt64("timeUs", &frontUs)) {
        *bufferedUs = mLastQueuedTimeUs - frontUs;
    }
    return true;
}

status_t APiffSource::nextBufferTime(int64_t* timeUs) {
    *timeUs = 0;
    std::lock_guard<std::mutex> lock(mLock);
    if (mBuffers.empty()) return mEOSResult != OK ? mEOSResult : WOULD_BLOCK;
    const sp<ABuffer>& front = mBuffers.front();
    if (isMarker(front)) return INFO_DISCONTINUITY;
    CHECK(front->meta()->findInt64("timeUs", timeUs));
    return OK;
}

void APiffSource::waitLocked(std::unique_lock<std::mutex>& lock) {
    // The predicate is checked again after each wakeup, so the bare notify for type 7 does not let
    // a caller through with nothing to take.
    mCondition.wait(lock, [this] { return !mBuffers.empty() || mEOSResult != OK; });
}

void APiffSource::takeFormatLocked(const sp<ABuffer>& unit) {
    sp<RefBase> object;
    if (unit->meta()->findObject("format", &object) && object != nullptr) {
        mFormat = static_cast<MetaData*>(object.get());
    }
}

status_t APiffSource::dequeueAccessUnit(sp<ABuffer>* buffer) {
    buffer->clear();
    std::unique_lock<std::mutex> lock(mLock);
    waitLocked(lock);
    // waitLocked returns with an empty queue only when mEOSResult is not OK, so a null buffer
    // never comes with OK.
    if (mBuffers.empty()) return mEOSResult;
    *buffer = mBuffers.front();
    mBuffers.pop_front();
    // The flag belongs to the unit that was in front and has to fall with it, or read would skip
    // the announcement of the next format change.
    mFormatChangeAnnounced = false;
    if (isMarker(*buffer)) {
        ALOGE("APiffSorurce(%p)::dequeueAccessUnit - INFO_DISCONTINUITY event", this);
        return INFO_DISCONTINUITY;
    }
    if (isFormatChange(*buffer)) takeFormatLocked(*buffer);
    int64_t timeUs;
    CHECK((*buffer)->meta()->findInt64("timeUs", &timeUs));
    return OK;
}

status_t APiffSource::read(sp<MediaBuffer>* out, const ReadOptions*) {
    out->clear();
    std::unique_lock<std::mutex> lock(mLock);
    waitLocked(lock);
    if (mBuffers.empty()) return mEOSResult;
    sp<ABuffer> unit = mBuffers.front();
    if (isMarker(unit)) {
        mBuffers.pop_front();
        return INFO_DISCONTINUITY;
    }
    if (isFormatChange(unit) && !mFormatChangeAnnounced) {
        // Announce the change first; the unit itself comes with the next read.
        takeFormatLocked(unit);
        mFormatChangeAnnounced = true;
        return INFO_DISCONTINUITY;
    }
    mBuffers.pop_front();
    mFormatChangeAnnounced = false;
    int64_t timeUs = 0;
    CHECK(unit->meta()->findInt64("timeUs", &timeUs));
    sp<MediaBuffer> mediaBuffer = new MediaBuffer(unit->size());
    mediaBuffer->meta_data()->setInt64(kKeyTime, timeUs);
    if (unit->size() > 0) memcpy(mediaBuffer->data(), unit->data(), unit->size());
    *out = mediaBuffer;
    return OK;
}

void APiffSource::dropQueueLocked() {
    for (const sp<ABuffer>& queued : mBuffers) {
        sp<RefBase> object;
        if (isFormatChange(queued) && queued->meta()->findObject("format", &object)) {
            // With several format changes in the queue the last one wins: if formats A and then B
            // are dropped together, B is carried. A queue without one leaves an earlier
            // mCarriedFormat in place, so a second flush does not lose it.
            mCarriedFormat = static_cast<MetaData*>(object.get());
        }
    }
    mBuffers.clear();
    mFormatChangeAnnounced = false;
}

status_t APiffSource::flushBuffer() {
    std::lock_guard<std::mutex> lock(mLock);
    // Unlike a type 1 discontinuity, this queues no marker and leaves mEOSResult alone: an ended
    // stream stays ended.
    dropQueueLocked();
    return OK;
}

}  // namespace android
