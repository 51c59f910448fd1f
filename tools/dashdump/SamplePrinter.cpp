/*
 * Writes track parameters, notes and samples to a stream as text or as one JSON object per line,
 * or keeps quiet until the end and writes totals. Every sample passes through tally() once,
 * whichever overload took it, and finish() reads the totals gathered there. In summary mode
 * finish() must therefore be called after the last sample, or nothing is printed. The output
 * stream is held by reference and has to outlive the printer.
 */
#include "tools/dashdump/SamplePrinter.h"

#include <openssl/evp.h>

#include <cinttypes>
#include <cstdio>

namespace dashdump {

SamplePrinter::SamplePrinter(std::ostream& out, bool json, bool summary)
    : mOut(out), mJson(json), mSummary(summary) {}

// EVP_Digest sets length to the digest's real size, 16 bytes for MD5, which makes 32 lower-case
// hex digits.
std::string SamplePrinter::md5Hex(const uint8_t* data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

// In JSON, a key in params replaces a built-in one of the same name. In text, values are dumped as
// JSON too, so strings keep their quotes: codec="avc1".
void SamplePrinter::trackInfo(const std::string& track, const nlohmann::json& params) {
    if (mSummary) return;
    if (mJson) {
        nlohmann::json line = {{"type", "track"}, {"track", track}};
        line.update(params);
        mOut << line.dump() << '\n';
        return;
    }
    mOut << "track " << track;
    for (const auto& item : params.items()) mOut << ' ' << item.key() << '=' << item.value().dump();
    mOut << '\n';
}

void SamplePrinter::note(const std::string& type, const nlohmann::json& fields) {
    if (mSummary) return;
    if (mJson) {
        nlohmann::json line = {{"type", type}};
        line.update(fields);
        // A reader of a live play sees each line as it happens.
        mOut << line.dump() << '\n' << std::flush;
        return;
    }
    mOut << type;
    for (const auto& item : fields.items()) mOut << ' ' << item.key() << '=' << item.value().dump();
    mOut << '\n';
}

// Passes an empty object rather than a null value, because update() in the general form accepts
// only objects.
void SamplePrinter::sample(const std::string& track, const std::string& fourcc, int64_t dts,
                           int64_t timeUs, const uint8_t* data, size_t size) {
    sample(track, fourcc, dts, timeUs, data, size, nlohmann::json::object());
}

void SamplePrinter::sample(const std::string& track, const std::string& fourcc, int64_t dts,
                           int64_t timeUs, const uint8_t* data, size_t size,
                           const nlohmann::json& extra) {
    // Counted before the mode is looked at, so summary mode still gets its totals, while the
    // return below spares it the cost of the MD5.
    tally(track, timeUs, size);
    if (mSummary) return;

    std::string md5 = md5Hex(data, size);
    if (mJson) {
        nlohmann::json line = {{"track", track}, {"fourcc", fourcc}, {"dts", dts},
                               {"timeUs", timeUs}, {"size", size}, {"md5", md5}};
        line.update(extra);
        mOut << line.dump() << '\n';
        return;
    }
    char text[160];
    snprintf(text, sizeof(text), "%-5s %-4s dts=%" PRId64 " time=%" PRId64 "us size=%zu md5=%s",
             track.c_str(), fourcc.c_str(), dts, timeUs, size, md5.c_str());
    mOut << text;
    for (const auto& item : extra.items()) mOut << ' ' << item.key() << '=' << item.value().dump();
    mOut << '\n';
}

// The text form is built here directly, without a JSON object per sample. The JSON form goes to
// the general overload, which tallies by itself; calling tally() ahead of the split would count
// those samples twice.
void SamplePrinter::sample(const std::string& track, const std::string& fourcc, int64_t dts,
                           int64_t timeUs, const uint8_t* data, size_t size, int64_t pts, bool keyframe) {
    if (mSummary || mJson) {
        if (mSummary) {
            tally(track, timeUs, size);
        } else {
            sample(track, fourcc, dts, timeUs, data, size, {{"pts", pts}, {"keyframe", keyframe}});
        }
        return;
    }
    tally(track, timeUs, size);
    // The keys in the order the general form prints them (sorted).
    const std::string md5 = md5Hex(data, size);
    char text[224];
    snprintf(text, sizeof(text), "%-5s %-4s dts=%" PRId64 " time=%" PRId64 "us size=%zu md5=%s keyframe=%s pts=%" PRId64 "\n",
             track.c_str(), fourcc.c_str(), dts, timeUs, size, md5.c_str(), keyframe ? "true" : "false", pts);
    mOut << text;
}

// A track's first sample creates its zeroed entry, and firstUs is taken while the count is still
// 0, so the increment must stay below that test. Both times follow delivery order, not size:
// samples at 0, 80000 and 40000 us give firstUs 0 and lastUs 40000.
void SamplePrinter::tally(const std::string& track, int64_t timeUs, size_t size) {
    Totals& totals = mTotals[track];
    if (totals.samples == 0) totals.firstUs = timeUs;
    totals.lastUs = timeUs;
    ++totals.samples;
    totals.bytes += size;
}

// Tracks come out sorted by name, as the map keeps them, and a track without samples has no line.
// The lines end in a plain '\n', so the flush at the end pushes them out.
void SamplePrinter::finish() {
    if (!mSummary) return;
    for (const auto& [track, totals] : mTotals) {
        if (mJson) {
            nlohmann::json line = {{"type", "summary"},     {"track", track},
                                   {"samples", totals.samples}, {"bytes", totals.bytes},
                                   {"firstUs", totals.firstUs}, {"lastUs", totals.lastUs}};
            mOut << line.dump() << '\n';
            continue;
        }
        mOut << track << ": " << totals.samples << " samples, " << totals.bytes << " bytes, first "
             << totals.firstUs << "us, last " << totals.lastUs << "us\n";
    }
    mOut.flush();
}

}  // namespace dashdump
