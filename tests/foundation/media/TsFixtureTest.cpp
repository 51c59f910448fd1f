// The demuxer against ffmpeg-made streams: every access unit must come out
// with the timestamp, size and bytes that ffprobe (video: whole PES
// payloads) and ffmpeg's ADTS-stripping framemd5 (audio: raw AAC frames)
// printed for the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "TsTestUtil.h"
#include "foundation/media/MetaData.h"
#include "foundation/media/NalUnits.h"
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

// The video of two fixtures, as ffmpeg wrote it to an elementary stream
// file, re-packetised the way real HLS-style streams are: PES boundaries
// anywhere inside the access units (the last bytes of a picture opening the
// next PES, a start code or NAL header split in two), or PES packets of a
// fixed size holding several units or a part of one. The units must come
// out as ffprobe printed them for the fixture, and each PES's PTS must go
// to the first unit whose first NAL unit starts in it.
struct EsFixture {
    const char* name;
    const char* esFile;
    uint8_t streamType;
    bool zeroByteMovesBack;
};

struct PesLayout {
    const char* name;
    // Each unit's PES begins this many bytes before the unit's first NAL
    // header (the unit before keeps at least its own header)...
    int64_t headerLead;
    // ... or, when not 0, PES packets of this many payload bytes.
    size_t fixedSize;
    bool bounded;  // PES_packet_length written
};

struct Repacketised {
    std::vector<Bytes> packets;
    std::vector<int64_t> expectedTimeUs;  // per unit
};

Repacketised repacketise(const Bytes& es, const std::vector<Expected>& units,
                         const EsFixture& fixture, const PesLayout& layout) {
    constexpr uint16_t kPid = 0x100;
    // Where each unit's first NAL header is.
    std::vector<size_t> headers;
    size_t offset = 0;
    for (const Expected& unit : units) {
        headers.push_back(findStartCode(es.data(), es.size(), offset) + 3);
        offset += unit.size;
    }
    std::vector<size_t> starts;  // of the PES packets
    if (layout.fixedSize == 0) {
        for (size_t i = 0; i < headers.size(); ++i) {
            int64_t start = std::max<int64_t>(0, int64_t(headers[i]) - layout.headerLead);
            if (i > 0) start = std::max<int64_t>(start, int64_t(headers[i - 1]) + 1);
            starts.push_back(i == 0 ? 0 : size_t(start));
        }
    } else {
        for (size_t start = 0; start < es.size(); start += layout.fixedSize) starts.push_back(start);
    }

    Repacketised out;
    unsigned counter = 0;
    out.packets.push_back(sectionPacket(0, 0, patSection(1, 0x1000)));
    out.packets.push_back(sectionPacket(0x1000, 0, pmtSection(1, 0, {{fixture.streamType, kPid}})));
    size_t unit = 0;
    int64_t lastTimeUs = 0;
    for (size_t p = 0; p < starts.size(); ++p) {
        size_t end = p + 1 < starts.size() ? starts[p + 1] : es.size();
        Bytes payload(es.begin() + starts[p], es.begin() + end);
        bool first = true;
        int64_t pts = -1;
        for (; unit < headers.size() && headers[unit] < end; ++unit) {
            if (first) pts = units[unit].pts;
            lastTimeUs = first ? ticksToUs(units[unit].pts) : lastTimeUs;
            out.expectedTimeUs.push_back(lastTimeUs);
            first = false;
        }
        Bytes pes = pts >= 0 ? pesPacket(0xe0, uint64_t(pts), payload, layout.bounded)
                             : pesPacketWithoutTime(0xe0, payload, layout.bounded);
        for (Bytes& packet : packetize(kPid, pes, &counter)) out.packets.push_back(std::move(packet));
    }
    return out;
}

TEST(TsAccessUnitTest, UnitsSplitAcrossPesPacketsComeOutWhole) {
    const std::vector<EsFixture> fixtures = {
        {"h264_aac", "h264_aac.video.h264", 0x1b, false},
        {"hevc_aac", "hevc_aac.video.hevc", 0x24, true},
    };
    const std::vector<PesLayout> layouts = {
        {"picture tail of 1000 bytes opens the next PES", 1000, 0, false},
        {"picture tail of 100 bytes", 100, 0, true},
        {"start code and 4 bytes before", 7, 0, false},
        {"PES starts at the start code", 3, 0, false},
        {"start code split 1+2", 2, 0, true},
        {"start code split 2+1", 1, 0, false},
        {"PES starts at the NAL header", 0, 0, false},
        {"one packet per PES", 0, 184, false},
        {"1000-byte PES", 0, 1000, true},
        {"5000-byte PES", 0, 5000, false},
    };
    for (const EsFixture& fixture : fixtures) {
        std::vector<Expected> video, audio;
        loadFfprobe(fixture.name, &video, &audio);
        Bytes es = readFile(kDir + fixture.esFile);
        size_t total = 0;
        for (const Expected& unit : video) total += unit.size;
        ASSERT_EQ(es.size(), total) << "the elementary stream is ffprobe's units back to back";
        for (const PesLayout& layout : layouts) {
            SCOPED_TRACE(std::string(fixture.name) + ": " + layout.name);
            Repacketised stream = repacketise(es, video, fixture, layout);
            sp<ATSParser> parser = new ATSParser(0);
            feed(parser.get(), stream.packets);
            parser->signalEOS(ERROR_END_OF_STREAM);
            std::vector<Unit> units = drain(parser->getSource(ATSParser::VIDEO));
            ASSERT_EQ(video.size(), units.size());
            std::vector<Bytes> bytes;
            for (const Unit& unit : units) bytes.push_back(unit.bytes);
            if (fixture.zeroByteMovesBack) bytes = moveZeroBytesBack(units);
            for (size_t i = 0; i < video.size(); ++i) {
                SCOPED_TRACE("unit " + std::to_string(i));
                EXPECT_EQ(video[i].size, bytes[i].size());
                EXPECT_EQ(video[i].md5, md5Hex(bytes[i].data(), bytes[i].size()));
                EXPECT_EQ(stream.expectedTimeUs[i], units[i].timeUs);
                EXPECT_FALSE(units[i].damaged);
            }
        }
    }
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
