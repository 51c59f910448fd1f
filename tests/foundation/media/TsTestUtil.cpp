/*
 * Builds MPEG transport streams by hand, layer by layer, and reads back what a parser made of
 * them. A frame from avcAccessUnit or adtsFrame goes into a PES packet, packetize cuts that into
 * 188-byte packets, and feed passes them to an ATSParser. Tables take a shorter path, through
 * finishSection and sectionPacket. drain then empties a source into plain Unit values that a test
 * can compare. The caller owns the continuity counter: packetize advances it, while tsPacket and
 * sectionPacket take a plain value.
 */
#include "TsTestUtil.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <iterator>

#include "foundation/AMessage.h"
#include "foundation/media/TsSection.h"

using namespace android;

namespace tstest {

Bytes fromHex(const std::string& hex) {
    Bytes out;
    // An unpaired last digit is dropped: "abc" gives the single byte 0xab.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A failed open is recorded without stopping the test, and the result is then empty.
    EXPECT_TRUE(in.good()) << path;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes tsPacket(uint16_t pid, bool unitStart, unsigned counter, const Bytes& payload) {
    EXPECT_LE(payload.size(), 184u);
    Bytes packet = {0x47, uint8_t((unitStart ? 0x40 : 0) | (pid >> 8)), uint8_t(pid & 0xff), 0};
    // The four-byte header leaves 184 bytes. A 100-byte payload needs 84 of stuffing: the length
    // byte 83, one flags byte and 82 times 0xff. With 183 bytes the length byte alone, holding 0,
    // fills the gap.
    size_t stuffing = 184 - payload.size();
    if (stuffing == 0) {
        packet[3] = uint8_t(0x10 | (counter & 15));
    } else {
        packet[3] = uint8_t(0x30 | (counter & 15));
        packet.push_back(uint8_t(stuffing - 1));  // adaptation_field_length
        if (stuffing > 1) {
            packet.push_back(0x00);  // flags
            packet.insert(packet.end(), stuffing - 2, 0xff);
        }
    }
    packet.insert(packet.end(), payload.begin(), payload.end());
    EXPECT_EQ(188u, packet.size());
    return packet;
}

namespace {

// Expects bytes 1 and 2 as placeholders. A 12-byte PAT gets length 12 - 3 + 4 = 13, stored as 0xb0
// 0x0d.
Bytes finishSection(Bytes section) {
    // section_length counts from after the length field to the end of the CRC.
    size_t length = section.size() - 3 + 4;
    section[1] = uint8_t(0xb0 | (length >> 8));
    section[2] = uint8_t(length & 0xff);
    // The CRC covers the length bytes, so they must be final by now.
    uint32_t crc = mpegCrc32(section.data(), section.size());
    for (int shift = 24; shift >= 0; shift -= 8) section.push_back(uint8_t(crc >> shift));
    return section;
}

}  // namespace

Bytes patSection(uint16_t programNumber, uint16_t pmtPid) {
    return finishSection({0x00, 0, 0,            // table_id, section_length
                          0x00, 0x01,            // transport_stream_id
                          0xc1, 0x00, 0x00,      // version 0, current; section 0 of 0
                          uint8_t(programNumber >> 8), uint8_t(programNumber),
                          uint8_t(0xe0 | (pmtPid >> 8)), uint8_t(pmtPid)});
}

Bytes pmtSection(uint16_t programNumber, uint8_t version,
                 const std::vector<std::pair<uint8_t, uint16_t>>& streams) {
    // The version sits above the current_next bit, so version 1 gives 0xc3; it has five bits, 0 to
    // 31.
    Bytes section = {0x02, 0, 0,
                     uint8_t(programNumber >> 8), uint8_t(programNumber),
                     uint8_t(0xc1 | (version << 1)), 0x00, 0x00,
                     0xe1, 0x00,   // PCR_PID 0x100
                     0xf0, 0x00};  // program_info_length 0
    for (const auto& [type, pid] : streams) {
        Bytes entry = {type, uint8_t(0xe0 | (pid >> 8)), uint8_t(pid), 0xf0, 0x00};
        section.insert(section.end(), entry.begin(), entry.end());
    }
    return finishSection(section);
}

// The section must fit in 183 bytes, since the pointer field takes one and resize also cuts.
Bytes sectionPacket(uint16_t pid, unsigned counter, const Bytes& section) {
    Bytes payload = {0x00};  // pointer_field
    payload.insert(payload.end(), section.begin(), section.end());
    // Sections are padded with 0xff, not with an adaptation field.
    payload.resize(184, 0xff);
    return tsPacket(pid, true, counter, payload);
}

Bytes pesPacket(uint8_t streamId, uint64_t pts, const Bytes& payload, bool bounded) {
    // The 33-bit PTS is split 3 + 15 + 15, each part closed by a marker bit. 90000 (one second)
    // becomes 21 00 05 bf 21.
    Bytes pes = {0, 0, 1, streamId, 0, 0, 0x80, 0x80, 5,
                 uint8_t(0x21 | ((pts >> 29) & 0x0e)), uint8_t(pts >> 22),
                 uint8_t(((pts >> 14) & 0xfe) | 1), uint8_t(pts >> 7), uint8_t(((pts << 1) & 0xfe) | 1)};
    if (bounded) {
        // Counts from after the length field: 8 header bytes plus the payload, so 100 bytes give
        // 108. Unbounded packets keep 0 here.
        size_t length = pes.size() - 6 + payload.size();
        pes[4] = uint8_t(length >> 8);
        pes[5] = uint8_t(length);
    }
    pes.insert(pes.end(), payload.begin(), payload.end());
    return pes;
}

Bytes pesPacketWithoutTime(uint8_t streamId, const Bytes& payload, bool bounded) {
    Bytes pes = {0, 0, 1, streamId, 0, 0, 0x80, 0x00, 0};  // no PTS, no header data
    if (bounded) {
        size_t length = pes.size() - 6 + payload.size();
        pes[4] = uint8_t(length >> 8);
        pes[5] = uint8_t(length);
    }
    pes.insert(pes.end(), payload.begin(), payload.end());
    return pes;
}

std::vector<Bytes> packetize(uint16_t pid, const Bytes& pes, unsigned* counter) {
    std::vector<Bytes> packets;
    // 400 bytes give chunks of 184, 184 and 32; only the first carries the unit start flag, and
    // tsPacket stuffs the last. The counter may run past 15 because tsPacket masks it.
    for (size_t pos = 0; pos < pes.size(); pos += 184) {
        Bytes chunk(pes.begin() + pos, pes.begin() + std::min(pes.size(), pos + 184));
        packets.push_back(tsPacket(pid, pos == 0, (*counter)++, chunk));
    }
    return packets;
}

Bytes avcAccessUnit(bool idr, size_t fill, uint8_t seed) {
    // Parameter sets of the 160x96 fixture stream.
    static const Bytes kSps = fromHex("6764000bacd9428db011000003000100000300320f142996");
    static const Bytes kPps = fromHex("68ef8fcb");
    Bytes au = {0, 0, 0, 1, 0x09, 0xf0};  // access unit delimiter
    if (idr) {
        for (const Bytes* set : {&kSps, &kPps}) {
            au.insert(au.end(), {0, 0, 0, 1});
            au.insert(au.end(), set->begin(), set->end());
        }
    }
    au.insert(au.end(), {0, 0, 1, uint8_t(idr ? 0x65 : 0x41)});
    // The set top bit keeps zeros out of the filler, so it can't imitate a start code.
    for (size_t i = 0; i < fill; ++i) au.push_back(uint8_t(0x80 | ((seed + i) & 0x7f)));
    return au;
}

Bytes adtsFrame(size_t rawSize, uint8_t seed) {
    // The 13-bit frame length includes the 7 header bytes and is spread over three of them:
    // rawSize 100 gives 107, written as 0x80 0x0d 0x7f.
    size_t length = rawSize + 7;
    Bytes frame = {0xff, 0xf1,                               // sync, MPEG-4, no CRC
                   uint8_t(0x40 | (3 << 2) | 0),             // LC, 48 kHz
                   uint8_t((2 << 6) | (length >> 11)),       // 2 channels
                   uint8_t(length >> 3), uint8_t(((length & 7) << 5) | 0x1f), 0xfc};
    for (size_t i = 0; i < rawSize; ++i) frame.push_back(uint8_t(seed + i));
    return frame;
}

std::vector<Unit> drain(const sp<AnotherPacketSource>& source) {
    std::vector<Unit> units;
    if (source == nullptr) return units;
    status_t finalResult;
    while (source->hasBufferAvailable(&finalResult)) {
        sp<ABuffer> buffer;
        status_t err = source->dequeueAccessUnit(&buffer);
        Unit unit;
        if (err == INFO_DISCONTINUITY) {
            EXPECT_TRUE(buffer->meta()->findInt32("discontinuity", &unit.discontinuity));
            // Unlike the type, the extra message is optional, so its absence is no failure.
            buffer->meta()->findMessage("extra", &unit.extra);
        } else {
            EXPECT_EQ(OK, err);
            EXPECT_TRUE(buffer->meta()->findInt64("timeUs", &unit.timeUs));
            // The bytes are copied, so a Unit doesn't depend on the buffer's lifetime.
            unit.bytes.assign(buffer->data(), buffer->data() + buffer->size());
            int32_t damaged = 0;
            unit.damaged = buffer->meta()->findInt32("damaged", &damaged) && damaged;
        }
        units.push_back(std::move(unit));
    }
    return units;
}

std::vector<Unit> accessUnits(const std::vector<Unit>& all) {
    std::vector<Unit> out;
    for (const Unit& unit : all) {
        if (unit.discontinuity < 0) out.push_back(unit);
    }
    return out;
}

void feed(ATSParser* parser, const std::vector<Bytes>& packets) {
    // ASSERT_EQ returns from feed only: the remaining packets are skipped, but the calling test
    // runs on.
    for (const Bytes& packet : packets) ASSERT_EQ(OK, parser->feedTSPacket(packet.data(), packet.size()));
}

}  // namespace tstest
