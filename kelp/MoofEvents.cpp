// MoofParser: the inband events ('emsg') of media segments and their
// placement on the track's presentation timeline.
#include <limits>

#include "foundation/AMessage.h"

#include "kelp/KelpLog.h"
#include "kelp/MoofParser.h"

namespace kelp {

namespace {

// `ticks` of `from` in ticks of `to`, floored, saturating.
int64_t rescale(int64_t ticks, uint32_t from, uint32_t to) {
    // The product of a 64-bit and a 32-bit number fits in 128 bits, so it cannot overflow here;
    // only the quotient may leave the 64-bit range. `from` must not be zero.
    __int128 value = static_cast<__int128>(ticks) * to;
    __int128 q = value / from;
    // Division truncates towards zero, so a negative value with a remainder needs one step down.
    // For -3 ticks of timescale 2 in timescale 1, q is -1 and becomes -2.
    if (value % from != 0 && value < 0) --q;
    if (q > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (q < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(q);
}

// The segment time plus a version-0 delta, in the event's timescale.
int64_t placeDelta(int64_t segmentTime, uint32_t segmentTimescale, const EventMessage& message) {
    // With a segment time of 90000 at 90000, an event timescale of 1000 and a delta of 500, the
    // base is 1000 and the result 1500.
    const int64_t base = rescale(segmentTime, segmentTimescale, message.timescale);
    // The limit is tested by subtraction because the sum itself could overflow.
    if (base > std::numeric_limits<int64_t>::max() - static_cast<int64_t>(message.presentationTimeDelta)) {
        return std::numeric_limits<int64_t>::max();
    }
    return base + message.presentationTimeDelta;
}

}  // namespace

// Queues the event at once, even when its time is not known yet. A pending event that is not
// settled waits in iEvents for placeSegmentEvents() or startEventSegment().
void MoofParser::readEventMessage(const uint8_t* box, size_t length) {
    PendingEvent pending;
    const EventMessageError error = parseEventMessage(box, length, &pending.event.message);
    if (error != EventMessageError::NONE) {
        ALOGW("emsg at %lld skipped: %s", static_cast<long long>(iHoldPos), eventMessageErrorText(error));
        return;
    }
    InbandEvent& event = pending.event;
    event.boxOffset = iHoldPos;
    // Version 1 carries an absolute time in its own timescale, so it needs no fragment and is
    // settled right away.
    if (event.message.version == 1) {
        const uint64_t time = event.message.presentationTime;
        // The stored time is unsigned 64-bit and is clamped, since a plain cast could turn a large
        // one negative.
        event.presentationTime = time > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                                         ? std::numeric_limits<int64_t>::max()
                                         : static_cast<int64_t>(time);
        event.placed = true;
        pending.settled = true;
    } else if (iSegmentTimeKnown) {
        // An event that arrives after the segment's first fragment uses the time that fragment
        // left behind.
        event.presentationTime = placeDelta(iSegmentTime, iSegmentTimescale, event.message);
        event.placed = true;
        pending.settled = true;
    } else if (!iSegmentFirstFragment) {
        // The segment's first fragment could not be timed: so cannot this.
        pending.settled = true;
    }
    iEvents.push_back(std::move(pending));
}

void MoofParser::startEventSegment() {
    // Events still waiting for a fragment of the segment that ended are
    // handed out unplaced.
    for (PendingEvent& pending : iEvents) pending.settled = true;
    // The next fragment given to placeSegmentEvents() becomes the time reference of the new
    // segment.
    iSegmentFirstFragment = true;
    // Without this reset, a version-0 event ahead of the new segment's first fragment would be
    // placed by the old segment's time.
    iSegmentTimeKnown = false;
}

void MoofParser::placeSegmentEvents(const android::sp<android::ABuffer>& fragment) {
    if (!iSegmentFirstFragment) return;
    // Cleared before the timing is tried, so a failure is final for the segment and later
    // fragments are not used in its place.
    iSegmentFirstFragment = false;
    iSegmentTimeKnown = fragmentEarliestTime(fragment, &iSegmentTime, &iSegmentTimescale);
    for (PendingEvent& pending : iEvents) {
        if (pending.settled) continue;
        // Settled even when the time is unknown: an event left waiting would hold back those
        // queued behind it in takeEvents().
        pending.settled = true;
        if (!iSegmentTimeKnown) continue;
        InbandEvent& event = pending.event;
        event.presentationTime = placeDelta(iSegmentTime, iSegmentTimescale, event.message);
        event.placed = true;
    }
}

// Re-reads the fragment's 'moof' and reports the earliest presentation time found, in the
// timescale of the track it came from. The two outputs are written only when the result is true.
bool MoofParser::fragmentEarliestTime(const android::sp<android::ABuffer>& fragment, int64_t* ticks,
                                      uint32_t* timescale) {
    MemoryReader reader;
    if (fragment->size() > static_cast<size_t>(INT32_MAX) ||
        reader.open(reinterpret_cast<const char*>(fragment->data()), static_cast<int>(fragment->size())) != 0) {
        return false;
    }
    BoxHeader header;
    if (readBoxHeader(header, reader) != 0 || header.type != FOURCC('m', 'o', 'o', 'f')) return false;
    int64_t moofOffset = 0;
    fragment->meta()->findInt64("moofOffset", &moofOffset);
    bool found = false;
    // The callback returns 0 for a track fragment it cannot use too, so that one is passed over
    // and does not stop the reading.
    readMoof(reader, header.payloadSize, 0, moofOffset, nullptr, [&](std::unique_ptr<TrackFragment> traf) {
        const Track* track = trackFor(static_cast<int>(traf->tfhd().trackID));
        if (track == nullptr || track->timescale() == 0 || !traf->hasDecodeTime()) return 0;
        // The smallest composition time of the fragment's samples, decode
        // times counted from the 'tfdt'.
        __int128 decode = traf->getBaseMediaDecodeTime();
        __int128 earliest = 0;
        bool any = false;
        FragmentSample sample;
        for (int i = 0; traf->sampleAt(i, &sample); ++i) {
            // Samples come in decode order, so the first need not be shown first. From decode time
            // 9000, with durations of 3000 and offsets 6000 and 0, the compositions are 15000 and
            // 12000, and 12000 wins.
            const __int128 composition = decode + sample.compositionOffset;
            if (!any || composition < earliest) earliest = composition;
            any = true;
            decode += sample.duration;
        }
        if (!any) return 0;
        earliest -= editMediaTimeLocked(static_cast<int>(track->trackID()));
        if (earliest > std::numeric_limits<int64_t>::max() || earliest < std::numeric_limits<int64_t>::min()) return 0;
        const int64_t value = static_cast<int64_t>(earliest);
        // Timescales may differ, so times are compared by cross-multiplying. 90000 at 90000
        // against 2000 at 1000 gives 90 million against 180 million, so the first is earlier.
        const uint32_t scale = track->timescale();
        // Several tracks: the earliest of them.
        if (!found || static_cast<__int128>(value) * *timescale < static_cast<__int128>(*ticks) * scale) {
            *ticks = value;
            *timescale = scale;
            found = true;
        }
        return 0;
    });
    return found;
}

// Hands out events in order of arrival and returns how many left the queue. With a null `out` they
// are removed and discarded.
size_t MoofParser::takeEvents(std::vector<InbandEvent>* out) {
    std::lock_guard<std::mutex> lock(iParseLock);
    size_t moved = 0;
    // Stops at the first unsettled event to keep the order: of settled, waiting, settled, one is
    // taken and the third stays until the second is settled.
    while (!iEvents.empty() && iEvents.front().settled) {
        if (out != nullptr) out->push_back(std::move(iEvents.front().event));
        iEvents.pop_front();
        ++moved;
    }
    return moved;
}

}  // namespace kelp
