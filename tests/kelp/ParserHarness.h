#pragma once
// Synthetic init segments and a small driver around MoofParser for tests.
#include <algorithm>
#include <vector>

#include "BoxWriter.h"
#include "foundation/ABuffer.h"
#include "foundation/AMessage.h"
#include "kelp/MoofParser.h"

namespace kelptest {

constexpr uint32_t kVideoID = 1;
constexpr uint32_t kAudioID = 2;
constexpr uint32_t kVideoTimescale = 12800;
constexpr uint32_t kAudioTimescale = 44100;

// 'tenc'; with a constant IV (per-sample IV size 0) a version-1 box with
// the 'cbcs' pattern 1:9.
inline Box tenc(uint8_t ivSize, uint8_t kidByte, const Bytes& constantIV = Bytes()) {
    Box b("tenc");
    if (constantIV.empty()) {
        b.fullBox(0, 0).u8(0).u8(0).u8(1).u8(ivSize).bytes(Bytes(16, kidByte));
    } else {
        // The byte 0x19 holds the pattern in two nibbles, 1 encrypted block and 9 clear ones. The
        // per-sample IV size written after the protection flag is 0, which is why the constant IV
        // must follow the key ID, led by its own length byte.
        b.fullBox(1, 0).u8(0).u8(0x19).u8(1).u8(0).bytes(Bytes(16, kidByte));
        b.u8(constantIV.size()).bytes(constantIV);
    }
    return b;
}

inline Box protection(const char* original, uint8_t ivSize, uint8_t kidByte, const Bytes& constantIV = Bytes(),
                      const char* scheme = "cenc") {
    Box frma("frma");
    frma.text(original);
    Box schm("schm");
    schm.fullBox(0, 0).text(scheme).u32(0x10000);
    Box schi("schi");
    schi.add(tenc(ivSize, kidByte, constantIV));
    Box s("sinf");
    s.add(frma).add(schm).add(schi);
    return s;
}

struct InitOptions {
    // The stored value is one less than the width, so 3 means four-byte NAL length fields.
    uint32_t lengthSizeMinusOne = 3;
    bool encrypted = false;
    // Has no effect once constantIV is set, because tenc() then writes an IV size of 0.
    uint8_t ivSize = 8;
    Bytes constantIV;  // encrypted with a constant IV ('cbcs')
    bool audio = true;
    uint32_t trexDuration = 0;
    Bytes audioConfig = {0x12, 0x10};  // AAC LC, 44.1 kHz, stereo
};

inline Bytes avcInit(const InitOptions& o = InitOptions()) {
    // The scheme is derived from constantIV so that 'schm' and the form of 'tenc' always agree.
    const char* scheme = o.constantIV.empty() ? "cenc" : "cbcs";
    Box video = visualEntry(o.encrypted ? "encv" : "avc1", 160, 120);
    video.add(avcC({0x67, 1, 2, 3}, {0x68, 4, 5}, o.lengthSizeMinusOne));
    if (o.encrypted) video.add(protection("avc1", o.ivSize, 0x11, o.constantIV, scheme));
    Box audio = audioEntry(o.encrypted ? "enca" : "mp4a", 2, 44100);
    audio.add(esds(o.audioConfig));
    if (o.encrypted) audio.add(protection("mp4a", o.ivSize, 0x22, o.constantIV, scheme));
    // The 'trak' and its 'trex' are left out together, so both lists name the same tracks.
    if (!o.audio) {
        return initSegment({trak(kVideoID, kVideoTimescale, "vide", video)},
                           {trex(kVideoID, o.trexDuration)});
    }
    return initSegment({trak(kVideoID, kVideoTimescale, "vide", video),
                        trak(kAudioID, kAudioTimescale, "soun", audio)},
                       {trex(kVideoID, o.trexDuration), trex(kAudioID, o.trexDuration)});
}

// Feeds bytes in chunks and collects the queued fragment buffers.
inline std::vector<android::sp<android::ABuffer>> feed(kelp::MoofParser& parser, const Bytes& bytes,
                                                       size_t chunk, long long timeUs = 0) {
    std::vector<android::sp<android::ABuffer>> out;
    // The chunk must not be 0, or the loop would not advance. Ten bytes in chunks of 4 go in as 4,
    // 4 and 2.
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        const size_t n = std::min(chunk, bytes.size() - at);
        parser.open(reinterpret_cast<const char*>(bytes.data() + at), static_cast<int>(n), timeUs);
        // One chunk can complete several fragments, so the queue is emptied before the next chunk
        // goes in.
        android::sp<android::ABuffer> buffer;
        while (parser.getFragmentBuffer(buffer) == 0) out.push_back(buffer);
    }
    return out;
}

struct Frame {
    Bytes data;
    unsigned long long time = 0;
    unsigned long long next = 0;
    kelp::MoofParser::SampleExtras extras;
};

// Every sample of one track from a parsed fragment buffer, each fetched
// with a size query first and a buffer of exactly the queried size.
inline std::vector<Frame> drain(kelp::MoofParser& parser, int trackID, const android::sp<android::ABuffer>& buffer) {
    std::vector<Frame> frames;
    for (;;) {
        int needed = 0;
        Frame f;
        if (parser.getFrame(trackID, buffer->data(), static_cast<int>(buffer->size()), nullptr, 0, &needed,
                            &f.time, &f.next) != 0) {
            break;
        }
        // Never a null target, which would be another size query: an
        // empty sample needs a place too, though nothing is written.
        f.data.resize(std::max<size_t>(static_cast<size_t>(needed), 1));
        int got = 0;
        if (parser.getFrame(trackID, buffer->data(), static_cast<int>(buffer->size()), f.data.data(), needed,
                            &got, &f.time, &f.next, &f.extras) != 0) {
            break;
        }
        f.data.resize(static_cast<size_t>(got));
        frames.push_back(f);
    }
    return frames;
}

// Fragment buffers from bytes fed whole, each parsed; every sample of one
// track pulled in turn.
inline std::vector<Frame> demuxTrack(kelp::MoofParser& parser, const Bytes& media, int trackID,
                                     size_t chunk = 1 << 20) {
    std::vector<Frame> frames;
    for (const auto& buffer : feed(parser, media, chunk)) {
        parser.parseFragment(buffer);
        auto got = drain(parser, trackID, buffer);
        frames.insert(frames.end(), got.begin(), got.end());
    }
    return frames;
}

inline int64_t metaInt64(const android::sp<android::ABuffer>& buffer, const char* key, int64_t missing = -999) {
    int64_t value = missing;
    // The result is not checked: value starts out as missing, and that is what an absent key
    // returns.
    buffer->meta()->findInt64(key, &value);
    return value;
}

}  // namespace kelptest
