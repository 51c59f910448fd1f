/*
 * Gathers the sections of one PID from packet payloads and decodes the two program tables.
 * SectionAssembler::feed appends payload bytes to mBuffer, and drain cuts complete sections off
 * its front by their declared length, without looking at the CRC. parsePat and parsePmt each take
 * one whole section and go through openLongSection, which checks header, length and CRC before the
 * body is read. resolvedStreamType and isOpusStream then walk the descriptors that parsePmt stored
 * to find the codec of private data.
 */
#include "foundation/media/TsSection.h"

#include <cstring>

#include <array>

namespace android {

namespace {

constexpr size_t kMaxSectionLength = 1021;  // section_length of PAT and PMT
constexpr size_t kSectionHeader = 3;        // table_id + section_length
constexpr size_t kLongHeader = 8;           // ... up to last_section_number
constexpr size_t kCrcSize = 4;

// Entry i is the CRC register after byte i has been shifted through it, top bit first. For i = 1,
// seven shifts give 0x80000000; the eighth drops that bit and leaves 0x04c11db7.
std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        table[i] = crc;
    }
    return table;
}

uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Checks the common long-form header of PAT and PMT; on success *body and
// *bodySize give the bytes between the header and the CRC.
bool openLongSection(const uint8_t* section, size_t size, uint8_t tableId, const uint8_t** body,
                     size_t* bodySize) {
    // The minimum of 12 bytes keeps the body size computed below from wrapping; exactly 12 means
    // an empty body.
    if (size < kLongHeader + kCrcSize || section[0] != tableId) return false;
    if (!(section[1] & 0x80)) return false;  // section_syntax_indicator
    size_t length = read16(section + 1) & 0x0fff;
    // The buffer must hold exactly this one section, because the CRC below is taken over all of
    // `size`.
    if (length > kMaxSectionLength || length + kSectionHeader != size) return false;
    if (!(section[5] & 0x01)) return false;  // current_next_indicator: not yet valid
    if (mpegCrc32(section, size) != 0) return false;
    *body = section + kLongHeader;
    *bodySize = size - kLongHeader - kCrcSize;
    return true;
}

}  // namespace

uint32_t mpegCrc32(const uint8_t* data, size_t size) {
    static const std::array<uint32_t, 256> kTable = makeCrcTable();
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ kTable[((crc >> 24) ^ data[i]) & 0xff];
    return crc;
}

bool parsePat(const uint8_t* section, size_t size, std::vector<PatEntry>* entries) {
    const uint8_t* body;
    size_t bodySize;
    // Entries are 4 bytes each. A section refused here leaves *entries as it was.
    if (!openLongSection(section, size, 0x00, &body, &bodySize) || bodySize % 4 != 0) return false;
    entries->clear();
    for (size_t pos = 0; pos < bodySize; pos += 4) {
        // Bytes 00 01 e1 00 give program 1 and PID 0x100; the top three bits are not part of the
        // PID.
        entries->push_back({read16(body + pos), static_cast<uint16_t>(read16(body + pos + 2) & 0x1fff)});
    }
    return true;
}

bool parsePmt(const uint8_t* section, size_t size, PmtTable* table) {
    const uint8_t* body;
    size_t bodySize;
    if (!openLongSection(section, size, 0x02, &body, &bodySize) || bodySize < 4) return false;
    // From here on a false return leaves *table partly overwritten, so its content counts only
    // after true.
    table->programNumber = read16(section + 3);
    table->version = (section[5] >> 1) & 0x1f;
    table->streams.clear();
    size_t programInfoLength = read16(body + 2) & 0x0fff;  // after PCR_PID
    if (programInfoLength > bodySize - 4) return false;
    size_t pos = 4 + programInfoLength;
    while (pos < bodySize) {
        // pos never passes bodySize, so the unsigned subtractions in this loop cannot wrap.
        if (bodySize - pos < 5) return false;
        PmtStream stream{body[pos], static_cast<uint16_t>(read16(body + pos + 1) & 0x1fff), {}};
        size_t infoLength = read16(body + pos + 3) & 0x0fff;
        pos += 5;
        if (infoLength > bodySize - pos) return false;
        stream.descriptors.assign(body + pos, body + pos + infoLength);
        pos += infoLength;
        table->streams.push_back(std::move(stream));
    }
    return true;
}

uint8_t resolvedStreamType(const PmtStream& stream) {
    if (stream.streamType != kStreamTypePrivateData) return stream.streamType;
    const std::vector<uint8_t>& d = stream.descriptors;
    // The length check before each step keeps pos within d.size(). A descriptor that runs past the
    // end stops the walk, and the stream keeps its own type. The first match wins.
    for (size_t pos = 0; d.size() - pos >= 2;) {
        const uint8_t tag = d[pos];
        const size_t length = d[pos + 1];
        if (length > d.size() - pos - 2) break;
        const uint8_t* body = d.data() + pos + 2;
        if (tag == 0x6a) return kStreamTypeAc3;   // DVB AC-3 descriptor
        if (tag == 0x7a) return kStreamTypeEac3;  // DVB enhanced AC-3 descriptor
        if (tag == 0x05 && length >= 4) {         // registration descriptor
            if (memcmp(body, "AC-3", 4) == 0) return kStreamTypeAc3;
            if (memcmp(body, "EAC3", 4) == 0) return kStreamTypeEac3;
        }
        pos += 2 + length;
    }
    return stream.streamType;
}

bool isOpusStream(const PmtStream& stream, uint8_t* channelConfig) {
    if (stream.streamType != kStreamTypePrivateData) return false;
    const std::vector<uint8_t>& d = stream.descriptors;
    bool registered = false;
    uint8_t config = 2;
    // The walk goes on after a match because the two descriptors may come in either order.
    // *channelConfig is written only when the result is true.
    for (size_t pos = 0; d.size() - pos >= 2;) {
        const uint8_t tag = d[pos];
        const size_t length = d[pos + 1];
        if (length > d.size() - pos - 2) break;
        const uint8_t* body = d.data() + pos + 2;
        if (tag == 0x05 && length >= 4 && memcmp(body, "Opus", 4) == 0) registered = true;
        if (tag == 0x7f && length >= 2 && body[0] == 0x80) config = body[1];
        pos += 2 + length;
    }
    if (registered) *channelConfig = config;
    return registered;
}

void SectionAssembler::feed(const uint8_t* payload, size_t size, bool unitStart,
                            const Callback& onSection) {
    if (unitStart) {
        if (size < 1) return;
        size_t pointer = payload[0];
        if (pointer > size - 1) {
            mBuffer.clear();
            return;
        }
        // The bytes before the pointer finish the section in progress.
        if (!mBuffer.empty()) {
            // With a pointer of 10, payload bytes 1 to 10 go to the old section and the new one
            // starts at byte 11.
            mBuffer.insert(mBuffer.end(), payload + 1, payload + 1 + pointer);
            drain(onSection);
        }
        // Drops what those bytes did not complete; otherwise the new section would be read as the
        // rest of the old one.
        mBuffer.clear();
        payload += 1 + pointer;
        size -= 1 + pointer;
    } else if (mBuffer.empty()) {
        return;  // the middle of a section whose start we did not see
    }
    mBuffer.insert(mBuffer.end(), payload, payload + size);
    drain(onSection);
}

void SectionAssembler::drain(const Callback& onSection) {
    size_t pos = 0;
    while (mBuffer.size() - pos >= kSectionHeader && mBuffer[pos] != 0xff) {
        size_t length = read16(&mBuffer[pos + 1]) & 0x0fff;
        // Such a length means the position is not a real section start, so everything is dropped
        // until the next unit start.
        if (length > kMaxSectionLength) {
            mBuffer.clear();
            return;
        }
        if (mBuffer.size() - pos - kSectionHeader < length) break;  // not complete yet
        // The pointer leads into mBuffer, so the callback must not call feed or reset on this
        // assembler.
        onSection(&mBuffer[pos], kSectionHeader + length);
        pos += kSectionHeader + length;
    }
    // Tested again outside the loop because the loop also ends when fewer than three bytes remain.
    if (mBuffer.size() - pos >= 1 && mBuffer[pos] == 0xff) {
        mBuffer.clear();
        return;
    }
    mBuffer.erase(mBuffer.begin(), mBuffer.begin() + pos);
}

}  // namespace android
