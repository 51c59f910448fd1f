// MoofParser: construction, the entry points that feed it, the fragment
// queue and the segment index. The input itself is MoofInput.cpp.
#include "kelp/MoofParser.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/AMessage.h"
#include "kelp/BoxHeader.h"
#include "kelp/KelpLog.h"

using android::ABuffer;
using android::sp;

namespace kelp {

namespace {

uint64_t scaleToUs(uint64_t ticks, uint32_t timescale) {
    unsigned __int128 us = static_cast<unsigned __int128>(ticks) * 1000000u / timescale;
    return us > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                     : static_cast<uint64_t>(us);
}

}  // namespace

MoofParser::MoofParser() = default;

MoofParser::~MoofParser() = default;

int MoofParser::open(char const* data, int size, long long timeUs) {
    std::lock_guard<std::mutex> lock(iParseLock);
    SegmentSummary.videoTrafCount = 0;
    SegmentSummary.audioTrafCount = 0;
    SegmentSummary.moofCount = 0;
    // A chunk without a time does not erase one that no fragment used yet:
    // the time given with a segment's first chunk belongs to its first
    // fragment, wherever that fragment ends.
    if (timeUs >= 0) iBaseTimeUs = timeUs;
    if (data == nullptr && size > 0) return -1;
    if (size > 0) {
        iSegmentInput.bytes += static_cast<uint64_t>(size);
        // consume() is given the stream position of the chunk's first byte, so iStreamPos advances
        // only after it returns.
        consume(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(size), iStreamPos);
        iStreamPos += size;
    }
    publish();
    return 0;
}

// Marks the input as stable, with keeper held, while open() works through the data. iParseLock is
// taken only around the flag changes, since open() locks it itself and std::mutex is not
// recursive.
int MoofParser::openStable(char const* data, size_t size, long long timeUs,
                           const android::sp<android::RefBase>& keeper) {
    if (data == nullptr && size > 0) return -1;
    {
        std::lock_guard<std::mutex> lock(iParseLock);
        iStableInput = true;
        iStableKeeper = keeper;
    }
    // open() counts positions in int: a larger chunk goes in pieces (views
    // are made within a piece).
    constexpr size_t kPiece = size_t(1) << 30;
    int result = 0;
    size_t pos = 0;
    // The body runs at least once, so an empty chunk still reaches open(), which stores its time
    // and publishes. A chunk of 2.5 GiB goes as 1, 1 and 0.5 GiB.
    do {
        const size_t n = std::min(kPiece, size - pos);
        // Only the first piece carries the time. Repeating it would restore a base time that a
        // fragment ended in an earlier piece has already used or advanced.
        result = open(data + pos, static_cast<int>(n), pos == 0 ? timeUs : -1);
        pos += n;
    } while (result == 0 && pos < size);
    std::lock_guard<std::mutex> lock(iParseLock);
    iStableInput = false;
    iStableKeeper.clear();
    return result;
}

// Copies the cursor totals into SegmentSummary; callers hold iParseLock. A failing setmoovdata()
// is only logged, and the counts are still written.
void MoofParser::publish() {
    if (iMoovParsed && setmoovdata() != 0) ALOGE("setdata error\n");
    SegmentSummary.videoTrafCount = static_cast<int32_t>(iVideo.trafs.size());
    SegmentSummary.audioTrafCount = static_cast<int32_t>(iAudio.trafs.size());
    SegmentSummary.videoSampleCount = static_cast<int32_t>(iVideo.sampleTotal);
    SegmentSummary.audioSampleCount = static_cast<int32_t>(iAudio.sampleTotal);
    SegmentSummary.moofCount = iMoofCount;
}

// The previous segment is closed before the position moves. Its unused base time is dropped too,
// so it cannot end up on a fragment of the new segment; the new time comes with the next open().
void MoofParser::beginSegment(int64_t segmentOffset) {
    std::lock_guard<std::mutex> lock(iParseLock);
    settleInput();
    startEventSegment();
    publish();
    iStreamPos = segmentOffset;
    iBaseTimeUs = -1;
}

void MoofParser::endOfInput() {
    std::lock_guard<std::mutex> lock(iParseLock);
    settleInput();
    startEventSegment();
    publish();
}

void MoofParser::finishFragment(const sp<ABuffer>& buffer) {
    ++iSegmentInput.fragments;
    // Set before the buffer is queued, because getFragmentBuffer() reads it back.
    buffer->meta()->setInt64("moofOffset", iPendingMoofPos);
    {
        // Stamping and queueing share one hold of iBufferLock, so a reader can neither take an
        // unstamped buffer nor shift iSegmentCursor in between.
        std::lock_guard<std::mutex> lock(iBufferLock);
        stampFragment(buffer);
        mFragments.push_back(buffer);
    }
    scanInBandConfig(buffer);
    placeSegmentEvents(buffer);
}

// Needs iBufferLock held. The index entry at the cursor applies only if its size equals the
// buffer's exactly; otherwise the cursor stays and the fragment gets the base time, which is then
// used up, leaving -1 for the next one.
void MoofParser::stampFragment(const sp<ABuffer>& buffer) {
    sp<android::AMessage> meta = buffer->meta();
    if (iSegmentCursor < iSegments.size() && iSegments[iSegmentCursor].referencedSize == buffer->size()) {
        const SegmentInfo& info = iSegments[iSegmentCursor];
        meta->setInt64("timeUs", static_cast<int64_t>(info.startTime));
        meta->setInt64("durationUs", static_cast<int64_t>(info.duration));
        ++iSegmentCursor;
        // Keeps the base time in step for a later fragment without a matching entry: 4000000 plus
        // a duration of 2000000 leaves 6000000.
        if (iBaseTimeUs >= 0) iBaseTimeUs += info.duration;
        return;
    }
    meta->setInt64("timeUs", iBaseTimeUs);
    iBaseTimeUs = -1;
}

// Returns -1 and leaves out untouched when the queue is empty.
int MoofParser::getFragmentBuffer(sp<ABuffer>& out) {
    std::lock_guard<std::mutex> lock(iBufferLock);
    if (mFragments.empty()) return -1;
    out = mFragments.front();
    mFragments.pop_front();
    if (!iSegments.empty()) {
        iSegments.erase(iSegments.begin());
        // Erasing the front entry moves the others down by one, so the cursor follows: at 2 of A,
        // B, C it becomes 1 and still means C. The check stops the unsigned cursor from wrapping
        // at zero.
        if (iSegmentCursor > 0) --iSegmentCursor;
    }
    int64_t offset = 0;
    iTakenData = out->meta()->findInt64("moofOffset", &offset) ? out->data() : nullptr;
    iTakenMoofOffset = offset;
    return 0;
}

// Reading also resets, so settled input is handed out once.
MoofParser::SegmentInput MoofParser::takeSettledInput() {
    std::lock_guard<std::mutex> lock(iParseLock);
    SegmentInput taken = iSettledInput;
    iSettledInput = SegmentInput();
    return taken;
}

bool MoofParser::IsEmptyFragment() const {
    std::lock_guard<std::mutex> lock(iBufferLock);
    return mFragments.empty();
}

size_t MoofParser::queuedFragmentCount() const {
    std::lock_guard<std::mutex> lock(iBufferLock);
    return mFragments.size();
}

size_t MoofParser::pendingSegmentCount() const {
    std::lock_guard<std::mutex> lock(iBufferLock);
    return iSegments.size();
}

// Drops queued fragments, index entries and half-read input, but leaves the movie state and
// iStreamPos alone.
int MoofParser::clearBuf(int) {
    std::lock_guard<std::mutex> lock(iParseLock);
    // A seek: what was fed of the segment before it says nothing.
    iSegmentInput = SegmentInput();
    iSettledInput = SegmentInput();
    {
        // iBufferLock is taken inside iParseLock here; code needing both must keep this order, or
        // two threads can deadlock.
        std::lock_guard<std::mutex> buffers(iBufferLock);
        iSegments.clear();
        iSegmentCursor = 0;
        mFragments.clear();
    }
    mPartialFragment.clear();
    mPartialPending = 0;
    mPartialExpected = 0;
    mRemainBuffer.clear();
    iMissing = 0;
    iInput = Input::BOX;
    iBaseTimeUs = -1;
    // Events still waiting for their segment's first fragment go with it.
    iEvents.erase(std::remove_if(iEvents.begin(), iEvents.end(), [](const PendingEvent& e) { return !e.settled; }),
                  iEvents.end());
    iSegmentFirstFragment = true;
    iSegmentTimeKnown = false;
    return 0;
}

int MoofParser::close() {
    std::lock_guard<std::mutex> lock(iParseLock);
    iMoofSeen = 0;
    iMoovParsed = 0;
    // Lets a caller that remembers movieGeneration() notice the close. Queued fragments stay until
    // they are taken or clearBuf() runs.
    ++iMovieGeneration;
    for (TrackCursor* cursor : {&iVideo, &iAudio, &iText, &iPiff}) cursor->iCurSampleIdx = 0;
    return -1;
}

// Turns the index into start times and durations for stampFragment(). With timescale 90000 and an
// earliest time of 900000, a first reference of 180000 ticks starts at 10000000 us and the next at
// 12000000.
void MoofParser::readSegmentIndex(const uint8_t* box, size_t length) {
    SidxBox sidx;
    if (!parseSidx(box, length, &sidx)) {
        // A cut index still places the references it holds.
        ALOGE("sidx damaged: %zu references kept", sidx.references.size());
    }
    if (sidx.timescale == 0) {
        // No timescale, no times: the references cannot be placed.
        ALOGE("sidx timescale 0: references ignored");
        return;
    }
    std::vector<SegmentInfo> found;
    uint64_t earliest = sidx.earliestPresentationTime;
    for (const SidxReference& ref : sidx.references) {
        // A reference to another index is no fragment of its own.
        if (ref.referenceType == 0) {
            SegmentInfo info;
            info.referencedSize = ref.referencedSize;
            // The running sum stays in ticks and is converted afresh for each entry, so rounding
            // errors do not add up.
            info.startTime = scaleToUs(earliest, sidx.timescale);
            info.duration = static_cast<uint32_t>(
                    std::min<uint64_t>(scaleToUs(ref.subsegmentDuration, sidx.timescale), UINT32_MAX));
            found.push_back(info);
        }
        // Skipped references advance the time as well; otherwise everything after them would start
        // too early.
        earliest += ref.subsegmentDuration;
    }
    std::lock_guard<std::mutex> lock(iBufferLock);
    // New entries go behind the pending ones, which keeps iSegmentCursor pointing at the same
    // entry.
    iSegments.insert(iSegments.end(), found.begin(), found.end());
}

uint64_t MoofParser::movieGeneration() const {
    std::lock_guard<std::mutex> lock(iParseLock);
    return iMovieGeneration;
}

int MoofParser::setFourCC(char const* fourcc) {
    std::lock_guard<std::mutex> lock(iParseLock);
    // Exactly four bytes are copied, without a terminator, so the caller must supply that many.
    // Null keeps the previous code.
    if (fourcc != nullptr) memcpy(iFourCC, fourcc, 4);
    return 0;
}

int MoofParser::setNalLengthSize(unsigned long size) {
    std::lock_guard<std::mutex> lock(iParseLock);
    iNalLengthSize = static_cast<uint32_t>(size);
    return 0;
}

int MoofParser::setFlagDRM(bool drm) {
    std::lock_guard<std::mutex> lock(iParseLock);
    iFlagDRM = drm ? 1 : 0;
    return 0;
}

int MoofParser::setCodecPrivateData(char const* data, int size) {
    std::lock_guard<std::mutex> lock(iParseLock);
    // Unlike in setFourCC(), null or an empty size erases the stored data.
    if (data == nullptr || size <= 0) {
        iCodecPrivateData.clear();
    } else {
        iCodecPrivateData.assign(data, data + size);
    }
    return 0;
}

}  // namespace kelp
