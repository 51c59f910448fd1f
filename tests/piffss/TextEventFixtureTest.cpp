// The text-track and timed-event presentations of tests/piffss/fixtures
// (scripts/make-track-fixtures.py, scripts/make-event-fixtures.py) through
// the whole pipeline, fed as the segment fetcher feeds them: every 'emsg'
// with the script's time and payload, as soon as its segment is parsed;
// every unit against ffprobe's table, damaged events or not; every WebVTT
// and TTML cue with the script's time and text; the sideloaded files
// through the WebVTT parser.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "FixturePlay.h"
#include "foundation/ALog.h"
#include "foundation/media/MediaDefs.h"
#include "foundation/media/TtmlParser.h"
#include "foundation/media/WebVttParser.h"

using namespace piffstest;
using android::APiffParser;
using android::PiffEvent;
using android::sp;

namespace {

// Parsing runs with exceptions off, so a missing or malformed file gives a discarded value instead
// of a throw. The EXPECT records that under the file's name but doesn't stop the caller, which
// goes on to index the result.
nlohmann::json loadJson(const std::string& name) {
    std::ifstream in(fixturePath(name));
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << name;
    return doc;
}

// High nibble first and lower case, as the reference table writes its payloads: the byte 0x2f
// becomes "2f". The hex() of StreamBuilder.h writes upper case, so the two aren't interchangeable
// in a string comparison.
std::string hexOf(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xf]);
    }
    return out;
}

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A null format and an absent key both come back as "(none)", so a comparison fails with readable
// text instead of building a std::string from a null pointer.
std::string formatString(const sp<android::MetaData>& format, uint32_t key) {
    const char* value = nullptr;
    if (format == nullptr || !format->findCString(key, &value)) return "(none)";
    return value;
}

// ---- Inband events ----------------------------------------------------------

struct RefEvent {
    std::string scheme, value, data;
    uint32_t id = 0;
    int64_t timeUs = 0, durationUs = 0;
    int version = 0;
    size_t segment = 0;  // 1-based
};

// Reads the reference events in file order, which is also the order expectEvents compares them in.
// The document is const, so operator[] can't add a key that is absent: an entry has to carry all
// the keys read here.
std::vector<RefEvent> inbandEvents() {
    std::vector<RefEvent> out;
    const nlohmann::json doc = loadJson("events/events.json");
    for (const auto& e : doc["inband"]) {
        RefEvent r;
        r.scheme = e["scheme"];
        r.value = e["value"];
        r.data = e["data"];
        r.id = e["id"];
        r.timeUs = e["timeUs"];
        r.durationUs = e["durationUs"];
        r.version = e["version"];
        r.segment = e["segment"];
        out.push_back(r);
    }
    return out;
}

// Compares by position, so order counts as well as content. The reference times are relative to
// the period; timeOffsetUs moves the start time only, never the duration. The size check comes
// first because the loop indexes both lists with one counter. Its ASSERT leaves this helper alone,
// and the calling test carries on.
void expectEvents(const std::vector<PiffEvent>& got, const std::vector<RefEvent>& want, int64_t timeOffsetUs,
                  const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        const std::string where = what + " event id " + std::to_string(want[i].id);
        EXPECT_EQ(got[i].schemeIdUri, want[i].scheme) << where;
        EXPECT_EQ(got[i].value, want[i].value) << where;
        EXPECT_EQ(got[i].id, want[i].id) << where;
        EXPECT_EQ(got[i].version, want[i].version) << where;
        EXPECT_EQ(got[i].timeUs, want[i].timeUs + timeOffsetUs) << where;
        EXPECT_EQ(got[i].durationUs, want[i].durationUs) << where;
        EXPECT_EQ(hexOf(got[i].messageData), want[i].data) << where;
        EXPECT_FALSE(got[i].placedBySegmentStart) << where;
    }
}

// Counts the warnings that start with `prefix` while it lives.
class WarningCount {
public:
    // Sets the log level to WARN and keeps the value that the call returns, to be put back at the
    // end. The sink captures this, so the object must stay in place while the sink is installed.
    // Use one at a time: the destructor clears the sink instead of restoring an earlier one.
    explicit WarningCount(std::string prefix) : mPrefix(std::move(prefix)) {
        mLevel = android::setLogLevel(android::ANDROID_LOG_WARN);
        android::setLogSink([this](int priority, const char*, const char* message) {
            // Messages may come from the consumer thread as well as from the test's own, so the
            // counter is guarded here and in count().
            std::lock_guard<std::mutex> lock(mLock);
            // rfind with position 0 can match only at the very beginning, which makes it a
            // starts-with test. The priority has to be exactly WARN, so an error with the same
            // prefix isn't counted.
            if (priority == android::ANDROID_LOG_WARN && std::string(message).rfind(mPrefix, 0) == 0) ++mCount;
        });
    }
    ~WarningCount() {
        android::setLogSink(nullptr);
        android::setLogLevel(mLevel);
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mLock);
        return mCount;
    }

private:
    const std::string mPrefix;
    int mLevel = 0;
    std::mutex mLock;
    size_t mCount = 0;
};

// A representation of events/, its media segments from events/damaged/
// when asked: the same samples beside damaged 'emsg' boxes, so the same
// table.
Representation eventRepresentation(const std::string& stream, bool damaged) {
    // The init segment and the packet table stay those of the undamaged stream; for the damaged
    // variant only the media bytes are swapped below. That is what lets a single table check both.
    Representation rep = loadRepresentation("events", stream);
    if (!damaged) return rep;
    for (size_t i = 0; i < rep.segments.size(); ++i) {
        char name[96];
        // File numbers start at 1 while the vector starts at 0: segment 0 of stream0 comes from
        // chunk-stream0-00001.m4s.
        snprintf(name, sizeof(name), "events/damaged/chunk-%s-%05zu.m4s", stream.c_str(), i + 1);
        rep.segments[i] = readFile(fixturePath(name));
        EXPECT_FALSE(rep.segments[i].empty()) << name;
    }
    return rep;
}

// Plays each case at four chunk sizes, with a new parser every time. The main thread feeds and
// collects events segment by segment, while a Consumer thread pulls the audio or video units,
// which are checked after the end of stream.
TEST(PiffEventFixtures, EveryEventOfEveryRepresentationOnceBesideEveryUnit) {
    const std::vector<RefEvent> reference = inbandEvents();
    // The exact counts guard the test itself: with an empty reference list, the per-segment
    // comparisons would expect no events and prove nothing.
    ASSERT_EQ(reference.size(), 6u);
    const size_t damagedBoxes = loadJson("events/events.json")["damaged"].size();
    ASSERT_EQ(damagedBoxes, 5u);
    struct Case {
        const char* stream;
        bool damaged;
        int64_t timeOffsetUs;  // the period's place on the presentation timeline
    };
    // The same reference events serve all three streams, so a case differs only in the samples
    // around the boxes, the damage and the offset. The last case shows that 30 s is added to event
    // and unit times alike.
    const Case cases[] = {{"stream0", false, 0}, {"stream1", false, 0}, {"stream2", false, 0},
                          {"stream0", true, 0},  {"stream1", true, 0},  {"stream2", true, 0},
                          {"stream2", false, 30000000}};
    for (const Case& c : cases) {
        const Representation rep = eventRepresentation(c.stream, c.damaged);
        ASSERT_EQ(rep.segments.size(), 3u) << rep.name;
        const int32_t type = rep.codecType == "video" ? APiffParser::SOURCE_PIFF_VIDEO : APiffParser::SOURCE_PIFF_AUDIO;
        // 0 feeds a segment whole. Small sizes cut it at places unrelated to box boundaries: at 37
        // bytes a feed ends at offsets 37, 74, 111 and so on, so the parser must resume in the
        // middle of a box.
        for (size_t chunk : {size_t(0), size_t(65536), size_t(1000), size_t(37)}) {
            const std::string what = rep.name + (c.damaged ? " damaged" : "") + " chunk " + std::to_string(chunk) +
                                     " offset " + std::to_string(c.timeOffsetUs);
            // Declared before the parser and the consumer, and therefore destroyed after them, so
            // the sink is still valid for whatever they log while shutting down.
            WarningCount skipped("emsg at ");
            sp<APiffParser> parser = new APiffParser;
            ASSERT_EQ(android::OK, parser->start());
            // Started before anything is fed: its thread polls until the parser has created the
            // source, then blocks for units while the loop below goes on feeding.
            Consumer consumer(parser, type);
            std::vector<Segment> segments = segmentsOf(rep, c.timeOffsetUs);
            // Entry 0 is the init segment, so media segments begin at index 1, and s can be
            // compared directly with the 1-based segment number of a reference event.
            feedSegment(*parser, segments[0], chunk);
            std::vector<PiffEvent> all;
            for (size_t s = 1; s < segments.size(); ++s) {
                feedSegment(*parser, segments[s], chunk);
                // A segment's events are out once it is parsed, whatever
                // time they announce (id 4 lies in the next segment).
                std::vector<PiffEvent> events;
                // feedSegment drains the parser before it returns, so the segment has been parsed
                // by now. Taking events without that drain could miss some that are still on their
                // way.
                parser->takeEvents(&events);
                std::vector<RefEvent> expected;
                for (const RefEvent& r : reference) {
                    if (r.segment == s) expected.push_back(r);
                }
                expectEvents(events, expected, c.timeOffsetUs, what + " segment " + std::to_string(s));
                all.insert(all.end(), events.begin(), events.end());
            }
            // Must come before finish(), which waits for the stream to end. Without it, the
            // consumer would wait out its 20 seconds and report a failure.
            parser->signalEOS(android::ERROR_END_OF_STREAM);
            expectUnits(consumer.finish(), rep.packets, rep, c.timeOffsetUs, what);
            EXPECT_EQ(consumer.finalResult(), android::ERROR_END_OF_STREAM) << what;
            std::vector<PiffEvent> late;
            // Events already taken must not be handed out again, and the end of the stream must
            // not release further ones.
            EXPECT_EQ(parser->takeEvents(&late), 0u) << what;
            // Catches a reference event whose segment number matches none of those fed. The filter
            // above would leave it out of each expected list, and the comparisons would still
            // pass.
            EXPECT_EQ(all.size(), reference.size()) << what;
            // Each damaged box is named in the log, and only those.
            EXPECT_EQ(skipped.count(), c.damaged ? damagedBoxes : 0u) << what;
            parser->stop();
        }
    }
}

// A switch to the other video representation after segment 1, its init
// segment first (as the fetcher does): each segment's events once, placed
// with the new track, and the units of whichever representation played.
TEST(PiffEventFixtures, EventsAcrossARepresentationSwitch) {
    // One reference list covers both representations, so after the switch the full list is still
    // expected, in order and without repeats. Here the events are taken once at the end, so they
    // also have to stay queued across the new init segment.
    const std::vector<RefEvent> reference = inbandEvents();
    const Representation small = eventRepresentation("stream0", false);
    const Representation large = eventRepresentation("stream1", false);
    // The expected packets come from both representations, but expectUnits gets only the large one
    // to interpret them. Their time bases must therefore agree.
    ASSERT_EQ(small.timeBaseDen, large.timeBaseDen);
    for (size_t chunk : {size_t(0), size_t(1000)}) {
        const std::string what = "switch chunk " + std::to_string(chunk);
        sp<APiffParser> parser = new APiffParser;
        ASSERT_EQ(android::OK, parser->start());
        Consumer consumer(parser, APiffParser::SOURCE_PIFF_VIDEO);
        // The second value is the start in seconds, passed with the first chunk of a segment. An
        // init segment carries the start of the media segment that follows it: the large one's
        // init and its segments[1] both have 2.0.
        const std::vector<Segment> segments = {{small.init, 0.0},         {small.segments[0], 0.0},
                                               {large.init, 2.0},         {large.segments[1], 2.0},
                                               {large.segments[2], 4.0}};
        for (const Segment& segment : segments) feedSegment(*parser, segment, chunk);
        parser->signalEOS(android::ERROR_END_OF_STREAM);
        // Indexes are 0-based here: packets of segment 0 come from the small representation, those
        // of 1 and 2 from the large one, matching the feeding order above.
        std::vector<ProbePacket> expected = small.packetsOfSegment(0);
        for (size_t s : {size_t(1), size_t(2)}) {
            for (const ProbePacket& p : large.packetsOfSegment(s)) expected.push_back(p);
        }
        expectUnits(consumer.finish(), expected, large, 0, what);
        std::vector<PiffEvent> events;
        parser->takeEvents(&events);
        expectEvents(events, reference, 0, what);
        parser->stop();
    }
}

// ---- Segmented text ---------------------------------------------------------

struct RefCue {
    int64_t startUs = 0, endUs = 0;
    // text keeps its markup, as the track carries it; plainText is the same cue with the markup
    // removed.
    std::string text, plainText, settings, id;
};

RefCue cueOf(const nlohmann::json& j) {
    RefCue c;
    c.startUs = j["startUs"];
    c.endUs = j["endUs"];
    c.text = j["text"];
    c.plainText = j["plainText"];
    c.settings = j["settings"];
    c.id = j["id"];
    return c;
}

std::vector<RefCue> cuesOf(const nlohmann::json& list) {
    std::vector<RefCue> out;
    for (const auto& j : list) out.push_back(cueOf(j));
    return out;
}

// tracks/<stream> or tracks/damaged/<stream>.
Representation textRepresentation(const std::string& folder, const std::string& stream) {
    // Fills in only the name, init and media segments. There is no packet table for text, so units
    // are checked against the cue files and not through expectUnits.
    Representation rep;
    rep.name = folder + "/" + stream;
    rep.init = readFile(fixturePath(folder + "/init-" + stream + ".m4s"));
    for (int n = 1;; ++n) {
        char name[128];
        snprintf(name, sizeof(name), "%s/chunk-%s-%05d.m4s", folder.c_str(), stream.c_str(), n);
        Bytes segment = readFile(fixturePath(name));
        // The number of chunks isn't known in advance: the first file that reads as empty ends the
        // search. A gap also ends it, so with chunk 2 absent only chunk 1 would load, and the size
        // check below reports it.
        if (segment.empty()) break;
        rep.segments.push_back(std::move(segment));
    }
    EXPECT_FALSE(rep.init.empty()) << rep.name;
    EXPECT_EQ(rep.segments.size(), 3u) << rep.name;
    return rep;
}

// The cue pieces of successive samples joined again: a piece that starts
// where an open cue with the same id, settings and text ends continues it.
std::vector<RefCue> joinPieces(const std::vector<Unit>& units) {
    // Example: a piece at 1500000 lasting 500000 opens a cue ending at 2000000; an equal piece at
    // 2000000 lasting 700000 extends it to 2700000. Units must come in time order. Two separate
    // cues that touch and are alike in id, settings and text would also become one, so the
    // reference must not hold such a pair.
    std::vector<RefCue> cues;
    for (const Unit& u : units) {
        const std::string text = textOf(u.data);
        bool joined = false;
        // All cues so far are searched, not just the last, because cues can overlap and the pieces
        // of one may be separated by those of another. The result keeps the order in which the
        // cues first appeared.
        for (RefCue& c : cues) {
            if (c.endUs == u.timeUs && c.id == u.cueId && c.settings == u.cueSettings && c.text == text) {
                c.endUs = u.timeUs + u.durationUs;
                joined = true;
                break;
            }
        }
        if (joined) continue;
        RefCue c;
        c.startUs = u.timeUs;
        c.endUs = u.timeUs + u.durationUs;
        c.text = text;
        c.id = u.cueId;
        c.settings = u.cueSettings;
        cues.push_back(c);
    }
    return cues;
}

// Damaged samples (tracks/damaged) cost their own cues only, each with a
// warning; the pieces of the good samples are all there.
TEST(PiffTextFixtures, WebVttTrackGivesEveryCueOfEverySampleAndTheWholeCues) {
    // Checks the track twice: piece by piece against the samples' own cue lists, then joined into
    // whole cues against the file's overall list. The second check shows that cutting a cue at
    // sample boundaries loses nothing.
    struct Case {
        const char* folder;
        size_t chunk;
        int64_t offsetUs;  // the period's place on the presentation timeline
    };
    const Case cases[] = {{"tracks", 0, 0},          {"tracks", 100, 0},         {"tracks", 7, 0},
                          {"tracks", 100, 30000000}, {"tracks/damaged", 0, 0}, {"tracks/damaged", 7, 0}};
    for (const Case& c : cases) {
        const nlohmann::json reference = loadJson(std::string(c.folder) + "/stream3.cues.json");
        std::vector<RefCue> pieces;
        size_t damaged = 0;
        // Flattens the samples' cues into one list in the order the units should arrive. The
        // "cues" list is read before "damaged" is looked at, so a damaged sample needs that key
        // too.
        for (const auto& sample : reference["samples"]) {
            for (const auto& cue : sample["cues"]) pieces.push_back(cueOf(cue));
            damaged += sample.contains("damaged") ? 1 : 0;
        }
        const std::vector<RefCue> cues = cuesOf(reference["cues"]);
        const Representation rep = textRepresentation(c.folder, "stream3");
        const size_t chunk = c.chunk;
        const std::string what = rep.name + " chunk " + std::to_string(chunk) + " offset " +
                                 std::to_string(c.offsetUs);
        WarningCount warnings("WebVTT sample at ");
        Played played = play(segmentsOf(rep, c.offsetUs), APiffParser::SOURCE_TEXT, chunk);
        EXPECT_EQ(warnings.count(), damaged) << what;
        EXPECT_EQ(played.final, android::ERROR_END_OF_STREAM) << what;
        // The loop below indexes played.units by the position of the reference piece, so a
        // differing count has to stop the test here.
        ASSERT_EQ(played.units.size(), pieces.size()) << what;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const Unit& u = played.units[i];
            const std::string where = what + " piece " + std::to_string(i);
            ASSERT_EQ(u.status, android::OK) << where;
            EXPECT_EQ(u.timeUs, pieces[i].startUs + c.offsetUs) << where;
            // The offset shifts both ends of a cue and cancels out in the duration, so it is added
            // to the start time only.
            EXPECT_EQ(u.durationUs, pieces[i].endUs - pieces[i].startUs) << where;
            EXPECT_EQ(textOf(u.data), pieces[i].text) << where;
            // The unit itself still has the markup; stripping it is a separate step, checked here
            // on the text as delivered.
            EXPECT_EQ(android::stripWebVttMarkup(textOf(u.data)), pieces[i].plainText) << where;
            EXPECT_EQ(u.cueId, pieces[i].id) << where;
            EXPECT_EQ(u.cueSettings, pieces[i].settings) << where;
            // The first format comes with the source, as for audio and video.
            EXPECT_EQ(u.discontinuity, -1) << where;
        }
        const std::vector<RefCue> joined = joinPieces(played.units);
        ASSERT_EQ(joined.size(), cues.size()) << what;
        for (size_t i = 0; i < cues.size(); ++i) {
            EXPECT_EQ(joined[i].startUs, cues[i].startUs + c.offsetUs) << what << " cue " << i;
            EXPECT_EQ(joined[i].endUs, cues[i].endUs + c.offsetUs) << what << " cue " << i;
            EXPECT_EQ(joined[i].text, cues[i].text) << what << " cue " << i;
            EXPECT_EQ(joined[i].id, cues[i].id) << what << " cue " << i;
            EXPECT_EQ(joined[i].settings, cues[i].settings) << what << " cue " << i;
        }
        EXPECT_EQ(formatMime(played.format), android::MEDIA_MIMETYPE_TEXT_VTT) << what;
        EXPECT_EQ(formatString(played.format, android::kKeyTextFormatData), "WEBVTT") << what;
        EXPECT_EQ(formatString(played.format, android::kKeyMediaLanguage), "eng") << what;
    }
}

// With webVtt false the id and settings are left out of the comparison, as for the TTML caller,
// though cueOf still reads both keys from the reference.
void expectCues(const std::vector<android::TextCue>& got, const std::vector<RefCue>& want, bool webVtt,
                const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        const std::string where = what + " cue " + std::to_string(i);
        EXPECT_EQ(got[i].startUs, want[i].startUs) << where;
        EXPECT_EQ(got[i].endUs, want[i].endUs) << where;
        EXPECT_EQ(got[i].text, want[i].text) << where;
        EXPECT_EQ(got[i].plainText, want[i].plainText) << where;
        if (webVtt) {
            EXPECT_EQ(got[i].id, want[i].id) << where;
            EXPECT_EQ(got[i].settings, want[i].settings) << where;
        }
    }
}

// A broken document (tracks/damaged) is still a unit, byte for byte: it
// fails to parse on its own, and the documents around it give their cues.
TEST(PiffTextFixtures, TtmlTrackGivesOneDocumentPerSampleWithItsCues) {
    // Works in three steps: the unit must equal the stored document, the document must parse to
    // its sample's cues, and the cues of all good documents, joined across samples, must equal the
    // whole list.
    struct Case {
        const char* folder;
        size_t chunk;
    };
    const Case cases[] = {{"tracks", 0}, {"tracks", 100}, {"tracks", 7}, {"tracks/damaged", 0}, {"tracks/damaged", 7}};
    for (const Case& c : cases) {
        const nlohmann::json reference = loadJson(std::string(c.folder) + "/stream4.cues.json");
        const Representation rep = textRepresentation(c.folder, "stream4");
        const size_t chunk = c.chunk;
        const std::string what = rep.name + " chunk " + std::to_string(chunk);
        Played played = play(segmentsOf(rep), APiffParser::SOURCE_TEXT, chunk);
        EXPECT_EQ(played.final, android::ERROR_END_OF_STREAM) << what;
        ASSERT_EQ(played.units.size(), reference["samples"].size()) << what;
        std::vector<android::TextCue> all;
        for (size_t i = 0; i < played.units.size(); ++i) {
            const Unit& u = played.units[i];
            // Index i is in range because the unit count was asserted equal to the sample count
            // just above.
            const auto& sample = reference["samples"][i];
            const std::string where = what + " document " + std::to_string(i);
            EXPECT_EQ(u.timeUs, sample["startUs"].get<int64_t>()) << where;
            EXPECT_EQ(u.durationUs, sample["durationUs"].get<int64_t>()) << where;
            const std::string document = textOf(u.data);
            EXPECT_EQ(document, sample["document"].get<std::string>()) << where;
            android::TtmlDocument parsed;
            const android::status_t status = android::parseTtml(document.data(), document.size(), &parsed);
            // A parse that fails must also leave no partial cues behind. The continue keeps this
            // document out of the joined list, so the reference's whole cues have to reflect the
            // loss.
            if (sample.contains("damaged")) {
                EXPECT_NE(status, android::OK) << where;
                EXPECT_TRUE(parsed.cues.empty()) << where;
                continue;
            }
            ASSERT_EQ(status, android::OK) << where;
            EXPECT_EQ(parsed.skippedCues, 0u) << where;
            expectCues(parsed.cues, cuesOf(sample["cues"]), false, where);
            all.insert(all.end(), parsed.cues.begin(), parsed.cues.end());
        }
        // The pieces of a paragraph cut at a sample boundary join again.
        std::vector<RefCue> joined;
        // Unlike joinPieces, this looks only at the last cue, so the parts of a paragraph must be
        // adjacent in the list. If A and B both crossed a boundary, the order A, B, A, B would
        // leave them unjoined. Id and settings play no part.
        for (const android::TextCue& c : all) {
            if (!joined.empty() && joined.back().endUs == c.startUs && joined.back().text == c.text) {
                joined.back().endUs = c.endUs;
                continue;
            }
            RefCue r;
            r.startUs = c.startUs;
            r.endUs = c.endUs;
            r.text = c.text;
            joined.push_back(r);
        }
        const std::vector<RefCue> cues = cuesOf(reference["cues"]);
        ASSERT_EQ(joined.size(), cues.size()) << what;
        for (size_t i = 0; i < cues.size(); ++i) {
            EXPECT_EQ(joined[i].startUs, cues[i].startUs) << what << " cue " << i;
            EXPECT_EQ(joined[i].endUs, cues[i].endUs) << what << " cue " << i;
            EXPECT_EQ(joined[i].text, cues[i].text) << what << " cue " << i;
        }
        EXPECT_EQ(formatMime(played.format), android::MEDIA_MIMETYPE_TEXT_TTML) << what;
        EXPECT_EQ(formatString(played.format, android::kKeyTextNamespace), "http://www.w3.org/ns/ttml") << what;
        EXPECT_EQ(formatString(played.format, android::kKeyMediaLanguage), "fra") << what;
    }
}

// ---- Sideloaded files ---------------------------------------------------------

TEST(TextFileFixtures, SideloadedWebVttFilesGiveTheirCues) {
    // Separates two outcomes: a file with some bad cues parses with OK and counts what it skipped,
    // while one that isn't WebVTT is refused as a whole with ERROR_MALFORMED and no cues.
    struct Case {
        const char* file;
        const char* cues;  // nullptr: no WebVTT at all
    };
    const Case cases[] = {{"tracks/subtitles.vtt", "tracks/subtitles.cues.json"},
                          {"tracks/damaged.vtt", "tracks/damaged.cues.json"},
                          {"tracks/broken.vtt", nullptr}};
    for (const Case& c : cases) {
        const Bytes file = readFile(fixturePath(c.file));
        ASSERT_FALSE(file.empty()) << c.file;
        android::WebVttDocument doc;
        const android::status_t status =
                android::parseWebVtt(reinterpret_cast<const char*>(file.data()), file.size(), &doc);
        if (c.cues == nullptr) {
            EXPECT_EQ(status, android::ERROR_MALFORMED) << c.file;
            EXPECT_TRUE(doc.cues.empty()) << c.file;
            continue;
        }
        ASSERT_EQ(status, android::OK) << c.file;
        const nlohmann::json reference = loadJson(c.cues);
        expectCues(doc.cues, cuesOf(reference["cues"]), true, c.file);
        // A reference file without a "skipped" key expects zero skipped cues. The default is
        // written as size_t because its type decides what value() returns.
        EXPECT_EQ(doc.skippedCues, reference.value("skipped", size_t(0))) << c.file;
    }
}

}  // namespace
