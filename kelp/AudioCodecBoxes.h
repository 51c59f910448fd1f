#pragma once
// The configuration boxes of the audio sample entries beyond AAC, read into
// what the stream's format needs: the codec-specific data in the form the
// decoders take it, and the channel count and sample rate the box gives.
//
//   'dac3' (AC-3, ETSI TS 102 366 F.4): channels from acmod and lfeon,
//          the rate from fscod; csd: the box payload (3 bytes).
//   'dec3' (E-AC-3, F.6): the first independent substream's channels (with
//          its dependent substreams' locations) and rate, the Joint Object
//          Coding (Atmos) flag and complexity; csd: the box payload.
//   'dOps' (Opus in ISO BMFF): csd: the Opus identification header
//          ("OpusHead", little-endian fields) built from it; the pre-skip.
//   'dfLa' (FLAC in ISO BMFF): csd: "fLaC" followed by the metadata blocks
//          (STREAMINFO first), the last one flagged last; channels, rate and
//          bits per sample from STREAMINFO.
//
// Each reader takes the box payload (for full boxes, the version/flags word
// included) and returns false, leaving `out` unspecified, for a box too
// short for its fields or with a value no stream can have.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelp {

// What an audio configuration box says; 0 where it says nothing.
struct AudioConfigFacts {
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t bitsPerSample = 0;  // FLAC
    uint32_t preSkip = 0;        // Opus: samples at 48 kHz to drop at the start
    bool joc = false;            // E-AC-3 with Joint Object Coding (Dolby Atmos)
    uint32_t jocComplexity = 0;  // its complexity_index_type_a
    bool operator==(const AudioConfigFacts& o) const {
        return channels == o.channels && sampleRate == o.sampleRate && bitsPerSample == o.bitsPerSample &&
               preSkip == o.preSkip && joc == o.joc && jocComplexity == o.jocComplexity;
    }
    bool operator!=(const AudioConfigFacts& o) const { return !(*this == o); }
};

bool readDac3(const uint8_t* payload, size_t size, AudioConfigFacts* out, std::vector<uint8_t>* csd);
bool readDec3(const uint8_t* payload, size_t size, AudioConfigFacts* out, std::vector<uint8_t>* csd);
bool readDops(const uint8_t* payload, size_t size, AudioConfigFacts* out, std::vector<uint8_t>* csd);
bool readDfla(const uint8_t* payload, size_t size, AudioConfigFacts* out, std::vector<uint8_t>* csd);

// Channels of an AC-3 / E-AC-3 audio coding mode (acmod 0-7) with the LFE.
uint32_t ac3Channels(uint32_t acmod, bool lfe);
// The sample rate of an AC-3 fscod (0-2); 0 for 3.
uint32_t ac3SampleRate(uint32_t fscod);

}  // namespace kelp
