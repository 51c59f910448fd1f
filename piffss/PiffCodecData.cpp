/*
 * Turns the hexadecimal codec text of a quality level into bytes, and packs or reads back a
 * little-endian wave format header. decodeHex checks each character through hexValue and reports
 * failure as an empty vector, so its caller cannot tell bad text from empty text. waveFormatHeader
 * appends its fields through putLE in a fixed order, and readWaveFormat finds two of them again by
 * byte position alone, so the two must change together.
 */
#include "piffss/PiffCodecData.h"

#include <strings.h>

#include <algorithm>
#include <limits>

namespace android {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void putLE(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    // Lowest byte first: 44100 (0xAC44) in four bytes becomes 44 AC 00 00. Bits above the
    // requested width are dropped.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> decodeHex(const AString& text) {
    const std::string& s = text.str();
    if (s.size() % 2 != 0) return {};
    std::vector<uint8_t> out;
    out.reserve(s.size() / 2);
    for (size_t i = 0; i < s.size(); i += 2) {
        const int high = hexValue(s[i]);
        const int low = hexValue(s[i + 1]);
        if (high < 0 || low < 0) return {};
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return out;
}

std::vector<uint8_t> waveFormatHeader(const audioTracksInfo& level, const std::vector<uint8_t>& codecBytes) {
    std::vector<uint8_t> out;
    out.reserve(18 + codecBytes.size());
    putLE(out, level.audioTag, 2);
    putLE(out, level.channels, 2);
    putLE(out, level.samplingRate, 4);
    // A 64-bit bitrate divided by 8 can exceed the 32-bit field, so it stops at the maximum
    // instead of wrapping; 128000 gives 16000.
    putLE(out, std::min<uint64_t>(level.bitrate / 8, std::numeric_limits<uint32_t>::max()), 4);
    putLE(out, level.packetSize, 2);
    putLE(out, level.bitsPerSample, 2);
    putLE(out, std::min<size_t>(codecBytes.size(), 0xffff), 2);
    out.insert(out.end(), codecBytes.begin(), codecBytes.end());
    return out;
}

bool readWaveFormat(const std::vector<uint8_t>& header, uint32_t* channels, uint32_t* sampleRate) {
    if (header.size() < 8) return false;
    *channels = header[2] | header[3] << 8;
    *sampleRate = header[4] | header[5] << 8 | header[6] << 16 | static_cast<uint32_t>(header[7]) << 24;
    return true;
}

bool hasCodecPrefix(const AString& text, const char* prefix) {
    return text.size() >= 3 && strncasecmp(text.c_str(), prefix, 3) == 0;
}

}  // namespace android
