// The document as a whole: mandatory attributes, type inference, period
// failures, file parsing, the debug dump and the parser's safety options.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "MpdTestUtil.h"
#include "QueryEverything.h"
#include "foundation/ALog.h"

using namespace android;
using namespace mpdtest;

namespace {

// Carries its own id, bandwidth and MIME type, so that a test using it fails only for the reason
// it is about.
const char* kRep = "<Representation id='1' bandwidth='100' mimeType='video/mp4'/>";

// Both arguments are pasted in unescaped, which lets a test leave out a mandatory attribute or add
// elements after the periods.
std::string mpdWith(const std::string& attributes, const std::string& periods) {
    return "<MPD " + attributes + ">" + periods + "</MPD>";
}

// Runs one valid period under different MPD attributes, so the outcome depends on the attributes
// alone.
TEST(MpdDocumentTest, MandatoryAttributesAndType) {
    const std::string period = "<Period>" + videoSet(kRep) + "</Period>";
    const std::string live = "profiles='urn:mpeg:dash:profile:isoff-live:2011' minBufferTime='PT2S'";
    // ok is the expected result of the parse, type the value expected in the model, and inferred
    // whether the live profile supplied a missing type. A null type means that the model's type is
    // not checked. Type values are compared with case: "Static" is kept as written and does not
    // count as static, so no duration is demanded, although attribute names match in any case.
    const struct {
        const char* name;
        std::string attributes;
        bool ok;
        const char* type;
        bool inferred;
    } cases[] = {
            {"live profile without type is dynamic", live, true, "dynamic", true},
            {"other profile without type is static", "profiles='urn:x' minBufferTime='PT2S'", false,
             "static", false},
            {"static without duration fails", live + " type='static'", false, "static", false},
            {"Static (capital) skips the duration check", live + " type='Static'", true, "Static", false},
            {"static with duration", live + " type='static' mediaPresentationDuration='PT5S'", true,
             "static", false},
            {"no profiles", "minBufferTime='PT2S' type='dynamic'", false, nullptr, false},
            {"no minBufferTime", "profiles='p' type='dynamic'", false, nullptr, false},
            {"names ignore case", "PROFILES='p' MinBufferTime='PT2S' TYPE='dynamic'", true, "dynamic",
             false},
    };
    for (const auto& c : cases) {
        sp<MpdParser> parser = parseText(mpdWith(c.attributes, period));
        EXPECT_EQ(c.ok, parser->isComplete()) << c.name;
        // initCheck reports the same outcome as isComplete, as 1 or 0.
        EXPECT_EQ(c.ok ? 1 : 0, parser->initCheck()) << c.name;
        if (c.type != nullptr) {
            // The type is checked after failed parses too. Without a live profile, a missing type
            // becomes "static", and the parse then fails for want of mediaPresentationDuration,
            // but the model still holds the type.
            ASSERT_NE(nullptr, model(parser).info().type) << c.name;
            EXPECT_STREQ(c.type, model(parser).info().type) << c.name;
        }
        EXPECT_EQ(c.inferred, model(parser).isLiveProfileInferred()) << c.name;
    }
}

TEST(MpdDocumentTest, PeriodFailures) {
    // No Period at all, and a Period without adaptation sets.
    EXPECT_FALSE(parseText(mpdWith("profiles='p' minBufferTime='PT1S' type='dynamic'", ""))->isComplete());
    sp<MpdParser> empty = parseText(staticMpd(""));
    EXPECT_FALSE(empty->isComplete());
    EXPECT_EQ(0, empty->initCheck());
    // Starts with three entries, so the empty result below proves that getMetaData clears the
    // vector even after a failed parse.
    std::vector<PeriodMeta> metas(3);
    empty->getMetaData(&metas, nullptr, nullptr);
    EXPECT_TRUE(metas.empty());

    // The second period fails: the first stays, the metrics are read, and
    // the MPD reports failure.
    std::string xml = mpdWith("profiles='p' minBufferTime='PT1S' type='dynamic'",
                              "<Period id='one'>" + videoSet(kRep) + "</Period><Period id='two'/>"
                              "<Metrics metrics='DVBErrors'><Range starttime='PT0S' duration='PT5S'/></Metrics>");
    sp<MpdParser> parser = parseText(xml);
    EXPECT_FALSE(parser->isComplete());
    const Mpdinfo& info = model(parser).info();
    // Only the period that was read completely is in the model; the failing one leaves no
    // half-filled entry behind.
    ASSERT_EQ(1u, info.periods.size());
    EXPECT_STREQ("one", info.periods[0].id);
    ASSERT_NE(nullptr, info.metrics);
    ASSERT_EQ(1u, info.metrics->size());
    EXPECT_STREQ("DVBErrors", (*info.metrics)[0].metrics);
}

TEST(MpdDocumentTest, NotXmlAtAll) {
    // The binary input needs its explicit length, since a string built from the literal alone
    // would end at the leading zero byte. The last input is well-formed XML whose root is not an
    // MPD.
    const std::string inputs[] = {"", "not xml", "<MPD", std::string("\0\1\2\3", 4), "<a/>"};
    for (const auto& input : inputs) EXPECT_FALSE(parseText(input)->isComplete());
    // A null buffer with a length of ten: the parse has to fail on the pointer and must not trust
    // the length.
    sp<MpdParser> nothing = make_sp<MpdParser>(static_cast<const void*>(nullptr), 10);
    EXPECT_FALSE(nothing->isComplete());
}

// Covers the optional parts of the MPD. What is absent stays null, as with availabilityEndTime,
// source and metrics, so a caller can tell it from a value that is present but empty.
TEST(MpdDocumentTest, MpdFieldsLocationsAndProgramInformation) {
    std::string body = videoSet(kRep);
    std::string xml =
            "<MPD profiles='p' type='dynamic' minBufferTime='PT1S' id='m' availabilityStartTime='2020' "
            "suggestedPresentationDelay='PT3S' maxSegmentDuration='PT2S'>"
            "<ProgramInformation lang='en'><Title>T</Title><Copyright>C</Copyright></ProgramInformation>"
            "<Location>http://a/1.mpd</Location><!-- x --><Location>http://a/2.mpd</Location>"
            "<BaseURL>http://cdn/</BaseURL>"
            "<Period>" + body + "</Period></MPD>";
    sp<MpdParser> parser = parseText(xml);
    ASSERT_TRUE(parser->isComplete());
    const Mpdinfo& info = model(parser).info();
    EXPECT_STREQ("m", info.id);
    EXPECT_STREQ("PT3S", info.suggestedPresentationDelay);
    EXPECT_STREQ("PT2S", info.maxSegmentDuration);
    EXPECT_EQ(nullptr, info.availabilityEndTime);
    ASSERT_NE(nullptr, info.locations);
    // The comment between the two Location elements is not counted, and the list keeps document
    // order.
    ASSERT_EQ(2u, info.locations->size());
    EXPECT_STREQ("http://a/2.mpd", (*info.locations)[1]);
    ASSERT_NE(nullptr, info.programInformation);
    const ProgramInformation& program = info.programInformation->front();
    EXPECT_STREQ("en", program.lang);
    EXPECT_STREQ("T", program.title);
    EXPECT_EQ(nullptr, program.source);
    EXPECT_STREQ("C", program.copyright);
    ASSERT_NE(nullptr, info.baseURLs);
    EXPECT_STREQ("http://cdn/", info.baseURLs->front().url);
    EXPECT_EQ(nullptr, info.metrics);
}

TEST(MpdDocumentTest, ParsesFromAFile) {
    // DASH_SOURCE_DIR has to be defined by the build, so that the fixture is found from any
    // working directory.
    std::string path = std::string(DASH_SOURCE_DIR) + "/tests/mpd/fixtures/two-periods.mpd";
    sp<MpdParser> parser = make_sp<MpdParser>(path.c_str());
    ASSERT_TRUE(parser->isComplete());
    EXPECT_EQ(2u, model(parser).info().periods.size());
    // A file that cannot be opened still gives a parser object; the failure shows only in
    // isComplete.
    EXPECT_FALSE(make_sp<MpdParser>("/nonexistent/file.mpd")->isComplete());
}

// Reads in binary mode so that the comparison is byte for byte. A file that cannot be opened gives
// an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The dump path is a property that outlives each parser, so the steps build on each other: set the
// path, parse, compare, change the path, and at the end put the default back.
TEST(MpdDocumentTest, DebugDumpAppendsEveryParseFromMemory) {
    std::string path = ::testing::TempDir() + "mpd-dump-test.txt";
    // The dump appends, so a file left by an earlier run would spoil the comparison.
    remove(path.c_str());
    property_set(kMpdDumpPathKey, path.c_str());
    const std::string first = staticMpd(videoSet(kRep));
    const std::string second = "garbage that is not an MPD";
    // The object is dropped at once: constructing it already parses the text and writes the dump.
    make_sp<MpdParser>(first.data(), static_cast<int>(first.size()));
    make_sp<MpdParser>(second.data(), static_cast<int>(second.size()));
    // The second input is no MPD and is in the dump all the same, so the dump does not depend on a
    // successful parse. The texts follow each other with nothing in between.
    EXPECT_EQ(first + second, readFile(path));

    // Parsing a file writes nothing; an empty setting turns the dump off.
    std::string file = std::string(DASH_SOURCE_DIR) + "/tests/mpd/fixtures/two-periods.mpd";
    make_sp<MpdParser>(file.c_str());
    property_set(kMpdDumpPathKey, "");
    make_sp<MpdParser>(first.data(), static_cast<int>(first.size()));
    // Unchanged after one parse from a file and one from memory with the dump turned off.
    EXPECT_EQ(first + second, readFile(path));

    // An unopenable dump file does not stop the parse.
    property_set(kMpdDumpPathKey, "/nonexistent-dir/dump.txt");
    EXPECT_TRUE(make_sp<MpdParser>(first.data(), static_cast<int>(first.size()))->isComplete());
    // Null removes the setting, unlike the empty string above, which is a setting of its own. The
    // path then falls back to the default, and later tests do not inherit the one used here.
    property_set(kMpdDumpPathKey, nullptr);
    EXPECT_EQ(kMpdDumpDefaultPath, mpdDumpPath());
    remove(path.c_str());
}

// A dump nobody asked for is a file written where the user never wanted
// one: off unless a path is set, and capped in size.
TEST(MpdDocumentTest, DebugDumpIsOffByDefaultAndCapped) {
    property_set(kMpdDumpPathKey, nullptr);
    property_set(kMpdDumpMaxBytesKey, nullptr);
    EXPECT_EQ("", mpdDumpPath());
    EXPECT_EQ(int64_t(16) << 20, mpdDumpMaxBytes());
    const std::string first = staticMpd(videoSet(kRep));
    EXPECT_FALSE(dumpMpd(first.data(), first.size()));

    std::vector<std::string> warnings;
    std::mutex warningsLock;
    const int level = setLogLevel(ANDROID_LOG_WARN);
    setLogSink([&](int priority, const char*, const char* message) {
        std::lock_guard<std::mutex> lock(warningsLock);
        if (priority == ANDROID_LOG_WARN) warnings.push_back(message);
    });
    const std::string path = ::testing::TempDir() + "mpd-dump-cap-test.txt";
    remove(path.c_str());
    property_set(kMpdDumpPathKey, path.c_str());
    property_set(kMpdDumpMaxBytesKey, std::to_string(first.size() + 10).c_str());
    make_sp<MpdParser>(first.data(), static_cast<int>(first.size()));
    // Past the cap: refused whole, and so is everything after, however
    // small; one warning says so.
    for (int i = 0; i < 3; ++i) make_sp<MpdParser>(first.data(), static_cast<int>(first.size()));
    EXPECT_FALSE(dumpMpd("tiny", 4));
    EXPECT_EQ(first, readFile(path));
    setLogSink(nullptr);
    setLogLevel(level);
    ASSERT_EQ(1u, warnings.size());
    EXPECT_NE(std::string::npos, warnings[0].find(kMpdDumpMaxBytesKey));

    // The cap counts what the file already holds (an earlier run's dump).
    const std::string full = ::testing::TempDir() + "mpd-dump-full-test.txt";
    {
        std::ofstream out(full, std::ios::binary);
        out << std::string(first.size() + 5, 'x');
    }
    property_set(kMpdDumpPathKey, full.c_str());
    EXPECT_FALSE(dumpMpd(first.data(), first.size()));
    // A cap that is no number falls back to the default.
    property_set(kMpdDumpMaxBytesKey, "lots");
    EXPECT_EQ(int64_t(16) << 20, mpdDumpMaxBytes());
    property_set(kMpdDumpPathKey, "");
    property_set(kMpdDumpMaxBytesKey, nullptr);
    remove(path.c_str());
    remove(full.c_str());
}

// The entity names a file that really exists with known content, so if the parser loaded it, the
// text would show up in the BaseURL.
TEST(MpdDocumentTest, ExternalEntitiesAreNotLoaded) {
    std::string secretPath = ::testing::TempDir() + "mpd-secret.txt";
    {
        // The inner scope closes the stream, which puts the content on disk before the parser
        // could read it.
        std::ofstream secret(secretPath);
        secret << "SECRET-CONTENT";
    }
    std::string xml = "<?xml version='1.0'?>\n<!DOCTYPE MPD [<!ENTITY leak SYSTEM 'file://" + secretPath +
                      "'>]>\n" +
                      "<MPD profiles='p' type='dynamic' minBufferTime='PT1S'><BaseURL>x&leak;y</BaseURL>"
                      "<Period>" + videoSet(kRep) + "</Period></MPD>";
    sp<MpdParser> parser = parseText(xml);
    const Mpdinfo& info = model(parser).info();
    // Either outcome is accepted: no BaseURL at all, or one without the file's text. Only the
    // start of the marker is searched for, so partly loaded content is caught too.
    if (info.baseURLs != nullptr) {
        EXPECT_EQ(std::string::npos, std::string(info.baseURLs->front().url).find("SECRET"));
    }
    // The same through a file.
    std::string mpdPath = ::testing::TempDir() + "mpd-entity.mpd";
    {
        std::ofstream out(mpdPath);
        out << xml;
    }
    // Parsing from a path uses a different constructor than parsing from memory, and external
    // entities must stay unloaded there as well.
    sp<MpdParser> fromFile = make_sp<MpdParser>(mpdPath.c_str());
    const Mpdinfo& fileInfo = model(fromFile).info();
    if (fileInfo.baseURLs != nullptr) {
        EXPECT_EQ(std::string::npos, std::string(fileInfo.baseURLs->front().url).find("SECRET"));
    }
    remove(secretPath.c_str());
    remove(mpdPath.c_str());
}

TEST(MpdDocumentTest, ModelDoesNotDependOnTheInputBuffer) {
    std::string xml = staticMpd(videoSet("<Representation id='keep' bandwidth='5' mimeType='video/mp4'/>"));
    sp<MpdParser> parser = parseText(xml);
    // Overwrites the text in place after the parse. If the model pointed into this buffer, the id
    // would now read as a run of x instead of "keep".
    std::fill(xml.begin(), xml.end(), 'x');
    EXPECT_STREQ("keep", model(parser).info().periods[0].adaptationSets[0].representations[0].id);
}

}  // namespace

namespace {

// The first fatal reason, as dashdump inspect prints it.
TEST(MpdDocumentTest, FailureReasons) {
    const std::string set = videoSet(kRep);
    // Leaves the MPD element open; each case adds its periods and the closing tag.
    const std::string head = "<MPD profiles='p' type='dynamic' minBufferTime='PT1S'>";
    // The cases run from unreadable XML through missing MPD attributes to faults inside a period.
    // Periods and sets are numbered from zero in the reasons: in the case with two periods the
    // first is sound, so the reason names Period 1 and its AdaptationSet 0.
    const struct {
        std::string xml;
        const char* reason;  // a prefix of the reason
    } cases[] = {
            {"", "the document is empty"},
            {"<MPD", "XML error at line 1: "},
            {"<?xml version='1.0'?>\n<MPD profiles='p'>\n<Period></Perio>\n</MPD>", "XML error at line 3: "},
            {"<MPD minBufferTime='PT1S'/>", "MPD lacks the mandatory attribute profiles"},
            {"<MPD profiles='p'/>", "MPD lacks the mandatory attribute minBufferTime"},
            {"<MPD profiles='p' minBufferTime='PT1S' type='static'/>",
             "a static MPD lacks the mandatory attribute mediaPresentationDuration"},
            {head + "</MPD>", "MPD has no Period"},
            {head + "<Period/></MPD>", "Period 0: no AdaptationSet"},
            {head + "<Period>" + set + "</Period><Period><AdaptationSet/><AdaptationSet/></Period></MPD>",
             "Period 1: AdaptationSet 0: no Representation"},
            {head + "<Period>" + videoSet("<Representation id='a'/>") + "</Period></MPD>",
             "Period 0: AdaptationSet 0: Representation \"a\" lacks the mandatory attribute bandwidth"},
            {head + "<Period xlink:href='http://x/p' xmlns:xlink='http://www.w3.org/1999/xlink'/></MPD>",
             "MPD has no Period that is not a remote element"},
    };
    for (const auto& c : cases) {
        sp<MpdParser> parser = parseText(c.xml);
        ASSERT_FALSE(parser->isComplete()) << c.xml;
        // rfind with position 0 returns 0 only when the reason starts with the expected text. A
        // prefix is enough because the XML errors go on with more detail after the line number.
        EXPECT_EQ(0u, parser->failureReason().rfind(c.reason, 0)) << c.xml << "\n -> " << parser->failureReason();
    }
    // A successful parse leaves the reason empty.
    EXPECT_EQ("", parseText(staticMpd(set))->failureReason());
    sp<MpdParser> missing = make_sp<MpdParser>("/nonexistent/file.mpd");
    // Here the whole text is compared, including the system's wording for a missing file.
    EXPECT_EQ("cannot open the file: No such file or directory", missing->failureReason());
}

// A remote element that is not resolved is dropped; its local siblings
// stay playable.
TEST(MpdDocumentTest, UnresolvedRemoteElementsAreDropped) {
    const std::string set = videoSet(kRep);
    std::string xml =
            "<MPD profiles='p' type='static' mediaPresentationDuration='PT30S' minBufferTime='PT1S' "
            "xmlns:xlink='http://www.w3.org/1999/xlink'>"
            "<Period id='one' duration='PT10S'>" + set +
            "<AdaptationSet xlink:href='http://x/set' xlink:actuate='onLoad'/></Period>"
            "<Period id='remote' xlink:href='http://x/period' xlink:actuate='onRequest'/>"
            "<Period id='zero' xlink:href='urn:mpeg:dash:resolve-to-zero:2013'>" + set + "</Period>"
            "<Period id='two' start='PT10S'><AdaptationSet mimeType='video/mp4'>"
            "<SegmentList xlink:href='http://x/list'/><SegmentTemplate media='$Number$' duration='2'/>"
            "<Representation id='1' bandwidth='100'/></AdaptationSet></Period></MPD>";
    sp<MpdParser> parser = parseText(xml);
    ASSERT_TRUE(parser->isComplete()) << parser->failureReason();
    const Mpdinfo& info = model(parser).info();
    // Of four periods two remain. The remote one goes, and so does the resolve-to-zero one, even
    // though it has an adaptation set of its own. Indexes count the survivors, so "two" is period
    // 1.
    ASSERT_EQ(2u, info.periods.size());
    EXPECT_STREQ("one", info.periods[0].id);
    // The remote set is dropped from period "one" without failing the period, because a local set
    // is left.
    EXPECT_EQ(1u, info.periods[0].adaptationSets.size());
    EXPECT_STREQ("two", info.periods[1].id);
    // The remote SegmentList is gone, so the template describes the segments.
    EXPECT_EQ(nullptr, info.periods[1].adaptationSets[0].segmentList);
    std::vector<PeriodMeta> metas;
    parser->getMetaData(&metas, nullptr, nullptr);
    ASSERT_EQ(2u, metas.size());
    EXPECT_DOUBLE_EQ(10, metas[1].start);
    // The period runs from 10 s to the end of the presentation at 30 s, so 20 s in segments of 2 s
    // give 10.
    EXPECT_EQ(10, metas[1].adaptationMetas[0].repParams[0].segmentCount);
}

// Notices of a normal parse are debug or verbose: an error in the log
// means an error.
TEST(MpdDocumentTest, ANormalParseLogsNoError) {
    std::vector<std::string> errors;
    // The most detailed level lets every message reach the sink, which then picks out the errors
    // itself. The old level is kept to be restored below.
    int previous = setLogLevel(ANDROID_LOG_VERBOSE);
    // The sink holds a reference to the local vector, so it has to be removed before this test
    // returns.
    setLogSink([&errors](int priority, const char* tag, const char* message) {
        // The tag may be null, and a std::string must not be built from a null pointer.
        if (priority >= ANDROID_LOG_ERROR) errors.push_back(std::string(tag ? tag : "") + ": " + message);
    });
    // Touches many readers in one valid document: program information, content protection, a
    // component, a role, a template with a timeline, and a SegmentBase.
    const std::string xml =
            "<MPD profiles='urn:mpeg:dash:profile:isoff-live:2011' type='static' mediaPresentationDuration='PT8S' "
            "minBufferTime='PT2S'><ProgramInformation><Title>t</Title><Source>s</Source></ProgramInformation>"
            "<Period><AdaptationSet mimeType='video/mp4' contentType='video' segmentAlignment='true'>"
            "<ContentProtection schemeIdUri='urn:uuid:79f0049a-4098-8642-ab92-e65be0885f95'><pro>h</pro>"
            "</ContentProtection><ContentComponent id='1'/><Role schemeIdUri='r' value='main'/>"
            "<SegmentTemplate timescale='1000' media='$Number$.m4s' initialization='i.mp4'>"
            "<Initialization sourceURL='x'/><SegmentTimeline><S t='0' d='2000' r='3'/></SegmentTimeline>"
            "</SegmentTemplate><Representation id='1' bandwidth='1'/></AdaptationSet>"
            "<AdaptationSet mimeType='audio/mp4'><Representation id='2' bandwidth='1'><BaseURL>a.mp4</BaseURL>"
            "<SegmentBase indexRange='100-200'/></Representation></AdaptationSet></Period></MPD>";
    sp<MpdParser> parser = parseText(xml);
    // Expected, not asserted: an assertion would leave the test here, with the sink still
    // installed and pointing at a dead vector.
    EXPECT_TRUE(parser->isComplete());
    queryEverything(parser);
    // A snapshot of the errors so far, because the broken parse below adds to the same vector.
    std::vector<std::string> normal = errors;
    // The counter-check: it must log at least one error. Otherwise an empty list could just mean
    // that the sink receives nothing.
    sp<MpdParser> broken = parseText("<MPD profiles='p'/>");
    EXPECT_FALSE(broken->isComplete());
    setLogSink(nullptr);
    setLogLevel(previous);
    // Reported only after the sink and the level are restored, one failure for each message.
    for (const std::string& error : normal) ADD_FAILURE() << "a normal parse logged: " << error;
    EXPECT_GT(errors.size(), normal.size());  // a real failure still does
}

}  // namespace
