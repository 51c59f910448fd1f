#pragma once
// The Opus elementary stream queue (ETSI TS 102 366-style carriage of
// Opus in transport streams: private data registered as "Opus"): each
// access unit is a control header (the 11-bit prefix 0x3ff, trim and
// extension flags, the au_size as a run of 0xff bytes and a last byte,
// the optional trims and extension) followed by one Opus packet. The unit
// delivered is the packet alone; the first one of a PES gets the PES time,
// the others that time plus the samples of the packets before them (from
// each packet's TOC byte, at 48 kHz). A PES without a timestamp continues
// the count. Access units are taken whole from one PES: one that runs past
// its PES's end is dropped, and the bytes up to the next PES are skipped.
//
// Mono and stereo (channel_config_code 1 and 2) only: their identification
// header is known without a mapping table. Format: 'mime' audio/opus,
// 'ccfg' an "OpusHead" (pre-skip 0: trims are not applied), the seek
// pre-roll, 'srte' 48000, '#chn'.
// Used by one ATSParser stream on the parser's thread only.
#include <vector>

#include "foundation/media/AdtsEsQueue.h"
#include "foundation/media/ElementaryStreamQueue.h"

namespace android {

class OpusEsQueue : public ElementaryStreamQueue {
public:
    explicit OpusEsQueue(uint8_t channelConfig);
    static bool Supports(uint8_t channelConfig) { return channelConfig == 1 || channelConfig == 2; }

    bool isVideo() const override { return false; }
    void appendPes(const sp<ABuffer>& pes, size_t payloadOffset, bool hasTime, int64_t pts, bool damaged,
                   std::vector<EsUnit>* out) override;

private:
    bool mHaveTime = false;
    bool mFormatSent = false;
    SampleClock mClock;
};

// Samples (at 48 kHz) of one Opus packet, from its TOC byte (RFC 6716 3.1);
// 0 for a packet too short to say.
uint32_t opusPacketSamples(const uint8_t* packet, size_t size);

}  // namespace android
