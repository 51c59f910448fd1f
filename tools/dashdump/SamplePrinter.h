#pragma once
// Prints what a demuxer hands out, the same way for every container: first
// the track parameters, then one line per sample in decode order, and with
// --summary only per-track totals at the end.
//
// Text lines are for people; with --json every line is one JSON object:
//   {"type":"track", "track":"video", ...parameters...}
//   {"track":"video","fourcc":"avc1","dts":..,"timeUs":..,"size":..,"md5":"..",...}
// where timeUs is the presentation time; fragmented MP4 adds "pts" (ticks,
// like "dts") and "keyframe".
//   {"type":"summary","track":"video","samples":..,"bytes":..,"firstUs":..,"lastUs":..}
#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

namespace dashdump {

class SamplePrinter {
public:
    SamplePrinter(std::ostream& out, bool json, bool summary);

    // Track parameters (codec, size, sample rate, ...), printed as they come
    // unless in summary mode.
    void trackInfo(const std::string& track, const nlohmann::json& params);
    // Anything else worth a line (a segment summary, a format change).
    void note(const std::string& type, const nlohmann::json& fields);

    // One sample as delivered. `dts` is in the track's ticks (pass the same
    // value as timeUs where the container has no ticks of its own).
    void sample(const std::string& track, const std::string& fourcc, int64_t dts, int64_t timeUs,
                const uint8_t* data, size_t size);
    // Adds extra keys to the sample line (for example "pts" or "keyframe").
    void sample(const std::string& track, const std::string& fourcc, int64_t dts, int64_t timeUs,
                const uint8_t* data, size_t size, const nlohmann::json& extra);

    // A fragmented-MP4 sample: its "pts" and "keyframe" as the extra keys
    // above, printed the same way without building them per sample.
    void sample(const std::string& track, const std::string& fourcc, int64_t dts, int64_t timeUs,
                const uint8_t* data, size_t size, int64_t pts, bool keyframe);

    // Prints the per-track totals in summary mode; nothing otherwise.
    void finish();

    static std::string md5Hex(const uint8_t* data, size_t size);

private:
    struct Totals {
        uint64_t samples = 0;
        uint64_t bytes = 0;
        int64_t firstUs = 0;
        int64_t lastUs = 0;
    };

    // Counts the sample in its track's totals.
    void tally(const std::string& track, int64_t timeUs, size_t size);

    std::ostream& mOut;
    bool mJson;
    bool mSummary;
    std::map<std::string, Totals> mTotals;
};

}  // namespace dashdump
