// The demuxer on hand-made packets: table changes, lost and duplicated
// packets, garbage, unknown streams, discontinuities and bad packets.
#include <gtest/gtest.h>

#include "TsTestUtil.h"
#include "foundation/AMessage.h"
#include "foundation/media/MediaDefs.h"
#include "foundation/media/MetaData.h"
#include "foundation/media/AccessUnitBoundary.h"
#include "foundation/media/TsPacketSync.h"
#include "foundation/media/VideoEsQueue.h"

using namespace android;
using namespace tstest;

namespace {

constexpr uint16_t kPmtPid = 0x1000;
constexpr uint16_t kVideoPid = 0x100;
constexpr uint16_t kAudioPid = 0x101;
constexpr uint8_t kVideoStreamId = 0xe0;
constexpr uint8_t kAudioStreamId = 0xc0;
constexpr uint64_t kPts0 = 900000;  // 10 s

// A program with H.264 video and, optionally, ADTS audio, built packet by
// packet with running continuity counters.
class Mux {
public:
    std::vector<Bytes> tables(uint8_t version = 0, uint16_t videoPid = kVideoPid,
                              uint8_t videoType = 0x1b, bool withAudio = true) {
        std::vector<std::pair<uint8_t, uint16_t>> streams = {{videoType, videoPid}};
        if (withAudio) streams.push_back({0x0f, kAudioPid});
        return {sectionPacket(0, mPatCounter++, patSection(1, kPmtPid)),
                sectionPacket(kPmtPid, mPmtCounter++, pmtSection(1, version, streams))};
    }
    std::vector<Bytes> video(const Bytes& au, uint64_t pts, uint16_t pid = kVideoPid) {
        return packetize(pid, pesPacket(kVideoStreamId, pts, au, false), &counter(pid));
    }
    std::vector<Bytes> audio(const Bytes& frames, uint64_t pts) {
        return packetize(kAudioPid, pesPacket(kAudioStreamId, pts, frames, true), &counter(kAudioPid));
    }
    unsigned& counter(uint16_t pid) { return mCounters[pid & 0xff]; }

private:
    unsigned mPatCounter = 0, mPmtCounter = 0;
    unsigned mCounters[256] = {0};
};

std::vector<Bytes> join(std::initializer_list<std::vector<Bytes>> parts) {
    std::vector<Bytes> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(TsParserTest, VideoUnitsWithTheirTimes) {
    Mux mux;
    Bytes au1 = avcAccessUnit(true, 500, 1), au2 = avcAccessUnit(false, 100, 2);
    sp<ATSParser> parser = new ATSParser(0);
    feed(parser.get(), join({mux.tables(), mux.video(au1, kPts0), mux.video(au2, kPts0 + 3600)}));
    // The second unit has no declared length: it ends with the input.
    parser->signalEOS(ERROR_END_OF_STREAM);

    std::vector<Unit> units = drain(parser->getSource(ATSParser::VIDEO));
    ASSERT_EQ(2u, units.size());
    EXPECT_EQ(au1, units[0].bytes);
    EXPECT_EQ(10000000, units[0].timeUs);
    EXPECT_EQ(au2, units[1].bytes);
    EXPECT_EQ(10040000, units[1].timeUs);
    EXPECT_FALSE(units[0].damaged || units[1].damaged);
    // No audio was carried: the audio source never appears.
    EXPECT_EQ(nullptr, parser->getSource(ATSParser::AUDIO));
}

// Which NAL units begin an access unit, from their first bytes.
TEST(TsParserTest, NalRoles) {
    struct Case {
        bool hevc;
        const char* bytes;  // hex, header on
        NalRole role;
    };
    const std::vector<Case> cases = {
        {false, "09f0", NalRole::kOpensUnit},      // access unit delimiter
        {false, "6764", NalRole::kOpensUnit},      // SPS
        {false, "68ef", NalRole::kOpensUnit},      // PPS
        {false, "0605", NalRole::kOpensUnit},      // SEI
        {false, "6e00", NalRole::kOpensUnit},      // prefix NAL unit (14)
        {false, "6588", NalRole::kFirstSlice},     // IDR, first_mb_in_slice 0
        {false, "419a", NalRole::kFirstSlice},     // non-IDR, first_mb_in_slice 0
        {false, "411a", NalRole::kSlice},          // a later slice of the picture
        {false, "0a", NalRole::kOther},            // end of sequence
        {false, "0c", NalRole::kOther},            // filler
        {false, "7400", NalRole::kOther},          // slice extension (another view)
        {false, "e588", NalRole::kOther},          // forbidden_zero_bit set
        {false, "41", NalRole::kSlice},            // cut short: missing bytes are 0
        {true, "460150", NalRole::kOpensUnit},     // access unit delimiter
        {true, "40010c", NalRole::kOpensUnit},     // VPS
        {true, "420101", NalRole::kOpensUnit},     // SPS
        {true, "4401c1", NalRole::kOpensUnit},     // PPS
        {true, "4e0105", NalRole::kOpensUnit},     // prefix SEI
        {true, "5001ff", NalRole::kOther},         // suffix SEI
        {true, "2601af", NalRole::kFirstSlice},    // IDR_W_RADL, first segment
        {true, "0201d0", NalRole::kFirstSlice},    // TRAIL_R, first segment
        {true, "020150", NalRole::kSlice},         // TRAIL_R, a later segment
        {true, "0209d0", NalRole::kOther},         // layer 1
        {true, "4a0100", NalRole::kOther},         // end of sequence (37)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Bytes bytes = fromHex(c.bytes);
        EXPECT_EQ(c.role, classifyNal(c.hevc, bytes.data(), bytes.size()));
    }
}

// A held unit goes out before the marker of a format change, and a unit
// that never ends is dropped once it passes the size bound, without
// taking the next one with it.
TEST(TsParserTest, HeldUnitsAreFlushedAndRunawayUnitsDropped) {
    Mux mux;
    sp<ATSParser> parser = new ATSParser(0);
    Bytes au1 = avcAccessUnit(true, 300, 1), au2 = avcAccessUnit(false, 300, 2);
    feed(parser.get(), join({mux.tables(), mux.video(au1, kPts0), mux.video(au2, kPts0 + 3600)}));
    parser->signalDiscontinuity(ATSParser::DISCONTINUITY_VIDEO_FORMAT, nullptr);
    std::vector<Unit> units = drain(parser->getSource(ATSParser::VIDEO));
    ASSERT_EQ(3u, units.size());
    EXPECT_EQ(au1, units[0].bytes);
    EXPECT_EQ(au2, units[1].bytes);
    EXPECT_EQ(ATSParser::DISCONTINUITY_VIDEO_FORMAT, units[2].discontinuity);

    // A picture whose slice runs on past the bound in one unbounded PES,
    // packet by packet, then a normal unit.
    Bytes slice = avcAccessUnit(false, 0, 3);
    std::vector<Bytes> start = mux.video(slice, kPts0 + 7200);
    feed(parser.get(), start);
    Bytes filler(184, 0x80);
    const size_t packets = VideoEsQueue::kMaxUnitSize / filler.size() + 2;
    for (size_t i = 0; i < packets; ++i) {
        Bytes packet = tsPacket(kVideoPid, false, mux.counter(kVideoPid)++, filler);
        ASSERT_EQ(OK, parser->feedTSPacket(packet.data(), packet.size()));
    }
    Bytes au4 = avcAccessUnit(true, 100, 4);
    feed(parser.get(), mux.video(au4, kPts0 + 10800));
    parser->signalEOS(ERROR_END_OF_STREAM);
    units = drain(parser->getSource(ATSParser::VIDEO));
    ASSERT_EQ(1u, units.size());
    EXPECT_EQ(au4, units[0].bytes);
    EXPECT_EQ(10120000, units[0].timeUs);
}

TEST(TsParserTest, AdtsFramesAreSplitAndStampedByFrameIndex) {
    Mux mux;
    Bytes a = adtsFrame(100, 1), b = adtsFrame(120, 2), c = adtsFrame(90, 3);
    // Frame b starts in the first PES and ends in the second; the second
    // PES's time belongs to c, the first frame that starts in it.
    Bytes first = a;
    first.insert(first.end(), b.begin(), b.begin() + 50);
    Bytes second(b.begin() + 50, b.end());
    second.insert(second.end(), c.begin(), c.end());
    sp<ATSParser> parser = new ATSParser(0);
    feed(parser.get(), join({mux.tables(), mux.audio(first, kPts0), mux.audio(second, kPts0 + 9000)}));

    sp<AnotherPacketSource> source = parser->getSource(ATSParser::AUDIO);
    ASSERT_NE(nullptr, source);
    std::vector<Unit> units = drain(source);
    ASSERT_EQ(3u, units.size());
    EXPECT_EQ(Bytes(a.begin() + 7, a.end()), units[0].bytes);
    EXPECT_EQ(Bytes(b.begin() + 7, b.end()), units[1].bytes);
    EXPECT_EQ(Bytes(c.begin() + 7, c.end()), units[2].bytes);
    EXPECT_EQ(10000000, units[0].timeUs);
    EXPECT_EQ(10021333, units[1].timeUs);  // + 1024 samples at 48 kHz
    EXPECT_EQ(10100000, units[2].timeUs);

    sp<MetaData> format = source->getFormat();
    const char* mime;
    ASSERT_TRUE(format->findCString(kKeyMIMEType, &mime));
    EXPECT_STREQ(MEDIA_MIMETYPE_AUDIO_AAC, mime);
}

TEST(TsParserTest, GarbageInsideAudioIsSkippedAndFlagged) {
    Mux mux;
    Bytes a = adtsFrame(60, 1), b = adtsFrame(60, 2);
    Bytes payload = a;
    payload.insert(payload.end(), {0x12, 0x34, 0xff, 0x00, 0x56});
    payload.insert(payload.end(), b.begin(), b.end());
    sp<ATSParser> parser = new ATSParser(0);
    feed(parser.get(), join({mux.tables(), mux.audio(payload, kPts0)}));
    std::vector<Unit> units = drain(parser->getSource(ATSParser::AUDIO));
    ASSERT_EQ(2u, units.size());
    EXPECT_FALSE(units[0].damaged);
    EXPECT_TRUE(units[1].damaged);
    EXPECT_EQ(Bytes(b.begin() + 7, b.end()), units[1].bytes);
}

TEST(TsParserTest, LostAndDuplicatedPackets) {
    struct {
        const char* name;
        uint32_t flags;
        bool dropMiddle;       // lose the second packet of the first unit
        bool duplicateSecond;  // repeat it instead
        size_t expectUnits;
        bool expectFirstDamaged;
    } cases[] = {
        {"lost, flagged", 0, true, false, 3, true},
        {"lost, dropped", ATSParser::DROP_DAMAGED_UNITS, true, false, 2, false},
        {"duplicate ignored", 0, false, true, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mux mux;
        Bytes au1 = avcAccessUnit(true, 600, 1);
        std::vector<Bytes> first = mux.video(au1, kPts0);
        ASSERT_GE(first.size(), 3u);
        if (c.dropMiddle) first.erase(first.begin() + 1);
        if (c.duplicateSecond) first.insert(first.begin() + 2, first[1]);
        sp<ATSParser> parser = new ATSParser(c.flags);
        feed(parser.get(), join({mux.tables(), first, mux.video(avcAccessUnit(false, 50, 2), kPts0 + 3600),
                                 mux.video(avcAccessUnit(false, 50, 3), kPts0 + 7200)}));
        parser->signalEOS(ERROR_END_OF_STREAM);
        std::vector<Unit> units = drain(parser->getSource(ATSParser::VIDEO));
        ASSERT_EQ(c.expectUnits, units.size());
        EXPECT_EQ(c.expectFirstDamaged, units[0].damaged);
        if (c.duplicateSecond) {
            EXPECT_EQ(au1, units[0].bytes);
        }
        // The stream recovers at the next unit start.
        EXPECT_FALSE(units.back().damaged);
        EXPECT_EQ(avcAccessUnit(false, 50, 3), units.back().bytes);
        EXPECT_EQ(c.dropMiddle ? 1u : 0u, parser->continuityErrors());
    }
}

// Input cut inside a packet: the video PES in progress, which has no
// declared length and so ends only where the input does, lost its end and
// comes out damaged; an audio PES completed by its declared length and the
// units before are whole. Without the cut the same input is all whole.
TEST(TsParserTest, InputCutInsideAPacketDamagesWhatIsInProgress) {
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut" : "whole");
        Mux mux;
        const Bytes au1 = avcAccessUnit(true, 600, 1), au2 = avcAccessUnit(false, 900, 2);
        const Bytes aac = adtsFrame(100, 3);
        std::vector<Bytes> packets = join({mux.tables(), mux.video(au1, kPts0), mux.audio(aac, kPts0),
                                           mux.video(au2, kPts0 + 3600)});
        sp<ATSParser> parser = new ATSParser(0);
        if (cut) {
            // The last packet of the second unit is lost; 60 bytes of it came.
            const Bytes partial(packets.back().begin(), packets.back().begin() + 60);
            packets.pop_back();
            feed(parser.get(), packets);
            parser->markCut(partial.size());
        } else {
            feed(parser.get(), packets);
        }
        parser->signalEOS(ERROR_END_OF_STREAM);
        std::vector<Unit> video = drain(parser->getSource(ATSParser::VIDEO));
        ASSERT_EQ(2u, video.size());
        EXPECT_EQ(au1, video[0].bytes);
        EXPECT_FALSE(video[0].damaged);
        EXPECT_EQ(cut, video[1].damaged);
        if (!cut) {
            EXPECT_EQ(au2, video[1].bytes);
        }
        std::vector<Unit> audio = drain(parser->getSource(ATSParser::AUDIO));
        ASSERT_EQ(1u, audio.size());
        EXPECT_FALSE(audio[0].damaged);
    }
}

TEST(TsParserTest, NothingIsDeliveredBeforeTheTables) {
    Mux mux;
    std::vector<Bytes> tables = mux.tables();
    sp<ATSParser> parser = new ATSParser(0);
    // A PMT and a unit before any PAT, then the PAT alone and a unit: the
    // PMT has to come again after the PAT before units flow.
    feed(parser.get(), join({{tables[1]}, mux.video(avcAccessUnit(true, 100, 1), kPts0), {tables[0]},
                             mux.video(avcAccessUnit(true, 100, 2), kPts0 + 3600)}));
    EXPECT_EQ(nullptr, parser->getSource(ATSParser::VIDEO));
    feed(parser.get(), join({mux.tables(), mux.video(avcAccessUnit(true, 100, 3), kPts0 + 7200),
                             mux.video(avcAccessUnit(false, 100, 4), kPts0 + 10800)}));
    std::vector<Unit> units = drain(parser->getSource(ATSParser::VIDEO));
    ASSERT_EQ(1u, units.size());
    EXPECT_EQ(avcAccessUnit(true, 100, 3), units[0].bytes);
}

TEST(TsParserTest, ChangedPmtMovesVideoToANewPid) {
    Mux mux;
    sp<ATSParser> parser = new ATSParser(0);
    feed(parser.get(), join({mux.tables(0), mux.video(avcAccessUnit(true, 100, 1), kPts0),
                             mux.video(avcAccessUnit(false, 100, 2), kPts0 + 3600),
                             mux.tables(1, 0x200),
                             // Late packets on the old PID are no longer read.
                             mux.video(avcAccessUnit(false, 100, 9), kPts0 + 7200),
                             mux.video(avcAccessUnit(true, 100, 3), kPts0 + 7200, 0x200),
                             mux.video(avcAccessUnit(false, 100, 4), kPts0 + 10800, 0x200)}));
    parser->signalEOS(ERROR_END_OF_STREAM);
    std::vector<Unit> units = drain(parser->getSource(ATSParser::VIDEO));
    // Same parameter sets on the new PID: no format change, one queue.
    ASSERT_EQ(4u, units.size());
    for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(-1, units[i].discontinuity);
    EXPECT_EQ(avcAccessUnit(false, 100, 2), units[1].bytes);  // flushed by the table change
    EXPECT_EQ(avcAccessUnit(true, 100, 3), units[2].bytes);
}

TEST(TsParserTest, NewCodecInPmtQueuesAFormatChange) {
    // Parameter sets and a slice of a 1280x720 HEVC stream.
    Bytes hevc = fromHex(
        "0000000140010c01ffff016000000300900000030000030078959809"
        "000000014201010160000003009000000300000300" "5da00280802d165959a4932bc05a02000003000200000300321000"
        "000000014401c172b46240" "000001260180");
    Mux mux;
    sp<ATSParser> parser = new ATSParser(0);
    feed(parser.get(), join({mux.tables(0), mux.video(avcAccessUnit(true, 100, 1), kPts0),
                             mux.tables(1, 0x200, 0x24), mux.video(hevc, kPts0 + 3600, 0x200),
                             mux.video(hevc, kPts0 + 7200, 0x200)}));
    sp<AnotherPacketSource> source = parser->getSource(ATSParser::VIDEO);
    ASSERT_NE(nullptr, source);
    const char* mime;
    ASSERT_TRUE(source->getFormat()->findCString(kKeyMIMEType, &mime));
    EXPECT_STREQ(MEDIA_MIMETYPE_VIDEO_AVC, mime);

    std::vector<Unit> units = drain(source);
    ASSERT_EQ(3u, units.size());
    EXPECT_EQ(-1, units[0].discontinuity);
    EXPECT_EQ(ATSParser::DISCONTINUITY_VIDEO_FORMAT, units[1].discontinuity);
    EXPECT_EQ(hevc, units[2].bytes);
    // The new format is the current one once the marker is consumed.
    ASSERT_TRUE(source->getFormat()->findCString(kKeyMIMEType, &mime));
    EXPECT_STREQ(MEDIA_MIMETYPE_VIDEO_HEVC, mime);
    int32_t width = 0;
    EXPECT_TRUE(source->getFormat()->findInt32(kKeyWidth, &width));
    EXPECT_EQ(1280, width);
}

TEST(TsParserTest, UnreadableSpsStillGivesAFormat) {
    // An SPS cut short after its first bytes: the size is unknown, but the
    // stream must not be lost.
    Bytes au = fromHex("0000000109f0" "000000016764" "0000000168ef8fcb" "0000016588");
    Mux mux;
    sp<ATSParser> parser = new ATSParser(0);
    feed(parser.get(), join({mux.tables(), mux.video(au, kPts0), mux.video(au, kPts0 + 3600)}));
    sp<AnotherPacketSource> source = parser->getSource(ATSParser::VIDEO);
    ASSERT_NE(nullptr, source);
    const char* mime;
    int32_t width;
    EXPECT_TRUE(source->getFormat()->findCString(kKeyMIMEType, &mime));
    EXPECT_FALSE(source->getFormat()->findInt32(kKeyWidth, &width));
    ASSERT_EQ(1u, drain(source).size());
}

TEST(TsParserTest, TablesAcrossPacketsAndDamagedTables) {
    // A PMT longer than one packet: 40 unknown streams before the video.
    std::vector<std::pair<uint8_t, uint16_t>> streams;
    for (uint16_t i = 0; i < 40; ++i) streams.push_back({0x06, uint16_t(0x300 + i)});
    streams.push_back({0x1b, kVideoPid});
    Bytes pmt = pmtSection(1, 0, streams);
    ASSERT_GT(pmt.size(), 183u);
    Bytes first = {0x00};  // pointer_field
    first.insert(first.end(), pmt.begin(), pmt.begin() + 183);
    Bytes rest(pmt.begin() + 183, pmt.end());
    rest.resize(184, 0xff);

    struct {
        const char* name;
        bool corruptCrc;
        bool expectVideo;
    } cases[] = {{"intact", false, true}, {"bad CRC", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes tail = rest;
        if (c.corruptCrc) tail[pmt.size() - 183 - 1] ^= 0x01;
        Mux mux;
        sp<ATSParser> parser = new ATSParser(0);
        feed(parser.get(), join({{sectionPacket(0, 0, patSection(1, kPmtPid)), tsPacket(kPmtPid, true, 0, first),
                                  tsPacket(kPmtPid, false, 1, tail)},
                                 mux.video(avcAccessUnit(true, 100, 1), kPts0),
                                 mux.video(avcAccessUnit(false, 100, 2), kPts0 + 3600)}));
        EXPECT_EQ(c.expectVideo, parser->getSource(ATSParser::VIDEO) != nullptr);
    }
}

TEST(TsParserTest, UnknownStreamTypesAreIgnored) {
    Mux mux;
    sp<ATSParser> parser = new ATSParser(0);
    std::vector<Bytes> packets = {
        sectionPacket(0, 0, patSection(1, kPmtPid)),
        sectionPacket(kPmtPid, 0, pmtSection(1, 0, {{0x03, 0x300}, {0x1b, kVideoPid}, {0x86, 0x301}}))};
    unsigned counter = 0;
    for (const Bytes& packet : packetize(0x300, pesPacket(0xc0, kPts0, Bytes(400, 0xaa), true), &counter)) {
        packets.push_back(packet);
    }
    feed(parser.get(), join({packets, mux.video(avcAccessUnit(true, 100, 1), kPts0)}));
    parser->signalEOS(ERROR_END_OF_STREAM);
    EXPECT_EQ(nullptr, parser->getSource(ATSParser::AUDIO));
    EXPECT_EQ(1u, accessUnits(drain(parser->getSource(ATSParser::VIDEO))).size());
}

TEST(TsParserTest, SeekDropsWhatIsHeldAndMarksTheSources) {
    Mux mux;
    sp<ATSParser> parser = new ATSParser(0);
    std::vector<Bytes> second = mux.video(avcAccessUnit(false, 600, 2), kPts0 + 3600);
    feed(parser.get(), join({mux.tables(), mux.video(avcAccessUnit(true, 100, 1), kPts0),
                             {second[0], second[1]}}));
    sp<AMessage> extra = new AMessage;
    extra->setInt64("seekTimeUs", 20000000);
    parser->signalDiscontinuity(ATSParser::DISCONTINUITY_TIME, extra);
    // After the seek: new data with other continuity counters.
    mux.counter(kVideoPid) = 7;
    feed(parser.get(), join({mux.video(avcAccessUnit(true, 100, 5), 1800000),
                             mux.video(avcAccessUnit(false, 100, 6), 1803600)}));

    std::vector<Unit> units = drain(parser->getSource(ATSParser::VIDEO));
    // The first unit was queued before the seek and is discarded with it.
    ASSERT_EQ(2u, units.size());
    EXPECT_EQ(ATSParser::DISCONTINUITY_TIME, units[0].discontinuity);
    ASSERT_NE(nullptr, units[0].extra);
    int64_t seekTimeUs = 0;
    EXPECT_TRUE(units[0].extra->findInt64("seekTimeUs", &seekTimeUs));
    EXPECT_EQ(20000000, seekTimeUs);
    EXPECT_EQ(avcAccessUnit(true, 100, 5), units[1].bytes);
    EXPECT_FALSE(units[1].damaged);
    EXPECT_EQ(20000000, units[1].timeUs);
}

TEST(TsParserTest, TimestampsUnrollAcrossTheWrap) {
    Mux mux;
    sp<ATSParser> parser = new ATSParser(0);
    const uint64_t wrap = uint64_t(1) << 33;
    uint64_t times[] = {wrap - 3600, wrap - 7200 /* earlier B-frame */, 0, 3600, wrap - 1800};
    std::vector<Bytes> packets = mux.tables();
    for (size_t i = 0; i < 5; ++i) {
        auto unit = mux.video(avcAccessUnit(i == 0, 60, uint8_t(i)), times[i]);
        packets.insert(packets.end(), unit.begin(), unit.end());
    }
    feed(parser.get(), packets);
    parser->signalEOS(ERROR_END_OF_STREAM);
    std::vector<Unit> units = drain(parser->getSource(ATSParser::VIDEO));
    ASSERT_EQ(5u, units.size());
    const int64_t wrapUs = int64_t(wrap) * 100 / 9;
    int64_t expected[] = {wrapUs - 40000, wrapUs - 80000, wrapUs, wrapUs + 40000, wrapUs - 20000};
    for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(expected[i], units[i].timeUs, 1) << i;
}

TEST(TsParserTest, PacketSyncSkipsGarbageBetweenPackets) {
    Mux mux;
    std::vector<Bytes> packets = join({mux.tables(), mux.video(avcAccessUnit(true, 700, 1), kPts0),
                                       mux.video(avcAccessUnit(false, 300, 2), kPts0 + 3600),
                                       mux.video(avcAccessUnit(false, 300, 3), kPts0 + 7200)});
    // False sync bytes included; garbage in front, between two packets of
    // one unit, and a cut packet at the end.
    const Bytes garbage = {0x47, 0x00, 0x47, 0x13, 0x47};
    Bytes stream = garbage;
    for (size_t i = 0; i < packets.size(); ++i) {
        stream.insert(stream.end(), packets[i].begin(), packets[i].end());
        if (i == 3) stream.insert(stream.end(), garbage.begin(), garbage.end());
    }
    stream.insert(stream.end(), packets[2].begin(), packets[2].begin() + 100);

    for (size_t block : {size_t(1), size_t(100), size_t(187), size_t(188), size_t(189), size_t(376),
                         size_t(377), size_t(4096)}) {
        SCOPED_TRACE("block " + std::to_string(block));
        sp<ATSParser> parser = new ATSParser(0);
        TsPacketSync sync(parser.get());
        for (size_t pos = 0; pos < stream.size(); pos += block) {
            ASSERT_EQ(OK, sync.feed(stream.data() + pos, std::min(block, stream.size() - pos)));
        }
        ASSERT_EQ(OK, sync.flush());
        parser->signalEOS(ERROR_END_OF_STREAM);
        EXPECT_EQ(2 * garbage.size(), sync.bytesSkipped());
        EXPECT_EQ(100u, sync.pendingBytes());
        EXPECT_EQ(packets.size(), parser->packetsParsed());
        std::vector<Unit> units = drain(parser->getSource(ATSParser::VIDEO));
        ASSERT_EQ(3u, units.size());
        EXPECT_EQ(avcAccessUnit(true, 700, 1), units[0].bytes);
        EXPECT_EQ(avcAccessUnit(false, 300, 3), units[2].bytes);
        EXPECT_FALSE(units[0].damaged || units[1].damaged || units[2].damaged);
    }
}

TEST(TsParserTest, BadPackets) {
    Mux mux;
    sp<ATSParser> parser = new ATSParser(0);
    std::vector<Bytes> packets = join({mux.tables(), mux.video(avcAccessUnit(true, 600, 1), kPts0)});
    feed(parser.get(), {packets[0], packets[1], packets[2]});
    Bytes bad = packets[3];
    EXPECT_EQ(BAD_VALUE, parser->feedTSPacket(bad.data(), 187));
    bad[0] = 0x46;
    EXPECT_EQ(ERROR_MALFORMED, parser->feedTSPacket(bad.data(), 188));
    // transport_error_indicator: the packet is lost, the unit damaged.
    Bytes flagged = packets[3];
    flagged[1] |= 0x80;
    ASSERT_EQ(OK, parser->feedTSPacket(flagged.data(), 188));
    feed(parser.get(), {packets.begin() + 4, packets.end()});
    parser->signalEOS(ERROR_END_OF_STREAM);
    std::vector<Unit> units = drain(parser->getSource(ATSParser::VIDEO));
    ASSERT_EQ(1u, units.size());
    EXPECT_TRUE(units[0].damaged);
}

}  // namespace
