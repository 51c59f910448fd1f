#include "tools/dashdump/InspectReport.h"

#include <algorithm>
#include <cmath>

#include "foundation/AString.h"

namespace dashdump {

namespace {

using nlohmann::json;
using namespace android;

const char* streamTypeName(int type) {
    switch (type) {
        case MIME_VIDEO: return "video";
        case MIME_AUDIO: return "audio";
        case MIME_VIDEO_AUDIO: return "video+audio";
        default: return "unknown";
    }
}

// Seconds rounded to the microsecond, so that single-precision values print
// as written.
json seconds(float value) {
    return std::round(static_cast<double>(value) * 1e6) / 1e6;
}

json textOrNull(const char* text) {
    return text != nullptr ? json(text) : json(nullptr);
}

// The URL and range makeURL gives, as a pair of JSON values (null when it
// gives nothing).
std::pair<json, json> segmentAddress(const MpdParser& parser, int p, int a, int r, int s) {
    AString url;
    AString range;
    if (!parser.makeURL(p, a, r, s, &url, &range)) return {nullptr, nullptr};
    return {json(url.str()), range.empty() ? json(nullptr) : json(range.str())};
}

json representationReport(const MpdParser& parser, const Representation& rep, const RepParams& params,
                          uint32_t bandwidth, int p, int a, int segments) {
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
    auto init = segmentAddress(parser, p, a, r, -1);
    out["initUrl"] = init.first;
    out["initRange"] = init.second;
    json list = json::array();
    int shown = std::min(segments, std::max(params.segmentCount, 0));
    for (int s = 0; s < shown; ++s) {
        auto address = segmentAddress(parser, p, a, r, s);
        json segment = {{"index", s}, {"url", address.first}, {"range", address.second}};
        if (static_cast<size_t>(s) < params.segParams.size()) {
            segment["start"] = seconds(params.segParams[static_cast<size_t>(s)].startTime);
            segment["duration"] = seconds(params.segParams[static_cast<size_t>(s)].duration);
        } else {
            segment["start"] = nullptr;
            segment["duration"] = nullptr;
        }
        list.push_back(segment);
    }
    out["segments"] = list;
    return out;
}

}  // namespace

nlohmann::json buildInspectReport(MpdParser& parser, int segments) {
    const Mpd& mpd = *parser.mpd();
    const Mpdinfo& info = mpd.info();
    std::vector<PeriodMeta> metas;
    long long durationUs = 0;
    bool live = false;
    parser.getMetaData(&metas, &durationUs, &live);
    long long minBufferUs = 0;
    parser.getMinimumBufferingTime(&minBufferUs);
    float minUpdateUs = 0;
    parser.getMinUpdatePeriod(&minUpdateUs);
    bool mp4 = false;
    bool ts = false;
    parser.getFormat(&mp4, &ts);

    json report;
    report["type"] = textOrNull(info.type);
    report["live"] = live;
    report["profiles"] = textOrNull(info.profiles);
    report["durationUs"] = durationUs;
    report["minBufferTimeUs"] = minBufferUs;
    report["minUpdatePeriodUs"] = static_cast<long long>(minUpdateUs);
    report["availabilityStartTime"] = textOrNull(info.availabilityStartTime);
    int depth = 0;
    report["timeShiftBufferDepthS"] = parser.getTimeShiftBufferDepth(&depth) ? json(depth) : json(nullptr);
    report["format"] = {{"mp4", mp4}, {"ts", ts}};
    json periods = json::array();
    for (size_t p = 0; p < metas.size() && p < info.periods.size(); ++p) {
        const PeriodMeta& meta = metas[p];
        const Period& period = info.periods[p];
        json periodOut = {{"index", p}, {"id", textOrNull(period.id)}, {"start", meta.start},
                          {"duration", seconds(meta.duration)}};
        json sets = json::array();
        for (size_t a = 0; a < meta.adaptationMetas.size() && a < period.adaptationSets.size(); ++a) {
            const AdaptationMeta& adaptation = meta.adaptationMetas[a];
            const AdaptationSet& set = period.adaptationSets[a];
            json reps = json::array();
            for (size_t i = 0; i < adaptation.repParams.size(); ++i) {
                const RepParams& params = adaptation.repParams[i];
                if (params.repIndex >= set.representations.size()) continue;
                reps.push_back(representationReport(parser, set.representations[params.repIndex], params,
                                                    adaptation.bandwidths[i], static_cast<int>(p),
                                                    static_cast<int>(a), segments));
            }
            sets.push_back({{"index", a}, {"contentType", textOrNull(set.contentType)},
                            {"representations", reps}});
        }
        periodOut["adaptationSets"] = sets;
        periods.push_back(periodOut);
    }
    report["periods"] = periods;
    return report;
}

namespace {

std::string show(const json& value) {
    if (value.is_null()) return "-";
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

}  // namespace

void printInspectReport(const json& report, std::ostream& out) {
    out << "type " << show(report["type"]) << (report["live"].get<bool>() ? " (live)" : "") << '\n';
    out << "duration " << show(report["durationUs"]) << " us, min buffer " << show(report["minBufferTimeUs"])
        << " us, min update period " << show(report["minUpdatePeriodUs"]) << " us\n";
    out << "availability start " << show(report["availabilityStartTime"]) << ", time-shift buffer "
        << show(report["timeShiftBufferDepthS"]) << " s\n";
    out << "format mp4=" << show(report["format"]["mp4"]) << " ts=" << show(report["format"]["ts"]) << '\n';
    for (const json& period : report["periods"]) {
        out << "period " << show(period["index"]) << " id " << show(period["id"]) << " start "
            << show(period["start"]) << " s duration " << show(period["duration"]) << " s\n";
        for (const json& set : period["adaptationSets"]) {
            out << "  adaptation set " << show(set["index"]) << " (" << show(set["contentType"]) << ")\n";
            for (const json& rep : set["representations"]) {
                out << "    representation " << show(rep["id"]) << " [" << show(rep["repIndex"]) << "] "
                    << show(rep["streamType"]) << ' ' << show(rep["bandwidth"]) << " bit/s "
                    << show(rep["width"]) << 'x' << show(rep["height"]) << ", "
                    << show(rep["segmentCount"]) << " segments of " << show(rep["segmentDuration"])
                    << " s\n";
                out << "      init " << show(rep["initUrl"]) << " range " << show(rep["initRange"]) << '\n';
                for (const json& segment : rep["segments"]) {
                    out << "      " << show(segment["index"]) << ": " << show(segment["url"]) << " range "
                        << show(segment["range"]) << " start " << show(segment["start"]) << " s duration "
                        << show(segment["duration"]) << " s\n";
                }
            }
        }
    }
}

}  // namespace dashdump
