#pragma once
// MPEG-2 transport stream demultiplexer. It is fed one 188-byte packet at a
// time, follows the program association and program map tables (the first
// program of the PAT; a PMT that changes is followed), reads the PES
// packets of the program's first video stream (H.264 or HEVC) and first
// audio stream (AAC in ADTS; AC-3 and E-AC-3 by their ATSC stream types or
// as private data named by DVB or registration descriptors; MPEG-1/2
// audio; mono and stereo Opus registered as such) and queues their access
// units, with int64
// "timeUs" (the presentation time in µs, 33-bit timestamps unrolled across
// their wrap), in one AnotherPacketSource per kind.
//
// Video access units are assembled from NAL units, wherever the PES
// packets split them (see ElementaryStreamQueue.h); a unit is queued once
// the next one begins, so the last unit of the input comes out with
// signalEOS, or before the marker of a format discontinuity.
//
// Damaged input never stops the parser: a unit that lost packets is
// queued with int32 "damaged" 1 (or dropped, with DROP_DAMAGED_UNITS),
// data that continues no unit is skipped until the next unit start,
// streams of unknown types are ignored, and nothing is delivered before a
// PAT and a PMT have been seen.
//
// Thread: every call on one thread (the feeding thread). The sources it
// hands out are thread-safe and may be drained from any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "foundation/AMessage.h"
#include "foundation/Errors.h"
#include "foundation/RefBase.h"
#include "foundation/media/AnotherPacketSource.h"
#include "foundation/media/TsSection.h"
#include "foundation/media/TsStream.h"

namespace android {

class ATSParser : public RefBase {
public:
    enum Flags : uint32_t {
        // Drop units that lost data instead of queueing them flagged.
        DROP_DAMAGED_UNITS = 1,
    };

    // Bits of a discontinuity; they also type the markers of the sources.
    enum DiscontinuityType : int32_t {
        DISCONTINUITY_NONE = 0,
        DISCONTINUITY_TIME = 1,
        DISCONTINUITY_AUDIO_FORMAT = 2,
        DISCONTINUITY_VIDEO_FORMAT = 4,
    };

    enum SourceType { VIDEO = 0, AUDIO = 1 };

    explicit ATSParser(uint32_t flags = 0);

    static constexpr size_t kTSPacketSize = 188;

    // Parses one transport packet. Returns OK (damaged contents included),
    // BAD_VALUE when `size` is not 188, ERROR_MALFORMED when the packet does
    // not start with the sync byte 0x47 (the caller has lost alignment).
    status_t feedTSPacket(const void* data, size_t size);

    // Tells the parser that the input jumps. With DISCONTINUITY_TIME (a
    // seek) the data it holds is dropped and each source gets a marker that
    // discards its queue; a format-only discontinuity first delivers the
    // complete data held and then queues the marker behind it. `extra` (may
    // be null) travels with the markers.
    void signalDiscontinuity(int32_t type, const sp<AMessage>& extra);

    // The input has ended: delivers the data held (a unit cut short is
    // marked damaged) and ends the sources with `finalResult` (OK is taken
    // as ERROR_END_OF_STREAM).
    void signalEOS(status_t finalResult);

    // The input was cut inside a packet (`heldBytes` of it arrived): its
    // end is lost, and with it the end of every PES still in progress (a
    // PES without a declared length ends only where the input does), so
    // each is delivered marked damaged (or dropped) like one that lost
    // packets. A PES completed by its declared length is not touched.
    void markCut(size_t heldBytes);

    // The packet source of a kind, or null until that stream has delivered
    // its first format.
    sp<AnotherPacketSource> getSource(SourceType type);

    // Diagnostics.
    uint64_t packetsParsed() const { return mPacketsParsed; }
    uint64_t continuityErrors() const;

private:
    ~ATSParser() override = default;

    void parsePacket(const uint8_t* packet);
    void onPatSection(const uint8_t* section, size_t size);
    void onPmtSection(const uint8_t* section, size_t size);
    void applyPmt(const PmtTable& table);
    TsStream* findStream(uint16_t pid);
    void handlePes(TsStream* stream, std::vector<TsStream::Pes>* completed);
    void feedStreamed(TsStream* stream, const uint8_t* payload, size_t size, bool unitStart);
    // Delivers what the stream holds as complete.
    void flushStream(TsStream* stream);
    void deliver(bool video, std::vector<EsUnit>* units);
    // A 33-bit 90 kHz timestamp unrolled around the last one seen: the
    // wrap that brings it closest wins.
    int64_t unrollTimestamp(uint64_t timestamp);

    const uint32_t mFlags;
    SectionAssembler mPatAssembler;
    SectionAssembler mPmtAssembler;
    int32_t mProgramNumber = -1;
    int32_t mPmtPid = -1;
    bool mHavePmt = false;
    uint8_t mPmtVersion = 0;
    std::vector<std::unique_ptr<TsStream>> mStreams;
    std::set<uint32_t> mReportedUnknown;  // (pid << 8 | type) already logged
    std::array<sp<AnotherPacketSource>, 2> mSources;
    std::array<sp<MetaData>, 2> mLastFormats;  // the latest format given to each source

    bool mHaveTimeBase = false;
    int64_t mLastTimestamp = 0;  // unrolled, 90 kHz
    uint64_t mPacketsParsed = 0;
    uint64_t mRemovedContinuityErrors = 0;
    std::vector<TsStream::Pes> mCompleted;  // scratch, reused per packet
    std::vector<EsUnit> mUnits;             // scratch, reused per PES
};

}  // namespace android
