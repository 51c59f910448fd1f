// The text stream played through the session from a real nginx: the
// presentation of scripts/make-track-fixtures.py (video, two audio
// languages, 'wvtt' and 'stpp' sets, sideloaded WebVTT files, a broken
// variant). Every text unit must be the reference cue list's (time,
// duration, plain text, id, settings; a TTML document with its sample's
// time, then its paragraphs), and audio and video must be ffprobe's
// packets one to one, whatever happens to the text.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "support/NginxServer.h"
#include "support/ReferenceTables.h"
#include "support/Settings.h"
#include "support/TestPlayer.h"

using namespace android;
using namespace dashtest;

namespace {

std::string tracksDir() {
    return std::string(DASH_SOURCE_DIR) + "/tests/piffss/fixtures/tracks";
}

struct ExpectedText {
    int64_t timeUs = 0;
    int64_t durationUs = 0;
    std::string text, id, settings;
    bool ttml = false;
};

nlohmann::json readJson(const std::string& path) {
    std::ifstream in(path);
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << path;
    return doc;
}

ExpectedText cueOf(const nlohmann::json& cue) {
    ExpectedText e;
    e.timeUs = cue.value("startUs", int64_t(0));
    e.durationUs = cue.value("endUs", int64_t(0)) - e.timeUs;
    e.text = cue.value("plainText", std::string());
    e.id = cue.value("id", std::string());
    e.settings = cue.value("settings", std::string());
    return e;
}

// Segmented text: per sample (as the reference lists them), a TTML
// document first, then the sample's cues (cut to the sample). Sideloaded:
// the file's cues. Only samples that start at or after `fromUs`.
std::vector<ExpectedText> expectedUnits(const std::string& cuesJson, bool ttml, int64_t fromUs = 0) {
    std::vector<ExpectedText> out;
    if (cuesJson.empty()) return out;
    const nlohmann::json doc = readJson(tracksDir() + "/" + cuesJson);
    if (!doc.contains("samples")) {
        for (const auto& cue : doc["cues"]) {
            if (cue.value("endUs", int64_t(0)) > fromUs) out.push_back(cueOf(cue));
        }
        return out;
    }
    for (const auto& sample : doc["samples"]) {
        const int64_t startUs = sample.value("startUs", int64_t(0));
        if (startUs < fromUs) continue;
        if (ttml) {
            ExpectedText d;
            d.timeUs = startUs;
            d.durationUs = sample.value("durationUs", int64_t(0));
            d.ttml = true;
            out.push_back(d);
        }
        for (const auto& cue : sample["cues"]) out.push_back(cueOf(cue));
    }
    return out;
}

void expectText(const std::vector<PlayedUnit>& units, size_t from, const std::vector<ExpectedText>& expected,
                const std::string& what) {
    ASSERT_GE(units.size(), from);
    EXPECT_EQ(units.size() - from, expected.size()) << what << ": text units";
    const size_t n = std::min(units.size() - from, expected.size());
    for (size_t i = 0; i < n; ++i) {
        const PlayedUnit& u = units[from + i];
        const ExpectedText& e = expected[i];
        EXPECT_EQ(u.timeUs, e.timeUs) << what << " unit " << i;
        EXPECT_EQ(u.durationUs, e.durationUs) << what << " unit " << i;
        EXPECT_EQ(u.ttml, e.ttml) << what << " unit " << i;
        if (e.ttml) continue;
        EXPECT_EQ(u.text, e.text) << what << " unit " << i;
        EXPECT_EQ(u.cueId, e.id) << what << " unit " << i;
        EXPECT_EQ(u.cueSettings, e.settings) << what << " unit " << i;
    }
}

// Video and the first audio language (stream2, "fra") as ffprobe printed
// them, one to one: text never costs them a unit.
void expectMediaIntact(const TestPlayer& player) {
    const RefTables video = loadTableFile(tracksDir() + "/stream0.packets.json");
    const RefTables audio = loadTableFile(tracksDir() + "/stream2.packets.json");
    ASSERT_FALSE(video.video.empty());
    ASSERT_FALSE(audio.audio.empty());
    expectSameUnits(player.video(), video.video, true, "video");
    expectSameUnits(player.audio(), audio.audio, false, "audio");
    EXPECT_EQ(player.video().finalStatus, ERROR_END_OF_STREAM);
    EXPECT_EQ(player.audio().finalStatus, ERROR_END_OF_STREAM);
}

struct TextCase {
    const char* name;
    const char* mpd;
    const char* lang;      // media.dash.text-lang; "" for none
    const char* cuesJson;  // the reference, under tracks/; "" when no cue comes
    bool ttml;
    const char* mime;
    const char* language;  // of the format
    status_t finalStatus;  // of the text stream
    bool streamError;      // a kWhatStreamError for the text stream
};

const TextCase kCases[] = {
    // The first text set when no language is set.
    {"WebVttSegments", "/manifest.mpd", "", "stream3.cues.json", false, "text/vtt", "eng", ERROR_END_OF_STREAM, false},
    // "fra" names the set of lang "fr".
    {"TtmlSegments", "/manifest.mpd", "fra", "stream4.cues.json", true, "application/ttml+xml", "fra",
     ERROR_END_OF_STREAM, false},
    {"SideloadedWebVtt", "/manifest.mpd", "de-DE", "subtitles.cues.json", false, "text/vtt", "de",
     ERROR_END_OF_STREAM, false},
    {"DamagedWebVttSamples", "/broken.mpd", "en", "damaged/stream3.cues.json", false, "text/vtt", "eng",
     ERROR_END_OF_STREAM, true},
    {"BrokenTtmlDocument", "/broken.mpd", "fr", "damaged/stream4.cues.json", true, "application/ttml+xml", "fra",
     ERROR_END_OF_STREAM, true},
    {"SideloadedNotWebVtt", "/broken.mpd", "de", "", false, nullptr, nullptr, ERROR_MALFORMED, true},
    {"SideloadedMalformedCues", "/broken.mpd", "it", "damaged.cues.json", false, "text/vtt", "it",
     ERROR_END_OF_STREAM, true},
    {"SideloadedMissing", "/broken.mpd", "es", "", false, nullptr, nullptr, 404, true},
};

class TextTrackTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextTrackTest, EveryCueAsTheReferenceAndTheMediaUntouched) {
    const TextCase& c = GetParam();
    NginxServer nginx(tracksDir());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    ScopedSetting lang("media.dash.text-lang", c.lang);
    TestPlayer player;
    ASSERT_TRUE(player.play(nginx.url(c.mpd)));

    const PlayedTrack& text = player.text();
    ASSERT_TRUE(text.present);
    EXPECT_EQ(text.finalStatus, c.finalStatus);
    const std::vector<ExpectedText> expected = expectedUnits(c.cuesJson, c.ttml);
    EXPECT_EQ(expected.empty(), *c.cuesJson == '\0');
    expectText(text.units, 0, expected, c.name);
    if (c.mime != nullptr) {
        ASSERT_FALSE(text.formats.empty());
        AString mime, language;
        EXPECT_TRUE(text.formats[0]->findString("mime", &mime));
        EXPECT_STREQ(mime.c_str(), c.mime);
        EXPECT_TRUE(text.formats[0]->findString("language", &language));
        EXPECT_STREQ(language.c_str(), c.language);
    }
    expectMediaIntact(player);

    size_t textErrors = 0;
    for (const Notification& n : player.notifications()) {
        if (n.what == DASHLiveSession::kWhatStreamError) {
            EXPECT_EQ(n.stream, static_cast<int32_t>(DASHLiveSession::STREAMTYPE_SUBTITLES)) << n.message;
            EXPECT_FALSE(n.message.empty());
            ++textErrors;
            continue;
        }
        EXPECT_EQ(n.what, DASHLiveSession::kWhatPrepared) << "err " << n.err;
    }
    EXPECT_EQ(textErrors > 0, c.streamError);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TextTrackTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

struct SeekCase {
    const char* name;
    const char* lang;
    const char* cuesJson;
    bool ttml;
    // Where the text goes on after a seek to 3 s: a segmented track from
    // its segment's start (2 s), a sideloaded one with every cue that ends
    // after the target.
    int64_t textFromUs;
};

const SeekCase kSeekCases[] = {
    {"WebVttSegments", "en", "stream3.cues.json", false, 2000000},
    {"TtmlSegments", "fr", "stream4.cues.json", true, 2000000},
    {"SideloadedWebVtt", "de", "subtitles.cues.json", false, 3000000},
};

class TextSeekTest : public ::testing::TestWithParam<SeekCase> {};

TEST_P(TextSeekTest, TheMarkerThenTheCuesFromTheTarget) {
    const SeekCase& c = GetParam();
    constexpr int64_t kTargetUs = 3000000;
    NginxServer nginx(tracksDir());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    ScopedSetting lang("media.dash.text-lang", c.lang);
    TestPlayer player;
    player.seekAt(1000000, kTargetUs);
    ASSERT_TRUE(player.play(nginx.url("/manifest.mpd")));

    const PlayedTrack& text = player.text();
    ASSERT_TRUE(text.present);
    EXPECT_EQ(text.finalStatus, ERROR_END_OF_STREAM);
    const PlayedTrack::Marker* seek = nullptr;
    for (const PlayedTrack::Marker& m : text.markers) {
        if (m.seekTimeUs == kTargetUs) seek = &m;
    }
    ASSERT_NE(seek, nullptr) << "no seek marker on the text stream";
    expectText(text.units, seek->beforeUnit, expectedUnits(c.cuesJson, c.ttml, c.textFromUs), c.name);

    // Video goes on from the segment of the target, every packet of it.
    const RefTables video = loadTableFile(tracksDir() + "/stream0.packets.json");
    const PlayedTrack& played = player.video();
    ASSERT_FALSE(played.markers.empty());
    const size_t from = played.markers.back().beforeUnit;
    size_t tableFrom = 0;
    while (tableFrom < video.video.size() && video.video[tableFrom].timeUs < 2000000) ++tableFrom;
    ASSERT_LT(tableFrom, video.video.size());
    ASSERT_LE(from, played.units.size());
    EXPECT_EQ(played.units.size() - from, video.video.size() - tableFrom);
    EXPECT_EQ(compareUnits(played.units, from, std::min(played.units.size() - from, video.video.size() - tableFrom),
                           video.video, tableFrom, true, "video after the seek"),
              0u);
    EXPECT_EQ(player.audio().finalStatus, ERROR_END_OF_STREAM);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TextSeekTest, ::testing::ValuesIn(kSeekCases),
                         [](const ::testing::TestParamInfo<SeekCase>& info) { return info.param.name; });

}  // namespace
