// MPD parsing and segment URL construction on large generated manifests.
//
// The manifest of N entries has one period with 50 representations: 25 in a
// video adaptation set, each with a SegmentList (N / 25 SegmentURLs with
// byte ranges, N in all), and 25 in an audio adaptation set, each with a
// SegmentTemplate whose SegmentTimeline holds N / 25 S entries (N in all).
//
// BM_Parse: MpdParser (parse, model, derived metadata) against libxml2 alone
// (xmlReadMemory + xmlFreeDoc) on the same bytes, timed alternately in the
// same run. Counters: ratio = MpdParser time / libxml2 time (target <= 1 at
// 100,000 entries and more: the parser takes the S and SegmentURL entries
// without building their tree nodes), ns_per_entry (flat from 1,000 to
// 1,000,000 when the cost grows linearly).
//
// BM_MakeUrlAll: makeURL for every segment of every representation in turn.
// Counter ns_per_url stays flat when the total grows linearly.
#include <benchmark/benchmark.h>

#include <libxml/parser.h>

#include <chrono>
#include <string>

#include "foundation/Properties.h"
#include "mpd/MpdDump.h"
#include "mpd/MpdParser.h"

using namespace android;

namespace {

constexpr int kRepsPerSet = 25;

std::string makeLargeMpd(int entries) {
    int perRep = entries / kRepsPerSet;
    std::string xml;
    xml.reserve(static_cast<size_t>(entries) * 120);
    xml += "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
           "profiles=\"urn:mpeg:dash:profile:full:2011\" type=\"static\" "
           "mediaPresentationDuration=\"PT1000000S\" minBufferTime=\"PT2S\">\n"
           "<BaseURL>http://cdn.example.com/</BaseURL>\n<Period id=\"0\" start=\"PT0S\">\n"
           "<AdaptationSet mimeType=\"video/mp4\" segmentAlignment=\"true\">\n";
    for (int r = 0; r < kRepsPerSet; ++r) {
        xml += "<Representation id=\"v" + std::to_string(r) + "\" bandwidth=\"" + std::to_string(100000 + r * 1000) +
               "\" width=\"640\" height=\"360\" codecs=\"avc1.4d401f\">\n<BaseURL>video/v" + std::to_string(r) +
               ".mp4</BaseURL>\n<SegmentList timescale=\"1000\" duration=\"2000\">\n"
               "<Initialization range=\"0-861\"/>\n";
        long long offset = 862;
        for (int s = 0; s < perRep; ++s) {
            long long size = 30000 + (s * 7919) % 5000;
            xml += "<SegmentURL mediaRange=\"" + std::to_string(offset) + "-" + std::to_string(offset + size - 1) +
                   "\"/>\n";
            offset += size;
        }
        xml += "</SegmentList>\n</Representation>\n";
    }
    xml += "</AdaptationSet>\n<AdaptationSet mimeType=\"audio/mp4\" segmentAlignment=\"true\">\n";
    for (int r = 0; r < kRepsPerSet; ++r) {
        xml += "<Representation id=\"a" + std::to_string(r) + "\" bandwidth=\"" + std::to_string(32000 + r * 1000) +
               "\" codecs=\"mp4a.40.2\">\n<SegmentTemplate timescale=\"48000\" "
               "initialization=\"audio/$RepresentationID$/init.mp4\" "
               "media=\"audio/$RepresentationID$/$Time$.m4s\">\n<SegmentTimeline>\n<S t=\"0\" d=\"96256\"/>\n";
        for (int s = 1; s < perRep; ++s) xml += "<S d=\"" + std::to_string(s % 3 == 0 ? 95232 : 96256) + "\"/>\n";
        xml += "</SegmentTimeline>\n</SegmentTemplate>\n</Representation>\n";
    }
    xml += "</AdaptationSet>\n</Period>\n</MPD>\n";
    return xml;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_Parse(benchmark::State& state) {
    property_set(kMpdDumpPathKey, "");
    const int entries = static_cast<int>(state.range(0));
    const std::string xml = makeLargeMpd(entries);
    double libxmlTotal = 0;
    double mpdTotal = 0;
    for (auto _ : state) {
        // The reference is timed on a heap that has just held its tree (as
        // it had when MpdParser built one too): otherwise its time would
        // depend on what the parser before it left in the heap.
        xmlFreeDoc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET));
        Clock::time_point start = Clock::now();
        xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
        libxmlTotal += secondsSince(start);

        start = Clock::now();
        sp<MpdParser> parser = make_sp<MpdParser>(xml.data(), static_cast<int>(xml.size()));
        if (!parser->isComplete()) state.SkipWithError("the generated MPD did not parse");
        parser.clear();
        double mpd = secondsSince(start);
        mpdTotal += mpd;
        state.SetIterationTime(mpd);
    }
    state.counters["ratio"] = libxmlTotal > 0 ? mpdTotal / libxmlTotal : 0;
    state.counters["libxml_ms"] = libxmlTotal * 1e3 / static_cast<double>(state.iterations());
    state.counters["mpd_ms"] = mpdTotal * 1e3 / static_cast<double>(state.iterations());
    state.counters["ns_per_entry"] = mpdTotal * 1e9 / static_cast<double>(state.iterations()) / (2.0 * entries);
    state.counters["bytes"] = static_cast<double>(xml.size());
}
BENCHMARK(BM_Parse)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MakeUrlAll(benchmark::State& state) {
    property_set(kMpdDumpPathKey, "");
    const int entries = static_cast<int>(state.range(0));
    const std::string xml = makeLargeMpd(entries);
    sp<MpdParser> parser = make_sp<MpdParser>(xml.data(), static_cast<int>(xml.size()));
    std::vector<PeriodMeta> metas;
    parser->getMetaData(&metas, nullptr, nullptr);
    long long urls = 0;
    double total = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (size_t a = 0; a < metas[0].adaptationMetas.size(); ++a) {
            for (const RepParams& rep : metas[0].adaptationMetas[a].repParams) {
                for (int s = 0; s < rep.segmentCount; ++s) {
                    AString url, range;
                    parser->makeURL(0, static_cast<int>(a), static_cast<int>(rep.repIndex), s, &url, &range);
                    benchmark::DoNotOptimize(url);
                    ++urls;
                }
            }
        }
        total += secondsSince(start);
    }
    state.counters["urls"] = static_cast<double>(urls) / static_cast<double>(state.iterations());
    state.counters["ns_per_url"] = urls > 0 ? total * 1e9 / static_cast<double>(urls) : 0;
}
BENCHMARK(BM_MakeUrlAll)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
