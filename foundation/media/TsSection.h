#pragma once
// Program-specific information of an MPEG-2 transport stream: reassembly of
// sections from the payloads of one PID, and the two tables the demuxer
// reads, the program association table (PAT) and the program map table
// (PMT). Sections with a wrong CRC are rejected.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace android {

// Stream types of the PMT that the demuxer turns into access units.
enum : uint8_t {
    kStreamTypeMpeg1Audio = 0x03,
    kStreamTypeMpeg2Audio = 0x04,
    kStreamTypePrivateData = 0x06,  // PES private data: the descriptors say what
    kStreamTypeAacAdts = 0x0f,
    kStreamTypeH264 = 0x1b,
    kStreamTypeHevc = 0x24,
    kStreamTypeAc3 = 0x81,   // ATSC A/52
    kStreamTypeEac3 = 0x87,  // ATSC A/52 Annex G
};

struct PatEntry {
    uint16_t programNumber;
    uint16_t pmtPid;
};

struct PmtStream {
    uint8_t streamType;
    uint16_t pid;
    std::vector<uint8_t> descriptors;  // the ES_info descriptors, as carried
};

// The stream type a stream is demultiplexed as: its own, or for private
// data the codec its descriptors name (the DVB AC-3 and enhanced AC-3
// descriptors, or a registration descriptor "AC-3" / "EAC3") as the ATSC
// stream type of that codec.
uint8_t resolvedStreamType(const PmtStream& stream);
// Private data registered as "Opus": true, with the channel_config_code of
// its Opus audio descriptor (extension descriptor 0x80), 2 without one.
bool isOpusStream(const PmtStream& stream, uint8_t* channelConfig);

struct PmtTable {
    uint16_t programNumber = 0;
    uint8_t version = 0;
    std::vector<PmtStream> streams;
};

// CRC-32 of the MPEG-2 systems layer (polynomial 0x04C11DB7, no reflection,
// initial value all ones); a whole section including its CRC gives 0.
uint32_t mpegCrc32(const uint8_t* data, size_t size);

// Parses one complete section (from table_id to the CRC). False when it is
// not a current table of that kind or is malformed.
bool parsePat(const uint8_t* section, size_t size, std::vector<PatEntry>* entries);
bool parsePmt(const uint8_t* section, size_t size, PmtTable* table);

// Collects the sections carried on one PID. Payloads are fed packet by
// packet; each complete section is handed to the callback (valid only for
// the call).
class SectionAssembler {
public:
    using Callback = std::function<void(const uint8_t* section, size_t size)>;

    // `unitStart` is the packet's payload_unit_start_indicator: the payload
    // then begins with a pointer field.
    void feed(const uint8_t* payload, size_t size, bool unitStart, const Callback& onSection);
    // Forgets a partly received section (after lost packets).
    void reset() { mBuffer.clear(); }

private:
    // Emits the complete sections at the front of mBuffer; keeps a partial
    // one. Stuffing (0xff) ends the sections of a packet.
    void drain(const Callback& onSection);

    std::vector<uint8_t> mBuffer;
};

}  // namespace android
