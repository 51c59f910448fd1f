// The text stream played through the session from a real nginx: the
// presentation of scripts/make-track-fixtures.py (video, two audio
// languages, 'wvtt' and 'stpp' sets, sideloaded WebVTT files, a broken
// variant). Every text unit must be the reference cue list's (time,
// duration, plain text, id, settings; a TTML document with its sample's
// time, then its paragraphs), and audio and video must be ffprobe's
// packets one to one, whatever happens to the text.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "dash/download/Downloader.h"
#include "dash/extract/PiffSegmentExtractor.h"
#include "dash/session/SideloadedText.h"
#include "dash/session/TextChoice.h"
#include "foundation/datasource/IMediaHTTPService.h"
#include "foundation/datasource/MediaHTTP.h"
#include "foundation/media/MetaData.h"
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

// One text unit as the reference expects it. A unit with ttml set stands for a whole TTML
// document: its text, id and settings stay empty, because expectText() compares just the times of
// such a unit.
struct ExpectedText {
    int64_t timeUs = 0;
    int64_t durationUs = 0;
    std::string text, id, settings;
    bool ttml = false;
};

nlohmann::json readJson(const std::string& path) {
    std::ifstream in(path);
    // With exceptions turned off, a missing or malformed file gives a discarded value instead of a
    // throw, so the failure is reported together with the path.
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << path;
    return doc;
}

// The reference stores a start and an end, while played units carry a duration, so the end is
// converted: startUs 500000 and endUs 1000000 give durationUs 500000. A key the cue lacks falls
// back to 0 or an empty string, which is then what the played unit must show.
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
    // An empty name means that no cue is expected. Returning here keeps readJson() from reporting
    // the directory itself as an unreadable reference.
    if (cuesJson.empty()) return out;
    const nlohmann::json doc = readJson(tracksDir() + "/" + cuesJson);
    // A reference without "samples" describes a sideloaded file, with its cues in one flat list.
    if (!doc.contains("samples")) {
        for (const auto& cue : doc["cues"]) {
            // The end of the cue decides, not its start: with fromUs at 3000000, a cue from 2 s to
            // 4 s stays, with its own start time and full duration, while one that ends at exactly
            // 3 s is dropped.
            if (cue.value("endUs", int64_t(0)) > fromUs) out.push_back(cueOf(cue));
        }
        return out;
    }
    for (const auto& sample : doc["samples"]) {
        const int64_t startUs = sample.value("startUs", int64_t(0));
        // Segmented text is kept or dropped by whole samples. With fromUs at 2000000, a sample
        // that starts at 2 s is the first one kept, along with all its cues.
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

// Compares the units from index `from` to the end with the whole expected list, in order. Whatever
// was delivered before `from` is ignored, which lets the seek test skip the units that precede its
// marker.
void expectText(const std::vector<PlayedUnit>& units, size_t from, const std::vector<ExpectedText>& expected,
                const std::string& what) {
    ASSERT_GE(units.size(), from);
    EXPECT_EQ(units.size() - from, expected.size()) << what << ": text units";
    // A wrong count has been reported above as a non-fatal failure. Comparing the shared part
    // still shows which unit differs first, and the minimum keeps both indexes in range.
    const size_t n = std::min(units.size() - from, expected.size());
    for (size_t i = 0; i < n; ++i) {
        const PlayedUnit& u = units[from + i];
        const ExpectedText& e = expected[i];
        EXPECT_EQ(u.timeUs, e.timeUs) << what << " unit " << i;
        EXPECT_EQ(u.durationUs, e.durationUs) << what << " unit " << i;
        EXPECT_EQ(u.ttml, e.ttml) << what << " unit " << i;
        // The expected entry for a document holds no text, id or settings, so there is nothing
        // further to compare.
        if (e.ttml) continue;
        EXPECT_EQ(u.text, e.text) << what << " unit " << i;
        EXPECT_EQ(u.cueId, e.id) << what << " unit " << i;
        EXPECT_EQ(u.cueSettings, e.settings) << what << " unit " << i;
    }
}

// Video and the audio set with Role main (stream1, "eng": the default
// without a preferred language) as ffprobe printed them, one to one: text
// never costs them a unit.
void expectMediaIntact(const TestPlayer& player) {
    const RefTables video = loadTableFile(tracksDir() + "/stream0.packets.json");
    const RefTables audio = loadTableFile(tracksDir() + "/stream1.packets.json");
    // The tables must hold units before they can prove anything: a comparison with an empty table
    // would say nothing about what was played.
    ASSERT_FALSE(video.video.empty());
    ASSERT_FALSE(audio.audio.empty());
    expectSameUnits(player.video(), video.video, true, "video");
    expectSameUnits(player.audio(), audio.audio, false, "audio");
    EXPECT_EQ(player.video().finalStatus, ERROR_END_OF_STREAM);
    EXPECT_EQ(player.audio().finalStatus, ERROR_END_OF_STREAM);
}

// One presentation and language choice with the outcome of its text stream. A null mime means that
// no format is checked, and finalStatus may be an HTTP status, such as 404 for a file the server
// does not have.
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

// The /broken.mpd cases show two degrees of failure. Damage within samples, documents or cues is
// reported as a stream error, yet the remaining cues arrive and the stream ends normally. A
// sideloaded file that is missing or is not WebVTT gives no cue, and its error becomes the final
// status of the text stream.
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

// GoogleTest finds this by argument lookup and prints the case name in its messages; without it, a
// struct like this would be shown as a dump of its bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextTrackTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextTrackTest, EveryCueAsTheReferenceAndTheMediaUntouched) {
    const TextCase& c = GetParam();
    NginxServer nginx(tracksDir());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    // Declared before the player, the setting is in force when the session is made and is restored
    // after the player is gone, since locals are destroyed in reverse order.
    ScopedSetting lang("media.dash.text-lang", c.lang);
    TestPlayer player;
    // Playback has to succeed in the broken cases as well: a failed text stream must not fail the
    // presentation.
    ASSERT_TRUE(player.play(nginx.url(c.mpd)));

    const PlayedTrack& text = player.text();
    ASSERT_TRUE(text.present);
    EXPECT_EQ(text.finalStatus, c.finalStatus);
    const std::vector<ExpectedText> expected = expectedUnits(c.cuesJson, c.ttml);
    // Guards the reference itself: a case that names a cue file must get at least one expected
    // unit from it, and a case without one must expect none. Otherwise a cue file that lost its
    // contents would match a silent text stream.
    EXPECT_EQ(expected.empty(), *c.cuesJson == '\0');
    expectText(text.units, 0, expected, c.name);
    // Cases with a null mime never get as far as a text format. SideloadedMalformedCues does have
    // one, although it also reports an error.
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
    // The owner may hear of two things: that the session is prepared, and errors that name the
    // subtitle stream and carry a message. An error for audio or video, or any other notification,
    // fails the test.
    for (const Notification& n : player.notifications()) {
        if (n.what == DASHLiveSession::kWhatStreamError) {
            EXPECT_EQ(n.stream, static_cast<int32_t>(DASHLiveSession::STREAMTYPE_SUBTITLES)) << n.message;
            EXPECT_FALSE(n.message.empty());
            ++textErrors;
            continue;
        }
        EXPECT_EQ(n.what, DASHLiveSession::kWhatPrepared) << "err " << n.err;
    }
    // Whether errors came is compared, not how many, so a case may report one per damaged sample
    // or a single one.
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

// The seek target is 3 s in every case. The segmented tracks resume at 2000000, as their 2 s
// segments put the target inside the one from 2 s to 4 s. The sideloaded track has no segments and
// filters by the target itself.
const SeekCase kSeekCases[] = {
    {"WebVttSegments", "en", "stream3.cues.json", false, 2000000},
    {"TtmlSegments", "fr", "stream4.cues.json", true, 2000000},
    {"SideloadedWebVtt", "de", "subtitles.cues.json", false, 3000000},
};

void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }

class TextSeekTest : public ::testing::TestWithParam<SeekCase> {};

TEST_P(TextSeekTest, TheMarkerThenTheCuesFromTheTarget) {
    const SeekCase& c = GetParam();
    constexpr int64_t kTargetUs = 3000000;
    NginxServer nginx(tracksDir());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    ScopedSetting lang("media.dash.text-lang", c.lang);
    TestPlayer player;
    // The seek has to be arranged before play(), because by the time play() returns the streams
    // have reached their final status.
    player.seekAt(1000000, kTargetUs);
    ASSERT_TRUE(player.play(nginx.url("/manifest.mpd")));

    const PlayedTrack& text = player.text();
    ASSERT_TRUE(text.present);
    EXPECT_EQ(text.finalStatus, ERROR_END_OF_STREAM);
    const PlayedTrack::Marker* seek = nullptr;
    // The marker must carry the requested target, not the start of the segment. Its beforeUnit
    // splits the text into units delivered before the seek and units that follow it.
    for (const PlayedTrack::Marker& m : text.markers) {
        if (m.seekTimeUs == kTargetUs) seek = &m;
    }
    ASSERT_NE(seek, nullptr) << "no seek marker on the text stream";
    // Only the units after the marker are compared; how much text came out before the seek is left
    // open.
    expectText(text.units, seek->beforeUnit, expectedUnits(c.cuesJson, c.ttml, c.textFromUs), c.name);

    // Video goes on from the segment of the target, every packet of it.
    const RefTables video = loadTableFile(tracksDir() + "/stream0.packets.json");
    const PlayedTrack& played = player.video();
    ASSERT_FALSE(played.markers.empty());
    // The last video marker is taken as the one of the seek, so the units from there on belong to
    // the new position.
    const size_t from = played.markers.back().beforeUnit;
    size_t tableFrom = 0;
    while (tableFrom < video.video.size() && video.video[tableFrom].timeUs < 2000000) ++tableFrom;
    ASSERT_LT(tableFrom, video.video.size());
    ASSERT_LE(from, played.units.size());
    // Both tails must be equally long, so neither a packet lost at the seek nor one delivered
    // twice goes unnoticed. The comparison below uses the shorter length to stay within both lists
    // when this check fails.
    EXPECT_EQ(played.units.size() - from, video.video.size() - tableFrom);
    EXPECT_EQ(compareUnits(played.units, from, std::min(played.units.size() - from, video.video.size() - tableFrom),
                           video.video, tableFrom, true, "video after the seek"),
              0u);
    EXPECT_EQ(player.audio().finalStatus, ERROR_END_OF_STREAM);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TextSeekTest, ::testing::ValuesIn(kSeekCases),
                         [](const ::testing::TestParamInfo<SeekCase>& info) { return info.param.name; });

}  // namespace

// ---- Sideloaded files across MPD refreshes ----

namespace android {
namespace {

const char* const kRefreshMpd = R"(<?xml version="1.0"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" profiles="urn:mpeg:dash:profile:isoff-live:2011" type="static"
     mediaPresentationDuration="PT20S" minBufferTime="PT2S">
  <Period start="PT10S" duration="PT10S">
    <AdaptationSet contentType="text" mimeType="text/vtt" lang="en">
      <Representation id="t" bandwidth="256"><BaseURL>%s</BaseURL></Representation>
    </AdaptationSet>
  </Period>
</MPD>
)";

// Builds the parser straight from text, so the server needs no manifest.mpd. Its URL is there as
// the base for the relative BaseURL: "a.vtt" becomes /a.vtt on the server. The filled template has
// to fit into 1024 bytes, as snprintf cuts off the rest.
sp<MpdParser> refreshMpd(const NginxServer& nginx, const char* file) {
    char text[1024];
    snprintf(text, sizeof(text), kRefreshMpd, file);
    const std::string url = nginx.url("/manifest.mpd");
    return new MpdParser(text, static_cast<int>(strlen(text)), url.c_str());
}

size_t requestsFor(const NginxServer& nginx, const std::string& path) {
    const std::string log = nginx.accessLog();
    size_t n = 0;
    // The space after the path makes the match exact: "GET /a.vtt " does not count a request for a
    // longer path that starts the same way.
    const std::string request = "GET " + path + " ";
    for (size_t at = log.find(request); at != std::string::npos; at = log.find(request, at + 1)) ++n;
    return n;
}

// nginx logs a request once it has sent the answer, which the client may
// have read by then: the count is taken once the log has caught up with
// `expected`, or after two seconds.
size_t requestsLoggedFor(const NginxServer& nginx, const std::string& path, size_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    size_t n = requestsFor(nginx, path);
    while (n < expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = requestsFor(nginx, path);
    }
    return n;
}

// A refresh that names another file fetches it and queues only the cues not
// queued yet; a refresh with the same file fetches nothing. The period's
// start places every cue.
TEST(SideloadedTextTest, ARefreshWithAnotherFileAddsOnlyItsNewCues) {
    TempDir root;
    ASSERT_TRUE(writeFile(root.path() + "/a.vtt",
                          "WEBVTT\n\n00:00.500 --> 00:01.000\nOne\n\n00:02.000 --> 00:03.000\nTwo\n"));
    ASSERT_TRUE(writeFile(root.path() + "/b.vtt",
                          "WEBVTT\n\n00:02.000 --> 00:03.000\nTwo\n\n00:04.000 --> 00:05.000\nThree\n"));
    NginxServer nginx(root.path());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    sp<Downloader> downloader = new Downloader(
            new MediaHTTP(IMediaHTTPService::createDefault()->makeHTTPConnection()), SessionSettings());
    sp<AnotherPacketSource> source = new AnotherPacketSource(nullptr);
    std::vector<std::string> faults;
    // The callback keeps a reference to `faults`, which is therefore declared first and outlives
    // `text`.
    SideloadedText text(downloader, source, [&faults](status_t, const std::string& m) { faults.push_back(m); });
    auto first = [](const PeriodMeta& period) { return TextChoice::chooseTextSet(period, ""); };

    // Three refreshes in a row: the first loads a.vtt, the second names it again and must cause no
    // request, and the third brings b.vtt, which repeats "Two" and adds "Three".
    for (const char* file : {"a.vtt", "a.vtt", "b.vtt"}) {
        sp<MpdParser> parser = refreshMpd(nginx, file);
        ASSERT_TRUE(parser->isComplete()) << parser->failureReason();
        std::vector<PeriodMeta> metas;
        bool live = false;
        parser->getMetaData(&metas, nullptr, &live);
        // The last argument is true although the MPD says static: it keeps the text stream open
        // after load(), as the final check of this test expects. The TTML test below passes false
        // and sees the stream end.
        ASSERT_TRUE(text.configure(parser, metas, first, true));
        ASSERT_TRUE(text.load());
    }
    EXPECT_TRUE(faults.empty());
    // b.vtt is requested last, so the wait for its log entry comes before the count for a.vtt,
    // which must still be 1 after two refreshes that named it.
    EXPECT_EQ(requestsLoggedFor(nginx, "/b.vtt", 1), 1u);
    EXPECT_EQ(requestsFor(nginx, "/a.vtt"), 1u);

    // Times are the file's plus the period start: "One" at 0.5 s becomes 10500000 and "Three" at 4
    // s becomes 14000000. "Two" stands in both files but is listed once.
    const struct {
        int64_t timeUs, durationUs;
        const char* text;
    } expected[] = {{10500000, 500000, "One"}, {12000000, 1000000, "Two"}, {14000000, 1000000, "Three"}};
    for (const auto& e : expected) {
        status_t finalResult = OK;
        ASSERT_TRUE(source->hasBufferAvailable(&finalResult)) << e.text;
        sp<ABuffer> unit;
        ASSERT_EQ(source->dequeueAccessUnit(&unit), OK);
        int64_t timeUs = 0, durationUs = 0;
        AString plain;
        EXPECT_TRUE(unit->meta()->findInt64("timeUs", &timeUs));
        EXPECT_TRUE(unit->meta()->findInt64("durationUs", &durationUs));
        EXPECT_TRUE(unit->meta()->findString("text", &plain));
        EXPECT_EQ(timeUs, e.timeUs);
        EXPECT_EQ(durationUs, e.durationUs);
        EXPECT_STREQ(plain.c_str(), e.text);
    }
    // An empty queue with the result still OK means that more cues may come; an ended stream would
    // put its final status here.
    status_t finalResult = OK;
    EXPECT_FALSE(source->hasBufferAvailable(&finalResult)) << "a cue twice";
    EXPECT_EQ(finalResult, OK) << "a live text stream does not end";
}

// A sideloaded TTML file: its paragraphs as cues (the <br/> a newline, the
// markup gone), on the presentation timeline; the format says TTML.
TEST(SideloadedTextTest, ATtmlFileGivesItsParagraphs) {
    TempDir root;
    // The paragraphs cover both ways to give a length, an end time and a dur, and both time forms,
    // clock time and seconds.
    ASSERT_TRUE(writeFile(root.path() + "/subs.ttml",
                          "<?xml version=\"1.0\"?>\n<tt xmlns=\"http://www.w3.org/ns/ttml\" xml:lang=\"en\"><body><div>"
                          "<p begin=\"00:00:01.000\" end=\"00:00:02.500\">First <span>line</span><br/>and more</p>"
                          "<p begin=\"3s\" dur=\"1s\">Second</p></div></body></tt>\n"));
    NginxServer nginx(root.path());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    const std::string mpd =
            "<?xml version=\"1.0\"?><MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
            "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\" type=\"static\" mediaPresentationDuration=\"PT20S\" "
            "minBufferTime=\"PT2S\"><Period start=\"PT10S\"><AdaptationSet contentType=\"text\" "
            "mimeType=\"application/ttml+xml\" lang=\"en\"><Representation id=\"t\" bandwidth=\"256\">"
            "<BaseURL>subs.ttml</BaseURL></Representation></AdaptationSet></Period></MPD>";
    sp<MpdParser> parser =
            new MpdParser(mpd.data(), static_cast<int>(mpd.size()), nginx.url("/manifest.mpd").c_str());
    ASSERT_TRUE(parser->isComplete());
    std::vector<PeriodMeta> metas;
    bool live = false;
    parser->getMetaData(&metas, nullptr, &live);
    sp<Downloader> downloader = new Downloader(
            new MediaHTTP(IMediaHTTPService::createDefault()->makeHTTPConnection()), SessionSettings());
    sp<AnotherPacketSource> source = new AnotherPacketSource(nullptr);
    size_t faults = 0;
    SideloadedText text(downloader, source, [&faults](status_t, const std::string&) { ++faults; });
    ASSERT_TRUE(text.configure(parser, metas, [](const PeriodMeta& p) { return TextChoice::chooseTextSet(p, ""); },
                               false));
    ASSERT_TRUE(text.load());
    EXPECT_EQ(faults, 0u);
    const char* mime = nullptr;
    // The source was made without a format, so the one found here was set while the text was
    // configured and loaded.
    ASSERT_NE(source->getFormat(), nullptr);
    EXPECT_TRUE(source->getFormat()->findCString(kKeyMIMEType, &mime));
    EXPECT_STREQ(mime, "application/ttml+xml");

    // The first paragraph runs from 1 s to 2.5 s, which gives 11000000 and a duration of 1500000
    // after the period start of 10 s is added. The second starts at 3 s and takes its duration
    // from dur.
    const struct {
        int64_t timeUs, durationUs;
        const char* text;
    } expected[] = {{11000000, 1500000, "First line\nand more"}, {13000000, 1000000, "Second"}};
    for (const auto& e : expected) {
        status_t finalResult = OK;
        ASSERT_TRUE(source->hasBufferAvailable(&finalResult)) << e.text;
        sp<ABuffer> unit;
        ASSERT_EQ(source->dequeueAccessUnit(&unit), OK);
        int64_t timeUs = 0, durationUs = 0;
        AString plain;
        unit->meta()->findInt64("timeUs", &timeUs);
        unit->meta()->findInt64("durationUs", &durationUs);
        unit->meta()->findString("text", &plain);
        EXPECT_EQ(timeUs, e.timeUs);
        EXPECT_EQ(durationUs, e.durationUs);
        EXPECT_STREQ(plain.c_str(), e.text);
    }
    status_t finalResult = OK;
    EXPECT_FALSE(source->hasBufferAvailable(&finalResult));
    EXPECT_EQ(finalResult, ERROR_END_OF_STREAM) << "a static presentation's text ends after its files";
}

}  // namespace
}  // namespace android

// ---- Segmented text placed on the presentation timeline ----

namespace {

struct PlacementCase {
    const char* name;
    const char* stream;    // the fixture representation
    const char* cuesJson;
    bool ttml;
};

const PlacementCase kPlacementCases[] = {
    {"WebVtt", "stream3", "stream3.cues.json", false},
    {"Ttml", "stream4", "stream4.cues.json", true},
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class TextPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

// A period that starts at 10 s: every cue and document moves by 10 s,
// the paragraphs of a TTML document too (their times are the track's).
TEST_P(TextPlacementTest, ThePeriodStartMovesEveryCue) {
    const PlacementCase& c = GetParam();
    constexpr int64_t kPeriodStartUs = 10000000;
    PiffSegmentExtractor extractor;
    sp<AnotherPacketSource> target = new AnotherPacketSource(nullptr);
    // Feeds one file as a complete segment, the way a fetcher delivers a download. The ASSERT
    // macros return from the function they stand in, so the lambda must return void.
    auto feed = [&](const std::string& file, double segStartSecs) {
        const std::string bytes = readFile(tracksDir() + "/" + file);
        ASSERT_FALSE(bytes.empty()) << file;
        sp<ABuffer> chunk = ABuffer::CreateAsCopy(bytes.data(), bytes.size());
        ChunkInfo info;
        // A duration of 2000 at a timescale of 1000 is 2 s, the length of each media segment.
        // segStartSecs stays on the track's own timeline; the period start is handed over
        // separately in timeOffsetUs.
        info.timescale = 1000;
        info.duration = 2000;
        info.segStartSecs = segStartSecs;
        info.timeOffsetUs = kPeriodStartUs;
        ASSERT_EQ(extractor.feed(chunk, info), OK);
        ASSERT_EQ(extractor.endSegment(), OK);
    };
    // The initialization segment goes first, since it describes the track that the media fragments
    // refer to.
    feed(std::string("init-") + c.stream + ".m4s", 0);
    for (int n = 1; n <= 3; ++n) {
        char name[64];
        snprintf(name, sizeof(name), "chunk-%s-%05d.m4s", c.stream, n);
        // Chunks 1, 2 and 3 start at 0, 2 and 4 s, so together they cover 6 s of the track, and
        // the whole reference list is expected back.
        feed(name, (n - 1) * 2.0);
    }
    ASSERT_EQ(extractor.endOfStream(), OK);
    ASSERT_EQ(extractor.transfer(DASHLiveSession::STREAMTYPE_SUBTITLES, target), OK);
    EXPECT_TRUE(extractor.takeTextFaults().empty());

    std::vector<ExpectedText> expected = expectedUnits(c.cuesJson, c.ttml);
    ASSERT_FALSE(expected.empty());
    size_t i = 0;
    status_t finalResult = OK;
    // Runs until the queue is empty. The ASSERT_LT below stops at a surplus unit before it indexes
    // past the expected list, and the count after the loop catches missing ones.
    while (target->hasBufferAvailable(&finalResult)) {
        sp<ABuffer> unit;
        ASSERT_EQ(target->dequeueAccessUnit(&unit), OK);
        ASSERT_LT(i, expected.size());
        int64_t timeUs = 0, durationUs = 0;
        unit->meta()->findInt64("timeUs", &timeUs);
        unit->meta()->findInt64("durationUs", &durationUs);
        // The offset shifts the start time alone: a cue at 0.5 s has to arrive at 10.5 s with its
        // duration unchanged.
        EXPECT_EQ(timeUs, expected[i].timeUs + kPeriodStartUs) << "unit " << i;
        EXPECT_EQ(durationUs, expected[i].durationUs) << "unit " << i;
        ++i;
    }
    EXPECT_EQ(i, expected.size());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TextPlacementTest, ::testing::ValuesIn(kPlacementCases),
                         [](const ::testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

}  // namespace
