// AC-3, E-AC-3, MPEG audio and Opus in transport streams made by ffmpeg
// (ATSC stream types, DVB private data named by its descriptors, Opus
// registered as such): every frame against the packet table ffprobe
// printed, and the format.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "TsTestUtil.h"
#include "foundation/media/MediaDefs.h"
#include "foundation/media/MetaData.h"
#include "foundation/media/TsPacketSync.h"
#include "foundation/media/TsSection.h"

using namespace android;
using namespace tstest;

namespace {

// Built from the source directory, so the fixtures are found whatever directory the test runs in.
// The trailing slash lets file names be appended directly.
const std::string kDir = std::string(DASH_SOURCE_DIR) + "/tests/foundation/media/fixtures/";

// The four vectors run in parallel: index i is the same packet in each, so loadProbe must push to
// all of them for every packet.
struct Probe {
    std::vector<int64_t> pts;  // 90 kHz
    std::vector<size_t> sizes;
    std::vector<std::string> md5s;
    std::vector<bool> startsPes;
    int32_t sampleRate = 0;
    int32_t channels = 0;
};

// A missing or unreadable table yields an empty Probe rather than an exception; the caller must
// check that pts is not empty before relying on it.
Probe loadProbe(const std::string& name) {
    Probe p;
    std::ifstream in(kDir + name + ".packets.json");
    EXPECT_TRUE(in.good()) << name;
    // The last argument turns exceptions off, so bad JSON comes back as a discarded value.
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded()) return p;
    // ffprobe prints the sample rate as a string but the channel count as a number, hence the two
    // ways of reading them.
    p.sampleRate = std::stoi(doc["streams"][0].value("sample_rate", std::string("0")));
    p.channels = doc["streams"][0].value("channels", 0);
    for (const auto& packet : doc["packets"]) {
        p.pts.push_back(packet["pts"].get<int64_t>());
        p.sizes.push_back(std::stoul(packet["size"].get<std::string>()));
        p.md5s.push_back(packet["data_hash"].get<std::string>().substr(4));  // "MD5:"
        // A packet with a position is taken as the first frame of its PES packet, the one whose
        // time is not derived from a sample count.
        p.startsPes.push_back(packet.contains("pos"));
    }
    return p;
}

}  // namespace

TEST(TsAudioCodecs, EveryFrameMatchesFfprobe) {
    struct Case {
        const char* name;
        const char* mime;
        // Moves the expected time on from frame to frame: 1536 samples at 48000 Hz are 32 ms.
        uint32_t samplesPerFrame;
    };
    const Case cases[] = {
        {"ac3", MEDIA_MIMETYPE_AUDIO_AC3, 1536},      {"ac3_dvb", MEDIA_MIMETYPE_AUDIO_AC3, 1536},
        {"eac3", MEDIA_MIMETYPE_AUDIO_EAC3, 1536},    {"eac3_dvb", MEDIA_MIMETYPE_AUDIO_EAC3, 1536},
        {"mp3", MEDIA_MIMETYPE_AUDIO_MPEG, 1152},     {"opus", MEDIA_MIMETYPE_AUDIO_OPUS, 960},
    };
    for (const Case& c : cases) {
        const Probe probe = loadProbe(c.name);
        ASSERT_FALSE(probe.pts.empty()) << c.name;
        const Bytes file = readFile(kDir + c.name + ".ts");
        // 188 bytes is exactly one transport packet. 1000 is five packets and 60 bytes, so packets
        // straddle the calls and TsPacketSync has to join them.
        for (size_t block : {size_t(188), size_t(1000)}) {
            SCOPED_TRACE(std::string(c.name) + " block " + std::to_string(block));
            sp<ATSParser> parser = new ATSParser(0);
            TsPacketSync sync(parser.get());
            for (size_t pos = 0; pos < file.size(); pos += block) {
                ASSERT_EQ(OK, sync.feed(file.data() + pos, std::min(block, file.size() - pos)));
            }
            // Comes after the last feed and before signalEOS, so that anything still held back
            // reaches the parser before the stream is ended.
            ASSERT_EQ(OK, sync.flush());
            parser->signalEOS(ERROR_END_OF_STREAM);
            EXPECT_EQ(parser->getSource(ATSParser::VIDEO), nullptr);
            sp<AnotherPacketSource> source = parser->getSource(ATSParser::AUDIO);
            ASSERT_NE(source, nullptr);
            sp<MetaData> format = source->getFormat();
            const char* mime = nullptr;
            int32_t value = 0;
            ASSERT_TRUE(format->findCString(kKeyMIMEType, &mime));
            EXPECT_STREQ(mime, c.mime);
            // value is shared with the next check; testing the result of findInt32 first keeps a
            // leftover value from passing for a found one.
            EXPECT_TRUE(format->findInt32(kKeySampleRate, &value) && value == probe.sampleRate);
            EXPECT_TRUE(format->findInt32(kKeyChannelCount, &value) && value == probe.channels);
            // Only Opus has a configuration the frames do not carry.
            EXPECT_EQ(format->hasData(kKeyCodecConfig), std::string(c.name) == "opus");

            std::vector<Unit> units = drain(source);
            // Fatal, because the loop below indexes the probe's vectors by unit.
            ASSERT_EQ(units.size(), probe.pts.size());
            // A frame's time is its PES time plus the samples before it in
            // that PES (ffprobe rounds the later ones to 90 kHz ticks).
            double pesUs = 0;
            uint64_t samples = 0;
            for (size_t i = 0; i < units.size(); ++i) {
                SCOPED_TRACE("frame " + std::to_string(i));
                EXPECT_EQ(units[i].discontinuity, -1);
                EXPECT_FALSE(units[i].damaged);
                EXPECT_EQ(units[i].bytes.size(), probe.sizes[i]);
                EXPECT_EQ(md5Hex(units[i].bytes.data(), units[i].bytes.size()), probe.md5s[i]);
                if (probe.startsPes[i]) {
                    // One 90 kHz tick is 100/9 microseconds: 126000 ticks are 1400000.
                    pesUs = probe.pts[i] * 100.0 / 9;
                    samples = 0;
                }
                EXPECT_NEAR(units[i].timeUs, pesUs + samples * 1e6 / probe.sampleRate, 1.5);
                // Looser than the check above because the probe's time is rounded to whole ticks
                // of about 11.1 microseconds.
                EXPECT_NEAR(units[i].timeUs, probe.pts[i] * 100.0 / 9, 12);
                samples += c.samplesPerFrame;
            }
        }
    }
}

TEST(TsAudioCodecs, FramesSplitAcrossPesPacketsAndGarbage) {
    // AC-3 frames cut at odd places across PES packets, with bytes that are
    // no frame in between: the frames come out whole, each with the time
    // its first byte's PES or the count gives, the one after the gap
    // marked damaged.
    const Bytes file = readFile(kDir + "ac3.ts");
    // The untouched file is parsed first; its frames are both the material for the new stream and
    // the reference for the result.
    sp<ATSParser> original = new ATSParser(0);
    // The subtraction cannot wrap: pos advances by 188 only after at least 188 bytes were seen to
    // remain. A short tail is left out.
    for (size_t pos = 0; file.size() - pos >= 188; pos += 188) original->feedTSPacket(file.data() + pos, 188);
    original->signalEOS(ERROR_END_OF_STREAM);
    std::vector<Unit> frames = drain(original->getSource(ATSParser::AUDIO));
    ASSERT_GE(frames.size(), 6u);

    Bytes es;
    for (size_t i = 0; i < 6; ++i) {
        es.insert(es.end(), frames[i].bytes.begin(), frames[i].bytes.end());
        // These bytes open with the AC-3 sync word, so finding the sync alone is not enough to
        // reject them. They follow frame 3, which makes frame 4 the one after the gap.
        if (i == 3) es.insert(es.end(), {0x0b, 0x77, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x12});
    }
    constexpr uint16_t kPid = 0x101;
    // The tables go first: the PAT points to the PMT on 0x1000, which declares kPid as type 0x81.
    // Without them the parser would not know what the PES packets carry.
    std::vector<Bytes> packets = {sectionPacket(0, 0, patSection(1, 0x1000)),
                                  sectionPacket(0x1000, 0, pmtSection(1, 0, {{0x81, kPid}}))};
    // Kept outside the loop so that the packet numbering runs on from one PES packet to the next.
    unsigned counter = 0;
    // PES packets of 500 payload bytes, each with a time only when it is
    // the first: the count of samples carries on.
    for (size_t at = 0; at < es.size(); at += 500) {
        const Bytes payload(es.begin() + at, es.begin() + std::min(es.size(), at + 500));
        const Bytes pes = at == 0 ? pesPacket(0xc0, 126000, payload, true) : pesPacketWithoutTime(0xc0, payload, true);
        for (Bytes& p : packetize(kPid, pes, &counter)) packets.push_back(std::move(p));
    }
    sp<ATSParser> parser = new ATSParser(0);
    feed(parser.get(), packets);
    parser->signalEOS(ERROR_END_OF_STREAM);
    std::vector<Unit> units = drain(parser->getSource(ATSParser::AUDIO));
    ASSERT_EQ(units.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(units[i].bytes, frames[i].bytes);
        // Only the first PES packet has a time, 126000 ticks or 1.4 s, and each frame adds 32 ms,
        // so frame 5 is due at 1560000. The stray bytes add no time.
        EXPECT_EQ(units[i].timeUs, 1400000 + static_cast<int64_t>(i) * 32000);
        EXPECT_EQ(units[i].damaged, i == 4);
    }
}

// Only type 0x06 is renamed by its descriptors; 0x0f keeps its type even with an AC-3 descriptor.
TEST(TsAudioCodecs, PrivateDataNamedByItsDescriptors) {
    struct Case {
        const char* name;
        uint8_t streamType;
        // A run of tag, length and payload. In the enhanced AC-3 row the language entry must be
        // stepped over to reach 0x7a; where a length of 9 has one byte behind it, the entry is
        // ignored.
        Bytes descriptors;
        // AC-3 becomes 0x81 and enhanced AC-3 0x87. Opus stays 0x06, so only isOpusStream tells it
        // from other private data.
        uint8_t resolved;
        bool opus;
        // Taken from the extension entry when there is one (1 here), otherwise 2. Compared only in
        // the Opus rows.
        uint8_t channelConfig;
    };
    const Case cases[] = {
        {"DVB AC-3 descriptor", 0x06, {0x6a, 1, 0x00}, 0x81, false, 0},
        {"DVB enhanced AC-3 descriptor", 0x06, {0x0a, 4, 'e', 'n', 'g', 0, 0x7a, 1, 0x00}, 0x87, false, 0},
        {"registration AC-3", 0x06, {0x05, 4, 'A', 'C', '-', '3'}, 0x81, false, 0},
        {"registration EAC3", 0x06, {0x05, 4, 'E', 'A', 'C', '3'}, 0x87, false, 0},
        {"registration Opus with its channels", 0x06, {0x05, 4, 'O', 'p', 'u', 's', 0x7f, 2, 0x80, 1}, 0x06, true, 1},
        {"registration Opus alone", 0x06, {0x05, 4, 'O', 'p', 'u', 's'}, 0x06, true, 2},
        {"teletext stays private", 0x06, {0x56, 5, 'e', 'n', 'g', 0x09, 0x00}, 0x06, false, 0},
        {"a descriptor longer than the loop", 0x06, {0x6a, 9, 0x00}, 0x06, false, 0},
        {"ATSC AC-3 keeps its type", 0x81, {}, 0x81, false, 0},
        {"an AC-3 descriptor on another type", 0x0f, {0x6a, 1, 0x00}, 0x0f, false, 0},
    };
    for (const Case& c : cases) {
        PmtStream stream{c.streamType, 0x100, c.descriptors};
        EXPECT_EQ(resolvedStreamType(stream), c.resolved) << c.name;
        // Neither Opus row expects 0, so a config that was never written fails.
        uint8_t config = 0;
        EXPECT_EQ(isOpusStream(stream, &config), c.opus) << c.name;
        if (c.opus) {
            EXPECT_EQ(config, c.channelConfig) << c.name;
        }
    }
}
