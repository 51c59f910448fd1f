/*
 * Turns a fixture representation into a list of segments, plays the list through a fresh parser
 * while a consumer pulls one source, and compares the units with the packet table. What segmentsOf
 * builds is the input of play, and the units play returns go to expectUnits with the same time
 * offset.
 */
#include "FixturePlay.h"

#include <gtest/gtest.h>

namespace piffstest {

using android::APiffParser;
using android::sp;

std::vector<Segment> segmentsOf(const Representation& rep, int64_t timeOffsetUs) {
    std::vector<Segment> out;
    out.push_back(Segment{rep.init, 0.0, timeOffsetUs});
    for (size_t i = 0; i < rep.segments.size(); ++i) {
        out.push_back(Segment{rep.segments[i], static_cast<double>(i), timeOffsetUs});
    }
    return out;
}

void expectUnits(const std::vector<Unit>& units, const std::vector<ProbePacket>& packets, const Representation& rep,
                 int64_t timeOffsetUs, const std::string& what) {
    // Keeps both indexes in range below; on a mismatch it leaves this function, but the calling
    // test runs on.
    ASSERT_EQ(units.size(), packets.size()) << what;
    const bool video = rep.codecType == "video";
    for (size_t i = 0; i < units.size(); ++i) {
        const Unit& u = units[i];
        const ProbePacket& p = packets[i];
        ASSERT_EQ(u.status, android::OK) << what << " unit " << i;
        EXPECT_EQ(u.timeUs, ticksToMicros(p.pts, rep.timeBaseDen) + timeOffsetUs) << what << " unit " << i;
        EXPECT_EQ(u.decodeTimeUs, ticksToMicros(p.dts, rep.timeBaseDen) + timeOffsetUs) << what << " unit " << i;
        EXPECT_EQ(u.isSync, p.key ? 1 : 0) << what << " unit " << i;
        // Parameter sets put in front of a unit are not part of its packet, so they are cut off
        // before size and MD5 are compared.
        const Bytes sample(u.data.begin() + static_cast<long>(u.prefixSize), u.data.end());
        const Bytes stored = video ? toLengthPrefixed(sample) : sample;
        EXPECT_EQ(stored.size(), p.size) << what << " unit " << i;
        EXPECT_EQ(md5Hex(stored.data(), stored.size()), p.md5) << what << " unit " << i;
    }
}

Played play(const std::vector<Segment>& segments, int32_t type, size_t chunk) {
    sp<APiffParser> parser = new APiffParser;
    EXPECT_EQ(android::OK, parser->start());
    Consumer consumer(parser, type);
    for (const Segment& segment : segments) feedSegment(*parser, segment, chunk);
    // The consumer pulls until the end of stream, so the end is signalled before finish() asks for
    // its units.
    parser->signalEOS(android::ERROR_END_OF_STREAM);
    Played played;
    played.units = consumer.finish();
    played.final = consumer.finalResult();
    if (parser->getSource(type) != nullptr) played.format = parser->getSource(type)->getFormat();
    parser->stop();
    return played;
}

}  // namespace piffstest
