// Which set of a kind plays, and the player's choice of track, end to end
// over a real nginx: sets of codecs the library cannot deliver are skipped
// (a stream error names the codec, and a stream without any playable set
// is absent while the others play), sets classified as packagers write them
// play, a fragment of both tracks delivers both, the track list describes
// every set, the preferred language chooses the default, and a track
// chosen before start or while playing takes over at a segment boundary.
// Every unit is checked against ffprobe's table of the set it came from.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/NginxServer.h"
#include "support/ReferenceTables.h"
#include "support/Settings.h"
#include "support/TestPlayer.h"

using namespace android;
using namespace dashtest;

namespace {

std::vector<Notification> streamErrors(const TestPlayer& player) {
    std::vector<Notification> errors;
    for (const Notification& n : player.notifications()) {
        if (n.what == DASHLiveSession::kWhatStreamError) errors.push_back(n);
    }
    return errors;
}

void expectNoFatalError(const TestPlayer& player) {
    for (const Notification& n : player.notifications()) {
        EXPECT_NE(n.what, DASHLiveSession::kWhatError) << "err " << n.err;
        EXPECT_NE(n.what, DASHLiveSession::kWhatPreparationFailed) << "err " << n.err;
    }
}

// ---- Which set of a kind plays -------------------------------------------------

struct CodecCase {
    const char* name;
    const char* mpd;        // under codec-sets/
    const char* audioRep;   // the table of the set that must play; null: no audio
    std::vector<std::string> errors;  // the audio stream errors' messages contain these, in order
    int32_t unplayableTrack;          // the track listed as unplayable; -1 for none
};

const CodecCase kCodecCases[] = {
        {"Ac3BeforeAac", "ac3-aac.mpd", "1", {}, -1},
        {"Eac3BeforeAac", "eac3-aac.mpd", "2", {}, -1},
        {"OpusBeforeAac", "opus-aac.mpd", "3", {}, -1},
        {"Ac4BeforeAac", "ac4-aac.mpd", "4", {"audio: adaptation set 1 skipped (codecs \"ac-4.02.01.01\")"}, 1},
        {"WebmBeforeAac", "webm-aac.mpd", "4", {"audio: adaptation set 1 skipped (codecs \"ac-3\" in audio/webm)"}, 1},
        {"OnlyAc4", "ac4-only.mpd", nullptr, {"audio: no playable adaptation set (codecs \"ac-4.02.01.01\")"}, 1},
        {"Ac4RungInAacSet", "mixed-ladder.mpd", "4",
         {"audio: adaptation set 1: representations skipped (codecs \"ac-4.02.01.01\")"}, -1},
};

class CodecChoiceTest : public ::testing::TestWithParam<CodecCase> {};

TEST_P(CodecChoiceTest, TheFirstPlayableSetPlaysAndTheOthersAreNamed) {
    const CodecCase& c = GetParam();
    NginxServer nginx(fixtureDir());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    TestPlayer player;
    ASSERT_EQ(player.connect(nginx.url(std::string("/codec-sets/") + c.mpd)), OK);

    std::vector<DASHLiveSession::Track> tracks;
    ASSERT_EQ(player.session()->getTracks(&tracks), OK);
    for (const DASHLiveSession::Track& track : tracks) {
        EXPECT_EQ(track.playable, track.id != c.unplayableTrack) << "track " << track.id;
        if (!track.playable) {
            EXPECT_FALSE(track.selected) << "track " << track.id;
            EXPECT_EQ(player.session()->selectTrack(track.id), ERROR_UNSUPPORTED) << "track " << track.id;
        }
    }

    player.start();
    ASSERT_TRUE(player.waitForEnd());
    player.disconnect();

    expectSameUnits(player.video(), loadTables("codec-sets", "0").video, true, "video");
    EXPECT_EQ(player.video().finalStatus, ERROR_END_OF_STREAM);
    if (c.audioRep == nullptr) {
        EXPECT_FALSE(player.audio().present);
    } else {
        ASSERT_TRUE(player.audio().present);
        const RefTables ref = loadTables("codec-sets", c.audioRep);
        ASSERT_FALSE(ref.audio.empty());
        expectSameUnits(player.audio(), ref.audio, false, std::string("audio of set ") + c.audioRep);
        EXPECT_EQ(player.audio().finalStatus, ERROR_END_OF_STREAM);
    }
    const std::vector<Notification> errors = streamErrors(player);
    ASSERT_EQ(errors.size(), c.errors.size());
    for (size_t i = 0; i < errors.size(); ++i) {
        EXPECT_EQ(errors[i].stream, static_cast<int32_t>(DASHLiveSession::STREAMTYPE_AUDIO));
        EXPECT_EQ(errors[i].err, ERROR_UNSUPPORTED);
        EXPECT_NE(errors[i].message.find(c.errors[i]), std::string::npos) << errors[i].message;
    }
    expectNoFatalError(player);
}

INSTANTIATE_TEST_SUITE_P(Sets, CodecChoiceTest, ::testing::ValuesIn(kCodecCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An MPD that names a codec its segments do not hold (ALAC said to be AAC):
// the parser finds no track it delivers. The audio stream ends with the
// fetcher's ERROR_MALFORMED and a stream error; the video plays whole.
TEST(CodecDeliveryTest, SegmentsWithoutADeliverableTrackCostOnlyTheirStream) {
    NginxServer nginx(fixtureDir());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    TestPlayer player;
    ASSERT_TRUE(player.play(nginx.url("/codec-sets/lying-alac.mpd")));
    expectSameUnits(player.video(), loadTables("codec-sets", "0").video, true, "video");
    EXPECT_EQ(player.video().finalStatus, ERROR_END_OF_STREAM);
    ASSERT_TRUE(player.audio().present);
    EXPECT_TRUE(player.audio().units.empty());
    EXPECT_EQ(player.audio().finalStatus, ERROR_MALFORMED);
    const std::vector<Notification> errors = streamErrors(player);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].stream, static_cast<int32_t>(DASHLiveSession::STREAMTYPE_AUDIO));
    EXPECT_EQ(errors[0].err, ERROR_MALFORMED);
    EXPECT_NE(errors[0].message.find("audio: the segments of adaptation set 1 (codecs \"mp4a.40.2\") hold no track"),
              std::string::npos)
            << errors[0].message;
    expectNoFatalError(player);
}

// ---- Sets as packagers write them ------------------------------------------------

struct LayoutCase {
    const char* name;
    const char* mpd;
    const char* tables;
    const char* videoRep;
    const char* audioRep;
    bool mp4;
};

const LayoutCase kLayoutCases[] = {
        // GStreamer's dashsink: the audio set says contentType="audio" with
        // mimeType="video/mp2t" and no codecs.
        {"DashsinkTransportStreams", "/dashsink-ts/manifest.mpd", "dashsink-ts", "video", "audio", false},
        // Both tracks in each movie fragment: one set fills both streams.
        {"MuxedFragments", "/muxed-mp4/manifest.mpd", "muxed-mp4", "0", "0", true},
};

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, BothStreamsPlayEveryUnit) {
    const LayoutCase& c = GetParam();
    NginxServer nginx(fixtureDir());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    TestPlayer player;
    ASSERT_TRUE(player.play(nginx.url(c.mpd)));
    ASSERT_TRUE(player.video().present);
    ASSERT_TRUE(player.audio().present);
    const RefTables video = loadTables(c.tables, c.videoRep);
    const RefTables audio = loadTables(c.tables, c.audioRep);
    ASSERT_FALSE(video.video.empty());
    ASSERT_FALSE(audio.audio.empty());
    expectSameUnits(player.video(), video.video, c.mp4, "video");
    expectSameUnits(player.audio(), audio.audio, false, "audio");
    EXPECT_EQ(player.video().finalStatus, ERROR_END_OF_STREAM);
    EXPECT_EQ(player.audio().finalStatus, ERROR_END_OF_STREAM);
    EXPECT_TRUE(streamErrors(player).empty());
    expectNoFatalError(player);
}

INSTANTIATE_TEST_SUITE_P(Packagers, LayoutTest, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A set of audio and video in one stream fills both streams when the
// period has no video set of its own; another audio set cannot replace
// half of it.
TEST(TrackListTest, AudioFromASetOfBothCannotBeSwappedAlone) {
    NginxServer nginx(fixtureDir());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    TestPlayer player;
    ASSERT_EQ(player.connect(nginx.url("/muxed-mp4/with-audio.mpd")), OK);
    std::vector<DASHLiveSession::Track> tracks;
    ASSERT_EQ(player.session()->getTracks(&tracks), OK);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].type, DASHLiveSession::STREAMTYPE_VIDEO);
    EXPECT_TRUE(tracks[0].selected);
    EXPECT_EQ(tracks[1].type, DASHLiveSession::STREAMTYPE_AUDIO);
    EXPECT_FALSE(tracks[1].selected);
    EXPECT_EQ(player.session()->selectTrack(1), INVALID_OPERATION);
    EXPECT_EQ(player.session()->selectTrack(0), OK) << "already playing";
    player.start();
    ASSERT_TRUE(player.waitForEnd());
    player.disconnect();
    const RefTables muxed = loadTables("muxed-mp4", "0");
    expectSameUnits(player.video(), muxed.video, true, "video");
    expectSameUnits(player.audio(), muxed.audio, false, "audio of the set of both");
}

// ---- Two audio languages ---------------------------------------------------------
// tests/piffss/fixtures/tracks: video (set 0), French audio with Role dub
// (set 1, stream2), English audio with Role main (set 2, stream1), and three
// text sets; 6 s in 2 s segments.

std::string tracksDir() {
    return std::string(DASH_SOURCE_DIR) + "/tests/piffss/fixtures/tracks";
}

std::vector<RefPacket> audioTableOf(const char* stream) {
    return loadTableFile(tracksDir() + "/" + stream + ".packets.json").audio;
}

const char* streamOfSet(int32_t set) {
    return set == 1 ? "stream2" : "stream1";
}

TEST(TrackListTest, EverySetOfThePeriodWithWhatTheMpdSays) {
    NginxServer nginx(tracksDir());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    TestPlayer player;
    std::vector<DASHLiveSession::Track> tracks;
    EXPECT_EQ(player.session()->getTracks(&tracks), NO_INIT);
    EXPECT_EQ(player.session()->selectTrack(1), NO_INIT);
    ASSERT_EQ(player.connect(nginx.url("/manifest.mpd")), OK);
    ASSERT_EQ(player.session()->getTracks(&tracks), OK);
    ASSERT_EQ(tracks.size(), 6u);

    using Track = DASHLiveSession::Track;
    const struct {
        int32_t id;
        DASHLiveSession::StreamType type;
        const char* language;
        const char* label;
        const char* codecs;
        std::vector<std::string> roles;
        int32_t channels, sampleRate;
        double frameRate;
        std::vector<uint32_t> bandwidths;
        bool playable, selected;
    } expected[] = {
            {0, DASHLiveSession::STREAMTYPE_VIDEO, "", "", "avc1.42c00b", {}, 0, 0, 25.0, {40000}, true, true},
            {1, DASHLiveSession::STREAMTYPE_AUDIO, "fra", "Français", "mp4a.40.2", {"dub"}, 1, 48000, 0, {24000}, true, false},
            {2, DASHLiveSession::STREAMTYPE_AUDIO, "eng", "English", "mp4a.40.2", {"main"}, 1, 48000, 0, {24000}, true, true},
            {3, DASHLiveSession::STREAMTYPE_SUBTITLES, "en", "English subtitles", "wvtt", {"subtitle"}, 0, 0, 0, {2000}, true, true},
            {4, DASHLiveSession::STREAMTYPE_SUBTITLES, "fr", "Sous-titres", "stpp.ttml.im1t", {"subtitle"}, 0, 0, 0, {2000}, true, false},
            {5, DASHLiveSession::STREAMTYPE_SUBTITLES, "de", "Deutsch", "", {"subtitle"}, 0, 0, 0, {256}, true, false},
    };
    for (size_t i = 0; i < tracks.size(); ++i) {
        const Track& t = tracks[i];
        const auto& e = expected[i];
        SCOPED_TRACE("track " + std::to_string(e.id));
        EXPECT_EQ(t.id, e.id);
        EXPECT_EQ(t.type, e.type);
        EXPECT_EQ(t.language, e.language);
        EXPECT_EQ(t.label, e.label);
        EXPECT_EQ(t.codecs, e.codecs);
        EXPECT_EQ(t.roles, e.roles);
        EXPECT_TRUE(t.accessibility.empty());
        EXPECT_EQ(t.channels, e.channels);
        EXPECT_EQ(t.sampleRate, e.sampleRate);
        EXPECT_DOUBLE_EQ(t.frameRate, e.frameRate);
        EXPECT_EQ(t.bandwidths, e.bandwidths);
        EXPECT_EQ(t.playable, e.playable);
        EXPECT_EQ(t.selected, e.selected);
    }
    const struct {
        int32_t id;
        status_t status;
    } selections[] = {{9, BAD_VALUE}, {-1, BAD_VALUE}, {3, OK}, {2, OK}};
    for (const auto& s : selections) EXPECT_EQ(player.session()->selectTrack(s.id), s.status) << s.id;
    player.disconnect();
}

struct LanguageCase {
    const char* name;
    const char* setting;  // media.dash.audio-lang; "" for none
    int32_t chosen;       // the audio set that must play
};

const LanguageCase kLanguageCases[] = {
        {"NoneTakesRoleMain", "", 2},
        {"Iso639_1", "fr", 1},
        {"Iso639_2Bibliographic", "fre", 1},
        {"Iso639_2TerminologyWithRegion", "fra-CA", 1},
        {"EnglishMain", "en-GB", 2},
        {"NoSuchLanguageTakesRoleMain", "de", 2},
        {"NotATagIsIgnored", "fr;rm -rf", 2},
};

class PreferredLanguageTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(PreferredLanguageTest, ChoosesTheDefaultAudioSet) {
    const LanguageCase& c = GetParam();
    ScopedSetting setting("media.dash.audio-lang", c.setting);
    NginxServer nginx(tracksDir());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    TestPlayer player;
    ASSERT_EQ(player.connect(nginx.url("/manifest.mpd")), OK);
    std::vector<DASHLiveSession::Track> tracks;
    ASSERT_EQ(player.session()->getTracks(&tracks), OK);
    for (const DASHLiveSession::Track& t : tracks) {
        if (t.type == DASHLiveSession::STREAMTYPE_AUDIO) {
            EXPECT_EQ(t.selected, t.id == c.chosen) << t.id;
        }
    }
    player.start();
    ASSERT_TRUE(player.waitForEnd());
    player.disconnect();
    expectSameUnits(player.audio(), audioTableOf(streamOfSet(c.chosen)), false, streamOfSet(c.chosen));
    EXPECT_TRUE(player.audio().markers.empty());
    expectNoFatalError(player);
}

INSTANTIATE_TEST_SUITE_P(Settings, PreferredLanguageTest, ::testing::ValuesIn(kLanguageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrackSwitchTest, ChosenBeforeStartPlaysFromTheFirstUnit) {
    NginxServer nginx(tracksDir());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    TestPlayer player;
    ASSERT_EQ(player.connect(nginx.url("/manifest.mpd")), OK);
    ASSERT_EQ(player.session()->selectTrack(1), OK);
    player.start();
    ASSERT_TRUE(player.waitForEnd());
    std::vector<DASHLiveSession::Track> tracks;
    ASSERT_EQ(player.session()->getTracks(&tracks), OK);
    EXPECT_TRUE(tracks[1].selected);
    EXPECT_FALSE(tracks[2].selected);
    player.disconnect();
    expectSameUnits(player.audio(), audioTableOf("stream2"), false, "French audio");
    EXPECT_TRUE(player.audio().markers.empty());
    EXPECT_EQ(player.audio().finalStatus, ERROR_END_OF_STREAM);
}

// languages/: 12 s in 1 s segments, English (set 1, the default: the
// first) and French (set 2) on the same frame grid.
struct SwitchCase {
    const char* name;
    int64_t atUs;  // the audio time at which the player chooses French
};

// (Later than this the fetcher, which keeps at least 4 s queued ahead, may
// have fetched the last segment already.)
const SwitchCase kSwitchCases[] = {{"EarlyInTheFirstSegment", 100000}, {"AfterTwoSeconds", 2000000}};

class TrackSwitchWhilePlayingTest : public ::testing::TestWithParam<SwitchCase> {};

// The old set plays to the end of the segment it is at, then a format
// change marker, then the new set from the next segment on: every packet
// exactly once across the two tables, the times going on.
TEST_P(TrackSwitchWhilePlayingTest, TakesOverAtASegmentBoundary) {
    const std::vector<RefPacket> english = loadTables("languages", "1").audio;
    const std::vector<RefPacket> french = loadTables("languages", "2").audio;
    ASSERT_FALSE(english.empty());
    ASSERT_EQ(english.size(), french.size());
    // The least queued ahead (the buffering gate's 4 s): what is queued
    // plays before the switch.
    ScopedSetting ahead("media.dash.buffer-ahead-ms", "100");
    NginxServer nginx(fixtureDir());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    TestPlayer player;
    ASSERT_EQ(player.connect(nginx.url("/languages/manifest.mpd")), OK);
    player.selectAt(DASHLiveSession::STREAMTYPE_AUDIO, GetParam().atUs, 2);
    player.start();
    ASSERT_TRUE(player.waitForEnd());
    std::vector<DASHLiveSession::Track> tracks;
    ASSERT_EQ(player.session()->getTracks(&tracks), OK);
    player.disconnect();
    EXPECT_EQ(player.selectStatus(), OK);
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_FALSE(tracks[1].selected);
    EXPECT_TRUE(tracks[2].selected);

    const PlayedTrack& audio = player.audio();
    ASSERT_EQ(audio.markers.size(), 1u);
    const PlayedTrack::Marker& marker = audio.markers[0];
    EXPECT_EQ(marker.trackId, 2);
    EXPECT_EQ(marker.periodIndex, 0);
    EXPECT_EQ(audio.formats.size(), 2u) << "the new set's format after the marker";
    const size_t before = marker.beforeUnit;
    ASSERT_GT(before, 0u);
    ASSERT_LT(before, audio.units.size());
    // The switch comes after the unit the player had when it chose.
    EXPECT_GT(audio.units[before].timeUs, GetParam().atUs);
    EXPECT_GT(audio.units[before].timeUs, audio.units[before - 1].timeUs);
    // Nothing twice, nothing missing: English up to the boundary, French
    // from it, together one whole table's worth.
    EXPECT_EQ(audio.units.size(), english.size());
    EXPECT_EQ(compareUnits(audio.units, 0, before, english, 0, false, "English before the switch"), 0u);
    EXPECT_EQ(compareUnits(audio.units, before, audio.units.size() - before, french, before, false,
                           "French after the switch"),
              0u);
    // At a segment boundary: a segment's first frame, the one nearest a
    // whole second; soon: within the 4 s the fetcher keeps ahead, and a
    // segment more.
    const int64_t firstUs = audio.units[before].timeUs;
    const int64_t nearestUs = (firstUs + 500000) / 1000000 * 1000000;
    EXPECT_LT(std::llabs(firstUs - nearestUs), 22000) << firstUs;
    EXPECT_LE(firstUs, GetParam().atUs + 6000000);
    EXPECT_EQ(audio.finalStatus, ERROR_END_OF_STREAM);
    // The video never notices.
    EXPECT_TRUE(player.video().markers.empty());
    expectSameUnits(player.video(), loadTables("languages", "0").video, true, "video");
    expectNoFatalError(player);
}

INSTANTIATE_TEST_SUITE_P(Points, TrackSwitchWhilePlayingTest, ::testing::ValuesIn(kSwitchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The choice holds in the next period, which lists its sets in another
// order: French there too, after the period's marker.
TEST(TrackSwitchTest, TheChoiceFollowsItsLanguageIntoTheNextPeriod) {
    const std::vector<RefPacket> french = loadTables("languages", "2").audio;
    ASSERT_FALSE(french.empty());
    NginxServer nginx(fixtureDir());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    TestPlayer player;
    ASSERT_EQ(player.connect(nginx.url("/languages/two-periods.mpd")), OK);
    ASSERT_EQ(player.session()->selectTrack(2), OK);
    player.start();
    ASSERT_TRUE(player.waitForEnd());
    player.disconnect();
    const PlayedTrack& audio = player.audio();
    ASSERT_EQ(audio.markers.size(), 1u);
    EXPECT_EQ(audio.markers[0].periodIndex, 1);
    const size_t boundary = audio.markers[0].beforeUnit;
    // Period 1: French up to its end; period 2: French again, 12 s later.
    size_t inFirst = 0;
    while (inFirst < french.size() && french[inFirst].timeUs < 12000000) ++inFirst;
    EXPECT_EQ(boundary, inFirst);
    EXPECT_EQ(compareUnits(audio.units, 0, boundary, french, 0, false, "French in period 1"), 0u);
    ASSERT_EQ(audio.units.size() - boundary, french.size());
    expectUnitsFromAnyRepresentation(audio, boundary, french.size(), {french}, 0, 12000000, false,
                                     "French in period 2");
    EXPECT_EQ(audio.finalStatus, ERROR_END_OF_STREAM);
    expectNoFatalError(player);
}

}  // namespace
