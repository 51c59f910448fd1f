// ffmpeg-made DASH presentations through the whole pipeline, fed as the
// segment fetcher feeds them and pulled on consumer threads, against the
// packet tables ffprobe printed for them.
#include <gtest/gtest.h>

#include "FixturePlay.h"
#include "foundation/media/MediaDefs.h"
#include "foundation/media/MetaDataUtils.h"

using namespace piffstest;
using android::APiffParser;
using android::sp;

namespace {

int32_t sourceTypeOf(const Representation& rep) { return rep.codecType == "video" ? 0 : 1; }

// The format message a decoder is configured with.
void expectDecoderFormat(const sp<android::MetaData>& format, const Representation& rep, const std::string& what) {
    sp<android::AMessage> msg;
    ASSERT_EQ(android::OK, android::convertMetaDataToMessage(format, &msg)) << what;
    android::AString mime;
    ASSERT_TRUE(msg->findString("mime", &mime));
    sp<android::ABuffer> csd0, csd1;
    ASSERT_TRUE(msg->findBuffer("csd-0", &csd0)) << what;
    int32_t value = 0;
    // Lists the types of the NAL units that follow a four-byte start code. H.264 keeps the type in
    // the low five bits (0x67 & 0x1f is 7), HEVC in the six bits above the lowest one ((0x40 >> 1)
    // & 0x3f is 32), hence the shift and the mask.
    auto nalTypes = [](const sp<android::ABuffer>& csd, int shift, int mask) {
        std::vector<int> types;
        const uint8_t* d = csd->data();
        // The bound keeps d[i + 4], the byte after the start code, inside the buffer. Written as a
        // sum, it also holds for fewer than five bytes, where size() - 4 would wrap around.
        for (size_t i = 0; i + 4 < csd->size(); ++i) {
            if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 0 && d[i + 3] == 1) types.push_back((d[i + 4] >> shift) & mask);
        }
        return types;
    };
    if (rep.codecName == "h264" || rep.codecName == "hevc") {
        // `value` is reused by every check, so each one tests the result of findInt32 first: a
        // missing key must not pass on the number left by the key before it.
        EXPECT_TRUE(msg->findInt32("width", &value) && value == rep.width) << what;
        EXPECT_TRUE(msg->findInt32("height", &value) && value == rep.height) << what;
        EXPECT_TRUE(msg->findInt32("display-width", &value) && value == rep.width) << what;
        EXPECT_TRUE(msg->findInt32("display-height", &value) && value == rep.height) << what;
        EXPECT_TRUE(msg->findInt32("nal-length-size", &value) && value == 4) << what;
    }
    if (rep.codecName == "h264") {
        EXPECT_EQ(mime.str(), android::MEDIA_MIMETYPE_VIDEO_AVC);
        // H.264 parameter sets arrive apart, the SPS (7) in csd-0 and the PPS (8) in csd-1. HEVC
        // has its VPS, SPS and PPS (32, 33, 34) together in csd-0, so no csd-1 is asked for there.
        EXPECT_EQ(nalTypes(csd0, 0, 0x1f), std::vector<int>({7})) << what;
        ASSERT_TRUE(msg->findBuffer("csd-1", &csd1)) << what;
        EXPECT_EQ(nalTypes(csd1, 0, 0x1f), std::vector<int>({8})) << what;
    } else if (rep.codecName == "hevc") {
        EXPECT_EQ(mime.str(), android::MEDIA_MIMETYPE_VIDEO_HEVC);
        EXPECT_EQ(nalTypes(csd0, 1, 0x3f), std::vector<int>({32, 33, 34})) << what;
    } else {
        EXPECT_EQ(mime.str(), android::MEDIA_MIMETYPE_AUDIO_AAC);
        EXPECT_TRUE(msg->findInt32("sample-rate", &value) && value == rep.sampleRate) << what;
        EXPECT_TRUE(msg->findInt32("channel-count", &value) && value == rep.channels) << what;
        // AudioSpecificConfig: AAC LC, the sampling frequency index, channels.
        ASSERT_GE(csd0->size(), 2u) << what;
        // The object type is the top five bits, and the channels are bits 3 to 6 of the second
        // byte. For 0x12 0x10, 0x12 >> 3 is 2 (AAC LC) and (0x10 >> 3) & 0xf is 2 channels.
        EXPECT_EQ(csd0->data()[0] >> 3, 2) << what;
        EXPECT_EQ((csd0->data()[1] >> 3) & 0xf, rep.channels) << what;
    }
}

}  // namespace

TEST(PiffFixtures, EveryUnitMatchesFfprobe) {
    struct Case {
        const char* dir;
        const char* stream;
        int64_t timeOffsetUs;
    };
    // The second run of avc stream0 has an offset of 7 s: the same packets must come out with
    // 7000000 added to both of their times.
    const Case cases[] = {{"avc", "stream0", 0}, {"avc", "stream1", 0}, {"avc", "stream2", 0},
                          {"hevc", "stream0", 0}, {"avc", "stream0", 7000000},
                          // The video and both audio languages beside the text tracks.
                          {"tracks", "stream0", 0}, {"tracks", "stream1", 0}, {"tracks", "stream2", 0}};
    for (const Case& c : cases) {
        const Representation rep = loadRepresentation(c.dir, c.stream);
        // Without packets, a parser that delivers nothing would pass expectUnits.
        ASSERT_FALSE(rep.packets.empty()) << rep.name;
        // Whole segments and two chunk sizes: where the bytes are cut must change neither the
        // units nor the format.
        for (size_t chunk : {size_t(0), size_t(65424), size_t(1000)}) {
            const std::string what = rep.name + " chunk " + std::to_string(chunk) + " offset " +
                                     std::to_string(c.timeOffsetUs);
            Played played = play(segmentsOf(rep, c.timeOffsetUs), sourceTypeOf(rep), chunk);
            EXPECT_EQ(played.final, android::ERROR_END_OF_STREAM) << what;
            expectUnits(played.units, rep.packets, rep, c.timeOffsetUs, what);
            expectDecoderFormat(played.format, rep, what);
        }
    }
}

TEST(PiffFixtures, BothTracksOfOneFile) {
    const Representation video = loadMuxedStream("muxed", 0);
    const Representation audio = loadMuxedStream("muxed", 1);
    ASSERT_EQ(video.codecType, "video");
    ASSERT_EQ(audio.codecType, "audio");
    for (size_t chunk : {size_t(0), size_t(65424), size_t(1000)}) {
        const std::string what = "muxed chunk " + std::to_string(chunk);
        sp<APiffParser> parser = new APiffParser;
        ASSERT_EQ(android::OK, parser->start());
        // One parser serves two consumers, each pulling its own source; both exist before the
        // first byte is fed.
        Consumer videoConsumer(parser, 0), audioConsumer(parser, 1);
        // The bytes in `init` are all that is fed, and units for both tracks are expected from
        // them. audio.init is not fed, as that would bring the tracks a second time.
        feedSegment(*parser, Segment{video.init, 0.0}, chunk);
        parser->signalEOS(android::ERROR_END_OF_STREAM);
        expectUnits(videoConsumer.finish(), video.packets, video, 0, what);
        expectUnits(audioConsumer.finish(), audio.packets, audio, 0, what);
        expectDecoderFormat(parser->getSource(0)->getFormat(), video, what);
        expectDecoderFormat(parser->getSource(1)->getFormat(), audio, what);
        parser->stop();
    }
}

TEST(PiffFixtures, RepresentationSwitchIsOneFormatChange) {
    const Representation small = loadRepresentation("avc", "stream0");
    const Representation large = loadRepresentation("avc", "stream1");
    ASSERT_EQ(small.segments.size(), 3u);
    for (size_t chunk : {size_t(0), size_t(1000)}) {
        const std::string what = "chunk " + std::to_string(chunk);
        // The switch comes at 1 s: segment 0 of the small representation, then the large one's own
        // init segment followed by its segments 1 and 2.
        std::vector<Segment> segments = {{small.init, 0.0}, {small.segments[0], 0.0}, {large.init, 1.0},
                                         {large.segments[1], 1.0}, {large.segments[2], 2.0}};
        Played played = play(segments, 0, chunk);
        std::vector<ProbePacket> expected = small.packetsOfSegment(0);
        // Index of the first packet of the large representation, which is where the one format
        // change has to appear.
        const size_t switchAt = expected.size();
        for (size_t s : {size_t(1), size_t(2)}) {
            for (const ProbePacket& p : large.packetsOfSegment(s)) expected.push_back(p);
        }
        // Both representations share one time base and one layout.
        expectUnits(played.units, expected, large, 0, what);
        int changes = 0;
        for (size_t i = 0; i < played.units.size(); ++i) {
            const Unit& u = played.units[i];
            // The other units carry on in the format before them; the one that opens the new
            // format has 7 here and brings that format along.
            if (u.discontinuity != 7) continue;
            ++changes;
            EXPECT_EQ(i, switchAt) << what;
            expectDecoderFormat(u.format, large, what);
            // The first unit of the new format begins with its parameter sets.
            const Bytes config = formatData(u.format, android::kKeyCodecConfig);
            ASSERT_EQ(u.prefixSize, config.size()) << what;
            EXPECT_TRUE(std::equal(config.begin(), config.end(), u.data.begin())) << what;
        }
        // The checks in the loop run just for units marked as a change, so a parser that marks
        // none would pass them all. The count rules that out, and a second change too.
        EXPECT_EQ(changes, 1) << what;
        expectDecoderFormat(played.format, large, what);
    }
}

TEST(PiffFixtures, RepeatedInitializationSegmentIsNoFormatChange) {
    const Representation rep = loadRepresentation("avc", "stream0");
    // The same init bytes come again between segments 0 and 1, as they would if a fetcher sent
    // them anew.
    std::vector<Segment> segments = {{rep.init, 0.0}, {rep.segments[0], 0.0}, {rep.init, 1.0},
                                     {rep.segments[1], 1.0}, {rep.segments[2], 2.0}};
    Played played = play(segments, 0, 65424);
    expectUnits(played.units, rep.packets, rep, 0, "repeated init");
    // expectUnits cuts off any prefix and doesn't look at discontinuities, so a needless format
    // change has to be caught here.
    for (const Unit& u : played.units) EXPECT_EQ(u.discontinuity, -1);
}
