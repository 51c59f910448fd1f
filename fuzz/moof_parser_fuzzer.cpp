// Feeds arbitrary bytes to kelp::MoofParser in chunks, then drains every
// fragment buffer with parseFragment and getFrame for both tracks (and the
// variant for streams without a movie box), and asks every track question.
// Byte 0 picks the chunk size; byte 1 the encryption flag, the sizing, and
// whether a segment starts every fourth chunk.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/ABuffer.h"
#include "kelp/MoofParser.h"
#include "kelp/SegmentIndex.h"

namespace {

void drainTrack(kelp::MoofParser& parser, int trackID, const android::sp<android::ABuffer>& buffer,
                bool exactSize, std::vector<uint8_t>& out) {
    const void* data = buffer->data();
    const int size = static_cast<int>(buffer->size());
    for (int guard = 0; guard < 100000; ++guard) {
        int needed = 0;
        unsigned long long time = 0, next = 0;
        int result = trackID < 0 ? parser.getFrame(data, size, nullptr, 0, &needed, &time, &next)
                                 : parser.getFrame(trackID, data, size, nullptr, 0, &needed, &time, &next);
        if (result != 0 || needed < 0 || needed > (64 << 20)) return;
        out.resize(static_cast<size_t>(exactSize ? needed : needed / 2) + 1);
        int got = 0;
        kelp::MoofParser::SampleExtras extras;
        result = trackID < 0 ? parser.getFrame(data, size, out.data(), static_cast<int>(out.size()), &got, &time, &next)
                             : parser.getFrame(trackID, data, size, out.data(), static_cast<int>(out.size()), &got,
                                               &time, &next, &extras);
        if (result != 0) return;
    }
}

void drainAll(kelp::MoofParser& parser, bool exactSize, std::vector<uint8_t>& out) {
    android::sp<android::ABuffer> buffer;
    while (parser.getFragmentBuffer(buffer) == 0) {
        parser.parseFragment(buffer);
        const auto summary = parser.segmentSummary();
        for (int id : {summary.videoTrackID, summary.audioTrackID}) {
            if (id < 0) continue;
            parser.setFragmentBaseTime(true, -1, id);
            drainTrack(parser, id, buffer, exactSize, out);
            kelp::MoofParser::ProtectionInfo info;
            parser.getProtectionInfo(id, &info);
            parser.getEditMediaTime(id);
        }
        parser.setFragmentBaseTime(true, 0);
        drainTrack(parser, -1, buffer, exactSize, out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const size_t kChunks[] = {1, 7, 17, 64, 333, 4096, 65424, 1 << 30};
    const size_t chunk = kChunks[data[0] % 8];
    const bool drm = data[1] & 1;
    const bool exactSize = (data[1] & 2) == 0;
    const bool segments = (data[1] & 4) != 0;
    data += 2;
    size -= 2;

    kelp::MoofParser parser;
    parser.setFlagDRM(drm);
    parser.setFourCC("H264");
    parser.setNalLengthSize((data[-1] >> 3) % 5);
    std::vector<uint8_t> out;
    size_t chunks = 0;
    for (size_t at = 0; at < size || at == 0; at += chunk) {
        const size_t n = size - at < chunk ? size - at : chunk;
        if (segments && chunks++ % 4 == 0) parser.beginSegment(static_cast<int64_t>(at));
        parser.open(reinterpret_cast<const char*>(data + at), static_cast<int>(n), 0);
        drainAll(parser, exactSize, out);
        if (size == 0) break;
    }
    parser.endOfInput();
    drainAll(parser, exactSize, out);
    parser.psshBoxes();
    // The segment index reader on its own, over the whole input.
    kelp::SidxBox sidx;
    kelp::parseSidx(data, size, &sidx);
    return 0;
}
