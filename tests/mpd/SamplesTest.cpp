// The presentations ffmpeg wrote under samples/, end to end: every URL that
// makeURL builds names a file ffmpeg wrote and every byte range lies inside
// it. Also the command-line tool on them.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "MpdTestUtil.h"
#include "foundation/datasource/DataSourceFactory.h"
#include "mpd/UriReference.h"

using namespace android;
using namespace mpdtest;
namespace fs = std::filesystem;

namespace {

// Checks the sample presentations in two ways: by calling MpdParser directly and by running the
// dashdump binary as a child process. In the first test the metadata supplies representation
// indexes and segment counts, makeURL turns those into addresses, and checkAddress reduces each
// address to a file name that is finally compared with the directory listing. The other tests go
// through run(), which returns the exit status and the captured output, to be parsed as JSON or
// searched as text. Two of them first write a small manifest into the temporary directory under a
// name of their own, so the tests share no changing state and need no particular order.
const std::string kSamples = std::string(DASH_SOURCE_DIR) + "/samples/";

// Checks one address against the directory; returns the file it names. A
// manifest read from a file gives absolute file:// URLs.
std::string checkAddress(const std::string& dir, const AString& url, const AString& range) {
    std::string path;
    // This helper returns a value, so it can use only the EXPECT forms: gtest's ASSERT forms need
    // a void function. Every later step therefore still runs after a failure here.
    EXPECT_TRUE(fileURLToPath(url.str(), &path)) << url.str();
    fs::path file = path;
    // Canonical paths remove symbolic links and dot segments, so two spellings of the same
    // directory compare equal. Comparing the parent also demands that the file lies directly in
    // the directory, not deeper.
    EXPECT_EQ(fs::canonical(dir), fs::canonical(file).parent_path()) << file;
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
    // An empty range means the whole file, so there is nothing to measure. The file test is
    // repeated because the EXPECT above does not stop the function and file_size throws when the
    // file is missing.
    if (!range.empty() && fs::is_regular_file(file)) {
        // Zeroed so that the comparisons below read defined values even when sscanf matches fewer
        // than two numbers.
        unsigned long long first = 0, last = 0;
        EXPECT_EQ(2, sscanf(range.c_str(), "%llu-%llu", &first, &last)) << range.str();
        EXPECT_LE(first, last) << range.str();
        // Both ends of a byte range are inclusive, so the last byte must be strictly below the
        // size: 0-861 needs a file of at least 862 bytes.
        EXPECT_LT(last, fs::file_size(file)) << file << " " << range.str();
    }
    return file.filename().string();
}

// The width x height pairs and the duration in ffprobe.txt (compact
// output: "stream|index=0|codec_name=h264|width=320|height=180|...").
std::set<std::pair<uint32_t, uint32_t>> probedSizes(const std::string& dir) {
    std::set<std::pair<uint32_t, uint32_t>> sizes;
    FILE* in = fopen((dir + "/ffprobe.txt").c_str(), "r");
    // An unreadable ffprobe.txt gives an empty set, which cannot equal the sizes of a parsed video
    // set, so the caller's comparison still fails.
    if (in == nullptr) return sizes;
    char line[512];
    while (fgets(line, sizeof(line), in) != nullptr) {
        const char* w = strstr(line, "width=");
        const char* h = strstr(line, "height=");
        // Lines without both keys, such as those of an audio stream, are passed over. The offsets
        // 6 and 7 skip "width=" and "height=", and atoi stops at the next "|", so
        // "width=320|height=180" gives {320, 180}. Being a set, it holds equal sizes once.
        if (w != nullptr && h != nullptr) sizes.insert({static_cast<uint32_t>(atoi(w + 6)), static_cast<uint32_t>(atoi(h + 7))});
    }
    fclose(in);
    return sizes;
}

// Returns the duration from ffprobe.txt in microseconds, or -1 when the file cannot be opened or
// no line has the key. Each matching line overwrites the one before, so the last duration in the
// file is the one returned.
long long probedDurationUs(const std::string& dir) {
    FILE* in = fopen((dir + "/ffprobe.txt").c_str(), "r");
    if (in == nullptr) return -1;
    char line[512];
    long long us = -1;
    while (fgets(line, sizeof(line), in) != nullptr) {
        const char* d = strstr(line, "duration=");
        // Adding 0.5 before the cast rounds to the nearest microsecond, where plain truncation
        // could lose one when the product lands just under a whole number: 1.984 s gives 1984000.
        if (d != nullptr) us = static_cast<long long>(atof(d + 9) * 1e6 + 0.5);
    }
    fclose(in);
    return us;
}

// What one sample directory must yield. A segmentsPerRep of 0 leaves the exact count open, and the
// test then asks only for more than zero; ranges says whether the addresses must carry byte
// ranges.
struct Expectation {
    const char* name;
    size_t segmentsPerRep;
    bool ranges;
};

// Works in both directions: each address built must name an existing file, and each media file in
// the directory must have been named by some address. The second half catches segments the parser
// leaves out, which checking addresses alone would miss.
TEST(SamplesTest, EverySegmentUrlNamesAFileFfmpegWrote) {
    const Expectation samples[] = {
            {"template-timeline", 4, false},
            {"template-number", 4, false},  // 7 s in 2 s segments: the last is partial
            {"segment-list", 0, true},
            {"template-time", 0, false},  // $Time$ names, unequal first segment
    };
    for (const Expectation& sample : samples) {
        std::string dir = kSamples + sample.name;
        std::string manifest = dir + "/manifest.mpd";
        sp<MpdParser> parser = make_sp<MpdParser>(manifest.c_str());
        ASSERT_TRUE(parser->isComplete()) << manifest;
        std::vector<PeriodMeta> metas;
        long long durationUs = 0;
        parser->getMetaData(&metas, &durationUs, nullptr);
        // These counts are ASSERTs because the code below indexes period 0 and adaptation sets 0
        // and 1 directly. Set 0 has to be the video one, since its sizes are compared with
        // ffprobe's further down.
        ASSERT_EQ(1u, metas.size());
        ASSERT_EQ(2u, metas[0].adaptationMetas.size()) << sample.name;
        EXPECT_EQ(2u, metas[0].adaptationMetas[0].repParams.size());
        EXPECT_EQ(1u, metas[0].adaptationMetas[1].repParams.size());

        std::set<std::string> named;
        for (size_t a = 0; a < metas[0].adaptationMetas.size(); ++a) {
            for (const RepParams& rep : metas[0].adaptationMetas[a].repParams) {
                if (sample.segmentsPerRep > 0) {
                    EXPECT_EQ(static_cast<int>(sample.segmentsPerRep), rep.segmentCount) << sample.name;
                }
                // Without this a count of zero would skip the segment loop and pass unnoticed for
                // the samples whose segmentsPerRep is 0.
                ASSERT_GT(rep.segmentCount, 0);
                AString url, range;
                // Segment number -1 asks for the initialization segment; media segments count from
                // 0, whatever number appears in their file names.
                ASSERT_TRUE(parser->makeURL(0, static_cast<int>(a), static_cast<int>(rep.repIndex), -1, &url, &range));
                // An equality, not a one-way check: template samples must give no range at all,
                // and the segment list must give one for its initialization too.
                EXPECT_EQ(sample.ranges, !range.empty()) << url.str();
                named.insert(checkAddress(dir, url, range));
                for (int s = 0; s < rep.segmentCount; ++s) {
                    AString segment, segmentRange;
                    ASSERT_TRUE(parser->makeURL(0, static_cast<int>(a), static_cast<int>(rep.repIndex), s, &segment,
                                                &segmentRange));
                    EXPECT_EQ(sample.ranges, !segmentRange.empty()) << segment.str();
                    named.insert(checkAddress(dir, segment, segmentRange));
                }
            }
        }
        // The sizes and the duration agree with what ffprobe reported.
        std::set<std::pair<uint32_t, uint32_t>> sizes;
        for (const RepParams& rep : metas[0].adaptationMetas[0].repParams) sizes.insert({rep.width, rep.height});
        EXPECT_EQ(probedSizes(dir), sizes) << sample.name;
        // Allows a millisecond of difference between the two sources. The -1 of a failed probe
        // lies far outside that for presentations lasting seconds.
        EXPECT_NEAR(probedDurationUs(dir), durationUs, 1000) << sample.name;

        // And every media file ffmpeg wrote is reached.
        for (const auto& entry : fs::directory_iterator(dir)) {
            std::string file = entry.path().filename().string();
            // The directory also holds manifest.mpd and ffprobe.txt, which no segment address
            // names, so only the media extensions are required.
            if (entry.path().extension() == ".m4s" || entry.path().extension() == ".mp4") {
                EXPECT_TRUE(named.count(file)) << sample.name << " " << file;
            }
        }
    }
}

// Runs a shell command, returning its exit status and its standard output
// (the commands redirect stderr themselves).
int run(const std::string& command, std::string* output) {
    // popen hands the command to the shell, which is what makes the redirections in the callers'
    // strings work. Only standard output reaches the pipe.
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    std::array<char, 4096> buffer;
    // Reading goes on until fread returns 0, so the child can finish writing before pclose waits
    // for it. The bytes are appended, so callers pass an empty string.
    size_t got;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output->append(buffer.data(), got);
    int status = pclose(pipe);
    // pclose returns a wait status, not an exit code. A child ended by a signal gives -1, which
    // cannot be confused with a real exit code of 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SamplesTest, InspectPrintsTheDerivedPresentationAsJson) {
    std::string out;
    std::string manifest = kSamples + "template-timeline/manifest.mpd";
    // The limit of 3 is below the 4 segments present, so the checks below can tell the listed
    // segments from segmentCount, which must stay 4.
    ASSERT_EQ(0, run(std::string(DASHDUMP_PATH) + " inspect --json --segments 3 file://" + manifest + " 2>/dev/null", &out));
    nlohmann::json report = nlohmann::json::parse(out);
    EXPECT_EQ("static", report["type"]);
    EXPECT_EQ(8000000, report["durationUs"]);
    EXPECT_EQ(4000000, report["minBufferTimeUs"]);
    const auto& sets = report["periods"][0]["adaptationSets"];
    ASSERT_EQ(2u, sets.size());
    const auto& video = sets[0]["representations"];
    ASSERT_EQ(2u, video.size());
    // The order puts ffmpeg's stream 1 in front of stream 0, which is why the file names expected
    // below say stream1.
    EXPECT_EQ(40000, video[0]["bandwidth"]);  // bandwidth order
    EXPECT_EQ(160, video[0]["width"]);
    EXPECT_EQ("video", video[0]["streamType"]);
    EXPECT_EQ(4, video[0]["segmentCount"]);
    // Absolute: resolved against the manifest's own file:// URL.
    const std::string dir = kSamples + "template-timeline/";
    EXPECT_EQ(fileUrlFromPath(dir + "init-stream1.m4s"), video[0]["initUrl"]);
    EXPECT_TRUE(video[0]["initRange"].is_null());
    ASSERT_EQ(3u, video[0]["segments"].size());
    // List position 1 is the second segment, hence number 00002 in the name and a start of 2.0 s
    // after one segment of 2 s.
    EXPECT_EQ(fileUrlFromPath(dir + "chunk-stream1-00002.m4s"), video[0]["segments"][1]["url"]);
    EXPECT_DOUBLE_EQ(2.0, video[0]["segments"][1]["start"].get<double>());
    EXPECT_DOUBLE_EQ(2.0, video[0]["segments"][1]["duration"].get<double>());
    const auto& audio = sets[1]["representations"][0];
    EXPECT_EQ("audio", audio["streamType"]);
    // The first audio segment lasts 1.984 s, so audio boundaries do not coincide with the video
    // ones at 2.0 s and must come from the audio set's own timeline.
    EXPECT_DOUBLE_EQ(1.984, audio["segments"][1]["start"].get<double>());

    std::string text;
    ASSERT_EQ(0, run(std::string(DASHDUMP_PATH) + " inspect " + kSamples + "segment-list/manifest.mpd 2>/dev/null", &text));
    // The first media range of the first representation, as the manifest has it.
    std::string manifestText;
    // The expected range is read from the manifest itself, so this check holds no byte offsets
    // that would change with the sample.
    ASSERT_EQ(0, run("cat " + kSamples + "segment-list/manifest.mpd", &manifestText));
    size_t at = manifestText.find("<SegmentURL mediaRange=\"");
    // Has to stop the test here: adding to npos would wrap round to a small offset and pick up
    // unrelated text.
    ASSERT_NE(std::string::npos, at);
    at += strlen("<SegmentURL mediaRange=\"");
    // The position now stands just after the opening quote, so the length runs to the closing
    // quote and the range comes out bare.
    std::string firstRange = manifestText.substr(at, manifestText.find('"', at) - at);
    EXPECT_NE(std::string::npos, text.find("manifest-stream0.mp4 range " + firstRange)) << firstRange;
}

TEST(SamplesTest, InspectRejectsABadMpdWithOneLine) {
    // Three different causes: a document that opens but lacks a Period, a path with no file, and
    // an address of an unsupported kind.
    const struct {
        std::string path;
        const char* reason;
    } bad[] = {{std::string(DASH_SOURCE_DIR) + "/tests/mpd/fixtures/no-period.mpd", "MPD has no Period"},
               {std::string(DASH_SOURCE_DIR) + "/does-not-exist.mpd", "cannot open the file"},
               {"http://example.com/x.mpd", "only paths and file:// URLs"}};
    for (const auto& c : bad) {
        std::string err;
        // The order of the redirections matters: standard error is first pointed at the pipe, then
        // standard output is discarded. Reversed, both would be discarded and err would stay
        // empty.
        EXPECT_NE(0, run(std::string(DASHDUMP_PATH) + " inspect " + c.path + " 2>&1 >/dev/null", &err)) << c.path;
        // A position of 0 means the message begins with this text, so nothing may be printed
        // before it; the path is echoed as it was given.
        EXPECT_EQ(0u, err.find("dashdump: " + c.path + ": " + c.reason)) << err;  // the parser's reason
        EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
    }
}

// An on-demand representation, a live one and the keys added over time.
TEST(SamplesTest, InspectShowsIndexedAndLiveRepresentations) {
    std::string path = ::testing::TempDir() + "inspect-on-demand.mpd";
    {
        // The enclosing block closes the stream, and so flushes the manifest, before the tool
        // opens it.
        std::ofstream out(path);
        out << "<MPD profiles='urn:mpeg:dash:profile:isoff-on-demand:2011' type='static' minBufferTime='PT2S' "
               "mediaPresentationDuration='PT30S' suggestedPresentationDelay='PT3S'>"
               "<UTCTiming schemeIdUri='urn:mpeg:dash:utc:http-xsdate:2014' value='http://t/'/>"
               "<Period><AdaptationSet mimeType='video/mp4' lang='en'><Role value='main'/>"
               "<Representation id='v' bandwidth='1000'><BaseURL>v.mp4</BaseURL>"
               "<SegmentBase indexRange='862-1403'><Initialization range='0-861'/></SegmentBase>"
               "</Representation></AdaptationSet>"
               "<AdaptationSet mimeType='audio/mp4'><SegmentTemplate media='a-$Number%03d$.m4s' duration='3'/>"
               "<Representation id='a' bandwidth='64'/></AdaptationSet></Period></MPD>";
    }
    std::string text;
    ASSERT_EQ(0, run(std::string(DASHDUMP_PATH) + " inspect --segments 2 " + path + " 2>/dev/null", &text));
    EXPECT_NE(std::string::npos, text.find("segments from the index (range 862-1403)")) << text;
    EXPECT_NE(std::string::npos, text.find("v.mp4 range 0-861")) << text;
    // The dash after "range" stands for no byte range. Numbering starts at 1 by default, so the
    // second segment is 002 and starts after one duration of 3 s.
    EXPECT_NE(std::string::npos, text.find("a-002.m4s range - start 3 s duration 3 s")) << text;
    EXPECT_NE(std::string::npos, text.find("lang en, role main")) << text;

    std::string out;
    ASSERT_EQ(0, run(std::string(DASHDUMP_PATH) + " inspect --json --segments 2 " + path + " 2>/dev/null", &out));
    nlohmann::json report = nlohmann::json::parse(out);
    EXPECT_TRUE(report["minUpdatePeriodUs"].is_null());
    EXPECT_DOUBLE_EQ(3, report["suggestedPresentationDelayS"].get<double>());
    EXPECT_EQ("http://t/", report["utcTimings"][0]["value"]);
    EXPECT_EQ(fileUrlFromPath(path), report["documentUrl"]);
    const auto& sets = report["periods"][0]["adaptationSets"];
    EXPECT_EQ("main", sets[0]["role"]);
    // The set has no contentType attribute, so this value has to come from the mimeType video/mp4.
    EXPECT_EQ("video", sets[0]["contentType"]);
    const auto& video = sets[0]["representations"][0];
    EXPECT_TRUE(video["segmentsFromIndex"].get<bool>());
    EXPECT_EQ("862-1403", video["indexRange"]);
    // Initialization and index are two ranges of the same v.mp4, so the URLs match and only the
    // ranges differ.
    EXPECT_EQ(video["initUrl"], video["indexUrl"]);
    // Empty although two segments were asked for: their positions are in the file's index, which
    // the manifest only points to.
    EXPECT_EQ(0u, video["segments"].size());
    const auto& audio = sets[1]["representations"][0];
    EXPECT_FALSE(audio["segmentsFromIndex"].get<bool>());
    EXPECT_EQ(1, audio["startNumber"]);
    // 30 s of presentation in segments of 3 s gives 10.
    EXPECT_EQ(10, audio["segmentCount"]);
    ASSERT_EQ(2u, audio["segments"].size());
    EXPECT_DOUBLE_EQ(3, audio["segments"][1]["start"].get<double>());
    EXPECT_TRUE(audio["initUrl"].is_null());  // none described
    remove(path.c_str());
}

// The track list, the MPD's events and the low-latency signals.
TEST(SamplesTest, InspectShowsTracksEventsAndLowLatencySignals) {
    std::string path = ::testing::TempDir() + "inspect-signals.mpd";
    {
        std::ofstream out(path);
        out << "<MPD xmlns:cenc='urn:mpeg:cenc:2013' profiles='urn:mpeg:dash:profile:isoff-live:2011' type='static' "
               "minBufferTime='PT2S' mediaPresentationDuration='PT30S'>"
               "<ServiceDescription id='3'><Latency target='3500' max='6000'/><PlaybackRate min='0.96' max='1.04'/>"
               "</ServiceDescription>"
               "<Period start='PT10S'><EventStream schemeIdUri='urn:example:ads' value='v' timescale='1000'>"
               "<Event presentationTime='2500' duration='1000' id='9' contentEncoding='base64'>AAFiaW5hcnn/</Event>"
               "</EventStream>"
               "<AdaptationSet contentType='audio' mimeType='video/mp2t' lang='fre' codecs='ec-3'>"
               "<Label>Français</Label><Role schemeIdUri='urn:mpeg:dash:role:2011' value='main'/>"
               "<AudioChannelConfiguration schemeIdUri='urn:dolby:dash:audio_channel_configuration:2011' value='F801'/>"
               "<InbandEventStream schemeIdUri='urn:mpeg:dash:event:2012' value='1'/>"
               "<ContentProtection schemeIdUri='urn:mpeg:dash:mp4protection:2011' value='cenc' "
               "cenc:default_KID='9EB4050D-E44B-4802-932E-27D75083E266'/>"
               "<ContentProtection schemeIdUri='urn:uuid:e2719d58-a985-b3c9-781a-b030af78d30e'>"
               "<Laurl xmlns='http://dashif.org/guidelines/clearKey'>https://ck.example/</Laurl></ContentProtection>"
               "<SegmentTemplate media='a$Number$.ts' duration='2' availabilityTimeOffset='INF'/>"
               "<Representation id='a2' bandwidth='192000' audioSamplingRate='48000'/>"
               "<Representation id='a1' bandwidth='96000'/></AdaptationSet>"
               "<AdaptationSet mimeType='text/vtt' lang='en'><Role schemeIdUri='urn:mpeg:dash:role:2011' "
               "value='subtitle'/><Representation id='t' bandwidth='100'><BaseURL availabilityTimeOffset='1.5' "
               "availabilityTimeComplete='false'>en.vtt</BaseURL></Representation></AdaptationSet>"
               "</Period></MPD>";
    }
    std::string out;
    // With 0 the segments are left out of the listing, and the rest of the report is still
    // complete.
    ASSERT_EQ(0, run(std::string(DASHDUMP_PATH) + " inspect --json --segments 0 " + path + " 2>/dev/null", &out));
    nlohmann::json report = nlohmann::json::parse(out);
    EXPECT_EQ(3500, report["serviceDescriptions"][0]["latency"]["target"]);
    EXPECT_TRUE(report["serviceDescriptions"][0]["latency"]["min"].is_null());
    EXPECT_DOUBLE_EQ(1.04, report["serviceDescriptions"][0]["playbackRate"]["max"].get<double>());
    const auto& period = report["periods"][0];
    ASSERT_EQ(2u, period["tracks"].size());
    const auto& audio = period["tracks"][0];
    EXPECT_EQ("audio", audio["kind"]);
    // The set declares contentType audio next to mimeType video/mp2t, so this pins which of the
    // two wins. The text set below has only a mimeType and is classified by that.
    EXPECT_EQ("contentType", audio["classifiedBy"]);
    EXPECT_EQ("fre", audio["lang"]);
    // The tag is reported twice: as written, fre, and in its shorter form, fr.
    EXPECT_EQ("fr", audio["language"]);
    EXPECT_EQ("Français", audio["label"]);
    EXPECT_EQ("main", audio["roles"][0]["value"]);
    EXPECT_EQ("ec-3", audio["codecs"]);
    // The value F801 is a hexadecimal channel mask; the six bits set in it give six channels.
    EXPECT_EQ(6, audio["channels"]);
    EXPECT_EQ(48000, audio["samplingRate"]);
    ASSERT_EQ(2u, audio["ladder"].size());
    // The manifest lists the 192000 representation first, so finding 96000 here shows that the
    // ladder is sorted by bandwidth.
    EXPECT_EQ(96000, audio["ladder"][0]["bandwidth"]);
    // Key IDs are reported in lower case without the dashes of the attribute.
    EXPECT_EQ("9eb4050de44b4802932e27d75083e266", audio["protection"][0]["defaultKID"]);
    EXPECT_EQ("https://ck.example/", audio["protection"][1]["licenseUrl"]);
    EXPECT_FALSE(audio["protection"][1]["pssh"].get<bool>());
    EXPECT_EQ("urn:mpeg:dash:event:2012", audio["inbandEventStreams"][0]["schemeIdUri"]);
    const auto& text = period["tracks"][1];
    EXPECT_EQ("text", text["kind"]);
    EXPECT_EQ("mimeType", text["classifiedBy"]);
    EXPECT_EQ("subtitle", text["roles"][0]["value"]);
    const auto& event = period["eventStreams"][0]["events"][0];
    EXPECT_EQ(9, event["id"]);
    // Event times count from the Period start: 10 s plus 2500 ticks at 1000 per second is 12.5 s.
    // The duration has no such offset, so 1000 ticks are 1 s.
    EXPECT_EQ(12500000, event["timeUs"]);
    EXPECT_EQ(1000000, event["durationUs"]);
    // The payload is reported as hexadecimal, two digits a byte, so bytes that are not text
    // survive in JSON: 18 digits here, matching the 9 bytes in the text output.
    EXPECT_EQ("000162696e617279ff", event["data"]);
    const auto& sets = period["adaptationSets"];
    // JSON has no infinity, so this offset is a string, while the finite 1.5 below is a number.
    EXPECT_EQ("INF", sets[0]["representations"][0]["availabilityTimeOffset"]);
    EXPECT_EQ("audio", sets[0]["representations"][0]["streamType"]);
    EXPECT_DOUBLE_EQ(1.5, sets[1]["representations"][0]["availabilityTimeOffset"].get<double>());
    EXPECT_FALSE(sets[1]["representations"][0]["availabilityTimeComplete"].get<bool>());

    std::string lines;
    ASSERT_EQ(0, run(std::string(DASHDUMP_PATH) + " inspect --segments 0 " + path + " 2>/dev/null", &lines));
    EXPECT_NE(std::string::npos, lines.find("track 0 audio (by contentType) lang fre [fr] label Français")) << lines;
    EXPECT_NE(std::string::npos, lines.find("protection urn:mpeg:dash:mp4protection:2011 cenc kid "
                                            "9eb4050de44b4802932e27d75083e266")) << lines;
    EXPECT_NE(std::string::npos, lines.find("event id 9 at 12500000 us for 1000000 us, 9 bytes")) << lines;
    EXPECT_NE(std::string::npos, lines.find("service description 3: latency target 3500 ms")) << lines;
    // This representation says nothing about completeness, so the default of true is printed
    // beside its INF offset.
    EXPECT_NE(std::string::npos, lines.find("availability offset INF s, complete true")) << lines;
    remove(path.c_str());
}

}  // namespace
