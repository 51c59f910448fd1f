// The demuxer against ffmpeg-made streams: every access unit must come out
// with the timestamp, size and bytes that ffprobe (video: whole PES
// payloads) and ffmpeg's ADTS-stripping framemd5 (audio: raw AAC frames)
// printed for the same file.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "TsTestUtil.h"
#include "foundation/media/MetaData.h"
#include "foundation/media/TsPacketSync.h"

using namespace android;
using namespace tstest;

namespace {

struct Expected {
    int64_t pts = 0;  // 90 kHz as ffprobe prints it
    size_t size = 0;
    std::string md5;
    bool startsPes = false;  // ffprobe knows its position: the first frame of a PES
};

const std::string kDir = std::string(DASH_SOURCE_DIR) + "/tests/foundation/media/fixtures/";

void loadFfprobe(const std::string& name, std::vector<Expected>* video, std::vector<Expected>* audio) {
    std::ifstream in(kDir + name + ".packets.json");
    ASSERT_TRUE(in.good());
    nlohmann::json doc = nlohmann::json::parse(in);
    for (const auto& packet : doc["packets"]) {
        Expected e;
        e.pts = packet["pts"].get<int64_t>();
        e.size = std::stoul(packet["size"].get<std::string>());
        e.md5 = packet["data_hash"].get<std::string>().substr(4);  // "MD5:"
        e.startsPes = packet.contains("pos");
        (packet["codec_type"] == "video" ? video : audio)->push_back(e);
    }
}

// Hashes and sizes of the raw frames, in order.
void loadFramemd5(const std::string& name, std::vector<Expected>* frames) {
    std::ifstream in(kDir + name + ".audio.framemd5");
    ASSERT_TRUE(in.good());
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream fieldStream(line);
        std::string field;
        while (std::getline(fieldStream, field, ',')) {
            fields.push_back(field.substr(field.find_first_not_of(' ')));
        }
        ASSERT_GE(fields.size(), 6u) << line;
        Expected e;
        e.size = std::stoul(fields[4]);
        e.md5 = fields[5];
        frames->push_back(e);
    }
}

int64_t ticksToUs(int64_t ticks) { return ticks * 100 / 9; }

struct Case {
    const char* name;
    const char* videoMime;
    int32_t sampleRate;
    int32_t channels;
    const char* audioConfig;  // AudioSpecificConfig, hex
    int64_t ptsOffset;        // added to ffprobe's pts (it unrolls a wrap backwards)
    size_t maxDamaged;        // units whose packets the continuity counters call lost
    size_t blockSize;         // bytes fed at a time, 0 for packet by packet
    // ffprobe's HEVC parser cuts access units at the 3-byte start code of
    // the next one, so the zero byte that makes it a 4-byte start code ends
    // up at the end of the previous packet. The units as carried are
    // shifted the same way before they are compared.
    bool zeroByteMovesBack = false;
};

std::vector<Bytes> moveZeroBytesBack(const std::vector<Unit>& units) {
    auto fourByteStart = [](const Bytes& b) {
        return b.size() >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 1;
    };
    std::vector<Bytes> shifted;
    for (size_t i = 0; i < units.size(); ++i) {
        const Bytes& bytes = units[i].bytes;
        Bytes out(bytes.begin() + (i > 0 && fourByteStart(bytes) ? 1 : 0), bytes.end());
        if (i + 1 < units.size() && fourByteStart(units[i + 1].bytes)) out.push_back(0);
        shifted.push_back(std::move(out));
    }
    return shifted;
}

class TsFixtureTest : public ::testing::TestWithParam<Case> {};

void runParser(const Case& c, const Bytes& file, ATSParser* parser) {
    if (c.blockSize == 0) {
        // As the fetcher does: whole packets only, a short tail is not fed.
        for (size_t pos = 0; file.size() - pos >= 188; pos += 188) {
            ASSERT_EQ(OK, parser->feedTSPacket(file.data() + pos, 188));
        }
    } else {
        TsPacketSync sync(parser);
        for (size_t pos = 0; pos < file.size(); pos += c.blockSize) {
            ASSERT_EQ(OK, sync.feed(file.data() + pos, std::min(c.blockSize, file.size() - pos)));
        }
        ASSERT_EQ(OK, sync.flush());
        EXPECT_EQ(0u, sync.bytesSkipped());
    }
    parser->signalEOS(ERROR_END_OF_STREAM);
}

TEST_P(TsFixtureTest, EveryUnitMatchesTheReference) {
    const Case& c = GetParam();
    std::vector<Expected> video, audio, rawAudio;
    loadFfprobe(c.name, &video, &audio);
    loadFramemd5(c.name, &rawAudio);
    ASSERT_EQ(audio.size(), rawAudio.size());

    sp<ATSParser> parser = new ATSParser(0);
    runParser(c, readFile(kDir + c.name + ".ts"), parser.get());

    sp<AnotherPacketSource> videoSource = parser->getSource(ATSParser::VIDEO);
    sp<AnotherPacketSource> audioSource = parser->getSource(ATSParser::AUDIO);
    ASSERT_NE(nullptr, videoSource);
    ASSERT_NE(nullptr, audioSource);

    const char* mime = nullptr;
    int32_t value = 0;
    sp<MetaData> videoFormat = videoSource->getFormat();
    ASSERT_TRUE(videoFormat->findCString(kKeyMIMEType, &mime));
    EXPECT_STREQ(c.videoMime, mime);
    EXPECT_TRUE(videoFormat->findInt32(kKeyWidth, &value));
    EXPECT_EQ(160, value);
    EXPECT_TRUE(videoFormat->findInt32(kKeyHeight, &value));
    EXPECT_EQ(96, value);
    sp<MetaData> audioFormat = audioSource->getFormat();
    EXPECT_TRUE(audioFormat->findInt32(kKeySampleRate, &value));
    EXPECT_EQ(c.sampleRate, value);
    EXPECT_TRUE(audioFormat->findInt32(kKeyChannelCount, &value));
    EXPECT_EQ(c.channels, value);
    uint32_t type;
    const void* config;
    size_t configSize;
    ASSERT_TRUE(audioFormat->findData(kKeyCodecConfig, &type, &config, &configSize));
    Bytes expectedConfig = fromHex(c.audioConfig);
    EXPECT_EQ(expectedConfig, Bytes(static_cast<const uint8_t*>(config),
                                    static_cast<const uint8_t*>(config) + configSize));

    std::vector<Unit> videoUnits = drain(videoSource);
    ASSERT_EQ(video.size(), videoUnits.size());
    std::vector<Bytes> videoBytes;
    for (const Unit& unit : videoUnits) videoBytes.push_back(unit.bytes);
    if (c.zeroByteMovesBack) videoBytes = moveZeroBytesBack(videoUnits);
    size_t damaged = 0;
    for (size_t i = 0; i < video.size(); ++i) {
        SCOPED_TRACE("video unit " + std::to_string(i));
        EXPECT_EQ(ticksToUs(video[i].pts + c.ptsOffset), videoUnits[i].timeUs);
        EXPECT_EQ(video[i].size, videoBytes[i].size());
        EXPECT_EQ(video[i].md5, md5Hex(videoBytes[i].data(), videoBytes[i].size()));
        damaged += videoUnits[i].damaged;
    }
    std::vector<Unit> audioUnits = drain(audioSource);
    ASSERT_EQ(audio.size(), audioUnits.size());
    // A frame's time is its PES time plus the samples of the frames before
    // it in that PES. ffprobe prints the PES time of each first frame; for
    // the others it rounds to the sample grid of the whole stream and then
    // to a 90 kHz tick, up to 9 µs from the exact sum at 44.1 kHz. So the
    // reference is the exact sum from ffprobe's PES times, and ffprobe's own
    // figure holds within 6 µs wherever its grid meets the sum (48 kHz).
    double pesUs = 0;
    uint64_t samplesInPes = 0;
    for (size_t i = 0; i < audio.size(); ++i) {
        SCOPED_TRACE("audio unit " + std::to_string(i));
        // ffprobe counts the 7-byte ADTS header; the unit is the raw frame.
        EXPECT_EQ(audio[i].size - 7, rawAudio[i].size);
        EXPECT_EQ(rawAudio[i].size, audioUnits[i].bytes.size());
        EXPECT_EQ(rawAudio[i].md5, md5Hex(audioUnits[i].bytes.data(), audioUnits[i].bytes.size()));
        if (audio[i].startsPes) {
            pesUs = (audio[i].pts + c.ptsOffset) * 100.0 / 9;
            samplesInPes = 0;
        }
        double exactUs = pesUs + samplesInPes * 1e6 / c.sampleRate;
        samplesInPes += 1024;
        EXPECT_NEAR(exactUs, audioUnits[i].timeUs, 1.5);
        if (c.sampleRate == 48000) {
            EXPECT_NEAR(ticksToUs(audio[i].pts + c.ptsOffset), audioUnits[i].timeUs, 6);
        }
        damaged += audioUnits[i].damaged;
    }
    EXPECT_LE(damaged, c.maxDamaged);

    status_t finalResult = OK;
    EXPECT_FALSE(videoSource->hasBufferAvailable(&finalResult));
    EXPECT_EQ(ERROR_END_OF_STREAM, finalResult);
}

constexpr int64_t kWrap = int64_t(1) << 33;

INSTANTIATE_TEST_SUITE_P(
    Fixtures, TsFixtureTest,
    ::testing::Values(
        Case{"h264_aac", "video/avc", 48000, 2, "1190", 0, 0, 0},
        Case{"h264_aac", "video/avc", 48000, 2, "1190", 0, 0, 65424},
        Case{"h264_aac", "video/avc", 48000, 2, "1190", 0, 0, 1001},
        Case{"hevc_aac", "video/hevc", 44100, 1, "1208", 0, 0, 0, true},
        // Cut in the middle of a packet: what was fed comes out whole.
        Case{"cut", "video/avc", 48000, 2, "1190", 0, 0, 0},
        Case{"cut", "video/avc", 48000, 2, "1190", 0, 0, 4096},
        // The second stream restarts the continuity counters: the video unit
        // before the junction cannot be told from one that lost its tail.
        Case{"jump", "video/avc", 48000, 2, "1190", 0, 1, 0},
        Case{"wrap", "video/avc", 48000, 2, "1190", kWrap, 0, 0},
        Case{"wrap", "video/avc", 48000, 2, "1190", kWrap, 0, 7777}),
    [](const ::testing::TestParamInfo<Case>& info) {
        return std::string(info.param.name) + "_" +
               (info.param.blockSize ? "blocks" + std::to_string(info.param.blockSize) : "packets");
    });

}  // namespace
