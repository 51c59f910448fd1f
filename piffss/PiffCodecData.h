#pragma once
// Codec configuration of PIFF quality levels, which a manifest gives as
// hexadecimal text: decoding it, and the WMA wave format header built from
// a level's fields.
#include <cstdint>
#include <vector>

#include "foundation/AString.h"
#include "piffss/PiffTypes.h"

namespace android {

// Two characters 0-9, a-f or A-F per byte, high nibble first. An odd length
// or any other character gives no bytes at all.
std::vector<uint8_t> decodeHex(const AString& text);

// The 18-byte wave format header (little-endian) of `level`, followed by
// `codecBytes`: format tag, channels, samples per second, average bytes per
// second (bitrate / 8), block alignment (packet size), bits per sample and
// the number of codec bytes.
std::vector<uint8_t> waveFormatHeader(const audioTracksInfo& level, const std::vector<uint8_t>& codecBytes);

// Channels (bytes 2-3) and sample rate (bytes 4-7) of a wave format header;
// false when it is shorter than 8 bytes.
bool readWaveFormat(const std::vector<uint8_t>& header, uint32_t* channels, uint32_t* sampleRate);

// True when `text` begins with `prefix` (three characters), ignoring case.
bool hasCodecPrefix(const AString& text, const char* prefix);

}  // namespace android
