// Feeds arbitrary bytes through APiffParser as the segment fetcher does and
// pulls every unit from both sources. Byte 0 picks the chunk size and how
// many chunks make a segment; byte 1 bit 0 feeds them as a PIFF stream
// described by a track list (video, then audio, alternately), bit 1 drains
// after each segment, bit 2 seeks half way.
#include <cstddef>
#include <cstdint>

#include "piffss/APiffParser.h"

namespace {

using android::sp;

void pullAll(android::APiffParser& parser) {
    for (int32_t type : {0, 1}) {
        sp<android::APiffSource> source = parser.getSource(type);
        android::status_t final = android::OK;
        while (source != nullptr && source->hasBufferAvailable(&final)) {
            sp<android::ABuffer> unit;
            source->dequeueAccessUnit(&unit);
        }
    }
}

void describePiff(android::APiffParser& parser) {
    android::videoTracks video;
    video.timescale = 10000000;
    android::videoTracksInfo level;
    level.fourCC = "H264";
    level.codecPrivateData = "000000016742C01E0000000168CE3C80";
    level.nalUnitLengthField = 4;
    video.qualityList.push_back(level);
    parser.setVideoTracks(video);
    android::audioTracks audio;
    audio.timescale = 0;  // hostile on purpose: nothing may be delivered
    android::audioTracksInfo audioLevel;
    audioLevel.fourCC = "AACL";
    audioLevel.codecPrivateData = "1210";
    audio.qualityList.push_back(audioLevel);
    parser.setAudioTracks(audio);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const size_t kChunks[] = {1, 13, 188, 1000, 4096, 65424, 1 << 20, 1 << 30};
    const size_t chunk = kChunks[data[0] % 8];
    const size_t perSegment = 1 + (data[0] >> 3);
    const bool piff = data[1] & 1;
    const bool drainEach = data[1] & 2;
    const bool seek = data[1] & 4;
    data += 2;
    size -= 2;

    sp<android::APiffParser> parser = new android::APiffParser;
    parser->start();
    if (piff) describePiff(*parser);
    size_t index = 0;
    for (size_t at = 0; at < size; at += chunk, ++index) {
        android::PiffData piece;
        piece.data = data + at;
        piece.size = static_cast<int32_t>(size - at < chunk ? size - at : chunk);
        const bool first = index % perSegment == 0;
        piece.segTimeOffset = first ? static_cast<double>(index) : -1.0;
        piece.startTime = first ? static_cast<int64_t>(index) * 1000 : -1;
        parser->feedFragment(piece, piff ? static_cast<int32_t>(index / perSegment % 2) : 2);
        if (drainEach && index % perSegment == perSegment - 1) parser->drain(1000000);
        if (seek && at < size / 2 && at + chunk >= size / 2) {
            parser->signalDiscontinuity(android::APiffParser::DISCONTINUITY_TIME, new android::AMessage);
        }
        pullAll(*parser);
    }
    parser->signalEOS(android::ERROR_END_OF_STREAM);
    parser->drain(1000000);
    pullAll(*parser);
    parser->stop();
    return 0;
}
