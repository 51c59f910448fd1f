// On-demand presentations that break while they play: downloads reset in
// the index and in a segment resume at the byte reached and lose nothing;
// broken indexes fail their representation with a clear notification,
// before the presentation is prepared when the first representation
// holds one, and after it when one chosen later does.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "IndexRewriter.h"
#include "PlaybackSupport.h"
#include "support/NginxServer.h"
#include "support/Settings.h"
#include "support/TestPlayer.h"

using namespace android;
using namespace odtest;
using dashtest::FaultRule;
using dashtest::FaultServer;
using dashtest::NginxServer;
using dashtest::Notification;
using dashtest::ScopedSetting;
using dashtest::TestPlayer;

namespace {

bool writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

// The notifications a player got; waits a little for the last ones (the
// error after a failed preparation comes after the reply to connect).
void expectNotifications(const TestPlayer& player, const std::vector<Notification>& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (player.notifications().size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a late extra one would come at once
    const std::vector<Notification> seen = player.notifications();
    ASSERT_EQ(expected.size(), seen.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(expected[i].what, seen[i].what) << "notification " << i;
        EXPECT_EQ(expected[i].err, seen[i].err) << "notification " << i;
    }
}

struct Reset {
    const char* name;
    int after;      // requests for v0.mp4 let through first (0: the head)
    int64_t bytes;  // of the broken one that arrive
};

void PrintTo(const Reset& c, std::ostream* os) { *os << c.name; }

class ResetTest : public ::testing::TestWithParam<Reset> {
protected:
    // The lowest representation only, and quick connection retries.
    ScopedSetting mCap{"media.httplive.max-bw", "1"};
    ScopedSetting mAttempts{"media.dash.connect-attempts", "2"};
    ScopedSetting mPause{"media.dash.connect-retry-ms", "20"};
};

TEST_P(ResetTest, ResumesAtTheByteReachedAndLosesNothing) {
    const Reset& c = GetParam();
    const PlayedRep v0 = loadRep("dashmux", 0, 0, "v0"), audio = loadRep("dashmux", 1, 0, "a");
    ASSERT_NE(nullptr, v0.table);
    FaultServer server(fixturePath("dashmux"));
    ASSERT_TRUE(server.ok());
    server.addRule(FaultRule::resetAfter("/v0.mp4", c.bytes).afterRequests(c.after).once());
    TestPlayer player;
    ASSERT_TRUE(player.play(server.url("/ondemand.mpd")));
    dashtest::expectSameUnits(player.video(), v0.packets.video, true, "video");
    dashtest::expectSameUnits(player.audio(), audio.packets.audio, false, "audio");
    expectNotifications(player, {{DASHLiveSession::kWhatPrepared, 0}});

    std::vector<std::string> ranges;
    for (const dashtest::SeenRequest& r : server.requests()) {
        if (r.path == "/v0.mp4") ranges.push_back(r.range);
    }
    // The head and the five segments, and the rest of the broken one right
    // after it.
    ASSERT_EQ(v0.table->size() + 2, ranges.size());
    uint64_t first = 0, last = v0.headLast;
    if (c.after > 0) {
        const IndexedSegment& s = v0.table->segments()[static_cast<size_t>(c.after - 1)];
        first = s.offset;
        last = s.offset + s.size - 1;
    }
    EXPECT_EQ("bytes=" + std::to_string(first) + "-" + std::to_string(last), ranges[static_cast<size_t>(c.after)]);
    EXPECT_EQ("bytes=" + std::to_string(first + static_cast<uint64_t>(c.bytes)) + "-" + std::to_string(last),
              ranges[static_cast<size_t>(c.after) + 1]);
}

const Reset kResets[] = {
    {"InTheIndex", 0, 500},
    {"InASegment", 2, 3000},
};

INSTANTIATE_TEST_SUITE_P(Downloads, ResetTest, ::testing::ValuesIn(kResets),
                         [](const auto& info) { return std::string(info.param.name); });

// dashmux/v0.mp4 with another index in place of its own.
class BrokenIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        mFlat = splitFlat(readFile(fixturePath("dashmux/v0.mp4")));
        ASSERT_EQ(5u, mFlat.segments.size());
        ASSERT_TRUE(mNginx.ok()) << mNginx.error();
    }

    // A SegmentBase naming `length` bytes from the end of the
    // initialization as the index.
    std::string segmentBase(uint64_t length) const {
        const uint64_t at = mFlat.init.size();
        return "<SegmentBase indexRange='" + std::to_string(at) + "-" + std::to_string(at + length - 1) +
               "' indexRangeExact='true'><Initialization range='0-" + std::to_string(at - 1) + "'/></SegmentBase>";
    }

    dashtest::TempDir mDir;
    NginxServer mNginx{mDir.path()};
    FlatFile mFlat;
};

// The only representation's index is broken: the presentation cannot be
// prepared.
TEST_F(BrokenIndexTest, FirstRepresentationFailsThePreparation) {
    const struct {
        const char* name;
        std::function<void(SidxSpec*)> damage;
    } cases[] = {
        {"a timescale of 0", [](SidxSpec* s) { s->timescale = 0; }},
        {"more references than the box holds", [](SidxSpec* s) { s->countDelta = 3; }},
        {"a reference to a 'sidx' where a 'moof' is", [](SidxSpec* s) { s->refs[0].isIndex = true; }},
    };
    for (const auto& c : cases) {
        SidxSpec spec = odtest::flatSpec(mFlat);
        c.damage(&spec);
        const Bytes index = sidxBox(spec);
        ASSERT_TRUE(writeBytes(mDir.path() + "/v.mp4", odtest::withIndex(mFlat, index)));
        ASSERT_TRUE(dashtest::writeFile(mDir.path() + "/m.mpd",
                                        onDemandMpd(representation("v.mp4", segmentBase(index.size())))));
        TestPlayer player;
        EXPECT_EQ(ERROR_MALFORMED, player.connect(mNginx.url("/m.mpd"))) << c.name;
        expectNotifications(player, {{DASHLiveSession::kWhatPreparationFailed, ERROR_MALFORMED},
                                     {DASHLiveSession::kWhatError, ERROR_MALFORMED}});
        player.disconnect();
        EXPECT_TRUE(player.video().units.empty()) << c.name;
    }
}

// v1's index is broken: v0 prepares and starts, and the switch to v1
// ends the presentation with the error.
TEST_F(BrokenIndexTest, LaterRepresentationFailsWithAnError) {
    ASSERT_TRUE(dashtest::copyFolder(fixturePath("dashmux"), mDir.path()));
    const FlatFile v1 = splitFlat(readFile(fixturePath("dashmux/v1.mp4")));
    ASSERT_FALSE(v1.segments.empty());
    SidxSpec spec = odtest::flatSpec(v1);
    spec.timescale = 0;  // the same size as the original
    const Bytes file = odtest::withIndex(v1, sidxBox(spec));
    ASSERT_EQ(readFile(fixturePath("dashmux/v1.mp4")).size(), file.size());
    ASSERT_TRUE(writeBytes(mDir.path() + "/v1.mp4", file));
    // Any measured rate chooses v1; before the first measurement, v0. The
    // MPD and the audio come from files, so that only the video is
    // measured, and only once v0 has been prepared.
    std::string mpd = withTinyBandwidths(readText(mDir.path() + "/ondemand.mpd"));
    const size_t set = mpd.find('>', mpd.find("<AdaptationSet")) + 1;
    mpd.insert(set, "<BaseURL>" + mNginx.url("/") + "</BaseURL>");
    mpd.insert(mpd.find("<Period"), "<BaseURL>file://" + mDir.path() + "/</BaseURL>");
    ASSERT_TRUE(dashtest::writeFile(mDir.path() + "/ondemand.mpd", mpd));

    TestPlayer player;
    ASSERT_EQ(OK, player.connect("file://" + mDir.path() + "/ondemand.mpd"));
    player.start();
    ASSERT_TRUE(player.waitForEnd());
    player.disconnect();
    expectNotifications(player, {{DASHLiveSession::kWhatPrepared, 0}, {DASHLiveSession::kWhatError, ERROR_MALFORMED}});
    EXPECT_EQ(ERROR_MALFORMED, player.video().finalStatus);
    EXPECT_EQ(ERROR_MALFORMED, player.audio().finalStatus);
    for (const dashtest::PlayedUnit& unit : player.video().units) EXPECT_FALSE(unit.damaged);
}

// The index lists segments past the end of the file, which the server
// refuses (416): what exists plays, the refused segment is skipped with a
// stream error, then the presentation ends.
TEST_F(BrokenIndexTest, SegmentPastTheEndIsSkippedWithAnError) {
    SidxSpec spec = odtest::flatSpec(mFlat);
    spec.refs.push_back({false, 5000, mFlat.durations.back()});
    const Bytes index = sidxBox(spec);
    ASSERT_TRUE(writeBytes(mDir.path() + "/v.mp4", odtest::withIndex(mFlat, index)));
    ASSERT_TRUE(dashtest::writeFile(mDir.path() + "/m.mpd",
                                    onDemandMpd(representation("v.mp4", segmentBase(index.size())))));
    TestPlayer player;
    ASSERT_EQ(OK, player.connect(mNginx.url("/m.mpd")));
    player.start();
    ASSERT_TRUE(player.waitForEnd());
    player.disconnect();
    expectNotifications(player, {{DASHLiveSession::kWhatPrepared, 0}, {DASHLiveSession::kWhatStreamError, ERROR_OUT_OF_RANGE}});
    const dashtest::RefTables v0 = dashtest::loadTableFile(fixturePath("dashmux/v0.packets.json"));
    dashtest::expectSameUnits(player.video(), v0.video, true, "video");
    EXPECT_EQ(ERROR_END_OF_STREAM, player.video().finalStatus);
    ASSERT_FALSE(player.video().markers.empty());
    EXPECT_EQ("skipped", player.video().markers.back().loss);
}

// An Initialization range that holds the 'ftyp' alone: the segments have
// no track for the set's stream, and the presentation ends with the error
// instead of the player waiting for ever.
TEST_F(BrokenIndexTest, InitializationWithoutTheTrackEndsWithAnError) {
    const Bytes file = readFile(fixturePath("dashmux/v0.mp4"));
    ASSERT_TRUE(writeBytes(mDir.path() + "/v.mp4", file));
    const uint64_t at = mFlat.init.size();
    const uint64_t indexLast = at + sidxBox(odtest::flatSpec(mFlat)).size() - 1;
    ASSERT_EQ("ftyp", boxTypeAt(file, 0));
    const uint32_t ftyp = (uint32_t(file[0]) << 24) | (file[1] << 16) | (file[2] << 8) | file[3];
    ASSERT_EQ("moov", boxTypeAt(file, ftyp));
    const std::string elements = "<SegmentBase indexRange='" + std::to_string(at) + "-" + std::to_string(indexLast) +
                                 "'><Initialization range='0-" + std::to_string(ftyp - 1) + "'/></SegmentBase>";
    ASSERT_TRUE(dashtest::writeFile(mDir.path() + "/m.mpd", onDemandMpd(representation("v.mp4", elements))));
    TestPlayer player;
    ASSERT_EQ(OK, player.connect(mNginx.url("/m.mpd")));
    player.start();
    ASSERT_TRUE(player.waitForEnd(10000));
    player.disconnect();
    expectNotifications(player, {{DASHLiveSession::kWhatPrepared, 0}, {DASHLiveSession::kWhatError, ERROR_MALFORMED}});
    EXPECT_TRUE(player.video().units.empty());
    EXPECT_EQ(ERROR_MALFORMED, player.video().finalStatus);
}

}  // namespace

namespace {

// The request for the index (with the initialization before it) fails:
// by the index rule, 403 at once and 500 or a stall after a few quick
// tries, not the minutes of the connection settings; a stream error names
// the index's URL and the status.
struct IndexFault {
    const char* name;
    FaultRule rule;
    status_t err;
    const char* reason;
};

void PrintTo(const IndexFault& f, std::ostream* os) {
    *os << f.name;
}

class IndexRequestFaultTest : public ::testing::TestWithParam<IndexFault> {
protected:
    ScopedSetting mStall{"media.http.retry.index.stall-ms", "300"};
    ScopedSetting mBackoff{"media.http.retry.index.backoff-ms", "50"};
    ScopedSetting mLow{"media.httplive.max-bw", "1000"};  // the lower representation, v0
};

TEST_P(IndexRequestFaultTest, EndsTheStreamQuicklyNamingTheIndex) {
    const IndexFault& f = GetParam();
    const PlayedRep v0 = loadRep("dashmux", 0, 0, "v0");
    dashtest::TempDir dir;
    FaultServer server(folderWithTinyBandwidths(dir.path(), "dashmux"));
    ASSERT_TRUE(server.ok());
    // The index request and its resumed ones; not the segments after it.
    server.addRule(f.rule.inRange(0, static_cast<int64_t>(v0.headLast)));
    TestPlayer player;
    const auto start = std::chrono::steady_clock::now();
    // The first representation's index loads before the session is
    // prepared: its failure fails the preparation.
    EXPECT_EQ(f.err, player.connect(server.url("/ondemand.mpd")));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    bool named = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!named && std::chrono::steady_clock::now() < deadline) {
        for (const Notification& n : player.notifications()) {
            named |= n.what == DASHLiveSession::kWhatStreamError &&
                     n.message.find("segment index .../v0.mp4: " + std::string(f.reason)) != std::string::npos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(named);
    player.disconnect();
}

const IndexFault kIndexFaults[] = {
    {"Forbidden", FaultRule::statusCode("/v0.mp4", 403), ERROR_IO, "HTTP 403"},
    {"ServerErrorAlways", FaultRule::statusCode("/v0.mp4", 500), ERROR_IO, "HTTP 500 after 3 tries"},
    {"StallAlways", FaultRule::stall("/v0.mp4", 10), TIMED_OUT, "no data for"},
};

INSTANTIATE_TEST_SUITE_P(Faults, IndexRequestFaultTest, ::testing::ValuesIn(kIndexFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
