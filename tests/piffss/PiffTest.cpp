// PIFF streams described by a track list (source types 0 and 1): formats
// from the quality levels, times from the fragments' start times, quality
// switches, and the codec data the manifest gives as text.
#include <gtest/gtest.h>

#include "PipelineHarness.h"
#include "StreamBuilder.h"
#include "foundation/media/MediaDefs.h"
#include "piffss/PiffCodecData.h"

using namespace piffstest;
using android::APiffParser;
using android::sp;

namespace {

constexpr uint32_t kPiffTrackID = 7;  // no movie box names it
constexpr uint32_t kTicksPerSample = 400000;  // 40 ms at 10 MHz

// A fragment of `count` samples of the given kind, fed with its start time.
void feedPiff(APiffParser& parser, int32_t type, int first, int count, int64_t startUs, int32_t quality = 0,
              std::vector<int32_t> compositionOffsets = {}) {
    // The last argument leaves out the fragment's own decode time, so the times have to come from
    // startTime below.
    kelptest::TrafLayout layout = type == 0 ? videoTraf(first, count, 0, false) : audioTraf(first, count, 0, false);
    // Video and audio fragments share this ID, so it can't tell them apart; the type given to
    // feedFragment does.
    layout.trackID = kPiffTrackID;
    layout.duration = kTicksPerSample;
    layout.compositionOffsets = std::move(compositionOffsets);
    const Bytes fragment = kelptest::mediaFragment({layout});
    // No segment start (-1.0) and no offset: the position is given in microseconds through
    // startTime instead.
    android::PiffData data = chunkOf(fragment, 0, fragment.size(), -1.0, 0);
    data.startTime = startUs;
    data.qualityIndex = quality;
    ASSERT_EQ(parser.feedFragment(data, type), android::OK);
}

// Plays one audio sample through a new parser whose track list has `level` as its single quality,
// and returns the format of the source. Null means the parser made no audio source for that level.
sp<android::MetaData> audioFormatOf(const android::audioTracksInfo& level, const char* subType = "") {
    sp<APiffParser> parser = new APiffParser;
    EXPECT_EQ(parser->start(), android::OK);
    android::audioTracks tracks = piffAudioTracks();
    tracks.subType = subType;
    tracks.qualityList = {level};
    parser->setAudioTracks(tracks);
    feedPiff(*parser, 1, 0, 1, 0);
    EXPECT_EQ(parser->drain(5000000), android::OK);
    // The source is held by its own strong pointer, so its format can still be read after the
    // parser has stopped.
    sp<android::APiffSource> source = parser->getSource(1);
    parser->stop();
    return source != nullptr ? source->getFormat() : nullptr;
}

}  // namespace

TEST(PiffTrackList, VideoAndAudioFragmentsBecomeUnits) {
    sp<APiffParser> parser = new APiffParser;
    ASSERT_EQ(parser->start(), android::OK);
    EXPECT_EQ(parser->setVideoTracks(piffVideoTracks()), 0);
    EXPECT_EQ(parser->setAudioTracks(piffAudioTracks()), 0);
    // Interleaved as a player fetches them; one chunk may complete two
    // fragments, each still goes to the track it was fed for.
    feedPiff(*parser, 0, 0, 3, 2000000);
    feedPiff(*parser, 1, 0, 2, 2000000);
    kelptest::TrafLayout second = videoTraf(3, 2, 0, false), third = videoTraf(5, 1, 0, false);
    second.duration = third.duration = kTicksPerSample;
    const Bytes two = kelptest::concat({kelptest::mediaFragment({second}), kelptest::mediaFragment({third})});
    android::PiffData both = chunkOf(two, 0, two.size(), -1.0, 0);
    // One start time for two fragments: samples 3 and 4 take 2120000 and 2160000, and the second
    // fragment has to go on from there, with sample 5 at 2200000.
    both.startTime = 2120000;
    ASSERT_EQ(parser->feedFragment(both, 0), android::OK);
    // Continues the first audio fragment: two samples of 40 ms after 2000000 is 2080000.
    feedPiff(*parser, 1, 2, 2, 2080000);
    ASSERT_EQ(parser->drain(5000000), android::OK);

    sp<android::MetaData> video = parser->getSource(0)->getFormat();
    EXPECT_EQ(formatMime(video), android::MEDIA_MIMETYPE_VIDEO_AVC);
    EXPECT_EQ(formatData(video, android::kKeyCodecConfig), kelptest::startCoded({kSps, kPps}));
    EXPECT_EQ(formatInt32(video, android::kKeyWidth), 160);
    EXPECT_EQ(formatInt32(video, android::kKeyHeight), 120);
    EXPECT_EQ(formatInt32(video, android::kKeyNalLengthSize), 4);
    EXPECT_EQ(formatInt32(video, android::kKeyIsZEPHXExtractor), 1);
    sp<android::MetaData> audio = parser->getSource(1)->getFormat();
    EXPECT_EQ(formatMime(audio), android::MEDIA_MIMETYPE_AUDIO_AAC);
    EXPECT_EQ(formatData(audio, android::kKeyCodecConfig), kAsc);
    EXPECT_EQ(formatInt32(audio, android::kKeySampleRate), 44100);
    EXPECT_EQ(formatInt32(audio, android::kKeyChannelCount), 2);

    std::vector<Unit> videoUnits = takeQueued(parser->getSource(0));
    ASSERT_EQ(videoUnits.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(videoUnits[i].sample(), kelptest::startCoded(videoNals(i))) << i;
        // One formula covers all six units, so a gap or an overlap where two fragments meet shows
        // up as a wrong time.
        EXPECT_EQ(videoUnits[i].timeUs, 2000000 + 40000 * i) << i;
    }
    std::vector<Unit> audioUnits = takeQueued(parser->getSource(1));
    ASSERT_EQ(audioUnits.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(audioUnits[i].data, kelptest::pattern(20 + i, uint8_t(i))) << i;
        EXPECT_EQ(audioUnits[i].timeUs, 2000000 + 40000 * i) << i;
    }
    parser->stop();
}

TEST(PiffTrackList, PresentationTimesWithCompositionOffsets) {
    sp<APiffParser> parser = new APiffParser;
    ASSERT_EQ(parser->start(), android::OK);
    parser->setVideoTracks(piffVideoTracks());
    // I P B in decode order, 40 ms apart: shown at +80, +120 and +40 ms.
    feedPiff(*parser, 0, 0, 3, 1000000, 0, {800000, 800000, -400000});
    ASSERT_EQ(parser->drain(5000000), android::OK);
    std::vector<Unit> units = takeQueued(parser->getSource(0));
    ASSERT_EQ(units.size(), 3u);
    // Decode time plus offset, at 10 ticks per microsecond: 1000000 + 80000, 1040000 + 80000 and
    // 1080000 - 40000.
    const int64_t shown[3] = {1080000, 1120000, 1040000};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(units[i].decodeTimeUs, 1000000 + 40000 * i) << i;
        EXPECT_EQ(units[i].timeUs, shown[i]) << i;
    }
    parser->stop();
}

TEST(PiffTrackList, QualitySwitchIsOneFormatChange) {
    sp<APiffParser> parser = new APiffParser;
    ASSERT_EQ(parser->start(), android::OK);
    parser->setVideoTracks(piffVideoTracks());
    feedPiff(*parser, 0, 0, 2, 0, 0);
    feedPiff(*parser, 0, 2, 2, 80000, 1);
    // Quality 1 once more: a fragment of the level already playing must not count as another
    // change.
    feedPiff(*parser, 0, 4, 2, 160000, 1);
    ASSERT_EQ(parser->drain(5000000), android::OK);
    std::vector<Unit> units = takeQueued(parser->getSource(0));
    ASSERT_EQ(units.size(), 6u);
    // The codec data of level 1, which the fragments from sample 2 on are fed with.
    const Bytes config = decodeHex(piffVideoTracks().qualityList[1].codecPrivateData);
    for (size_t i = 0; i < units.size(); ++i) {
        const Bytes sample = kelptest::startCoded(videoNals(static_cast<int>(i)));
        if (i != 2) {
            EXPECT_EQ(units[i].discontinuity, -1) << i;
            EXPECT_EQ(units[i].sample(), sample) << i;
            // Unit 0 also begins with parameter sets, those of the first format, yet it is not
            // marked as a change.
            EXPECT_EQ(units[i].prefixSize > 0, i == 0) << i;
            continue;
        }
        EXPECT_EQ(units[i].discontinuity, 7);
        EXPECT_EQ(formatInt32(units[i].format, android::kKeyWidth), 320);
        EXPECT_EQ(formatData(units[i].format, android::kKeyCodecConfig), config);
        // The new parameter sets go in front of the first unit, once.
        ASSERT_EQ(units[i].prefixSize, config.size());
        EXPECT_EQ(units[i].data, kelptest::concat({config, sample}));
    }
    // After the switch the source itself reports the new format, not the one it started with.
    EXPECT_EQ(formatInt32(parser->getSource(0)->getFormat(), android::kKeyWidth), 320);
    parser->stop();
}

TEST(PiffTrackList, AudioFormatsFromTheLevel) {
    android::audioTracksInfo wma;
    wma.audioTag = 353;
    wma.channels = 2;
    wma.samplingRate = 44100;
    wma.bitrate = 128000;
    wma.packetSize = 5945;
    wma.bitsPerSample = 16;
    wma.codecPrivateData = "00112233445566778899";
    wma.fourCC = "WMAP";
    sp<android::MetaData> format = audioFormatOf(wma);
    EXPECT_EQ(formatMime(format), android::MEDIA_MIMETYPE_AUDIO_WMA);
    const Bytes ccfg = formatData(format, android::kKeyCodecConfig);
    ASSERT_EQ(ccfg.size(), 28u);
    // A wave format header in little-endian order: tag 353 is 0x0161, 44100 is 0xac44, 128000
    // bits/s / 8 = 16000 is 0x3e80, and the packet size 5945 is 0x1739. With the 10 bytes of
    // private data behind the 18 of the header, the config has 28.
    const Bytes header = {0x61, 0x01, 2, 0, 0x44, 0xac, 0, 0, 0x80, 0x3e, 0, 0, 0x39, 0x17, 16, 0, 10, 0};
    EXPECT_EQ(Bytes(ccfg.begin(), ccfg.begin() + 18), header);  // 16000 bytes/s, extra size 10
    EXPECT_EQ(ccfg[18], 0x00);
    EXPECT_EQ(ccfg[27], 0x99);

    // Named by the stream's subtype only; channels and rate from the wave
    // format data when the level has it.
    android::audioTracksInfo named;
    // With tag 0 and no fourCC, the subtype passed to audioFormatOf is what names the codec.
    named.audioTag = 0;
    named.channels = 2;
    named.samplingRate = 44100;
    // Little-endian fields: 6101 is the tag, 0100 is 1 channel and 80BB0000 is 0xbb80, or 48000.
    // They differ from the 2 channels and 44100 Hz set above, so the checks show which side wins.
    named.waveFormatData = "6101010080BB0000";  // 1 channel, 48000 Hz
    format = audioFormatOf(named, "WMAPRO");
    EXPECT_EQ(formatMime(format), android::MEDIA_MIMETYPE_AUDIO_WMA);
    EXPECT_EQ(formatInt32(format, android::kKeyChannelCount), 1);
    EXPECT_EQ(formatInt32(format, android::kKeySampleRate), 48000);
    EXPECT_EQ(formatData(format, android::kKeyCodecConfig), decodeHex(named.waveFormatData));

    // An HE-AAC config is kept whole, SBR signalling included.
    android::audioTracksInfo heaac = piffAudioTracks().qualityList[0];
    heaac.codecPrivateData = "2B920800";
    format = audioFormatOf(heaac);
    EXPECT_EQ(formatData(format, android::kKeyCodecConfig), Bytes({0x2b, 0x92, 0x08, 0x00}));

    // Tag 255 alone is AAC; an unknown tag gives no source at all.
    android::audioTracksInfo tagged = heaac;
    tagged.fourCC = "";
    format = audioFormatOf(tagged);
    EXPECT_EQ(formatMime(format), android::MEDIA_MIMETYPE_AUDIO_AAC);
    // Now neither the tag nor the fourCC names a known codec, and the null from audioFormatOf is
    // the expected result.
    tagged.audioTag = 1;
    EXPECT_EQ(audioFormatOf(tagged), nullptr);
}

TEST(PiffTrackList, VideoCodecsByFourCC) {
    struct Case {
        const char* fourCC;
        const char* mime;  // null: no source
        size_t configSize;
    };
    // The match is case-sensitive: "H264" gives a source, "h264" does not.
    const Case cases[] = {{"H264", android::MEDIA_MIMETYPE_VIDEO_AVC, 4},
                          {"AVC1", android::MEDIA_MIMETYPE_VIDEO_AVC, 4},
                          {"DAVC", android::MEDIA_MIMETYPE_VIDEO_AVC, 4},
                          {"WVC1", android::MEDIA_MIMETYPE_VIDEO_WVC1, 3},  // loses its first byte
                          {"h264", nullptr, 0},
                          {"VP90", nullptr, 0}};
    for (const Case& c : cases) {
        sp<APiffParser> parser = new APiffParser;
        ASSERT_EQ(parser->start(), android::OK);
        android::videoTracks tracks = piffVideoTracks();
        // Cleared so that the fourCC alone decides; a subtype left in place could name the codec
        // too.
        tracks.subType = "";
        tracks.qualityList.resize(1);
        tracks.qualityList[0].fourCC = c.fourCC;
        // Four bytes with no start code in them: the AVC cases keep all four, while WVC1 is left
        // with three.
        tracks.qualityList[0].codecPrivateData = "0A0B0C0D";
        parser->setVideoTracks(tracks);
        feedPiff(*parser, 0, 0, 2, 0);
        // An unknown codec is no error for the parser: the fragment is taken and the drain
        // succeeds, there is just no source.
        ASSERT_EQ(parser->drain(5000000), android::OK);
        sp<android::APiffSource> source = parser->getSource(0);
        ASSERT_EQ(source != nullptr, c.mime != nullptr) << c.fourCC;
        if (source != nullptr) {
            EXPECT_EQ(formatMime(source->getFormat()), c.mime) << c.fourCC;
            EXPECT_EQ(formatData(source->getFormat(), android::kKeyCodecConfig).size(), c.configSize) << c.fourCC;
            EXPECT_EQ(takeQueued(source).size(), 2u) << c.fourCC;
        }
        parser->stop();
    }
}

TEST(PiffCodecData, HexText) {
    struct Case {
        const char* text;
        Bytes bytes;
    };
    // Decoding is all or nothing: "12G0" gives no bytes at all, not the 0x12 before the bad digit.
    // "12 0" has an even length, so it is the space that rules it out.
    const Case cases[] = {{"1210", {0x12, 0x10}}, {"aBcD", {0xab, 0xcd}}, {"", {}},
                          {"121", {}},  // odd length
                          {"12G0", {}}, {"12 0", {}}};
    for (const Case& c : cases) EXPECT_EQ(android::decodeHex(c.text), c.bytes) << c.text;
}
