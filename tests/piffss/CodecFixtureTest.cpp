// ffmpeg-made fragmented MP4 of the codecs beyond AVC, HEVC and AAC
// (scripts/make-codec-fixtures.sh) through the whole pipeline, fed as the
// fetcher feeds a file and pulled on consumer threads: every unit against
// the packet table ffprobe printed, and the format a decoder is configured
// with.
#include <gtest/gtest.h>

#include "FixtureData.h"
#include "PipelineHarness.h"
#include "foundation/media/MediaDefs.h"
#include "foundation/media/MetaDataUtils.h"

using namespace piffstest;
using android::APiffParser;
using android::sp;

namespace {

// Units against packets, in order: presentation and decode time, key flag,
// size and MD5 of the bytes as stored (these codecs are delivered as they
// are stored, with nothing in front).
void expectStoredUnits(const std::vector<Unit>& units, const Representation& rep, const std::string& what) {
    // The counts must match before the loop, which indexes the packets by unit. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    ASSERT_EQ(units.size(), rep.packets.size()) << what;
    for (size_t i = 0; i < units.size(); ++i) {
        const Unit& u = units[i];
        const ProbePacket& p = rep.packets[i];
        ASSERT_EQ(u.status, android::OK) << what << " unit " << i;
        EXPECT_EQ(u.timeUs, ticksToMicros(p.pts, rep.timeBaseDen)) << what << " unit " << i;
        EXPECT_EQ(u.decodeTimeUs, ticksToMicros(p.dts, rep.timeBaseDen)) << what << " unit " << i;
        EXPECT_EQ(u.isSync, p.key ? 1 : 0) << what << " unit " << i;
        EXPECT_EQ(u.prefixSize, 0u) << what << " unit " << i;
        // Each stream plays from start to end without a format change, so no unit may carry a
        // discontinuity.
        EXPECT_EQ(u.discontinuity, -1) << what << " unit " << i;
        EXPECT_EQ(u.data.size(), p.size) << what << " unit " << i;
        EXPECT_EQ(md5Hex(u.data.data(), u.data.size()), p.md5) << what << " unit " << i;
    }
}

// A failed conversion is recorded as a test failure, but the message is still returned and may be
// null, which the helpers below accept.
sp<android::AMessage> decoderFormat(const sp<android::MetaData>& meta) {
    sp<android::AMessage> msg;
    EXPECT_EQ(android::OK, android::convertMetaDataToMessage(meta, &msg));
    return msg;
}

// Copies the bytes out. A null message, a missing entry and an empty buffer all give an empty
// vector, which is what the mp3 check asks for.
Bytes bufferOf(const sp<android::AMessage>& msg, const char* name) {
    sp<android::ABuffer> buffer;
    if (msg == nullptr || !msg->findBuffer(name, &buffer) || buffer == nullptr) return Bytes();
    return Bytes(buffer->data(), buffer->data() + buffer->size());
}

// A result of -1 stands for an absent entry; the eac3 check relies on this to require that
// "eac3-joc" is not set.
int32_t int32Of(const sp<android::AMessage>& msg, const char* name) {
    int32_t value = -1;
    if (msg != nullptr) msg->findInt32(name, &value);
    return value;
}

std::string mimeOf(const sp<android::AMessage>& msg) {
    android::AString mime;
    if (msg == nullptr || !msg->findString("mime", &mime)) return std::string();
    return mime.c_str();
}

// Least significant byte first, at most eight bytes; a shorter buffer counts as padded with zeros.
// Each byte is widened before the shift, since shifts of up to 56 bits do not fit an int.
uint64_t le64(const Bytes& b) {
    uint64_t v = 0;
    for (size_t i = 0; i < b.size() && i < 8; ++i) v |= uint64_t(b[i]) << (8 * i);
    return v;
}

// Checks of the codec-specific data a decoder is given.
void expectCodecData(const std::string& codec, const sp<android::AMessage>& msg, const std::string& what) {
    const Bytes csd0 = bufferOf(msg, "csd-0");
    if (codec == "ac3") {
        // The dac3 payload: fscod 48 kHz, bsid 8, acmod 2/0.
        ASSERT_EQ(csd0.size(), 3u) << what;
        EXPECT_EQ(csd0[0] >> 6, 0) << what;
        // In the second byte the three acmod bits follow the last two bits of bsmod, with three
        // more bits below them, hence the shift by 3.
        EXPECT_EQ((csd0[1] >> 3) & 7, 2) << what;
    } else if (codec == "eac3") {
        ASSERT_GE(csd0.size(), 5u) << what;
        EXPECT_EQ(int32Of(msg, "eac3-joc"), -1) << what;  // no Atmos here
    } else if (codec == "opus") {
        // Nineteen bytes are the fixed part of an Opus header, so the reads up to byte 11 below
        // stay in range.
        ASSERT_GE(csd0.size(), 19u) << what;
        EXPECT_EQ(std::string(csd0.begin(), csd0.begin() + 8), "OpusHead") << what;
        EXPECT_EQ(csd0[8], 1) << what;
        EXPECT_EQ(csd0[9], int32Of(msg, "channel-count")) << what;
        const uint32_t preSkip = csd0[10] | (csd0[11] << 8);
        EXPECT_EQ(preSkip, 312u) << what;  // libopus at 48 kHz
        // The pre-skip again, now in nanoseconds: 312 samples at 48 kHz are 6,500,000 ns. The ull
        // factor makes the product 64 bits wide, as 312,000,000,000 does not fit in 32.
        EXPECT_EQ(le64(bufferOf(msg, "csd-1")), preSkip * 1000000000ull / 48000) << what;
        // The seek pre-roll, 80 ms in nanoseconds.
        EXPECT_EQ(le64(bufferOf(msg, "csd-2")), 80000000u) << what;
    } else if (codec == "flac") {
        // "fLaC", then STREAMINFO (type 0, 34 bytes) flagged last.
        ASSERT_EQ(csd0.size(), 4u + 4 + 34) << what;
        EXPECT_EQ(std::string(csd0.begin(), csd0.begin() + 4), "fLaC") << what;
        EXPECT_EQ(csd0[4], 0x80) << what;
        EXPECT_EQ(int32Of(msg, "bits-per-sample"), 16) << what;
    } else if (codec == "mp3") {
        // MP3 frames carry their parameters in their own headers, so the decoder needs no extra
        // data.
        EXPECT_TRUE(csd0.empty()) << what;
    } else if (codec == "av1") {
        // The AV1CodecConfigurationRecord, with the sequence header OBU.
        ASSERT_GT(csd0.size(), 4u) << what;
        EXPECT_EQ(csd0[0], 0x81) << what;
        // The record has four fixed bytes, so byte 4 is the first OBU header; its type is the four
        // bits above the lowest three.
        EXPECT_EQ((csd0[4] >> 3) & 15, 1) << what;  // OBU_SEQUENCE_HEADER
    } else if (codec == "vp9") {
        // Profile 0, level 1, 8 bits, 4:2:0 co-located.
        EXPECT_EQ(csd0, Bytes({1, 1, 0, 2, 1, 10, 3, 1, 8, 4, 1, 1})) << what;
    }
}

// The codec name is used twice: it is compared with what ffprobe reported for the file, and it
// selects the branch in expectCodecData.
struct Expect {
    const char* mime;
    const char* codec;  // ffprobe's codec_name
};

void expectFormat(const sp<android::MetaData>& meta, const Representation& rep, const Expect& e,
                  const std::string& what) {
    sp<android::AMessage> msg = decoderFormat(meta);
    EXPECT_EQ(mimeOf(msg), e.mime) << what;
    // This checks the file, not the parser: the packet table has to belong to the codec the test
    // names.
    EXPECT_EQ(rep.codecName, e.codec) << what;
    if (rep.codecType == "audio") {
        EXPECT_EQ(int32Of(msg, "channel-count"), rep.channels) << what;
        EXPECT_EQ(int32Of(msg, "sample-rate"), rep.sampleRate) << what;
    } else {
        EXPECT_EQ(int32Of(msg, "width"), rep.width) << what;
        EXPECT_EQ(int32Of(msg, "height"), rep.height) << what;
    }
    expectCodecData(e.codec, msg, what);
}

int32_t sourceOf(const Representation& rep) {
    return rep.codecType == "video" ? APiffParser::SOURCE_PIFF_VIDEO : APiffParser::SOURCE_PIFF_AUDIO;
}

}  // namespace

// Each file is played with two chunk sizes, and the same packet table must be met both times. The
// order of calls matters: the parser starts, the consumer is attached, the data is fed, the end is
// signalled, and finish() then hands over the units.
TEST(CodecFixtures, EveryUnitAndFormatMatchFfprobe) {
    struct Case {
        const char* file;
        Expect expect;
    };
    const Case cases[] = {
        {"ac3", {android::MEDIA_MIMETYPE_AUDIO_AC3, "ac3"}},     {"eac3", {android::MEDIA_MIMETYPE_AUDIO_EAC3, "eac3"}},
        {"opus", {android::MEDIA_MIMETYPE_AUDIO_OPUS, "opus"}},  {"flac", {android::MEDIA_MIMETYPE_AUDIO_FLAC, "flac"}},
        {"mp3", {android::MEDIA_MIMETYPE_AUDIO_MPEG, "mp3"}},    {"av1", {android::MEDIA_MIMETYPE_VIDEO_AV1, "av1"}},
        {"vp9", {android::MEDIA_MIMETYPE_VIDEO_VP9, "vp9"}},
    };
    for (const Case& c : cases) {
        const Representation rep = loadMuxedStream(std::string("codecs/") + c.file, 0);
        ASSERT_FALSE(rep.packets.empty()) << c.file;
        for (size_t chunk : {size_t(0), size_t(1000)}) {
            const std::string what = std::string(c.file) + " chunk " + std::to_string(chunk);
            sp<APiffParser> parser = new APiffParser;
            ASSERT_EQ(android::OK, parser->start());
            Consumer consumer(parser, sourceOf(rep));
            // Nothing but rep.init is fed, so it has to hold the whole file, movie fragments
            // included.
            feedSegment(*parser, Segment{rep.init, 0.0}, chunk);
            parser->signalEOS(android::ERROR_END_OF_STREAM);
            expectStoredUnits(consumer.finish(), rep, what);
            EXPECT_EQ(consumer.finalResult(), android::ERROR_END_OF_STREAM) << what;
            // An ASSERT, because the next line dereferences the source. The format is read before
            // stop() is called.
            ASSERT_NE(parser->getSource(sourceOf(rep)), nullptr) << what;
            expectFormat(parser->getSource(sourceOf(rep))->getFormat(), rep, c.expect, what);
            parser->stop();
        }
    }
}

TEST(CodecFixtures, BothTrackFragmentsOfOneMovieFragment) {
    // VP9 and Opus in each 'moof': once with each track fragment's data
    // found from the 'moof' (default-base-is-moof), once with the second
    // track fragment's data following the first's (no base offsets).
    for (const char* file : {"codecs/vp9_opus", "codecs/vp9_opus_follow"}) {
        const Representation video = loadMuxedStream(file, 0);
        // The second argument picks the stream within the file: 0 is the video, 1 the audio.
        const Representation audio = loadMuxedStream(file, 1);
        ASSERT_EQ(video.codecName, "vp9") << file;
        ASSERT_EQ(audio.codecName, "opus") << file;
        for (size_t chunk : {size_t(0), size_t(65424), size_t(997)}) {
            const std::string what = std::string(file) + " chunk " + std::to_string(chunk);
            sp<APiffParser> parser = new APiffParser;
            ASSERT_EQ(android::OK, parser->start());
            // Both consumers are in place before any data arrives, since the fragments carry units
            // of both tracks.
            Consumer videoConsumer(parser, APiffParser::SOURCE_PIFF_VIDEO);
            Consumer audioConsumer(parser, APiffParser::SOURCE_PIFF_AUDIO);
            // Feeding video.init serves both tracks, as the two representations were loaded from
            // the same file.
            feedSegment(*parser, Segment{video.init, 0.0}, chunk);
            parser->signalEOS(android::ERROR_END_OF_STREAM);
            // Each track is held against its own packet table, so a wrong data offset for one
            // track fragment shows as wrong MD5s in that track.
            expectStoredUnits(videoConsumer.finish(), video, what + " video");
            expectStoredUnits(audioConsumer.finish(), audio, what + " audio");
            expectFormat(parser->getSource(APiffParser::SOURCE_PIFF_VIDEO)->getFormat(), video,
                         {android::MEDIA_MIMETYPE_VIDEO_VP9, "vp9"}, what);
            expectFormat(parser->getSource(APiffParser::SOURCE_PIFF_AUDIO)->getFormat(), audio,
                         {android::MEDIA_MIMETYPE_AUDIO_OPUS, "opus"}, what);
            parser->stop();
        }
    }
}
