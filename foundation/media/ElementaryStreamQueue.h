#pragma once
// Turns the payloads of the PES packets of one elementary stream into
// access units and formats:
//   - H.264 and HEVC: the payload bytes are one byte stream across PES
//     packets, cut into access units at NAL unit boundaries: a new unit
//     begins at an access unit delimiter, at the parameter sets or SEI that
//     open a picture, or at the first slice of a new picture, wherever the
//     PES boundaries fall (streams that split a picture across PES packets
//     included). A PES's PTS goes to the first unit whose first NAL unit
//     starts in it; a unit that gets none carries the time of the one before.
//     A unit is complete, and delivered, when the next one begins (or at
//     flush). Units are Annex B as carried; the format (size from the SPS,
//     the parameter sets as start-code framed 'ccfg') is taken from the
//     parameter sets in front of a unit's first slice (an SPS whose size
//     cannot be read gives a format without one). Units before the first
//     SPS are dropped: nothing can decode them.
//   - AAC in ADTS: each ADTS frame is one access unit without its ADTS
//     header (and CRC), the raw frame a decoder configured with the
//     AudioSpecificConfig in 'ccfg' expects; frame i of a PES is stamped
//     with the PES time plus the samples of the i frames before it (1024
//     each), computed in µs and rounded to the nearest (not on the 90 kHz
//     grid, which is up to 11 µs early at 44.1 kHz). A PES without a
//     timestamp continues that count. A frame that runs over the end of its
//     PES is completed by the next one and keeps the time it started at.
//   - AC-3, E-AC-3 and MPEG-1/2 audio: whole frames, see AudioFrameEsQueue.h.
//   - Opus (mono or stereo): the packets without their control headers,
//     see OpusEsQueue.h.
// Used by one ATSParser stream on the parser's thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/ABuffer.h"
#include "foundation/media/MetaData.h"
#include "foundation/media/TsSection.h"

namespace android {

struct EsUnit {
    sp<ABuffer> buffer;  // meta: "timeUs", "damaged" when set, "isSync" for video
    // Set when the format changes with this unit (the first unit included).
    sp<MetaData> format;
};

class ElementaryStreamQueue {
public:
    // The queue for a PMT stream type, or null when the type is not one
    // the demuxer delivers.
    static std::unique_ptr<ElementaryStreamQueue> Create(uint8_t streamType);
    static bool IsSupported(uint8_t streamType);
    // The same for a PMT entry whose stream type is resolved
    // (resolvedStreamType), so that private data its descriptors name
    // (Opus) is found too.
    static std::unique_ptr<ElementaryStreamQueue> Create(const PmtStream& stream);
    static bool IsSupported(const PmtStream& stream);

    virtual ~ElementaryStreamQueue() = default;

    virtual bool isVideo() const = 0;

    // A queue takes its input one of two ways. Whole PES packets
    // (streamsPayload() false): appendPes. Streamed payload (true): startPes
    // at each PES header, then appendPayload with the payload bytes as the
    // transport packets bring them, markDamaged where data was lost.

    virtual bool streamsPayload() const { return false; }

    // `pes` holds one whole PES packet in its range, the elementary stream
    // bytes from `payloadOffset` on. The queue may hand the buffer itself
    // out as an access unit: the caller must not reuse it. `pts` (the
    // presentation time in 90 kHz ticks, unrolled) is valid when `hasTime`;
    // `damaged` marks a packet that lost data.
    virtual void appendPes(const sp<ABuffer>& /*pes*/, size_t /*payloadOffset*/, bool /*hasTime*/,
                           int64_t /*pts*/, bool /*damaged*/, std::vector<EsUnit>* /*out*/) {}

    // Streamed input: a PES packet begins; the bytes appended next are its
    // payload. `pts` as for appendPes.
    virtual void startPes(bool /*hasTime*/, int64_t /*pts*/) {}
    // Payload bytes (borrowed for the call); completed units go to *out.
    virtual void appendPayload(const uint8_t* /*data*/, size_t /*size*/,
                               std::vector<EsUnit>* /*out*/) {}
    // Data was lost between the bytes appended so far and the next ones.
    virtual void markDamaged() {}

    // Delivers what is held as complete (the end of the input, or before a
    // format change).
    virtual void flush(std::vector<EsUnit>* /*out*/) {}

    // Forgets data kept across PES packets (after lost data or a seek).
    virtual void reset() {}

    // The current format, null before the first one is known.
    sp<MetaData> format() const { return mFormat; }

protected:
    sp<MetaData> mFormat;
};

}  // namespace android
