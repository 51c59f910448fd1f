#pragma once
// The demultiplexer of one fetcher, behind one interface for both segment
// containers: chunks of segments go in, in download order; the access
// units they complete come out into the session's packet sources, with the
// stream's format and a format-change marker wherever the format changes.
//
// Thread: the fetcher's (the session's looper). Implementations may work
// on threads of their own behind this interface.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ABuffer.h"
#include "foundation/AMessage.h"
#include "foundation/Errors.h"
#include "foundation/media/AnotherPacketSource.h"
#include "piffss/PiffEvent.h"

#include "dash/StreamType.h"
#include "dash/extract/DeliveryGuard.h"
#include "dash/extract/ExtractorDecryption.h"

namespace android {

// What the download loop knows about a chunk.
struct ChunkInfo {
    int32_t blockIndex = 0;       // number of the chunk within its segment
    double timescale = 0;         // the representation's timescale
    double duration = 0;          // the segment duration, in timescale units
    double segStartSecs = 0;      // the segment's start within its period
    uint32_t qualityIndex = 0;    // the representation's index in its set
    // Added to every unit time: the period start minus the presentation
    // time offset, so that units land on the presentation timeline.
    int64_t timeOffsetUs = 0;
    // Where the segment starts in its file (the first byte of its range).
    int64_t segmentOffset = 0;
    // Where the next period starts on the presentation timeline, INT64_MAX
    // when no period follows: the period's media past it is not presented.
    int64_t periodEndUs = INT64_MAX;
    // The segment's URL, for the messages that name it (empty: unknown).
    std::string url;
};

class SegmentExtractor {
public:
    // The demuxer for a segment format (0 fragmented MP4, 1 MPEG-2 TS), or
    // null when the format is unknown.
    static std::unique_ptr<SegmentExtractor> create(int32_t segmentFormat);

    virtual ~SegmentExtractor() = default;

    // One chunk. OK, or the demuxer's error (the download loop stops).
    virtual status_t feed(const sp<ABuffer>& chunk, const ChunkInfo& info) = 0;
    // The segment fed last is complete.
    virtual status_t endSegment() = 0;
    // The presentation has ended: everything held becomes available.
    virtual status_t endOfStream() = 0;
    // Waits, at most `timeoutUs`, until what was fed so far is
    // demultiplexed, so that a transfer moves all of it (a live fetcher
    // about to wait for its next segment: what it has is due at once).
    virtual status_t flush(int64_t timeoutUs) {
        (void)timeoutUs;
        return OK;
    }

    // Moves the units ready for `stream` (a DASHStreamTypes::StreamType)
    // into `target`. OK; NAME_NOT_FOUND when the segments carry no such
    // stream (known once an initialization segment was read).
    virtual status_t transfer(uint32_t stream, const sp<AnotherPacketSource>& target) = 0;

    // Moves the inband events found so far in the data fed (appended to
    // `out`, in the order found, times on the units' timeline); how many.
    // An event is there before any unit that follows it in the segment
    // can be transferred.
    virtual size_t takeEvents(std::vector<PiffEvent>* out) {
        (void)out;
        return 0;
    }

    // A seek: what the demuxer holds is dropped. Its own time markers are
    // not forwarded (the fetcher queues the seek's on its sources).
    virtual void seekDiscontinuity(const sp<AMessage>& extra) = 0;
    // A period ends: everything fed so far becomes available to transfer.
    // OK; WOULD_BLOCK when the stop check said stop while waiting.
    virtual status_t endOfPeriod() = 0;

    // How encrypted samples come out, before the first chunk is fed. The
    // transport-stream demuxer does not decrypt (encrypted transport
    // streams are not supported): it ignores this.
    virtual void setDecryption(const ExtractorDecryption& decryption) { (void)decryption; }
    // A demuxer that parses on a thread of its own calls `ready` there when
    // it has units ready that were not ready when feed() returned; the
    // fetcher then transfers them on its own thread. A demuxer that parses
    // inside feed() never calls it.
    virtual void setUnitsReady(std::function<void()> ready) { (void)ready; }

    // A new period starts with the next data fed: the next unit of every
    // stream comes after a format change marker carrying `extra` and that
    // unit's format, even when the format is the same as before.
    void markFormatChange(const sp<AMessage>& extra);
    // Asked during waits for the demuxer; true ends them with WOULD_BLOCK.
    void setStopCheck(std::function<bool()> check) { mStopCheck = std::move(check); }

    // A fault of the text stream that costs a cue or a document, not the
    // stream (a TTML document that cannot be read): the fetcher takes them
    // after each transfer and reports them.
    struct TextFault {
        status_t err = ERROR_MALFORMED;
        std::string message;
    };
    std::vector<TextFault> takeTextFaults() {
        std::vector<TextFault> out;
        out.swap(mTextFaults);
        return out;
    }

    // A segment that cost media of the stream, which goes on: one whose
    // bytes are not a media segment at all ("skipped": nothing of it was
    // delivered), or one that was cut short or lost data, whose broken
    // units were dropped ("damaged": its whole units were delivered). The
    // fetcher takes them when a segment is complete and reports each with
    // a marker on its sources (`markerKey` set in its extra, "resumeUs"
    // where the media goes on: the segment's end on the presentation
    // timeline) and a stream error carrying `message`, which names the
    // segment and the reason.
    struct SegmentFault {
        const char* markerKey = "skipped";
        int64_t resumeUs = 0;
        status_t err = ERROR_MALFORMED;
        std::string message;
    };
    // Units dropped for lost data since the last call count as one fault
    // of the segment fed last.
    std::vector<SegmentFault> takeSegmentFaults();
    // The delivery times start afresh: the fetcher queued a marker after
    // which times may go back (a seek, a live re-anchor, a loss).
    void resetDeliveryTimes() { mDelivered.reset(); }

protected:
    // True once per stream after markFormatChange: the marker is due
    // before `stream`'s next unit (with *extra).
    bool takeFormatMark(uint32_t stream, sp<AMessage>* extra);
    bool stopRequested() const { return mStopCheck && mStopCheck(); }

    // The end of the period of the data fed from now on (feed() passes
    // ChunkInfo::periodEndUs). The fetcher moves every unit of a period
    // out before it feeds the next one, so the units transferred until
    // then belong to this period.
    void notePeriodEnd(int64_t endUs);
    // Whether `unit` (its "timeUs" on the presentation timeline) of
    // `stream` is delivered. A period's last segment often runs past the
    // period's end, where the next period's media starts: from the first
    // unit at or past the end, that unit and every later one of the stream
    // in the period are dropped (in decode order, so that no frame is
    // delivered without one it may refer to), as a player's append window
    // would. A seek starts the count again (restartPeriod).
    bool withinPeriod(uint32_t stream, const sp<ABuffer>& unit);
    void restartPeriod() {
        mPastPeriodEnd = 0;
        mDelivered.reset();
        // A download a seek broke off reports nothing.
        mSegmentFaults.clear();
        mDamagedUnits = 0;
    }
    // Whether `unit` of `stream` (its time on the presentation timeline)
    // was not delivered before (DeliveryGuard.h); a refused one is
    // dropped by the caller.
    bool notDeliveredYet(uint32_t stream, const sp<ABuffer>& unit) {
        return stream == DASHStreamTypes::STREAMTYPE_SUBTITLES || mDelivered.admit(stream, unit);
    }
    // The delivery times of one stream start afresh (its format changed).
    void resetDeliveryTimes(uint32_t stream) { mDelivered.reset(stream); }
    // The segment whose first chunk `info` describes starts (call with
    // every chunk: only a first chunk counts).
    void noteSegmentChunk(const ChunkInfo& info);
    // A fault of the segment fed last (SegmentFault): `reason` says what
    // was wrong with it ("not a media segment (...)").
    void noteSegmentFault(const char* markerKey, const std::string& reason);
    // A unit of the segment fed last lost data and was dropped.
    void noteDamagedUnit() { ++mDamagedUnits; }
    void noteTextFault(status_t err, const std::string& message) { mTextFaults.push_back({err, message}); }

private:
    uint32_t mFormatMarks = 0;
    sp<AMessage> mFormatMarkExtra;
    std::function<bool()> mStopCheck;
    int64_t mPeriodEndUs = INT64_MAX;
    uint32_t mPastPeriodEnd = 0;  // the streams that reached the end
    std::vector<TextFault> mTextFaults;
    std::vector<SegmentFault> mSegmentFaults;
    DeliveryGuard mDelivered;
    ChunkInfo mSegment;  // the first chunk of the segment fed last
    uint32_t mDamagedUnits = 0;
};

}  // namespace android
