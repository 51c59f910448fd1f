/*
 * Turns a parsed MPD into a report, either as text or as one JSON document. writeInspectReport
 * walks periods, adaptation sets and representations in document order; for each level a function
 * collects the values into a small JSON object and a Renderer prints it. Segments can be many, so
 * they skip the JSON objects and pass through one reused SegmentLine. The begin and end calls must
 * nest, because the JSON rendering keeps a stack of open brackets. All text goes through one
 * Output, which remembers a failed write until the end of the report.
 */
#include "tools/dashdump/InspectReport.h"

#include "dash/fetcher/AdaptationChoice.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/AString.h"
#include "mpd/DateTime.h"
#include "mpd/MediaClassification.h"
#include "mpd/TextCodecs.h"

namespace dashdump {

namespace {

using nlohmann::json;
using namespace android;

// Buffered writing to a FILE: one fwrite per 64 KiB.
class Output {
public:
    // The file stays the caller's and is not closed here. The reserve exceeds kChunk because
    // append adds first and checks the size afterwards, so the buffer runs past the chunk by the
    // length of the last piece.
    explicit Output(FILE* file) : mFile(file) { mBuffer.reserve(kChunk + 4096); }
    ~Output() { flush(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    Output& operator<<(const char* text) { return append(text, strlen(text)); }
    Output& operator<<(const std::string& text) { return append(text.data(), text.size()); }
    // Adds without checking the size; the next append does that, so single characters cost no more
    // than a push.
    Output& operator<<(char c) {
        mBuffer.push_back(c);
        return *this;
    }
    Output& append(const char* text, size_t size) {
        mBuffer.append(text, size);
        if (mBuffer.size() >= kChunk) flush();
        return *this;
    }
    void flush() {
        // A short write sets mFailed for good. The buffer is cleared either way, so what could not
        // be written is dropped and not tried again.
        if (!mBuffer.empty() && fwrite(mBuffer.data(), 1, mBuffer.size(), mFile) != mBuffer.size()) mFailed = true;
        mBuffer.clear();
    }
    // To be called after the last output. The first flush empties this buffer into the FILE, and
    // fflush then empties the buffer of stdio, where a full disk may show up for the first time.
    bool ok() {
        flush();
        return !mFailed && fflush(mFile) == 0;
    }

private:
    static constexpr size_t kChunk = 64 * 1024;
    FILE* mFile;
    std::string mBuffer;
    bool mFailed = false;
};

// Seconds rounded to the microsecond, so that values print as the MPD
// wrote them.
double microRounded(double seconds) {
    // A sum such as 0.30000000000000004 becomes 300000 microseconds and then 0.3.
    return std::round(seconds * 1e6) / 1e6;
}

// The shortest text that reads back as the same double.
void appendNumber(Output& out, double value) {
    // to_chars writes no terminating zero, so the length is taken from result.ptr. The shortest
    // form of a double needs at most 24 characters. A whole number comes out without a fraction:
    // 4.0 prints as 4.
    char text[32];
    auto result = std::to_chars(text, text + sizeof(text), value);
    out.append(text, static_cast<size_t>(result.ptr - text));
}

void appendNumber(Output& out, uint64_t value) {
    // The largest 64-bit value has 20 digits.
    char text[24];
    auto result = std::to_chars(text, text + sizeof(text), value);
    out.append(text, static_cast<size_t>(result.ptr - text));
}

// A JSON string: quotes, backslashes and control characters escaped; other
// bytes (UTF-8, as libxml2 delivers) as they are.
void appendJsonString(Output& out, const char* text, size_t size) {
    static const char kHex[] = "0123456789abcdef";
    out << '"';
    // Start of the run that needs no escape and is not written yet. For a"b the quote at index 1
    // writes a, then the escaped quote, and sets plain to 2; the call after the loop writes b.
    // Long plain strings thus go out in one piece.
    size_t plain = 0;
    for (size_t i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text + plain, i - plain);
        plain = i + 1;
        if (c == '"' || c == '\\') {
            out << '\\' << static_cast<char>(c);
        } else {
            char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.append(escape, sizeof(escape));
        }
    }
    out.append(text + plain, size - plain);
    out << '"';
}

// The text form of a field: a dash for null, a string without its quotes, other values as compact
// JSON. A whole double keeps its fraction here, so a period shows 4.0 where appendNumber would
// print 4. Invalid UTF-8 inside a dumped value is replaced, since the default handler would throw.
std::string show(const json& value) {
    if (value.is_null()) return "-";
    if (value.is_string()) return value.get<std::string>();
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// One media segment as listed.
struct SegmentLine {
    // The strings belong to the caller and are valid only during the call to segment(). start and
    // duration have a meaning only when timed is true.
    int index = 0;
    const AString* url = nullptr;  // null when makeURL gave nothing
    const AString* range = nullptr;  // null when there is none
    bool timed = false;
    double start = 0;
    double duration = 0;
};

// The two renderings of the report. The levels come in document order;
// their fields are small JSON objects, the segments come one by one.
class Renderer {
public:
    // Virtual because writeInspectReport deletes the renderer through this base class.
    virtual ~Renderer() = default;
    // Called once and first. The begin and end calls then nest period, set, representation, with
    // the segments inside a representation, and finish comes once at the end.
    virtual void presentation(const json& fields) = 0;
    virtual void beginPeriod(const json& fields) = 0;
    virtual void beginSet(const json& fields) = 0;
    virtual void beginRepresentation(const json& fields) = 0;
    virtual void segment(const SegmentLine& line) = 0;
    virtual void endRepresentation() = 0;
    virtual void endSet() = 0;
    virtual void endPeriod() = 0;
    virtual void finish() = 0;
};

// Shows the nesting by indentation alone, so nothing has to be remembered between calls. The
// fields are looked up with operator[] on a const object, which requires the key to exist: a key
// renamed or removed in one of the functions that build the fields must be changed here as well.
class TextRenderer : public Renderer {
public:
    explicit TextRenderer(Output& out) : mOut(out) {}

    void presentation(const json& r) override {
        mOut << "type " << show(r["type"]) << (r["live"].get<bool>() ? " (live)" : "") << '\n';
        mOut << "duration " << show(r["durationUs"]) << " us, min buffer " << show(r["minBufferTimeUs"])
             << " us, min update period " << show(r["minUpdatePeriodUs"]) << " us\n";
        mOut << "availability start " << show(r["availabilityStartTime"]) << ", time-shift buffer "
             << show(r["timeShiftBufferDepthS"]) << " s, suggested delay "
             << show(r["suggestedPresentationDelayS"]) << " s\n";
        mOut << "format mp4=" << show(r["format"]["mp4"]) << " ts=" << show(r["format"]["ts"]) << '\n';
        for (const json& timing : r["utcTimings"]) {
            mOut << "utc timing " << show(timing["schemeIdUri"]) << ' ' << show(timing["value"]) << '\n';
        }
        for (const json& d : r["serviceDescriptions"]) {
            // Each of these may be null when the MPD leaves it out, and then shows as a dash.
            const json& l = d["latency"];
            const json& rate = d["playbackRate"];
            mOut << "service description " << show(d["id"]) << ": latency target " << show(l["target"]) << " ms (min "
                 << show(l["min"]) << ", max " << show(l["max"]) << ", reference " << show(l["referenceId"])
                 << "), playback rate " << show(rate["min"]) << " to " << show(rate["max"]) << '\n';
        }
    }
    void beginPeriod(const json& p) override {
        mOut << "period " << show(p["index"]) << " id " << show(p["id"]) << " start " << show(p["start"]) << " s"
             << (p["startAttribute"].is_null() ? " (where the one before ends)" : "") << " duration "
             << show(p["duration"]) << " s";
        // Null unless the presentation has a readable availability start, so the wall-clock time
        // is left out otherwise.
        if (!p["startUtc"].is_null()) mOut << ", at " << show(p["startUtc"]);
        mOut << '\n';
        for (const json& t : p["tracks"]) track(t);
        for (const json& stream : p["eventStreams"]) {
            mOut << "  event stream " << show(stream["schemeIdUri"]) << " value " << show(stream["value"])
                 << " timescale " << show(stream["timescale"]) << " offset " << show(stream["presentationTimeOffset"])
                 << '\n';
            for (const json& e : stream["events"]) {
                mOut << "    event id " << show(e["id"]) << " at " << show(e["timeUs"]) << " us for "
                     << show(e["durationUs"]) << " us, " << show(e["dataSize"]) << " bytes\n";
            }
        }
    }
    void beginSet(const json& s) override {
        mOut << "  adaptation set " << show(s["index"]) << " (" << show(s["contentType"]) << ", "
             << show(s["mimeType"]) << ", lang " << show(s["lang"]) << ", role " << show(s["role"]) << ", "
             << show(s["kind"]) << " by " << show(s["classifiedBy"]) << ")\n";
    }
    void beginRepresentation(const json& rep) override {
        mOut << "    representation " << show(rep["id"]) << " [" << show(rep["repIndex"]) << "] "
             << show(rep["streamType"]) << ' ' << show(rep["bandwidth"]) << " bit/s " << show(rep["width"])
             << 'x' << show(rep["height"]) << ", ";
        // When the segments are described by an index, its byte range is printed in place of the
        // count and duration.
        if (rep["segmentsFromIndex"].get<bool>()) {
            mOut << "segments from the index (range " << show(rep["indexRange"]) << ")\n";
        } else {
            mOut << show(rep["segmentCount"]) << " segments of " << show(rep["segmentDuration"]) << " s\n";
        }
        mOut << "      init " << show(rep["initUrl"]) << " range " << show(rep["initRange"]) << '\n';
        // Printed only when something departs from the plain case of offset 0 and complete. An
        // unlimited offset is the string INF, which also differs from 0, so it is shown.
        if (rep["availabilityTimeOffset"] != 0 || !rep["availabilityTimeComplete"].get<bool>()) {
            mOut << "      availability offset " << show(rep["availabilityTimeOffset"]) << " s, complete "
                 << show(rep["availabilityTimeComplete"]) << '\n';
        }
        if (!rep["indexUrl"].is_null()) {
            mOut << "      index " << show(rep["indexUrl"]) << " range " << show(rep["indexRange"]) << '\n';
        }
    }
    void segment(const SegmentLine& line) override {
        mOut << "      ";
        // The cast picks the integer overload; a plain int would be ambiguous between double and
        // uint64_t. The index counts up from 0, so it is never negative.
        appendNumber(mOut, static_cast<uint64_t>(line.index));
        mOut << ": ";
        if (line.url != nullptr) {
            mOut << line.url->str();
        } else {
            mOut << '-';
        }
        mOut << " range ";
        if (line.range != nullptr) {
            mOut << line.range->str();
        } else {
            mOut << '-';
        }
        // Without times the line keeps its shape and has dashes in their place.
        if (line.timed) {
            mOut << " start ";
            appendNumber(mOut, microRounded(line.start));
            mOut << " s duration ";
            appendNumber(mOut, microRounded(line.duration));
            mOut << " s\n";
        } else {
            mOut << " start - s duration - s\n";
        }
    }
    // The text has no closing marks, so the end calls have nothing to do.
    void endRepresentation() override {}
    void endSet() override {}
    void endPeriod() override {}
    void finish() override {}

private:
    // Prefers the value of a descriptor and falls back to its scheme when the value is null. Two
    // roles main and caption give "main, caption"; an empty list gives a dash.
    static std::string descriptors(const json& list) {
        if (list.empty()) return "-";
        std::string text;
        for (const json& d : list) {
            if (!text.empty()) text += ", ";
            text += d["value"].is_null() ? show(d["schemeIdUri"]) : show(d["value"]);
        }
        return text;
    }
    // Prints one entry of the array that periodFields puts under "tracks". The track line comes
    // before the adaptation sets of its period, as beginPeriod calls this for each track.
    void track(const json& t) {
        mOut << "  track " << show(t["index"]) << ' ' << show(t["kind"]) << " (by " << show(t["classifiedBy"])
             << ") lang " << show(t["lang"]) << " [" << show(t["language"]) << "] label " << show(t["label"])
             << " roles " << descriptors(t["roles"]) << " accessibility " << descriptors(t["accessibility"])
             << " codecs " << show(t["codecs"]) << " channels " << show(t["channels"]) << " rate "
             << show(t["samplingRate"]) << " Hz frame rate " << show(t["frameRate"])
             << (t["playable"].get<bool>() ? "" : " (cannot be played)") << '\n';
        mOut << "    ladder";
        for (const json& rung : t["ladder"]) {
            // A rung with id v1 and 800000 bit/s shows as v1=800000.
            mOut << ' ' << show(rung["id"]) << '=' << show(rung["bandwidth"]);
        }
        mOut << '\n';
        for (const json& p : t["protection"]) {
            mOut << "    protection " << show(p["schemeIdUri"]) << ' ' << show(p["value"]) << " kid "
                 << show(p["defaultKID"]) << " license " << show(p["licenseUrl"]) << " pssh "
                 << (p["pssh"].get<bool>() ? "yes" : "no") << '\n';
        }
        for (const json& e : t["inbandEventStreams"]) {
            mOut << "    inband events " << show(e["schemeIdUri"]) << ' ' << show(e["value"]) << '\n';
        }
        for (const json& prt : t["producerReferenceTimes"]) {
            mOut << "    producer reference time " << show(prt["id"]) << ' ' << show(prt["type"]) << ": "
                 << show(prt["wallClockTime"]) << " = " << show(prt["presentationTime"]) << '\n';
        }
    }

    Output& mOut;
};

// One JSON document, indented by two spaces per level like json::dump(2);
// each segment is one line.
class JsonRenderer : public Renderer {
public:
    explicit JsonRenderer(Output& out) : mOut(out) {}

    // Leaves two containers open, the document object and its periods array. finish closes both.
    void presentation(const json& fields) override {
        open('{');
        members(fields);
        key("periods");
        open('[');
    }
    // These three have the same shape: an object whose last member is an array that stays open.
    // The matching end call closes the two, so a begin without its end would shift every bracket
    // after it.
    void beginPeriod(const json& fields) override { element(fields, "adaptationSets"); }
    void beginSet(const json& fields) override { element(fields, "representations"); }
    void beginRepresentation(const json& fields) override { element(fields, "segments"); }
    // Written by hand, without building a JSON object for each segment. Only item() touches the
    // stack: the braces of this one-line object are not recorded in mFirst, as nothing inside it
    // starts a new line.
    void segment(const SegmentLine& line) override {
        item();
        mOut << "{\"index\": ";
        appendNumber(mOut, static_cast<uint64_t>(line.index));
        mOut << ", \"url\": ";
        optionalString(line.url);
        mOut << ", \"range\": ";
        optionalString(line.range);
        mOut << ", \"start\": ";
        optionalNumber(line.timed, line.start);
        mOut << ", \"duration\": ";
        optionalNumber(line.timed, line.duration);
        mOut << '}';
    }
    void endRepresentation() override { endElement(); }
    void endSet() override { endElement(); }
    void endPeriod() override { endElement(); }
    // Expects all periods to be closed, so that the two entries left in mFirst are those opened by
    // presentation.
    void finish() override {
        close(']');
        close('}');
        mOut << '\n';
    }

private:
    void newline() {
        mOut << '\n';
        // Two spaces for each open container, cut to the length of kSpaces so that the copy stays
        // inside the array. A segment sits within eight containers and is indented by 16.
        mOut.append(kSpaces, std::min<size_t>(mFirst.size() * 2, sizeof(kSpaces) - 1));
    }
    // Starts the next member or array element of the innermost container.
    void item() {
        // Needs an open container, as back() on an empty vector is undefined. The comma belongs to
        // the element before, so the first one in a container writes none.
        if (!mFirst.back()) mOut << ',';
        mFirst.back() = false;
        newline();
    }
    // Writes the bracket at the current position, which is behind a key, after item() or at the
    // start of the document.
    void open(char bracket) {
        mOut << bracket;
        mFirst.push_back(true);
    }
    // The entry is popped before the new line, so that the bracket is indented like the line that
    // opened it. An empty container closes right where it opened and gives [] on one line.
    void close(char bracket) {
        bool empty = mFirst.back();
        mFirst.pop_back();
        if (!empty) newline();
        mOut << bracket;
    }
    void key(const char* name) {
        item();
        appendJsonString(mOut, name, strlen(name));
        mOut << ": ";
    }
    // The JSON library keeps the keys of an object sorted, so the members come out in alphabetical
    // order whatever the order they were set in. Nested values are dumped on a single line.
    void members(const json& fields) {
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            key(it.key().c_str());
            mOut << it.value().dump(-1, ' ', false, json::error_handler_t::replace);
        }
    }
    // An object of `fields` whose last member is the array `children`,
    // left open for its elements.
    void element(const json& fields, const char* children) {
        // The children array must come after the members: it stays open, and nothing else can be
        // added to the object until it is closed.
        item();
        open('{');
        members(fields);
        key(children);
        open('[');
    }
    // Inner container first: the array of children, then the object that holds it.
    void endElement() {
        close(']');
        close('}');
    }
    void optionalString(const AString* text) {
        if (text == nullptr) {
            mOut << "null";
        } else {
            appendJsonString(mOut, text->c_str(), text->size());
        }
    }
    void optionalNumber(bool present, double value) {
        if (present) {
            // Rounded like the period times, so that both levels show the same value for the same
            // moment.
            appendNumber(mOut, microRounded(value));
        } else {
            mOut << "null";
        }
    }

    static constexpr char kSpaces[] = "                                                ";
    Output& mOut;
    std::vector<bool> mFirst;  // per open container: nothing written in it yet
};

// Passing the array to append needs a definition in language versions before C++17; from C++17 on
// this repeats the inline one and is allowed.
constexpr char JsonRenderer::kSpaces[];

const char* streamTypeName(int type) {
    switch (type) {
        case MIME_VIDEO: return "video";
        case MIME_AUDIO: return "audio";
        case MIME_VIDEO_AUDIO: return "video+audio";
        default: return "unknown";
    }
}

// A value that is not finite would be dumped as null by the JSON library, so a field that may be
// infinite goes through secondsOrInf.
json seconds(double value) {
    return microRounded(value);
}

// Only a null pointer becomes null; an empty C string stays an empty JSON string. The overload for
// std::string has no null pointer to test and turns an empty string into null.
json textOrNull(const char* text) {
    return text != nullptr ? json(text) : json(nullptr);
}

json textOrNull(const std::string& text) {
    return text.empty() ? json(nullptr) : json(text);
}

// A duration in seconds that may be infinite ("INF", as the MPD writes it).
json secondsOrInf(double value) {
    // Both branches have to be json values for the conditional to compile, hence the explicit
    // conversion of the text.
    return std::isinf(value) ? json("INF") : seconds(value);
}

json descriptorArray(const std::vector<TrackDescriptor>& list) {
    // Started as an array explicitly: a default json value is null, and an empty list would print
    // as null and not as [].
    json out = json::array();
    for (const TrackDescriptor& d : list) {
        out.push_back({{"schemeIdUri", textOrNull(d.schemeIdUri)}, {"value", textOrNull(d.value)}});
    }
    return out;
}

template <typename T>
json optionalValue(bool present, T value) {
    // Keeps a missing value apart from a real zero: an absent latency target gives null, a target
    // of 0 gives 0. The argument is evaluated in both cases, so it must be readable even when
    // present is false.
    return present ? json(value) : json(nullptr);
}

json serviceDescriptions(const std::vector<ServiceDescription>* list) {
    json out = json::array();
    // A null list means that the MPD has no such elements and gives an empty array, like an empty
    // list.
    if (list == nullptr) return out;
    for (const ServiceDescription& d : *list) {
        const Latency& l = d.latency;
        const PlaybackRate& r = d.playbackRate;
        out.push_back({{"id", d.id},
                       {"latency",
                        {{"referenceId", optionalValue(l.hasReferenceId, l.referenceId)},
                         {"target", optionalValue(l.hasTarget, l.target)},
                         {"min", optionalValue(l.hasMin, l.min)},
                         {"max", optionalValue(l.hasMax, l.max)}}},
                       {"playbackRate", {{"min", optionalValue(r.hasMin, r.min)}, {"max", optionalValue(r.hasMax, r.max)}}}});
    }
    return out;
}

// Takes the entries of the adaptation set first, then those of each representation in document
// order, all into one flat list.
json producerReferenceTimes(const AdaptationSet& set) {
    json out = json::array();
    auto add = [&](const std::vector<ProducerReferenceTime>* list) {
        if (list == nullptr) return;
        for (const ProducerReferenceTime& prt : *list) {
            json entry = {{"id", prt.id},
                          {"type", prt.type != nullptr ? prt.type : "encoder"},
                          {"wallClockTime", textOrNull(prt.wallClockTime)},
                          {"presentationTime", prt.presentationTime},
                          {"utcTiming", nullptr}};
            if (prt.utcTiming != nullptr) {
                entry["utcTiming"] = {{"schemeIdUri", textOrNull(prt.utcTiming->schemeIdUri)},
                                      {"value", textOrNull(prt.utcTiming->value)}};
            }
            out.push_back(entry);
        }
    };
    add(set.commonAttributes.producerReferenceTimes);
    for (const Representation& rep : set.representations) add(rep.commonAttributes.producerReferenceTimes);
    return out;
}

// Whether the session can deliver a rung: its codecs and its container.
bool rungPlayable(const TrackInfo& t, const TrackRung& rung, const AdaptationSet& set) {
    // Only the fields set below are filled in for the check; the others keep their defaults.
    RepParams params;
    params.codecs = rung.codecs;
    const char* mime = set.commonAttributes.mimeType;
    // The type given on the representation wins over the one on the set. The bounds are tested
    // first, because repIndex comes from the track information and indexes the list of the
    // document.
    if (rung.repIndex < set.representations.size() &&
        set.representations[rung.repIndex].commonAttributes.mimeType != nullptr) {
        mime = set.representations[rung.repIndex].commonAttributes.mimeType;
    }
    // With no type at either level the check gets an empty string, not a null pointer.
    params.mimeType = mime != nullptr ? mime : "";
    params.classification = t.classification;
    return AdaptationChoice::playable(params);
}

// Merges what is known of a track with its adaptation set. The track counts as playable when at
// least one rung is; rungs that are not playable are still listed, with their own flag.
json trackFields(const TrackInfo& t, const AdaptationSet& set) {
    json ladder = json::array();
    bool playable = false;
    for (const TrackRung& rung : t.ladder) {
        // Evaluated for each rung before the flags are combined, since the result is also printed
        // with the rung.
        const bool rungOk = rungPlayable(t, rung, set);
        playable = playable || rungOk;
        ladder.push_back({{"id", textOrNull(rung.id)},
                          {"repIndex", rung.repIndex},
                          {"bandwidth", rung.bandwidth},
                          {"width", rung.width},
                          {"height", rung.height},
                          {"codecs", textOrNull(rung.codecs)},
                          {"playable", rungOk}});
    }
    json protection = json::array();
    for (const TrackProtection& p : t.protection) {
        protection.push_back({{"schemeIdUri", textOrNull(p.schemeIdUri)},
                              {"value", textOrNull(p.value)},
                              {"defaultKID", textOrNull(p.defaultKID)},
                              {"licenseUrl", textOrNull(p.licenseUrl)},
                              {"pssh", p.hasPssh}});
    }
    std::string frameRate;
    // 30000 over 1001 gives "30000/1001", 25 over 1 gives "25". A numerator of 0 means no frame
    // rate and leaves the string empty, which textOrNull turns into null.
    if (t.frameRateNumerator != 0) {
        frameRate = std::to_string(t.frameRateNumerator);
        if (t.frameRateDenominator != 1) frameRate += "/" + std::to_string(t.frameRateDenominator);
    }
    return {{"index", t.adaptationIndex},
            {"id", t.id},
            {"kind", mediaKindName(t.classification.kind)},
            {"classifiedBy", classifiedByName(t.classification.classifiedBy)},
            {"lang", textOrNull(t.lang)},
            {"language", textOrNull(t.language)},
            {"roles", descriptorArray(t.roles)},
            {"accessibility", descriptorArray(t.accessibility)},
            {"label", textOrNull(t.label)},
            {"codecs", textOrNull(t.codecs)},
            {"channels", optionalValue(t.channels != 0, t.channels)},
            {"samplingRate", optionalValue(t.samplingRate != 0, t.samplingRate)},
            {"frameRate", textOrNull(frameRate)},
            {"ladder", ladder},
            {"playable", playable},
            {"protection", protection},
            {"inbandEventStreams", descriptorArray(t.inbandEventStreams)},
            {"producerReferenceTimes", producerReferenceTimes(set)}};
}

// p must be the index of this same period, because the parser is asked for the times by position:
// period, stream, event.
json eventStreams(const MpdParser& parser, const Period& period, int p) {
    json out = json::array();
    if (period.eventStreams == nullptr) return out;
    for (size_t s = 0; s < period.eventStreams->size(); ++s) {
        const EventStream& stream = (*period.eventStreams)[s];
        json events = json::array();
        for (size_t e = 0; e < stream.events.size(); ++e) {
            const Event& event = stream.events[e];
            int64_t timeUs = 0, durationUs = 0;
            // When the parser cannot work out the times, both fields are null. The raw
            // presentationTime is printed in any case, in units of the stream's timescale.
            const bool timed = parser.getEventTimesUs(p, static_cast<int>(s), static_cast<int>(e), &timeUs, &durationUs);
            events.push_back({{"id", optionalValue(event.hasId, event.id)},
                              {"presentationTime", event.presentationTime},
                              {"duration", optionalValue(event.hasDuration, event.duration)},
                              {"timeUs", optionalValue(timed, timeUs)},
                              {"durationUs", optionalValue(timed && durationUs >= 0, durationUs)},
                              {"dataSize", event.dataSize},
                              {"data", toHex(event.data, event.dataSize)}});
        }
        out.push_back({{"schemeIdUri", textOrNull(stream.schemeIdUri)},
                       {"value", textOrNull(stream.value)},
                       {"timescale", stream.timescale},
                       {"presentationTimeOffset", stream.presentationTimeOffset},
                       {"events", events}});
    }
    return out;
}

// The URL and range a makeURL-like call gives, as JSON values (null when
// it gives nothing).
template <typename F>
std::pair<json, json> address(F make) {
    // Fresh strings for each call. The range stays empty when the URL stands for a whole resource,
    // and is then reported as null, while a failed call gives null for both.
    AString url;
    AString range;
    if (!make(&url, &range)) return {nullptr, nullptr};
    return {json(url.str()), range.empty() ? json(nullptr) : json(range.str())};
}

// The out variables are set before each getter, and the results of several getters are not looked
// at, so these starting values are what is printed when a getter leaves its argument alone.
json presentationFields(const MpdParser& parser) {
    const Mpdinfo& info = parser.mpd()->info();
    long long durationUs = 0;
    bool live = false;
    parser.getMetaData(nullptr, &durationUs, &live);
    long long minBufferUs = 0;
    parser.getMinimumBufferingTime(&minBufferUs);
    float minUpdateUs = 0;
    parser.getMinUpdatePeriod(&minUpdateUs);
    bool mp4 = false;
    bool ts = false;
    parser.getFormat(&mp4, &ts);
    int depth = 0;
    double delay = 0;
    json timings = json::array();
    for (const auto& timing : parser.getUTCTimings()) {
        timings.push_back({{"schemeIdUri", timing.first}, {"value", timing.second}});
    }
    json fields;
    fields["type"] = textOrNull(info.type);
    fields["live"] = live;
    fields["profiles"] = textOrNull(info.profiles);
    fields["durationUs"] = durationUs;
    fields["minBufferTimeUs"] = minBufferUs;
    // A negative period means that there is none. Otherwise the cast drops any fraction of a
    // microsecond.
    fields["minUpdatePeriodUs"] = minUpdateUs < 0 ? json(nullptr) : json(static_cast<long long>(minUpdateUs));
    fields["availabilityStartTime"] = textOrNull(info.availabilityStartTime);
    // The call is made in the condition, so depth is read only after it was filled in. The delay
    // below works the same way.
    fields["timeShiftBufferDepthS"] = parser.getTimeShiftBufferDepth(&depth) ? json(depth) : json(nullptr);
    fields["suggestedPresentationDelayS"] =
            parser.getSuggestedPresentationDelay(&delay) ? seconds(delay) : json(nullptr);
    fields["format"] = {{"mp4", mp4}, {"ts", ts}};
    fields["documentUrl"] = textOrNull(parser.mpd()->documentUrl());
    fields["utcTimings"] = timings;
    fields["serviceDescriptions"] = serviceDescriptions(info.serviceDescriptions);
    return fields;
}

// rep is the element in the document and params what was derived from it. The caller has checked
// that params.repIndex lies within the set; p and a are the positions of the period and the set.
json representationFields(const MpdParser& parser, const Representation& rep, const RepParams& params,
                          uint32_t bandwidth, int p, int a) {
    int r = static_cast<int>(params.repIndex);
    json out;
    out["repIndex"] = params.repIndex;
    out["id"] = textOrNull(rep.id);
    out["bandwidth"] = bandwidth;
    out["width"] = params.width;
    out["height"] = params.height;
    out["streamType"] = streamTypeName(params.streamType);
    out["mimeType"] = textOrNull(rep.commonAttributes.mimeType);
    out["codecs"] = textOrNull(rep.commonAttributes.codecs);
    out["segmentCount"] = params.segmentCount;
    out["segmentDuration"] = seconds(params.segmentDuration);
    out["timescale"] = params.timescale;
    out["startNumber"] = params.startNumber;
    out["presentationTimeOffset"] = params.presentationTimeOffset;
    // The segment number -1 asks for the initialization segment; media segments count from 0.
    auto init = address([&](AString* url, AString* range) { return parser.makeURL(p, a, r, -1, url, range); });
    out["initUrl"] = init.first;
    out["initRange"] = init.second;
    out["segmentsFromIndex"] = params.segmentsFromIndex;
    auto index = address([&](AString* url, AString* range) { return parser.makeIndexURL(p, a, r, url, range); });
    out["indexUrl"] = index.first;
    // The range that comes with the index URL goes first, then the one held in params. So a range
    // can be listed although indexUrl is null.
    out["indexRange"] = index.second.is_null() ? textOrNull(params.indexRange) : index.second;
    out["indexRangeExact"] = params.indexRangeExact;
    out["kind"] = mediaKindName(params.classification.kind);
    out["classifiedBy"] = classifiedByName(params.classification.classifiedBy);
    // May be infinite, unlike the segment duration above, so it goes through the variant that
    // writes INF.
    out["availabilityTimeOffset"] = secondsOrInf(params.availabilityTimeOffset);
    out["availabilityTimeComplete"] = params.availabilityTimeComplete;
    return out;
}

void listSegments(const MpdParser& parser, const RepParams& params, int p, int a, int limit,
                  Renderer* renderer) {
    const int r = static_cast<int>(params.repIndex);
    // A negative count is taken as none. With a limit of 3 and 10 segments three are listed; with
    // a limit of 0 or less the loop does not run.
    const int shown = std::min(limit, std::max(params.segmentCount, 0));
    // Declared outside the loop so that their memory is reused from one segment to the next.
    AString url;
    AString range;
    SegmentLine line;
    for (int s = 0; s < shown; ++s) {
        // Emptied for each segment, so that the range of the one before cannot be taken for this
        // one's.
        url.clear();
        range.clear();
        bool made = parser.makeURL(p, a, r, s, &url, &range);
        line.index = s;
        line.url = made ? &url : nullptr;
        line.range = made && !range.empty() ? &range : nullptr;
        const size_t i = static_cast<size_t>(s);
        // Segments with times of their own use them; indices beyond that list are computed from
        // the fixed duration.
        if (i < params.segParams.size()) {
            line.timed = true;
            line.start = params.segParams[i].startTime;
            line.duration = params.segParams[i].duration;
        } else {
            // Segments of a fixed duration, counted from the period start.
            line.timed = params.segmentDuration > 0;
            // Segment 3 of 4-second segments starts at 12. Without a positive duration timed is
            // false and the renderers ignore both numbers.
            line.start = s * params.segmentDuration;
            line.duration = params.segmentDuration;
        }
        // The renderer has to use the strings during this call, as the next round clears them.
        renderer->segment(line);
    }
}

// UTC seconds as ISO 8601 with milliseconds ("2020-01-01T00:00:04.000Z").
std::string utcText(double utcSecs) {
    // Rounding down keeps the fraction from being negative, also before 1970: -0.25 gives -1 and
    // 0.75, printed as 1969-12-31T23:59:59.750Z.
    const double whole = std::floor(utcSecs);
    const time_t t = static_cast<time_t>(whole);
    struct tm broken {};
    if (gmtime_r(&t, &broken) == nullptr) return "";
    char text[40];
    size_t n = strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &broken);
    // A fraction of 0.9996 rounds to 1000 and is held at 999, because the second is already
    // formatted and cannot take a carry.
    const int millis = std::min(999, static_cast<int>(std::lround((utcSecs - whole) * 1000)));
    // n is the length strftime wrote, so the milliseconds overwrite its terminating zero.
    snprintf(text + n, sizeof(text) - n, ".%03dZ", millis);
    return text;
}

// A period's start on the presentation timeline, worked out where the MPD
// gives none (the end of the period before); for a presentation with an
// availability start, also the wall-clock time it starts at.
json periodFields(const MpdParser& parser, const Mpdinfo& info, const PeriodMeta& meta, const Period& period,
                  size_t index) {
    // index is the position of the period in both the parser's list and the document, and all
    // lookups below rely on that match.
    json fields = {{"index", index},
                   {"id", textOrNull(period.id)},
                   {"start", seconds(meta.start)},
                   {"startUs", static_cast<long long>(std::llround(meta.start * 1e6))},
                   {"startAttribute", textOrNull(period.start)},
                   {"duration", seconds(meta.duration)}};
    double availability = 0;
    // The left side guards the parser from a null string, and parsing fills availability before it
    // is added to the start. An unreadable date gives null. With an availability start of 00:00:00
    // and a period at 4 s the text ends in 00:00:04.000Z.
    fields["startUtc"] = info.availabilityStartTime != nullptr &&
                                         parseUtcDateTime(info.availabilityStartTime, &availability)
                                 ? json(utcText(availability + meta.start))
                                 : json(nullptr);
    json tracks = json::array();
    for (const TrackInfo& track : parser.getTracks(static_cast<int>(index))) {
        // A track refers to its adaptation set by position. One that points outside the period is
        // left out, since trackFields needs the set.
        if (track.adaptationIndex < period.adaptationSets.size()) {
            tracks.push_back(trackFields(track, period.adaptationSets[track.adaptationIndex]));
        }
    }
    fields["tracks"] = tracks;
    fields["eventStreams"] = eventStreams(parser, period, static_cast<int>(index));
    return fields;
}

// Prints one adaptation set with its representations. The entries of repParams carry the position
// of their element in repIndex, which need not equal their own position in the list.
void writeSet(const MpdParser& parser, const AdaptationSet& set, const AdaptationMeta& adaptation, int p,
              int a, int segments, Renderer* renderer) {
    renderer->beginSet({{"index", a},
                        {"contentType", textOrNull(adaptation.contentType)},
                        {"mimeType", textOrNull(adaptation.mimeType)},
                        {"lang", textOrNull(adaptation.lang)},
                        {"role", textOrNull(adaptation.role)},
                        {"kind", mediaKindName(adaptation.classification.kind)},
                        {"classifiedBy", classifiedByName(adaptation.classification.classifiedBy)}});
    for (size_t i = 0; i < adaptation.repParams.size(); ++i) {
        const RepParams& params = adaptation.repParams[i];
        // Skipped before beginRepresentation is called, so the begin and end calls stay paired.
        if (params.repIndex >= set.representations.size()) continue;
        renderer->beginRepresentation(representationFields(parser, set.representations[params.repIndex], params,
                                                           adaptation.bandwidths[i], p, a));
        listSegments(parser, params, p, a, segments, renderer);
        renderer->endRepresentation();
    }
    renderer->endSet();
}

}  // namespace

// Returns false when any part of the report could not be written. The parameter json hides the
// type alias of the same name inside this function, so JSON values are built in the helpers above.
bool writeInspectReport(const MpdParser& parser, int segments, bool json, FILE* file) {
    // Declared before the renderer, which keeps a reference to it and so has to be destroyed
    // first.
    Output out(file);
    std::unique_ptr<Renderer> renderer;
    if (json) {
        renderer = std::make_unique<JsonRenderer>(out);
    } else {
        renderer = std::make_unique<TextRenderer>(out);
    }
    const Mpdinfo& info = parser.mpd()->info();
    std::vector<PeriodMeta> metas;
    // Only the derived periods are wanted here; null is passed for the two other results, which
    // presentationFields asks for itself.
    parser.getMetaData(&metas, nullptr, nullptr);
    renderer->presentation(presentationFields(parser));
    // The derived list and the document are walked side by side and the shorter one ends the loop,
    // so neither is read past its end. The sets inside a period are paired in the same way.
    for (size_t p = 0; p < metas.size() && p < info.periods.size(); ++p) {
        const PeriodMeta& meta = metas[p];
        const Period& period = info.periods[p];
        renderer->beginPeriod(periodFields(parser, info, meta, period, p));
        for (size_t a = 0; a < meta.adaptationMetas.size() && a < period.adaptationSets.size(); ++a) {
            writeSet(parser, period.adaptationSets[a], meta.adaptationMetas[a], static_cast<int>(p),
                     static_cast<int>(a), segments, renderer.get());
        }
        renderer->endPeriod();
    }
    // The closing brackets have to be in the buffer before ok() writes it out and gives the
    // verdict.
    renderer->finish();
    return out.ok();
}

}  // namespace dashdump
