/*
 * Turns what a play run gathered, the TrackReport totals of each stream and the session's Stats,
 * into a format description, a progress line and a closing summary. The functions keep no state of
 * their own and change neither input, so what they print is as current as the snapshot passed in.
 * A stream's Stats entries are looked up by its StreamType, and a missing entry drops that part of
 * the output rather than failing. Streams that are not present are left out of both the progress
 * line and the summary.
 */
#include "tools/dashdump/PlayReport.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "foundation/ABuffer.h"
#include "foundation/AString.h"

namespace dashdump {

using android::ABuffer;
using android::AMessage;
using android::AString;
using android::DASHLiveSession;
using android::sp;

namespace {

// Two lower-case digits per byte, high half first, so the bytes 0x01 0x64 give "0164". The buffer
// must not be null; an empty one gives "".
std::string hex(const sp<ABuffer>& buffer) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < buffer->size(); ++i) {
        text += kHex[buffer->data()[i] >> 4];
        text += kHex[buffer->data()[i] & 15];
    }
    return text;
}

// A width of 0 means there is no picture size to show, so just the bandwidth is printed. The
// division drops the remainder: 1999999 b/s reads "1999 kb/s".
std::string representationText(const DASHLiveSession::Representation& rep) {
    char text[64];
    if (rep.width > 0) {
        snprintf(text, sizeof(text), "%ux%u %u kb/s", rep.width, rep.height, rep.bandwidth / 1000);
    } else {
        snprintf(text, sizeof(text), "%u kb/s", rep.bandwidth / 1000);
    }
    return text;
}

double mediaSeconds(const TrackReport* tracks, size_t count) {
    int64_t longest = 0;
    for (size_t i = 0; i < count; ++i) longest = std::max(longest, tracks[i].spanUs());
    return longest / 1e6;
}

}  // namespace

// A key is written only when the format holds it, so a missing key in the output means the format
// did not name it, not that it was 0.
nlohmann::json formatFields(const char* track, const sp<AMessage>& format) {
    nlohmann::json fields = {{"track", track}};
    AString mime;
    if (format->findString("mime", &mime)) fields["mime"] = mime.str();
    for (const char* key : {"width", "height", "display-width", "display-height", "sample-rate",
                            "channel-count", "nal-length-size", "aac-profile"}) {
        int32_t value = 0;
        if (format->findInt32(key, &value)) fields[key] = value;
    }
    AString language;
    if (format->findString("language", &language)) fields["language"] = language.str();
    for (const char* key : {"csd-0", "csd-1"}) {
        sp<ABuffer> csd;
        if (format->findBuffer(key, &csd) && csd != nullptr) fields[key] = hex(csd);
    }
    return fields;
}

std::string progressLine(const TrackReport* tracks, size_t count, const DASHLiveSession::Stats& stats,
                         int64_t durationUs) {
    // The furthest stream sets the position. Starting at 0 keeps it from going negative when no
    // unit has come yet.
    int64_t positionUs = 0;
    for (size_t i = 0; i < count; ++i) {
        if (tracks[i].present) positionUs = std::max(positionUs, tracks[i].lastUs);
    }
    char text[256];
    // A live edge of 0 or more selects the live form. With the edge at 3603.3 s and the position
    // at 3600.2 s it says "3.1 s behind". In the other form an unknown duration shows as 0.0.
    int n = stats.liveEdgeUs >= 0
                    ? snprintf(text, sizeof(text), "%7.1f s live, %.1f s behind  buffered", positionUs / 1e6,
                               (stats.liveEdgeUs - positionUs) / 1e6)
                    : snprintf(text, sizeof(text), "%7.1f / %.1f s  buffered", positionUs / 1e6,
                               durationUs > 0 ? durationUs / 1e6 : 0.0);
    // snprintf returns the length the text needed, not what fitted, so n can pass the buffer size.
    // The check must come before each append, or sizeof(text) - n would wrap to a huge size.
    for (size_t i = 0; i < count && n > 0 && static_cast<size_t>(n) < sizeof(text); ++i) {
        auto it = stats.bufferedUs.find(tracks[i].type);
        if (!tracks[i].present || it == stats.bufferedUs.end()) continue;
        n += snprintf(text + n, sizeof(text) - n, " %s %.1f s", tracks[i].name, it->second / 1e6);
    }
    // Copied out here because the buffer is used again for the bandwidth below.
    std::string line = text;
    // A negative bandwidth is left out instead of being printed as a number.
    if (stats.bandwidthBps >= 0) {
        snprintf(text, sizeof(text), "  %.1f Mb/s", stats.bandwidthBps / 1e6);
        line += text;
    }
    for (size_t i = 0; i < count; ++i) {
        auto it = stats.current.find(tracks[i].type);
        if (tracks[i].present && it != stats.current.end()) {
            line += std::string("  ") + tracks[i].name + " " + representationText(it->second);
        }
    }
    return line;
}

// With json, one object is written and the function returns; otherwise several text lines follow.
// The media time and the rate are worked out once, ahead of the split, so both forms report the
// same figures.
void printSummary(std::ostream& out, bool json, const std::string& url, const TrackReport* tracks,
                  size_t count, const DASHLiveSession::Stats& stats, double wallSecs, const LiveReport& live) {
    const double media = mediaSeconds(tracks, count);
    // Bytes to bits, then per microsecond to per second: 5000000 bytes in 1000000 us give 40000000
    // b/s. The 8.0 makes the whole product floating point, and a download time of 0 gives a rate
    // of 0 instead of a division by zero.
    const double rateBps =
            stats.downloadTimeUs > 0 ? stats.bytesDownloaded * 8.0 * 1e6 / stats.downloadTimeUs : 0.0;
    if (json) {
        nlohmann::json line = {{"type", "summary"}, {"url", url}, {"mediaSeconds", media},
                               {"wallSeconds", wallSecs}, {"bytesDownloaded", stats.bytesDownloaded},
                               {"downloadRateBps", static_cast<int64_t>(rateBps)}};
        for (size_t i = 0; i < count; ++i) {
            const TrackReport& t = tracks[i];
            if (!t.present) continue;
            // Made an array explicitly, so that a stream without representations shows [] and not
            // null.
            nlohmann::json reps = nlohmann::json::array();
            auto it = stats.representations.find(t.type);
            if (it != stats.representations.end()) {
                for (const auto& rep : it->second) {
                    reps.push_back({{"bandwidth", rep.bandwidth}, {"width", rep.width}, {"height", rep.height}});
                }
            }
            // The first present stream creates the "tracks" object; with none present the key does
            // not appear. This assignment replaces the whole entry, so the optional keys below
            // must be added after it.
            line["tracks"][t.name] = {{"units", t.units}, {"bytes", t.bytes}, {"firstUs", t.firstUs},
                                     {"lastUs", t.lastUs}, {"representations", reps}};
            if (t.seekToFirstUnitUs >= 0) line["tracks"][t.name]["seekToFirstUnitUs"] = t.seekToFirstUnitUs;
            if (!t.trackFields.is_null()) line["tracks"][t.name]["track"] = t.trackFields;
            if (!t.protection.empty()) {
                line["tracks"][t.name]["protection"] = t.protection;
                line["tracks"][t.name]["scheme"] = t.scheme;
            }
        }
        line["events"] = stats.eventsDelivered;
        if (live.live) {
            line["live"] = {{"startBehindUs", live.startBehindUs}, {"firstUnitBehindUs", live.firstUnitBehindUs},
                            {"endBehindUs", live.endBehindUs},
                            {"manifestRefreshes", stats.manifestRefreshes},
                            {"manifestUpdates", stats.manifestUpdates},
                            {"manifestRefreshFailures", stats.manifestRefreshFailures}};
        }
        out << line.dump() << '\n';
        return;
    }
    out << url << '\n';
    char text[256];
    for (size_t i = 0; i < count; ++i) {
        const TrackReport& t = tracks[i];
        if (!t.present) continue;
        snprintf(text, sizeof(text), "  %-5s %" PRIu64 " units, %" PRIu64 " bytes, %.3f to %.3f s", t.name,
                 t.units, t.bytes, t.firstUs / 1e6, t.lastUs / 1e6);
        out << text;
        // A negative value means no seek was measured; 0 is a valid time and is printed.
        if (t.seekToFirstUnitUs >= 0) {
            snprintf(text, sizeof(text), ", first unit %.1f ms after the last seek", t.seekToFirstUnitUs / 1e3);
            out << text;
        }
        if (!t.trackText.empty()) out << ", " << t.trackText;
        if (!t.protection.empty()) out << ", " << t.protection << " (" << t.scheme << ")";
        out << '\n';
    }
    // Speed is media over wall time: 60 s of media in 12 s is "5.0x". A wall time of 0 prints
    // 0.0x.
    snprintf(text, sizeof(text), "  media %.1f s in %.2f s (%.1fx real time), downloaded %.1f MB at %.1f Mb/s\n",
             media, wallSecs, wallSecs > 0 ? media / wallSecs : 0.0, stats.bytesDownloaded / 1e6, rateBps / 1e6);
    out << text;
    if (stats.eventsDelivered > 0) out << "  timed events: " << stats.eventsDelivered << '\n';
    if (live.live) {
        snprintf(text, sizeof(text),
                 "  live: started %.1f s behind the live edge (%.1f s when the first unit came), %.1f s at the "
                 "end; %d MPD refreshes (%d new, %d failed)\n",
                 live.startBehindUs / 1e6, live.firstUnitBehindUs / 1e6, live.endBehindUs / 1e6,
                 stats.manifestRefreshes, stats.manifestUpdates, stats.manifestRefreshFailures);
        out << text;
    }
    // A second pass, so that the representations come after the totals of all streams, for example
    // "video representations: 1280x720 4000 kb/s, 1920x1080 8000 kb/s".
    for (size_t i = 0; i < count; ++i) {
        const TrackReport& t = tracks[i];
        auto it = stats.representations.find(t.type);
        if (!t.present || it == stats.representations.end()) continue;
        out << "  " << t.name << " representations:";
        for (size_t k = 0; k < it->second.size(); ++k) {
            out << (k == 0 ? " " : ", ") << representationText(it->second[k]);
        }
        out << '\n';
    }
}

}  // namespace dashdump
