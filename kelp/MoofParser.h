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
// over; a box's bytes are copied once on their way into a fragment buffer.
//
// The consumer takes a fragment buffer with getFragmentBuffer(), parses it
// with parseFragment() and pulls its samples track by track with getFrame().
//
// Threads: open() runs on the thread delivering data; getFragmentBuffer(),
// parseFragment() and getFrame() on the consumer's thread. iParseLock
// serialises open, parseFragment and getFrame; iBufferLock guards the
// fragment queue and the segment index (taken inside iParseLock, never the
// other way). The setters, IsEmptyFragment, getTimeScale and
// getCodecSpecInfo take no lock.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/ABuffer.h"
#include "foundation/RefBase.h"
#include "kelp/MovieBoxes.h"
#include "kelp/NalUnits.h"
#include "kelp/Reader.h"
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
        uint8_t hasPssh = 0;
        const uint8_t* psshData = nullptr;  // points into iPssh; not owned
        uint32_t psshDataSize = 0;
    };

    // Codec data pointers point into the track's sample description: valid
    // until that track is replaced by a later movie box or the parser dies.
    struct VideoTrackParamsRecord {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t fourCC = 0;  // file byte order, as FOURCC()
        const uint8_t* codecData = nullptr;
        uint32_t codecDataSize = 0;
        uint32_t nalLengthSize = 0;
    };

    struct AudioTrackParamsRecord {
        uint64_t sampleRate = 0;  // whole Hz
        uint32_t objectTypeIndication = 0;
        uint8_t channelCount = 0;
        const uint8_t* codecData = nullptr;
        uint32_t codecDataSize = 0;
        uint32_t fourCC = 0;
    };

    MoofParser();
    ~MoofParser();
    MoofParser(const MoofParser&) = delete;
    MoofParser& operator=(const MoofParser&) = delete;

    // --- Chunked input ---------------------------------------------------
    // Feeds one chunk; the chunk may be reused once this returns. `timeUs`
    // stamps the first fragment buffer completed in this call unless a 'sidx'
    // reference matches it. 0, or -1 when the chunk cannot be attached.
    int open(char const* data, int size, long long timeUs);
    // Walks the top-level boxes of the attached block: 0 done, -1 a box
    // failed, -2 a box is incomplete (carried over).
    int parse();
    // Completes the carried-over box from the caller's chunk, advancing
    // *data and *size past the bytes taken. The last parse() result.
    int parseRemainBuf(char const** data, int* size);
    int setRemainBuf(char const* data, int size, int needSize);
    int addFragmentBuf(char const* data, int size, bool partial);
    int editFragmentBuf(char const* data, int size);
    // Oldest queued fragment buffer into `out`; -1 (out untouched) if none.
    int getFragmentBuffer(android::sp<android::ABuffer>& out);
    bool IsEmptyFragment() const;
    // Drops all buffered data, keeping the tracks.
    int clearBuf(int unused = 0);
    // Clears the moof/moov flags and sample position; returns -1.
    int close();
    int checkFileSpec(unsigned long payload);
    int parseSegmentIndex(unsigned long payload);

    int setFourCC(char const* fourcc);
    int setNalLengthSize(unsigned long size);
    int setFlagDRM(bool drm);
    int setCodecPrivateData(char const* data, int size);

    // --- Movie and fragment assembly -------------------------------------
    int parseMovie(unsigned long payload);
    int parseTrack(unsigned long payload);
    int parsePssh(unsigned long payload);
    int parseMovieHeader(unsigned long payload);
    int parseMovieExtends(unsigned long payload);
    int setmoovdata();
    // Parses one fragment buffer as queued by this parser; always -1.
    int parseFragment(void const* data, int size);
    int parseMovieFragment(unsigned long payload);
    // `baseTime` in track ticks; < 0 keeps the current time. With useTfdt the
    // next unread track fragment's 'tfdt' wins.
    void setFragmentBaseTime(bool useTfdt, long long baseTime, int trackID);
    void setFragmentBaseTime(bool useTfdt, long long aTimeOffset);

    // --- Sample extraction -----------------------------------------------
    // One sample of `trackID` from the fragment buffer last given to
    // parseFragment (data/dataSize must be that buffer). With out null, a
    // size query: *outSize = room needed, nothing advances. 0 delivered or
    // sized; -1 no further sample (or the buffer cannot be attached).
    int getFrame(int trackID, void const* data, int dataSize, void* out, int outCapacity,
                 int* outSize, unsigned long long* time, unsigned long long* nextTime);
    // The same for streams without a movie box (reads iTraf).
    int getFrame(void const* data, int dataSize, void* out, int outCapacity, int* outSize,
                 unsigned long long* time, unsigned long long* nextTime);
    uint64_t getTimeScale(int trackID) const;
    int getCodecSpecInfo(int trackID, void* out, int* size) const;

    // --- Published state (read by the pipeline) ---------------------------
    SegmentSummaryRecord SegmentSummary;
    VideoTrackParamsRecord VideoTrackParams;
    AudioTrackParamsRecord AudioTrackParams;

    // Inspection, for tools and tests.
    const Track* videoTrack() const { return iVideoTrack.get(); }
    const Track* audioTrack() const { return iAudioTrack.get(); }
    const MovieHeader& movieHeader() const { return iMovieHeader; }
    const MovieExtends& movieExtends() const { return iMovieExtends; }
    const ProtectionSystemSpecificHeader* pssh() const { return iPssh.get(); }
    const TrackFragment* traf() const { return iTraf.get(); }
    bool moovParsed() const { return iMoovParsed != 0; }
    uint64_t currentTimeStamp() const { return iCurTimeStamp; }
    size_t pendingSegmentCount() const;
    // "need-size" of the carried-over box, 0 when nothing is carried over.
    int remainNeedSize() const;
    // Bytes currently held in the carry-over.
    size_t remainSize() const;
    size_t queuedFragmentCount() const;

private:
    struct TrafList {
        std::vector<std::unique_ptr<TrackFragment>> items;
        size_t cursor = 0;
    };
    struct FrameRules;

    int parseIncompleteBoxAt(const BoxHeader& header, long headerStart, long payloadStart,
                             const char* moofPtr);
    int streamInto(char const** data, int* size);
    void dropPartial();
    void finishFragment(const android::sp<android::ABuffer>& buffer);
    void stampFragment(const android::sp<android::ABuffer>& buffer);
    void resetFragmentState();
    int storeTraf(std::unique_ptr<TrackFragment> traf, long trafPos, uint64_t trafPayload);
    // One sample of `traf`: 0 delivered (or sized), 1 go on with the next
    // track fragment (end reached, or this one failed).
    int extractSample(const FrameRules& rules, const TrackFragment& traf, int trackID, void* out,
                      int outCapacity, int* outSize, unsigned long long* time,
                      unsigned long long* nextTime);

    MemoryReader iReader;
    uint8_t iMoofSeen = 0;
    int iCurSampleIdx = 0;
    uint64_t iCurTimeStamp = 0;
    uint64_t iCurPos = 0;
    uint8_t iFourCC[4] = {0};
    uint32_t iNalLengthSize = 0;
    uint8_t iFlagDRM = 0;
    uint8_t iMoovParsed = 0;
    int iTrackCount = 0;
    int iMoofCount = 0;
    std::unique_ptr<Track> iVideoTrack;
    std::unique_ptr<Track> iAudioTrack;
    MovieHeader iMovieHeader;
    MovieExtends iMovieExtends;
    MovieFragmentHeader iMovieFragmentHeader;
    std::unique_ptr<TrackFragment> iTraf;
    TrackFragment* iCurTraf = nullptr;
    TrafList* iCurTrafList = nullptr;
    std::vector<NalUnit> iNalUnits;  // reused between samples
    TrafList iVideoTrafs;
    TrafList iAudioTrafs;
    uint32_t iVideoSampleTotal = 0;
    uint32_t iAudioSampleTotal = 0;
    std::vector<uint8_t> iCodecPrivateData;
    std::unique_ptr<ProtectionSystemSpecificHeader> iPssh;
    uint8_t iPsshKnown = 0;
    int64_t iMoofStart = 0;
    int64_t iBaseTimeUs = -1;
    std::vector<SegmentInfo> iSegments;
    uint32_t iSegmentCursor = 0;
    mutable std::mutex iParseLock;
    mutable std::mutex iBufferLock;
    android::sp<android::ABuffer> mRemainBuffer;
    android::sp<android::ABuffer> mPartialFragment;
    uint8_t mPartialPending = 0;
    std::deque<android::sp<android::ABuffer>> mFragments;
    // An incomplete 'mdat' (or a box between a 'moof' and its 'mdat') whose
    // bytes go straight into mPartialFragment, or an incomplete box that is
    // only skipped and whose bytes are dropped, instead of going through the
    // carry-over.
    uint64_t mStreamMissing = 0;
    bool mStreamKeep = false;
    bool mStreamEndsFragment = false;  // the streamed box is the 'mdat'
};

}  // namespace kelp
