#pragma once
// Synthetic DASH and PIFF streams for the pipeline tests, built with the
// box parser tests' box writer: an initialization segment with an H.264
// and an AAC track, fragments of either, and the track list of a PIFF
// stream.
#include <string>
#include <vector>

#include "kelp/ParserHarness.h"
#include "piffss/PiffTypes.h"

namespace piffstest {

using kelptest::Box;
using kelptest::Bytes;

const Bytes kSps = {0x67, 0x42, 0xc0, 0x1e, 0xd9};
const Bytes kPps = {0x68, 0xce, 0x3c, 0x80};
const Bytes kAsc = {0x12, 0x10};  // AAC LC, 44100 Hz, 2 channels

struct InitLayout {
    uint32_t videoTimescale = kelptest::kVideoTimescale;
    uint32_t audioTimescale = kelptest::kAudioTimescale;
    bool video = true;
    bool audio = true;
    const char* audioType = "mp4a";
    uint16_t width = 160, height = 120;
    Bytes sps = kSps;
    bool encrypted = false;
    Bytes pssh;  // a whole 'pssh' box for the movie box, or empty
    // The media time of a one-entry edit list in the track; -1: none.
    int64_t videoEditMediaTime = -1;
    int64_t audioEditMediaTime = -1;
};

// The box writer's 'trak' with an edit list ('edts' + one 'elst' entry)
// after its 'tkhd' when `editMediaTime` >= 0.
inline Box trakWithEdit(uint32_t trackID, uint32_t timescale, const char* handler, const Box& entry,
                        int64_t editMediaTime) {
    const Box plain = kelptest::trak(trackID, timescale, handler, entry);
    if (editMediaTime < 0) return plain;
    // The payload begins with the 'tkhd': its size is its first word.
    const Bytes& payload = plain.payload();
    const size_t tkhdSize = size_t(payload[0]) << 24 | size_t(payload[1]) << 16 | size_t(payload[2]) << 8 | payload[3];
    Box elst("elst");
    elst.fullBox(0, 0).u32(1).u32(0).u32(static_cast<uint32_t>(editMediaTime)).u16(1).u16(0);
    Box edts("edts");
    edts.add(elst);
    Box t("trak");
    t.bytes(Bytes(payload.begin(), payload.begin() + static_cast<long>(tkhdSize)));
    t.add(edts);
    t.bytes(Bytes(payload.begin() + static_cast<long>(tkhdSize), payload.end()));
    return t;
}

// `box` appended to the movie box of an init segment (ftyp, then moov).
inline Bytes withBoxInMoov(Bytes init, const Bytes& box) {
    auto word = [&init](size_t at) {
        return uint32_t(init[at]) << 24 | uint32_t(init[at + 1]) << 16 | uint32_t(init[at + 2]) << 8 | init[at + 3];
    };
    const size_t moov = word(0);
    const size_t end = moov + word(moov);
    const uint32_t size = static_cast<uint32_t>(end - moov + box.size());
    for (int i = 0; i < 4; ++i) init[moov + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    init.insert(init.begin() + static_cast<long>(end), box.begin(), box.end());
    return init;
}

inline Bytes initSegment(const InitLayout& l) {
    Box videoEntry = kelptest::visualEntry(l.encrypted ? "encv" : "avc1", l.width, l.height);
    videoEntry.add(kelptest::avcC(l.sps, kPps));
    if (l.encrypted) videoEntry.add(kelptest::protection("avc1", 8, 0x11));
    Box audioEntry = kelptest::audioEntry(l.encrypted ? "enca" : l.audioType, 2, 44100);
    audioEntry.add(kelptest::esds(kAsc));
    if (l.encrypted) audioEntry.add(kelptest::protection("mp4a", 8, 0x22));
    const Box video = trakWithEdit(kelptest::kVideoID, l.videoTimescale, "vide", videoEntry, l.videoEditMediaTime);
    const Box audio = trakWithEdit(kelptest::kAudioID, l.audioTimescale, "soun", audioEntry, l.audioEditMediaTime);
    const Box videoExtends = kelptest::trex(kelptest::kVideoID);
    const Box audioExtends = kelptest::trex(kelptest::kAudioID);
    const Bytes init = l.video && l.audio ? kelptest::initSegment({video, audio}, {videoExtends, audioExtends})
                       : l.video          ? kelptest::initSegment({video}, {videoExtends})
                                          : kelptest::initSegment({audio}, {audioExtends});
    return l.pssh.empty() ? init : withBoxInMoov(init, l.pssh);
}

inline Bytes psshBox(uint8_t systemByte, const Bytes& data) {
    Box pssh("pssh");
    pssh.fullBox(0, 0).bytes(Bytes(16, systemByte)).u32(static_cast<uint32_t>(data.size())).bytes(data);
    return pssh.build();
}

// A video sample of two NAL units, length-prefixed as stored.
inline std::vector<Bytes> videoNals(int i) {
    return {kelptest::pattern(30 + i, static_cast<uint8_t>(i)), kelptest::pattern(12, static_cast<uint8_t>(90 + i))};
}

inline kelptest::TrafLayout videoTraf(int first, int count, uint64_t decodeTime, bool withDecodeTime = true) {
    kelptest::TrafLayout layout;
    layout.trackID = kelptest::kVideoID;
    layout.decodeTime = decodeTime;
    layout.withDecodeTime = withDecodeTime;
    for (int i = first; i < first + count; ++i) layout.samples.push_back(kelptest::lengthPrefixed(videoNals(i)));
    return layout;
}

inline kelptest::TrafLayout audioTraf(int first, int count, uint64_t decodeTime, bool withDecodeTime = true) {
    kelptest::TrafLayout layout;
    layout.trackID = kelptest::kAudioID;
    layout.decodeTime = decodeTime;
    layout.withDecodeTime = withDecodeTime;
    layout.duration = 1024;
    for (int i = first; i < first + count; ++i) layout.samples.push_back(kelptest::pattern(20 + i, uint8_t(i)));
    return layout;
}

inline std::string hex(const Bytes& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// A PIFF H.264 stream: two quality levels (160x120 and 320x240), codec
// private data the start-code parameter sets, NAL length size 4.
inline android::videoTracks piffVideoTracks(int64_t timescale = 10000000) {
    android::videoTracks tracks;
    tracks.type = "video";
    tracks.subType = "H264";
    tracks.width = 320;
    tracks.height = 240;
    tracks.timescale = timescale;
    const Bytes second = {0x67, 0x42, 0xc0, 0x1f, 0xda};
    for (int i = 0; i < 2; ++i) {
        android::videoTracksInfo level;
        level.bitrate = i == 0 ? 300000 : 900000;
        level.maxWidth = i == 0 ? 160 : 320;
        level.maxHeight = i == 0 ? 120 : 240;
        level.fourCC = "H264";
        level.codecPrivateData = hex(kelptest::startCoded({i == 0 ? kSps : second, kPps})).c_str();
        level.nalUnitLengthField = 4;
        tracks.qualityList.push_back(level);
    }
    return tracks;
}

inline android::audioTracks piffAudioTracks(int64_t timescale = 10000000) {
    android::audioTracks tracks;
    tracks.type = "audio";
    tracks.subType = "AACL";
    tracks.timescale = timescale;
    android::audioTracksInfo level;
    level.bitrate = 128000;
    level.samplingRate = 44100;
    level.audioTag = 255;
    level.channels = 2;
    level.bitsPerSample = 16;
    level.packetSize = 4;
    level.fourCC = "AACL";
    level.codecPrivateData = "1210";
    tracks.qualityList.push_back(level);
    return tracks;
}

}  // namespace piffstest
