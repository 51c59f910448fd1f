#pragma once
// MoofParser: the box parser of fragmented ISO base media data (DASH
// initialization and media segments, PIFF fragments).
//
// Data arrives in arbitrary chunks through open(). The parser reads the
// file type box, the movie box ('moov': tracks, 'mvex', 'pssh') and the
// segment index ('sidx'), and cuts every movie fragment - the bytes from a
// 'moof' to the end of the 'mdat' after it - into a fragment buffer of its
// own, stamped with "timeUs" (and "durationUs" when a 'sidx' reference
// matched it), queued oldest first. Boxes that straddle chunks are carried
// over; a box's bytes are copied once on their way into a fragment buffer,
// and buffers grow with the bytes that actually arrived, never by what a
// declared size promises beyond a small allowance. Fragment buffers are
// reused once their consumer has dropped them (FragmentPool), so a long
// run does not allocate one per fragment.
//
// Damaged input costs what it damages: a top-level box of an unknown type,
// or one whose size cannot be right, makes the parser look for the next
// box it can trust (a 'moof' with its first child, a 'moov', 'styp', ...);
// an 'mdat' far larger than its 'moof' says ends where its samples end.
// beginSegment() starts each segment afresh, so a truncated segment cannot
// swallow the next one.
//
// The consumer takes a fragment buffer with getFragmentBuffer(), parses it
// with parseFragment() and pulls its samples with getFrame(). Each track has
// its own sample cursor and its own clock (decode time in track ticks), so
// audio and video of one fragment may be pulled in any interleaving.
//
// Threads: open(), beginSegment(), endOfInput() and clearBuf() may run on
// the thread that delivers data while getFragmentBuffer(), parseFragment()
// and getFrame() run on the consumer's. Every public operation takes the
// lock it needs: iParseLock for all parse, track and sample state,
// iBufferLock for the fragment queue and the segment index (taken inside
// iParseLock, never the other way round). The published records
// SegmentSummary, VideoTrackParams and AudioTrackParams are written inside
// open() under iParseLock: read them from the thread that calls open() (or
// with that thread otherwise excluded, as the fragment pipeline does), or
// take a consistent copy with segmentSummary(), videoTrackParams() and
// audioTrackParams() from any thread. The inspection accessors that return
// pointers (videoTrack(), pssh(), ...) are for single-threaded tools.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/ABuffer.h"
#include "foundation/RefBase.h"
#include "kelp/AudioCodecBoxes.h"
#include "kelp/BoxHeader.h"
#include "kelp/EventMessage.h"
#include "kelp/FragmentPool.h"
#include "kelp/MovieBoxes.h"
#include "kelp/NalUnits.h"
#include "kelp/Reader.h"
#include "kelp/SegmentIndex.h"
#include "kelp/TrackBoxes.h"
#include "kelp/TrackFragment.h"

namespace kelp {

class MoofParser {
public:
    // One 'sidx' reference.
    struct SegmentInfo {
        uint32_t referencedSize = 0;  // 31 bits
        uint64_t startTime = 0;       // microseconds
        uint32_t duration = 0;        // microseconds
    };

    // Rewritten after each open(). The track-fragment, sample and moof counts
    // describe the last fragment buffer given to parseFragment().
    struct SegmentSummaryRecord {
        int32_t trackCount = 0;
        int32_t hasVideo = 0;
        int32_t hasAudio = 0;
        int32_t videoTrafCount = 0;
        int32_t audioTrafCount = 0;
        int32_t videoSampleCount = 0;
        int32_t audioSampleCount = 0;
        int32_t moofCount = 0;
        int32_t videoTrackID = -1;
        int32_t audioTrackID = -1;
        // A timed text track (not counted in trackCount).
        int32_t hasText = 0;
        int32_t textTrackID = -1;
        uint8_t hasPssh = 0;
        const uint8_t* psshData = nullptr;  // points into iPssh; not owned
        uint32_t psshDataSize = 0;
    };

    // Codec data pointers point into the track's sample description: valid
    // until that track is replaced by a later movie box or the parser dies.
    struct VideoTrackParamsRecord {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t fourCC = 0;  // file byte order, as FOURCC(); the original format of a protected entry
        const uint8_t* codecData = nullptr;
        uint32_t codecDataSize = 0;
        uint32_t nalLengthSize = 0;
    };

    struct AudioTrackParamsRecord {
        uint64_t sampleRate = 0;  // whole Hz; for AAC the output rate its configuration gives
        uint32_t objectTypeIndication = 0;
        uint8_t channelCount = 0;  // for AAC as its configuration gives
        const uint8_t* codecData = nullptr;
        uint32_t codecDataSize = 0;
        uint32_t fourCC = 0;
        // AAC: the audio object type of the configuration (2 LC, 5 SBR, 29
        // PS) and whether SBR or parametric stereo is signalled in it.
        uint8_t audioObjectType = 0;
        bool sbr = false;
        bool ps = false;
        // What the configuration box of AC-3, E-AC-3, Opus and FLAC says
        // (its channels and rate are also in the fields above).
        AudioConfigFacts config;
    };

    // How an encrypted sample is encrypted (the 'tenc' defaults, or its
    // 'seig' group, with the sample's own IV and subsamples).
    struct SampleCrypto {
        uint32_t scheme = 0;  // 'cenc', 'cens', 'cbc1', 'cbcs', 'piff'
        uint8_t keyID[16] = {0};
        uint8_t iv[16] = {0};
        uint8_t ivSize = 0;
        uint8_t cryptByteBlock = 0;
        uint8_t skipByteBlock = 0;
        std::vector<Subsample> subsamples;  // empty: the whole sample
    };

    // What getFrame() can also say about a sample.
    struct SampleExtras {
        int64_t compositionOffset = 0;  // ticks, signed (version-1 'trun')
        bool isSync = false;            // from the sample flags; true when a track gives none
        // In: hand an encrypted sample out as stored (no per-sample header,
        // no start-code framing), for a decryptor; set it for the size
        // query as for the call that follows.
        bool rawEncrypted = false;
        // Out, with rawEncrypted: the sample was encrypted and is delivered
        // as stored; `crypto` says how. `nalLengthSize` (not 0) tells that
        // the clear sample is to be framed with start codes, with
        // `dropStartCodes` as the parser's own framing does.
        bool encrypted = false;
        // Out, with or without rawEncrypted: the sample is an encrypted one
        // (`crypto` then describes it, its key ID for a format).
        bool protectedSample = false;
        SampleCrypto crypto;
        uint32_t nalLengthSize = 0;
        bool dropStartCodes = false;
    };

    // What a DRM client needs about a protected track.
    struct ProtectionInfo {
        uint32_t schemeType = 0;  // 'cenc', 'cbcs', 'piff' ...; 0 when the entry names none
        uint8_t defaultKID[16] = {0};
        uint8_t defaultPerSampleIVSize = 0;
        std::vector<uint8_t> defaultConstantIV;  // when the per-sample IV size is 0
        bool isProtected = false;                // the 'tenc' default_isProtected
        uint8_t cryptByteBlock = 0;              // 'cbcs'/'cens' pattern ('tenc' version 1)
        uint8_t skipByteBlock = 0;
    };

    // An 'emsg' box found among the top-level boxes of a media segment
    // (before its first fragment or between fragments), with its place.
    // A version-0 event counts from the earliest presentation time of its
    // segment, which is that of the segment's first fragment: an event
    // read before that fragment is placed when the fragment is complete.
    // A segment starts with beginSegment(), with a 'styp' box, or with the
    // first byte fed. An event whose segment ends without a fragment the
    // parser can place it by (no 'tfdt', no fragment at all) is handed out
    // unplaced: its owner places it from what it knows of the segment.
    struct InbandEvent {
        EventMessage message;
        bool placed = false;
        // With `placed`: the presentation time on the track's presentation
        // timeline (the edit list applied, as for samples), in
        // message.timescale ticks; for version 1 its presentation_time.
        int64_t presentationTime = 0;
        int64_t boxOffset = 0;  // position of the 'emsg' in its segment
    };

    MoofParser();
    ~MoofParser();
    MoofParser(const MoofParser&) = delete;
    MoofParser& operator=(const MoofParser&) = delete;

    // --- Chunked input ---------------------------------------------------
    // Feeds one chunk; the chunk may be reused once this returns. `timeUs`
    // (microseconds, -1 unknown) stamps the next fragment buffer completed,
    // unless a 'sidx' reference matches it; a fragment that started in an
    // earlier chunk keeps the time given with that chunk. 0, or -1 for a
    // null chunk with a size.
    int open(char const* data, int size, long long timeUs);
    // As open(), for bytes that stay where they are, unchanged, while any
    // fragment buffer made from them is held (a mapped file, a buffer its
    // owner keeps): a fragment that lies whole inside the chunk is handed
    // out as a read-only view of these bytes instead of a copy. `keeper`
    // (may be null) is held by every such view, so the bytes can be owned
    // by it; a fragment that spans chunks is copied as with open(). The
    // fragments, events and the account of the input are those open()
    // gives for the same bytes.
    int openStable(char const* data, size_t size, long long timeUs, const android::sp<android::RefBase>& keeper);
    // The next open() is the first chunk of a new segment (media or
    // initialization segment). What the previous segment left unfinished is
    // settled first: a fragment whose 'mdat' was cut short is queued with
    // the bytes that did arrive (its complete samples are delivered, the
    // cut ones are not), anything else incomplete is dropped; so a
    // truncated segment costs at most its own samples. `segmentOffset` is
    // the position of the segment's first byte in the file that a track
    // fragment's base_data_offset counts in (the start of the byte range of
    // a segment cut from a single file; 0 for a segment file of its own).
    // Without it, open() keeps continuing the data as one stream.
    void beginSegment(int64_t segmentOffset = 0);
    // The input has ended: settles what is unfinished as beginSegment()
    // does, so the last fragment is queued even when its final box is short
    // or cut.
    void endOfInput();
    // Oldest queued fragment buffer into `out`; -1 (out untouched) if none.
    // Its meta has "timeUs" (-1 unknown), "durationUs" when a 'sidx'
    // reference matched it, and "moofOffset", the position of its 'moof'
    // in its segment.
    int getFragmentBuffer(android::sp<android::ABuffer>& out);
    bool IsEmptyFragment() const;
    // Drops all buffered data and unfinished boxes, keeping the tracks.
    int clearBuf(int unused = 0);

    // What the input of one segment came to, counted from beginSegment()
    // (or the first byte) until it is settled by the next beginSegment()
    // or endOfInput(): whether any of it could be read as boxes at all,
    // and what of it was lost.
    struct SegmentInput {
        uint64_t bytes = 0;               // bytes fed
        uint32_t boxes = 0;               // top-level boxes of a known type read
        uint32_t fragments = 0;           // fragments queued
        uint32_t cutFragments = 0;        // queued with their 'mdat' cut short
        uint64_t missingBytes = 0;        // what those 'mdat's lacked
        uint32_t droppedFragments = 0;    // a 'moof' that never got its data
        uint32_t droppedBoxes = 0;        // another box the input ended inside of
    };
    // The account of the segment settled last (empty when taken already,
    // or when no segment with bytes was settled since). Any thread.
    SegmentInput takeSettledInput();
    // Clears the moof/moov flags and sample positions; returns -1.
    int close();

    int setFourCC(char const* fourcc);
    int setNalLengthSize(unsigned long size);
    int setFlagDRM(bool drm);
    int setCodecPrivateData(char const* data, int size);

    // Moves the events found so far into `out` (appended), in the order
    // of the stream; returns how many. An event waiting for its segment's
    // first fragment holds back those after it, so the order is kept.
    // Damaged 'emsg' boxes are skipped with a warning; the data around
    // them is unaffected. Any thread.
    size_t takeEvents(std::vector<InbandEvent>* out);

    // --- Fragment assembly -----------------------------------------------
    // Parses one fragment buffer as queued by this parser (any buffer of
    // 'moof'/'mdat' boxes works; a base_data_offset in it is then taken to
    // count from the buffer's start unless it is the buffer last handed out
    // by getFragmentBuffer()); always -1.
    int parseFragment(void const* data, int size);
    // The same, with the buffer's own "moofOffset".
    int parseFragment(const android::sp<android::ABuffer>& buffer);
    // `baseTime` in track ticks; < 0 keeps the track's current time. With
    // useTfdt each track fragment's 'tfdt' sets the clock as the track
    // reaches it (the default until this is called).
    void setFragmentBaseTime(bool useTfdt, long long baseTime, int trackID);
    void setFragmentBaseTime(bool useTfdt, long long aTimeOffset);

    // --- Sample extraction -----------------------------------------------
    // One sample of `trackID` from the fragment buffer last given to
    // parseFragment (data/dataSize must be that buffer). With out null, a
    // size query: *outSize = room needed, nothing advances. `time` and
    // `nextTime` are the sample's decode time and the next one's, in track
    // ticks, from the track's own clock. A sample of size 0 (a gap, as live
    // encoders and CMAF ingest write them) is handed out empty with its
    // times (*outSize 0), so that the timeline has no hole.
    // 0 delivered or sized; -1 no further sample (or the buffer cannot be
    // attached).
    int getFrame(int trackID, void const* data, int dataSize, void* out, int outCapacity,
                 int* outSize, unsigned long long* time, unsigned long long* nextTime);
    // The same with the sample's composition offset and sync flag (extras
    // may be null).
    int getFrame(int trackID, void const* data, int dataSize, void* out, int outCapacity,
                 int* outSize, unsigned long long* time, unsigned long long* nextTime,
                 SampleExtras* extras);
    // The same for streams without a movie box (reads iTraf).
    int getFrame(void const* data, int dataSize, void* out, int outCapacity, int* outSize,
                 unsigned long long* time, unsigned long long* nextTime);
    int getFrame(void const* data, int dataSize, void* out, int outCapacity, int* outSize,
                 unsigned long long* time, unsigned long long* nextTime, SampleExtras* extras);
    // A sample as it lies in the fragment buffer, for a consumer that reads
    // it where it is instead of having it copied. What getFrame() would
    // deliver is `data` itself when `units` is null, else each unit's bytes
    // (offsets into `data`) behind a 4-byte start code 00 00 00 01.
    struct SampleView {
        const uint8_t* data = nullptr;  // the stored sample, inside the fragment buffer
        uint32_t storedSize = 0;
        uint32_t size = 0;              // bytes of the delivered form
        const NalUnit* units = nullptr;  // valid until the parser's next call
        size_t unitCount = 0;
    };
    // The next sample of `trackID` as a view, consumed as getFrame() would
    // consume it (times and extras the same). 0 delivered; 1 the sample
    // needs a header of its own (an encrypted one, not rawEncrypted): it is
    // not consumed, and getFrame() delivers it; -1 no further sample.
    int getFrameView(int trackID, void const* data, int dataSize, SampleView* view, unsigned long long* time,
                     unsigned long long* nextTime, SampleExtras* extras);
    // The next sample of `trackID` as a unit of its own that is a view of
    // the fragment buffer (holding it) instead of a copy, for the fragment
    // buffer last given to parseFragment(buffer) when this parser made it
    // with open() (so its bytes are the parser's to write). AVC and HEVC
    // samples with 4-byte length fields are framed in place: each length
    // field becomes the start code 00 00 00 01, which is the start-code form
    // byte for byte. Only where the samples of the fragment do not overlap,
    // so no other sample sees the rewrite. 0 delivered (consumed as
    // getFrame() consumes it, the same times and extras); 1 the sample
    // cannot be handed out so (encrypted, framed differently, size 0, a
    // read-only fragment): it is not consumed, getFrame() delivers it; -1
    // no further sample.
    int getFrameInPlace(int trackID, void const* data, int dataSize, android::sp<android::ABuffer>* unit,
                        unsigned long long* time, unsigned long long* nextTime, SampleExtras* extras);
    uint64_t getTimeScale(int trackID) const;
    int getCodecSpecInfo(int trackID, void* out, int* size) const;
    // The shift from media time to presentation time that the track's edit
    // list gives, in track ticks: with one edit, its media_time (the
    // composition delay of B-frames, the priming of AAC); with one empty
    // edit followed by one edit, that edit's media_time less the empty
    // edit's duration (the track starts late: the value may be negative).
    // 0 without an edit list and for every other list (several edits,
    // dwell or rate edits).
    int64_t getEditMediaTime(int trackID) const;
    // The protection of the track's sample entry; false when the entry is
    // not a protected one.
    bool getProtectionInfo(int trackID, ProtectionInfo* out) const;
    // Every 'pssh' box of the last movie box, whole (header included).
    std::vector<std::vector<uint8_t>> psshBoxes() const;
    // Every 'pssh' box of the 'moof' boxes of the fragment buffer last given
    // to parseFragment, whole, in file order (key rotation brings new ones).
    std::vector<std::vector<uint8_t>> fragmentPsshBoxes() const;

    // --- Published state (read by the pipeline; see the threads note) -----
    SegmentSummaryRecord SegmentSummary;
    VideoTrackParamsRecord VideoTrackParams;
    AudioTrackParamsRecord AudioTrackParams;
    SegmentSummaryRecord segmentSummary() const;
    VideoTrackParamsRecord videoTrackParams() const;
    AudioTrackParamsRecord audioTrackParams() const;

    // Inspection, for tools and tests.
    const Track* videoTrack() const { return iVideoTrack.get(); }
    const Track* audioTrack() const { return iAudioTrack.get(); }
    // The timed text track of the movie box ('text'/'subt' handler), kept
    // beside the audio and video tracks; its samples come out unchanged.
    const Track* textTrack() const { return iTextTrack.get(); }
    const MovieHeader& movieHeader() const { return iMovieHeader; }
    const MovieExtends& movieExtends() const { return iMovieExtends; }
    const ProtectionSystemSpecificHeader* pssh() const { return iPssh.get(); }
    const TrackFragment* traf() const { return iTraf.get(); }
    bool moovParsed() const { return iMoovParsed != 0; }
    // Changes whenever what the tracks describe may have changed (a movie
    // box parsed or forgotten by close(), a configuration taken from the
    // samples): what was read from them is current while it stays the same.
    uint64_t movieGeneration() const;
    // The clock of a track (the PIFF clock for an ID of no stored track).
    uint64_t currentTimeStamp(int trackID) const;
    uint64_t currentTimeStamp() const;  // the PIFF clock
    size_t pendingSegmentCount() const;
    // Bytes the carried-over box still needs (30 for an incomplete
    // header), 0 when nothing is carried over.
    int remainNeedSize() const;
    // Bytes currently held in the carry-over.
    size_t remainSize() const;
    size_t queuedFragmentCount() const;

private:
    // Sample cursor and clock of one track.
    struct TrackCursor {
        std::vector<std::unique_ptr<TrackFragment>> trafs;
        size_t next = 0;  // the next track fragment to start
        TrackFragment* iCurTraf = nullptr;
        int iCurSampleIdx = 0;
        uint64_t iCurTimeStamp = 0;
        bool useTfdt = true;
        uint32_t sampleTotal = 0;
    };
    enum class Input { BOX, WHOLE, KEEP, SKIP, RESYNC };
    struct Chunk;
    struct FrameRules;

    // Input (MoofParser.cpp), all under iParseLock.
    void consume(const uint8_t* data, size_t size, int64_t start);
    void boxAt(Chunk& chunk);
    void startBox(Chunk& chunk, const BoxHeader& header, const uint8_t* head, size_t headLength,
                  bool headInChunk);
    void startPendingBox(Chunk& chunk, const BoxHeader& header, const uint8_t* head, size_t headLength,
                         bool headInChunk);
    void takeWholeBox(Chunk& chunk, const BoxHeader& header, const uint8_t* head, size_t headLength,
                      bool headInChunk);
    void continueBox(Chunk& chunk);
    void resync(Chunk& chunk);
    void resyncAfterCut(Chunk& chunk);
    void startResync(Chunk& chunk, size_t from, const char* why, uint32_t type);
    void handleWholeBox(const BoxHeader& header, const uint8_t* box, size_t length);
    void flushSpan(Chunk& chunk);
    void appendPartial(const uint8_t* data, size_t n, uint64_t expectedTotal);
    void finishPending(Chunk& chunk);
    void dropPending(Chunk& chunk, const char* why);
    void settleInput();
    void publish();
    int64_t pendingDataEnd(Chunk& chunk);
    uint64_t mdatLength(Chunk& chunk, const BoxHeader& header, size_t headLength, bool* cut);
    void finishFragment(const android::sp<android::ABuffer>& buffer);
    void stampFragment(const android::sp<android::ABuffer>& buffer);
    void scanInBandConfig(const android::sp<android::ABuffer>& buffer);
    void readSegmentIndex(const uint8_t* box, size_t length);

    // Inband events (MoofEvents.cpp), under iParseLock.
    void readEventMessage(const uint8_t* box, size_t length);
    void startEventSegment();
    void placeSegmentEvents(const android::sp<android::ABuffer>& fragment);
    // The earliest presentation time of the fragment (ticks of `timescale`);
    // false when no stored track's fragment has a 'tfdt' and samples.
    bool fragmentEarliestTime(const android::sp<android::ABuffer>& fragment, int64_t* ticks,
                              uint32_t* timescale);
    int64_t editMediaTimeLocked(int trackID) const;

    // Movie box and fragment assembly (MoofAssembly.cpp).
    int parseMovie(unsigned long payload);
    int parseTrack(unsigned long payload);
    int parsePssh(const BoxHeader& header, unsigned long payload);
    int setmoovdata();
    int parseFragmentLocked(const void* data, int size, int64_t segmentOffset);
    int parseMovieFragment(unsigned long payload, int64_t moofPos, int64_t moofSegmentOffset);
    int readMoof(MemoryReader& reader, unsigned long payload, int64_t moofPos, int64_t moofSegmentOffset,
                 MovieFragmentHeader* mfhd, const std::function<int(std::unique_ptr<TrackFragment>)>& take,
                 std::vector<std::vector<uint8_t>>* pssh = nullptr);
    int storeTraf(std::unique_ptr<TrackFragment> traf);
    void resetFragmentState();
    TrackCursor* cursorFor(int trackID);
    const Track* trackFor(int trackID) const;
    TrackDefaults defaultsFor(uint32_t trackID) const;

    // Sample extraction (MoofFrame.cpp).
    int getFrameLocked(int trackID, void const* data, int dataSize, void* out, int outCapacity, int* outSize,
                       unsigned long long* time, unsigned long long* nextTime, SampleExtras* extras,
                       SampleView* view = nullptr, bool inPlace = false);
    // A sample of size 0: delivered (or sized) empty, with its times.
    int emptySample(TrackCursor& cursor, const FragmentSample& sample, const void* out, int* outSize,
                    unsigned long long* time, unsigned long long* nextTime, SampleExtras* extras);
    // One sample of the cursor's track fragment: 0 delivered (or sized), 1
    // go on with the next track fragment (end reached, or this one failed).
    int extractSample(const FrameRules& rules, TrackCursor& cursor, int trackID, void* out, int outCapacity,
                      int* outSize, unsigned long long* time, unsigned long long* nextTime,
                      SampleExtras* extras, SampleView* view = nullptr, bool inPlace = false);
    // Whether the samples of the parsed fragment can be rewritten in place
    // (MoofInPlace.cpp).
    bool inPlaceAllowed(const void* data, int dataSize);
    bool fragmentSamplesDisjoint() const;
    // A fragment lying whole in a stable chunk: a view of it, else a copy.
    android::sp<android::ABuffer> fragmentFrom(const uint8_t* bytes, size_t n);

    MemoryReader iReader;
    uint8_t iMoofSeen = 0;
    uint8_t iFourCC[4] = {0};
    uint32_t iNalLengthSize = 0;
    uint8_t iFlagDRM = 0;
    uint8_t iMoovParsed = 0;
    uint64_t iMovieGeneration = 0;
    int iTrackCount = 0;
    int iMoofCount = 0;
    std::unique_ptr<Track> iVideoTrack;
    std::unique_ptr<Track> iAudioTrack;
    std::unique_ptr<Track> iTextTrack;
    MovieHeader iMovieHeader;
    MovieExtends iMovieExtends;
    MovieFragmentHeader iMovieFragmentHeader;
    std::unique_ptr<TrackFragment> iTraf;
    TrackCursor iVideo;
    TrackCursor iAudio;
    TrackCursor iText;
    TrackCursor iPiff;  // iTraf's cursor and clock
    std::vector<NalUnit> iNalUnits;  // reused between samples
    std::vector<uint8_t> iCodecPrivateData;
    std::unique_ptr<ProtectionSystemSpecificHeader> iPssh;
    std::vector<std::vector<uint8_t>> iPsshBoxes;
    std::vector<std::vector<uint8_t>> iFragmentPsshBoxes;
    uint8_t iPsshKnown = 0;
    int64_t iBaseTimeUs = -1;
    std::vector<SegmentInfo> iSegments;
    uint32_t iSegmentCursor = 0;
    // The fragment buffer last given to parseFragment(buffer), whether its
    // bytes are the parser's to write, and whether its samples are disjoint
    // (-1 not known yet).
    android::sp<android::ABuffer> iParsedFragment;
    bool iParsedWritable = false;
    int iParsedDisjoint = -1;
    std::vector<std::pair<int64_t, int64_t>> iParsedMdats;  // payload [start, end) of each 'mdat'
    // The buffer last handed out, to find its "moofOffset" in parseFragment.
    const uint8_t* iTakenData = nullptr;
    int64_t iTakenMoofOffset = 0;
    mutable std::mutex iParseLock;
    mutable std::mutex iBufferLock;

    // Input state. Positions count bytes in the segment (from the offset
    // given to beginSegment, or from the first byte ever fed).
    Input iInput = Input::BOX;
    int64_t iStreamPos = 0;            // position of the next byte to consume
    std::vector<uint8_t> mRemainBuffer;  // an incomplete box header, or a box held whole
    uint64_t iMissing = 0;             // WHOLE/KEEP/SKIP: bytes of the box still to come
    uint32_t iKeepType = 0;            // KEEP: the type of the box streamed into the fragment
    size_t iKeepStart = 0;             // KEEP: where that box starts in mPartialFragment
    bool iCutAfter = false;            // KEEP: the 'mdat' ends early; look for the next box after it
    // The pending fragment: a 'moof' waiting for, or receiving, its 'mdat'.
    android::sp<android::ABuffer> mPartialFragment;  // its bytes copied so far
    uint8_t mPartialPending = 0;
    int64_t iPendingMoofPos = 0;   // segment position of its 'moof'
    uint64_t iPendingMoofSize = 0;
    uint64_t mPartialExpected = 0;  // bytes the fragment is expected to reach (0 unknown)
    int64_t iHoldPos = 0;           // segment position of mRemainBuffer's first byte
    uint64_t iHoldExpected = 0;     // WHOLE: the held box's declared size
    std::deque<android::sp<android::ABuffer>> mFragments;
    // Fragment buffers come from here and return when their consumer drops
    // them.
    FragmentPool iPool;
    // While openStable() consumes its chunk: the chunk's bytes stay put, and
    // what views of them hold.
    bool iStableInput = false;
    android::sp<android::RefBase> iStableKeeper;

    // The account of the segment being fed, and of the one settled last.
    SegmentInput iSegmentInput;
    SegmentInput iSettledInput;

    // Inband events, oldest first; `settled` once placed or given up.
    struct PendingEvent {
        InbandEvent event;
        bool settled = false;
    };
    std::deque<PendingEvent> iEvents;
    bool iSegmentFirstFragment = true;  // the next fragment completed is its segment's first
    bool iSegmentTimeKnown = false;     // iSegmentTime holds its earliest presentation time
    int64_t iSegmentTime = 0;           // ticks of iSegmentTimescale
    uint32_t iSegmentTimescale = 0;
};

}  // namespace kelp
