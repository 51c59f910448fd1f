#pragma once
// APiffParser: turns fragmented MP4 data - DASH media segments described by
// their initialization segment, or PIFF fragments described by a track
// list - into access units and formats, parsing on a looper of its own
// ("APiffParserThread") that runs as a serial queue on the process's worker
// pool (WorkerPool::shared()): a thousand parsers share the pool's few
// threads, and "the parser thread" below is whichever pool thread runs the
// parser's message at the time - one at a time, in order. It owns the box
// parser and an audio and a video track; each track owns the APiffSource
// consumers pull units from.
//
// Use (the segment fetcher's order): construct, start(); per chunk
// feedFragment(data, 2) and getSource(0 video / 1 audio); drain() at the
// end of every segment; signalDiscontinuity(1, extra) on a seek;
// signalEOS() (or drain()) before the end of the presentation; stop().
//
// Text: a 'wvtt' or 'stpp' track of the initialization segment gets a text
// track whose source is getSource(SOURCE_TEXT) (APiffTextTrack.h).
//
// Inband events: every 'emsg' box of the segments fed, in the order found,
// as PiffEvent records placed on the units' timeline, taken with
// takeEvents() (any thread). An event is there as soon as the chunk that
// completes it has been fed and its place is known (a version-0 event
// before the segment's first fragment: once that fragment is complete),
// so a consumer may prepare for it before any of its units is parsed;
// when events are queued, a copy of the message given to setEventNotify()
// is posted with int32 "count". Damaged events are skipped with a
// warning; the units around them are untouched.
//
// Units: see APiffTrack.h ("timeUs" presentation time, "decodeTimeUs",
// "isSync", the format change marking). A new initialization segment
// whose tracks differ from the current ones (a representation switch) is
// one format change per track; an identical one is none.
//
// State (mState) and what moves it:
//
//   state          | start()   | feedFragment()       | parse message        | stop()
//   ---------------+-----------+----------------------+----------------------+--------
//   0 created      | 1         | buffers, 0           | (not delivered)      | 4
//   1 started      | -         | buffers, posts parse | fragment: 2; none: 3 | 4
//   2 parsing      | -         | buffers              | fragment: 2; none: 3 | 4
//   3 idle         | -         | buffers, posts parse | fragment: 2; none: 3 | 4
//   4 stopped      | 1         | refused              | ignored              | -
//
// A parse message takes one complete fragment, parses it, queues its
// units on the tracks and posts the next message; the message that finds
// no fragment ends the loop (state 3), passes a pending end of stream to
// the sources and wakes the waiters. So the end of stream reaches a source
// only after every unit of the last fragment.
//
// Threads and locks: feedFragment, signalDiscontinuity, signalEOS, drain,
// setAudioTracks and setVideoTracks run on the caller's thread (the
// session's looper), parse messages on the parser thread. A parse message
// never waits for the feeding side (only for mTrackLock, which the feeder
// holds briefly): so it may share the pool with other parsers, and the
// feeder's waits below are the only ones. mLock guards the
// parser's own state (mState, the fragment list, end of stream, the format
// flags) and is held by every entry point (waits release it) and by a
// parse message only to take its fragment and to finish. The fragment's
// work - parsing it and queueing its units - runs under mTrackLock
// instead, so the feeder goes on buffering chunks (the box parser's own
// locks keep its input and its fragment state apart) while a fragment is
// parsed. mTrackLock guards the tracks: the feeding side takes it, after
// mLock, only to build or reconfigure a track (a new initialization
// segment, a format change, setDecryption), and so waits for the fragment
// in work; a segment start waits anyway until what came before is parsed.
// Markers and end of stream reach the tracks under mLock alone: they
// touch only the thread-safe sources. getSource may be called from any
// thread: it reads the published sources under mSourcesLock only. Lock
// order: mLock, then mTrackLock, then the box parser's locks, then an
// APiffSource's lock or mSourcesLock; never the other way.
//
// Waits, each bounded or ended by stop(): drain() (its timeout), the wait
// at the start of a segment (or a PIFF quality level) for what came before
// to be parsed, the wait
// while more than kMaxQueuedFragments complete fragments are unparsed
// (memory stays bounded by the fragments in flight plus the queued units),
// and signalDiscontinuity's wait for the parse loop to go idle.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <atomic>
#include <memory>
#include <mutex>

#include "foundation/AHandler.h"
#include "foundation/ALooper.h"
#include "foundation/AMessage.h"
#include "foundation/Errors.h"
#include "kelp/MoofParser.h"
#include "piffss/APiffAudioTrack.h"
#include "piffss/APiffSource.h"
#include "piffss/APiffTextTrack.h"
#include "piffss/APiffVideoTrack.h"
#include "piffss/PiffEvent.h"
#include "piffss/PiffTypes.h"
#include "piffss/SampleDecryption.h"
#include "piffss/SampleDecryptor.h"

namespace android {

class APiffParser : public AHandler {
public:
    enum FlagType : uint32_t {
        FLAG_NONE = 0,  // stored, not interpreted
    };
    enum SourceType : int32_t {
        SOURCE_PIFF_VIDEO = 0,
        SOURCE_PIFF_AUDIO = 1,
        SOURCE_DASH = 2,
        SOURCE_TEXT = 3,  // getSource() only: the text track's source
    };
    enum DiscontinuityType : int32_t {
        DISCONTINUITY_TIME = 1,
        DISCONTINUITY_AUDIO_FORMAT = 2,
        DISCONTINUITY_VIDEO_FORMAT = 4,
        DISCONTINUITY_FORMATCHANGE = 7,
    };
    enum {
        kWhatParseFragment = 0,  // DASH
        kWhatParseVideo = 1,     // PIFF video
        kWhatParseAudio = 2,     // PIFF audio
        kWhatBufferEmpty = 3,    // replies int32 "buffer-empty"
    };
    // Complete fragments that may wait unparsed before feedFragment waits.
    static constexpr size_t kMaxQueuedFragments = 8;

    explicit APiffParser(uint32_t flags = FLAG_NONE);

    // Starts the parser's looper (again after stop()). OK, or the looper's
    // error.
    status_t start();
    // Stops the parser's looper, waiting for a parse message in progress:
    // buffered fragments are no longer parsed;
    // units already queued stay on the sources, which then end (with the
    // pending end-of-stream result, or ERROR_END_OF_STREAM).
    status_t stop();

    // Takes one chunk (`type`: SourceType). OK; BAD_VALUE for a chunk
    // without bytes; INVALID_OPERATION after stop().
    status_t feedFragment(const PiffData& data, int32_t type);
    // 0: the video track's source; 1: the audio track's; 3 the text
    // track's; otherwise, or before the track has a source: null.
    sp<APiffSource> getSource(int32_t type);
    // Moves the events found so far into `out` (appended), oldest first;
    // returns how many. Any thread.
    size_t takeEvents(std::vector<PiffEvent>* out);
    // The WebVTT samples of the text track found damaged (cues lost) since
    // the last call. Any thread.
    uint32_t takeDamagedTextSamples();
    // A message posted (a copy, with int32 "count") whenever events were
    // queued; null for none.
    void setEventNotify(const sp<AMessage>& notify);
    // Type 1 (a seek) drops the buffered data. Each source gets a marker
    // whose "extra" is its own copy of `extra` with int32 "audio" (1 on the
    // audio source, 0 on the video source). Bits 2 and 4 ask the audio and
    // video format to be built again.
    void signalDiscontinuity(int32_t type, const sp<AMessage>& extra);
    // Ends both sources with `result` (OK counts as ERROR_END_OF_STREAM)
    // once every buffered fragment has been parsed.
    void signalEOS(status_t result);
    // Called on the parser's thread, with no lock of the parser held, each
    // time it has queued a fragment's units on its sources: a feeder that
    // moves units only when it feeds would otherwise leave them there until
    // its next chunk (a frame later, for a segment arriving frame by frame).
    // Any thread; the callback must not call back into the parser's feed.
    void setUnitsQueued(std::function<void()> callback);
    // Tells the box parser the input has ended (a segment is complete) and
    // waits until every buffered fragment is parsed and its units queued.
    // OK; TIMED_OUT after `timeoutUs`; INVALID_OPERATION when the parser is
    // not running (never started, or stopped meanwhile).
    status_t drain(int64_t timeoutUs);
    // What the input of the segment settled last came to (the box
    // parser's account, MoofParser::SegmentInput): a segment settles at
    // drain() or signalEOS(), or when the next one starts. Taken once.
    // Any thread.
    kelp::MoofParser::SegmentInput takeSettledInput() { return mMoofParser.takeSettledInput(); }

    // PIFF: create the audio (video) track, source type 1 (0), with a copy
    // of the record. Return 0.
    int32_t setAudioTracks(const audioTracks& tracks);
    int32_t setVideoTracks(const videoTracks& tracks);
    // Builds the format of `type`'s tracks again where needed.
    void setFormatChanged(int32_t type, int32_t index);

    // Encrypted samples. PASSTHROUGH (the default) hands them out still
    // encrypted behind the box parser's per-sample header, and the format
    // keeps every kKeyCrypto* entry, for players that decrypt in their
    // decoder. DECRYPT decrypts each one with `decryptor` (shared; null
    // means no keys at all) before it is framed, so units come out as the
    // clear presentation's; the format then keeps the key ID, scheme and
    // 'pssh' boxes but no kKeyCryptoMode (nothing is left to decrypt). A
    // sample that does not decrypt - no key (ERROR_DRM_NO_LICENSE), a
    // decryptor error or NAL lengths that do not add up after decryption
    // (ERROR_DRM_DECRYPT) - is not handed out: `onError` hears of it (see
    // DecryptionErrorCallback: parser thread, track lock held, once per
    // run of failures), and the track goes on with its next sync sample
    // that decrypts, so a key that arrives later resumes the stream
    // cleanly. Any thread; takes effect from the next sample extracted (a
    // format already built keeps its entries until the next format change).
    void setDecryption(DecryptionMode mode, std::shared_ptr<SampleDecryptor> decryptor,
                       DecryptionErrorCallback onError = nullptr);

protected:
    ~APiffParser() override;
    void onMessageReceived(const sp<AMessage>& msg) override;

private:
    // What feedFragment knew about a fragment it completed.
    struct FragmentEntry {
        int32_t type = SOURCE_DASH;
        int64_t timeOffsetUs = 0;
    };

    bool runningLocked() const { return mState >= 1 && mState <= 3; }
    bool idleLocked() const;
    // Waits (releasing mLock) until `done` holds or the parser stops; false
    // when `deadlineUs` (0: none) passed first.
    template <typename Done>
    bool waitLocked(std::unique_lock<std::mutex>& lock, Done done, int64_t deadlineUs = 0);
    // Records the fragments the box parser completed since `before`.
    void noteFragmentsLocked(size_t before, int32_t type, int64_t timeOffsetUs);
    // A PIFF chunk for another quality level than its track's.
    bool piffLevelChangeLocked(int32_t type, int32_t index) const;
    void onParseFragment(int32_t type);
    void onParse(int32_t what);
    // Parses one fragment and queues its units on the tracks (parser
    // thread, under mTrackLock only).
    void parseAndQueue(const sp<ABuffer>& fragment, const FragmentEntry& entry);
    void onBufferEmptyQuery(const sp<AMessage>& msg);
    void setEOS();
    void setFormatChanged_forPIFF(int32_t type, int32_t index);
    void setFormatChanged_forDASH();
    void publishSourcesLocked();
    sp<AMessage> trackNotify();
    // Takes the box parser's events, placed with the current segment's
    // start and time offset, into mEvents.
    void collectEventsLocked();
    bool convertEventLocked(const kelp::MoofParser::InbandEvent& found, PiffEvent* out) const;
    void applyDecryptionLocked(APiffTrack* track, int32_t sourceType);

    uint32_t mFlags;
    std::unique_ptr<APiffAudioTrack> mAudio;
    std::unique_ptr<APiffVideoTrack> mVideo;
    std::unique_ptr<APiffTextTrack> mText;
    std::unique_ptr<videoTracks> mVideoTracks;
    std::unique_ptr<audioTracks> mAudioTracks;
    bool mVideoFormatChanged = true;
    bool mAudioFormatChanged = true;
    // What the last look at the box parser's tracks saw: its movie box
    // generation and the format flags then.
    bool mFactsRead = false;
    uint64_t mFactsGeneration = 0;
    bool mFactsVideoChanged = true;
    bool mFactsAudioChanged = true;
    kelp::MoofParser mMoofParser;
    int32_t mState = 0;
    sp<ALooper> mLooper;
    std::mutex mLock;
    std::mutex mTrackLock;  // after mLock; see the threads note
    std::condition_variable mCondition;
    status_t mEOSResult = OK;
    bool mEOSPending = false;

    // One entry per complete fragment in the box parser's queue, in order.
    std::deque<FragmentEntry> mFragments;
    bool mParsePosted = false;
    std::function<void()> mUnitsQueued;  // with mLock
    int32_t mLastFeedType = SOURCE_DASH;
    int64_t mLastTimeOffsetUs = 0;

    DecryptionMode mDecryptionMode = DecryptionMode::PASSTHROUGH;
    std::shared_ptr<SampleDecryptor> mDecryptor;
    DecryptionErrorCallback mOnDecryptionError;

    std::mutex mSourcesLock;
    sp<APiffSource> mVideoSource;
    sp<APiffSource> mAudioSource;
    sp<APiffSource> mTextSource;
    std::shared_ptr<std::atomic<uint32_t>> mTextDamage;  // the text track's count

    // The segment whose events are being read: its start on the media
    // timeline (-1 unknown) and its chunks' time offset.
    int64_t mEventSegmentStartUs = -1;
    int64_t mEventTimeOffsetUs = 0;
    std::mutex mEventsLock;  // after mLock
    std::deque<PiffEvent> mEvents;
    sp<AMessage> mEventNotify;
};

}  // namespace android
