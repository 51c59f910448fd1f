#pragma once
// Records of the movie box's header-like children: 'mvhd', 'tkhd', 'mdhd',
// 'hdlr', 'stts'/'ctts', 'mvex' with 'mehd' and 'trex', and 'pssh'.
// Each read(reader, payloadSize) consumes exactly the payload (skipping what
// it does not interpret) and returns 0, or -1 for a short read or a payload
// too small for its fields; fields read before a failure stay set.
#include <cstdint>
#include <array>
#include <memory>
#include <vector>

#include "kelp/Reader.h"

namespace kelp {

enum MediaType { MT_UNKNOWN = 0, MT_AUDIO = 1, MT_VIDEO = 2, MT_HINT = 3 };

struct MovieHeader {
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    uint32_t timescale = 0;
    uint64_t duration = 0;
    float rate = 0;
    uint32_t volume = 0;
    float matrix[9] = {0};  // a, b, u, c, d, v, x, y, w
    uint32_t nextTrackID = 0;
    int read(Reader& reader, unsigned long payloadSize);
};

struct TrackHeader {
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    uint32_t trackID = 0;
    uint64_t duration = 0;
    uint16_t alternateGroup = 0;
    uint16_t layer = 0;
    float volume = 0;
    float matrix[9] = {0};
    float width = 0;
    float height = 0;
    int read(Reader& reader, unsigned long payloadSize);
};

struct MediaHeader {
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    uint32_t timescale = 0;
    uint64_t duration = 0;
    char language[4] = {0};
    int read(Reader& reader, unsigned long payloadSize);
};

struct MediaHandler {
    MediaType mediaType = MT_UNKNOWN;
    uint32_t handlerType = 0;  // as stored ('vide', 'soun', 'text', 'subt', ...)
    // A timed text handler: 'text' (WebVTT), 'subt' (TTML and other
    // subtitles) or 'sbtl'. Such tracks keep MT_UNKNOWN.
    bool isText() const;
    std::unique_ptr<char[]> name;  // NUL-terminated, or null
    int read(Reader& reader, unsigned long payloadSize);
};

// 'stts' and 'ctts': (sample count, delta or offset) pairs in host order.
struct TimeToSampleBox {
    uint32_t entryCount = 0;
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    int read(Reader& reader, unsigned long payloadSize);
};

struct MovieExtendsHeader {
    uint64_t fragmentDuration = 0;
    int read(Reader& reader, unsigned long payloadSize);
};

class TrackExtends {
public:
    int read(Reader& reader, unsigned long payloadSize);
    uint32_t getTrackID() const { return iTrackID; }
    uint32_t getDefautSampleDuration() const { return iDefaultSampleDuration; }
    uint32_t getDefaultSampleSize() const { return iDefaultSampleSize; }
    uint32_t getDefaultSampleDescriptionIndex() const { return iDefaultSampleDescriptionIndex; }
    uint32_t getDefaultSampleFlags() const { return iDefaultSampleFlags; }

private:
    uint32_t iTrackID = 0;
    uint32_t iDefaultSampleDescriptionIndex = 0;
    uint32_t iDefaultSampleDuration = 0;
    uint32_t iDefaultSampleSize = 0;
    uint32_t iDefaultSampleFlags = 0;
};

// 'mvex'. Across reads the first 'trex' ever met keeps the first slot and
// every later one replaces the second slot; the first 'mehd' is kept.
class MovieExtends {
public:
    int read(Reader& reader, unsigned long payloadSize);
    // From the first slot whose track ID matches, then the second; 0 if none.
    uint32_t getDefautSampleDuration(int trackID) const;
    uint32_t getDefaultSampleSize(int trackID) const;
    const MovieExtendsHeader* header() const { return iHeader.get(); }
    const TrackExtends* trackExtends(int slot) const { return slot == 0 ? iFirst.get() : iSecond.get(); }

private:
    const TrackExtends* find(int trackID) const;
    std::unique_ptr<MovieExtendsHeader> iHeader;
    std::unique_ptr<TrackExtends> iFirst;
    std::unique_ptr<TrackExtends> iSecond;
};

// 'pssh', versions 0 and 1 (version 1 lists the key IDs before the data).
struct ProtectionSystemSpecificHeader {
    uint8_t version = 0;
    uint8_t systemID[16] = {0};
    std::vector<std::array<uint8_t, 16>> keyIDs;  // version 1 only
    uint32_t dataSize = 0;
    std::vector<uint8_t> data;
    uint8_t knownSystem = 0;  // 1 for the PlayReady system ID
    int read(Reader& reader, unsigned long payloadSize);
};

// 'elst', versions 0 and 1: segment durations in the movie timescale,
// media times in the track's (-1 for an empty edit).
struct EditListBox {
    struct Entry {
        uint64_t segmentDuration = 0;
        int64_t mediaTime = 0;
        int16_t rateInteger = 1;
        int16_t rateFraction = 0;
    };
    std::vector<Entry> entries;
    int read(Reader& reader, unsigned long payloadSize);
};

}  // namespace kelp
