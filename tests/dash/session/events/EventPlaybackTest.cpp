// Timed events played end to end: the events fixture (a static MPD with
// two EventStreams, one payload in base64 and one in XML, and segments
// that carry 'emsg' versions 0 and 1 in every representation, audio and
// video) from a real nginx. Every event the MPD lists and every inband
// event of a declared scheme must reach the player once, with its payload,
// in time order, before the first unit at its time, also across a switch
// of representation, a seek back over events and damaged 'emsg' boxes;
// every unit must still be ffprobe's.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <tuple>

#include <nlohmann/json.hpp>

#include "support/NginxServer.h"
#include "support/ReferenceTables.h"
#include "support/TestPlayer.h"

using namespace android;
using namespace dashtest;

namespace {

using TimedEvent = DASHLiveSession::TimedEvent;

std::string eventsDir() {
    return std::string(DASH_SOURCE_DIR) + "/tests/piffss/fixtures/events";
}

std::string hexOf(const std::vector<uint8_t>& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

struct RefEvent {
    std::string scheme, value, data;
    uint32_t id = 0;
    int64_t timeUs = 0, durationUs = -1;
};

// What the player must get: the MPD's events and the inband events of the
// schemes the MPD declares, in time order (events.json, written by
// scripts/make-event-fixtures.py).
std::vector<RefEvent> expectedEvents() {
    std::ifstream in(eventsDir() + "/events.json");
    const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    EXPECT_FALSE(doc.is_discarded());
    std::vector<RefEvent> out;
    if (doc.is_discarded()) return out;
    auto add = [&out](const nlohmann::json& e) {
        out.push_back({e["scheme"], e["value"], e["data"], e["id"], e["timeUs"], e["durationUs"]});
    };
    for (const nlohmann::json& e : doc["mpd"]) add(e);
    for (const nlohmann::json& e : doc["inband"]) {
        if (e["declared"].get<bool>()) add(e);
    }
    std::stable_sort(out.begin(), out.end(), [](const RefEvent& a, const RefEvent& b) { return a.timeUs < b.timeUs; });
    return out;
}

std::string describe(const TimedEvent& e) {
    return e.schemeIdUri + " (" + e.value + ") id " + std::to_string(e.id) + " at " + std::to_string(e.timeUs);
}

void expectSameEvent(const TimedEvent& got, const RefEvent& want) {
    EXPECT_EQ(got.schemeIdUri, want.scheme) << describe(got);
    EXPECT_EQ(got.value, want.value) << describe(got);
    EXPECT_EQ(got.id, want.id) << describe(got);
    EXPECT_EQ(got.timeUs, want.timeUs) << describe(got);
    EXPECT_EQ(got.durationUs, want.durationUs) << describe(got);
    EXPECT_EQ(hexOf(got.data), want.data) << describe(got);
}

// Each event at most once, by (scheme, value, id).
void expectNoRepeats(const std::vector<TimedEvent>& events, const char* what) {
    std::set<std::tuple<std::string, std::string, uint32_t>> seen;
    for (const TimedEvent& e : events) {
        EXPECT_TRUE(seen.emplace(e.schemeIdUri, e.value, e.id).second) << what << ": twice: " << describe(e);
    }
}

std::vector<TimedEvent> eventsOf(const std::vector<PlayedEvent>& played) {
    std::vector<TimedEvent> out;
    for (const PlayedEvent& p : played) out.push_back(p.event);
    return out;
}

// Before the first unit at or after its time, on either stream.
void expectBeforeItsUnits(const std::vector<PlayedEvent>& played) {
    for (const PlayedEvent& p : played) {
        EXPECT_LT(p.latestUnitUs, p.event.timeUs) << describe(p.event) << " came after a unit at its time";
    }
}

// Every unit is ffprobe's, moved by `shiftUs` (the period's start).
void expectUnitsAsFfprobe(const TestPlayer& player, int64_t shiftUs) {
    std::vector<std::vector<RefPacket>> video = {loadTableFile(eventsDir() + "/stream0.packets.json").video,
                                                 loadTableFile(eventsDir() + "/stream1.packets.json").video};
    std::vector<std::vector<RefPacket>> audio = {loadTableFile(eventsDir() + "/stream2.packets.json").audio};
    ASSERT_FALSE(video[0].empty());
    ASSERT_FALSE(audio[0].empty());
    ASSERT_EQ(player.video().units.size(), video[0].size());
    ASSERT_EQ(player.audio().units.size(), audio[0].size());
    expectUnitsFromAnyRepresentation(player.video(), 0, video[0].size(), video, 0, shiftUs, true, "video");
    expectUnitsFromAnyRepresentation(player.audio(), 0, audio[0].size(), audio, 0, shiftUs, false, "audio");
    for (const PlayedUnit& unit : player.video().units) EXPECT_FALSE(unit.damaged);
    EXPECT_EQ(player.video().finalStatus, ERROR_END_OF_STREAM);
    EXPECT_EQ(player.audio().finalStatus, ERROR_END_OF_STREAM);
}

// `mpd` with the files of `folder` as its base and `videoBase` as the
// base of its video set: nothing is measured until the first video
// segment comes from the server, at a rate far above the top
// representation, so the video switches up after its first segment.
std::string switchingUp(const std::string& mpd, const std::string& folder, const std::string& videoBase) {
    std::string out = mpd;
    size_t set = out.find("<AdaptationSet");
    size_t setEnd = set == std::string::npos ? std::string::npos : out.find('>', set);
    if (setEnd != std::string::npos) out.insert(setEnd + 1, "<BaseURL>" + videoBase + "</BaseURL>\n");
    size_t period = out.find("<Period");
    size_t periodEnd = period == std::string::npos ? std::string::npos : out.find('>', period);
    if (periodEnd != std::string::npos) out.insert(periodEnd + 1, "<BaseURL>file://" + folder + "/</BaseURL>\n");
    return out;
}

// `mpd` with its period at `startSecs` on the presentation timeline, its
// segments from `base`.
std::string periodAt(const std::string& mpd, int startSecs, const std::string& base) {
    std::string out = mpd;
    const std::string period = "<Period id=\"0\" start=\"PT0.0S\">";
    const size_t at = out.find(period);
    if (at != std::string::npos) {
        out.replace(at, period.size(), "<Period id=\"0\" start=\"PT" + std::to_string(startSecs) + ".0S\"><BaseURL>" +
                                           base + "</BaseURL>");
    }
    const std::string duration = "mediaPresentationDuration=\"PT6.0S\"";
    const size_t d = out.find(duration);
    if (d != std::string::npos) {
        out.replace(d, duration.size(), "mediaPresentationDuration=\"PT" + std::to_string(startSecs + 6) + ".0S\"");
    }
    return out;
}

struct PlayCase {
    const char* name;
    const char* mpd;  // under the events folder
    bool switchUp;    // the video switches representation after its first segment
    int periodStartSecs;  // where the period lies on the presentation timeline
};

const PlayCase kPlayCases[] = {
    {"FromNginx", "manifest.mpd", false, 0},
    {"AcrossASwitchOfRepresentation", "manifest.mpd", true, 0},
    // Events and units alike on the presentation timeline: 10 s later.
    {"InAPeriodThatStartsLater", "manifest.mpd", false, 10},
    // Five damaged 'emsg' boxes (fields past the box, a scheme without its
    // NUL, version 2, timescale 0, a size past the segment) beside the
    // good ones: those are skipped, nothing else is lost.
    {"DamagedEmsgBesideGoodOnes", "damaged.mpd", false, 0},
};

class EventPlaybackTest : public ::testing::TestWithParam<PlayCase> {};

TEST_P(EventPlaybackTest, EveryEventOnceInOrderBeforeItsUnitsWithItsPayload) {
    const PlayCase& c = GetParam();
    NginxServer nginx(eventsDir());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    std::string url = nginx.url(std::string("/") + c.mpd);
    TempDir dir;
    if (c.switchUp) {
        ASSERT_TRUE(writeFile(dir.path() + "/manifest.mpd",
                              switchingUp(readFile(eventsDir() + "/" + c.mpd), eventsDir(), nginx.url("/"))));
        url = "file://" + dir.path() + "/manifest.mpd";
    } else if (c.periodStartSecs != 0) {
        ASSERT_TRUE(writeFile(dir.path() + "/manifest.mpd", periodAt(readFile(eventsDir() + "/" + c.mpd),
                                                                     c.periodStartSecs, nginx.url("/"))));
        url = "file://" + dir.path() + "/manifest.mpd";
    }
    TestPlayer player;
    ASSERT_TRUE(player.play(url)) << url;

    const std::vector<RefEvent> expected = expectedEvents();
    ASSERT_EQ(expected.size(), 9u);
    const std::vector<PlayedEvent>& played = player.events();
    ASSERT_EQ(played.size(), expected.size());
    const int64_t shiftUs = c.periodStartSecs * int64_t(1000000);
    for (size_t i = 0; i < expected.size(); ++i) {
        RefEvent want = expected[i];
        want.timeUs += shiftUs;
        expectSameEvent(played[i].event, want);
    }
    expectBeforeItsUnits(played);

    // Announced once each, as soon as found: the same set.
    std::vector<TimedEvent> announced = player.announcedEvents();
    expectNoRepeats(announced, "announced");
    EXPECT_EQ(announced.size(), expected.size());

    expectUnitsAsFfprobe(player, shiftUs);
    DASHLiveSession::Stats stats;
    player.session()->getStats(&stats);
    EXPECT_EQ(stats.eventsDelivered, 9);
    EXPECT_EQ(stats.eventsAnnounced, 9);
    // The MPD's own event in a static presentation refreshes nothing.
    EXPECT_EQ(stats.manifestRefreshes, 0);
    if (c.switchUp) {
        EXPECT_EQ(stats.representations[DASHLiveSession::STREAMTYPE_VIDEO].size(), 2u) << "a switch";
    }
}

INSTANTIATE_TEST_SUITE_P(Events, EventPlaybackTest, ::testing::ValuesIn(kPlayCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SeekCase {
    const char* name;
    int64_t atUs;      // the seek when a unit at this time was taken (-1: before any)
    int64_t targetUs;
    // The ids of the events handed out after the seek, in order; every
    // one of the fixture's must have come once in all.
    std::vector<uint32_t> afterSeek;
    bool all;  // every event came, once
};

const SeekCase kSeekCases[] = {
    // Back to the start after the events up to 3 s were handed out: the
    // later ones come after the seek, none of the earlier ones again.
    {"BackOverHandedOutEvents", 3500000, 0, {202, 5, 4}, true},
    // Forward before anything played: the events before the target never
    // come; those from it on do, once.
    {"ForwardPastEvents", -1, 2200000, {3, 100, 202, 5, 4}, false},
};

class EventSeekTest : public ::testing::TestWithParam<SeekCase> {};

TEST_P(EventSeekTest, EventsBeforeTheTargetNotAgainThoseAfterOnce) {
    const SeekCase& c = GetParam();
    NginxServer nginx(eventsDir());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    TestPlayer player;
    player.seekAt(c.atUs, c.targetUs);
    ASSERT_EQ(player.connect(nginx.url("/manifest.mpd")), OK);
    player.start();
    ASSERT_TRUE(player.waitForEnd());
    player.disconnect();

    const std::vector<PlayedEvent>& played = player.events();
    expectNoRepeats(eventsOf(played), "handed out");
    std::vector<uint32_t> after;
    for (const PlayedEvent& p : played) {
        if (p.seeksBefore > 0) {
            after.push_back(p.event.id);
            EXPECT_GE(p.event.timeUs, c.targetUs) << describe(p.event);
            EXPECT_LT(p.latestUnitUs, p.event.timeUs) << describe(p.event);
        }
    }
    EXPECT_EQ(after, c.afterSeek);
    EXPECT_EQ(played.size(), c.all ? expectedEvents().size() : c.afterSeek.size());
}

INSTANTIATE_TEST_SUITE_P(Events, EventSeekTest, ::testing::ValuesIn(kSeekCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
